#include "platform/analytics/Analytics.h"

#include <nlohmann/json.hpp>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileSystem.h"

namespace analytics {
namespace {

// What Init set, kept by the engine it was set in.
struct State : engine::Service {
    std::string appId;
    std::string serverUrl;
    bool initialised = false;
};

State& TheState() { return engine::Current().GetService<State>(); }

// One line of the events file, through the engine's file system.
void Append(const nlohmann::ordered_json& line) {
    auto file = Analytics::EventsFile();
    // Texts that are not valid UTF-8 are written with replacement characters instead of failing the call.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    try {
        files::FileSystem& files = engine::CurrentFiles();
        files.CreateFolders(file.parent_path());
        files.Append(file, text);
    } catch (const std::exception& e) {
        engine::Debug::LogWarning("analytics: cannot write " + file.string() + ": " + e.what());
    }
}

}  // namespace

void Analytics::Init(const std::string& appId, const std::string& serverUrl) {
    auto& s = TheState();
    s.appId = appId;
    s.serverUrl = serverUrl;
    s.initialised = true;
    nlohmann::ordered_json j;
    j["kind"] = "init";
    j["appId"] = appId;
    j["serverUrl"] = serverUrl;
    Append(j);
}

void Analytics::Track(const std::string& eventName, const Properties& properties) {
    nlohmann::ordered_json j;
    j["kind"] = "event";
    // Track does not test initialised; without an Init the id is written as an empty string.
    j["appId"] = TheState().appId;
    j["event"] = eventName;
    // Starting from an object makes an event without properties write {} instead of null.
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    // A repeated name overwrites the earlier value but keeps its first position.
    for (auto& entry : properties) std::visit([&](auto&& x) { props[entry.first] = x; }, entry.second);
    j["properties"] = props;
    Append(j);
}

std::filesystem::path Analytics::EventsFile() {
    return engine::Current().persistentDataPath() / "analytics" / "events.jsonl";
}

bool Analytics::initialised() { return TheState().initialised; }

}  // namespace analytics
