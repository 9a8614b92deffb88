/*
 * Turns an Init or Track call into one ordered JSON object and hands it to Append, which opens the
 * events file, adds the line and closes it again. Init also keeps its values in a per-engine
 * state, from which Track takes the application id, so Init has to come first for events to carry
 * one.
 */
#include "platform/analytics/Analytics.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"

namespace analytics {
namespace {

// What Init set, kept by the engine it was set in.
struct State : engine::Service {
    std::string appId;
    std::string serverUrl;
    bool initialised = false;
};

State& TheState() { return engine::Current().GetService<State>(); }

// A failure to create the folder is not reported here: the open then fails and the warning below
// covers it.
void Append(const nlohmann::ordered_json& line) {
    auto file = Analytics::EventsFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // Texts that are not valid UTF-8 are written with replacement characters instead of failing the call.
    if (out) out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    if (!out) engine::Debug::LogWarning("analytics: cannot write " + file.string());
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
