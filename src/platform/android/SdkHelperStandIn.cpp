#include "platform/android/SdkHelperStandIn.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/android/FormUrlCodec.h"
#include "platform/android/JavaBridge.h"
#include "platform/android/JavaSide.h"
#include "platform/android/StandInClasses.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "platform/files/FileSystem.h"
#include "platform/json/Json.h"

namespace android {
namespace {

using Json = nlohmann::ordered_json;

// What the stand-in keeps for one engine (its Java side, JavaSide.h).
struct Recorded {
    std::mutex mutex;
    std::vector<SdkHelperStandIn::Request> requests;
    std::optional<std::filesystem::path> scriptPath;
};

std::shared_ptr<Recorded> RecordedHere() {
    auto side = JavaSide::Current();
    return side ? side->State<Recorded>() : nullptr;
}

void Warn(const std::string& text) { engine::Debug::LogWarning(std::string("QXSDKHelper: ") + text); }

// The script, or nullopt (missing or malformed, logged).
std::optional<Json> LoadScript() {
    auto path = SdkHelperStandIn::ScriptPath();
    if (path.empty()) {
        Warn("no engine is running and no script path is set; nothing is answered");
        return std::nullopt;
    }
    std::string text;
    try {
        text = engine::CurrentFiles().ReadText(path);
    } catch (engine::IOException&) {
        Warn("no answer script at " + path.string() + "; nothing is answered");
        return std::nullopt;
    }
    try {
        Json j = json::ParseDocument(text);
        if (!j.is_object()) throw std::runtime_error("the script is not a JSON object");
        if (j.contains("answers") && !j["answers"].is_object()) throw std::runtime_error("\"answers\" is not an object");
        return j;
    } catch (const std::exception& e) {
        engine::Debug::LogError("QXSDKHelper: answer script " + path.string() + " is malformed: " + e.what());
        return std::nullopt;
    }
}

// The scripted answer of `callMethod`: nullopt when it is not answered.
std::optional<Json> AnswerOf(const Json& script, const std::string& callMethod, bool useDefault) {
    if (script.contains("answers")) {
        const Json& answers = script["answers"];
        auto it = answers.find(callMethod);
        if (it != answers.end()) {
            // An explicit null ends the lookup here, so it suppresses the answer even when the
            // script has a default.
            if (it->is_null()) return std::nullopt;
            return *it;
        }
    }
    if (useDefault && script.contains("default") && !script["default"].is_null()) return script["default"];
    return std::nullopt;
}

// Throws JavaException on text that does not parse, before the caller reaches Record, so such a
// call leaves no request behind.
SdkHelperStandIn::Request ReadEnvelope(const char* javaMethod, const std::string& envelope) {
    SdkHelperStandIn::Request r;
    r.method = javaMethod;
    r.envelope = envelope;
    Json j;
    try {
        j = json::ParseDocument(envelope);
    } catch (const std::exception& e) {
        throw JavaException(std::string("JSONException: QXSDKHelper.") + javaMethod + " received a malformed envelope: " + e.what());
    }
    // A missing key, a non-string value or an envelope that is not a JSON object gives empty text
    // rather than an error.
    auto text = [&](const char* key) -> std::string {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    r.callMethod = text("callMethod");
    r.callParams = FormUrlDecode(text("callParams"));
    r.callbackMethod = text("callbackMethod");
    return r;
}

void Record(const SdkHelperStandIn::Request& r) {
    auto recorded = RecordedHere();
    if (!recorded) return;
    std::lock_guard lock(recorded->mutex);
    recorded->requests.push_back(r);
}

void ScheduleAnswer(const std::string& callbackMethod, const Json& answer, int delayFrames) {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    if (!e) return;
    std::string argument = FormUrlEncode(answer.dump());
    // A delay below 1 counts as 1: at frame 100, delays of 0 and 1 are both due at 101, a delay of
    // 3 at 103.
    int64_t due = e->frameCount() + (delayFrames < 1 ? 1 : delayFrames);
    // Java answers on its own thread; here the answer waits on the main loop for its frame and then goes
    // through the engine's message queue like any message from the device side.
    e->Post([e, due, callbackMethod, argument] {
        e->AddFramePoll([e, due, callbackMethod, argument] {
            if (e->frameCount() < due) return false;
            engine::SendMessage(SdkHelperStandIn::kAnswerObject, callbackMethod, argument);
            return true;
        });
    });
}

class HelperClass : public JavaClassImpl {
public:
    JavaValue CallStatic(const std::string& method, std::span<const JavaValue> args) override {
        if (method == "gameCallAndroid") {
            auto request = ReadEnvelope("gameCallAndroid", StringArg(args, 0, method));
            Record(request);
            // Without a callback name there is nowhere to send an answer; the request stays
            // recorded and the script is not read.
            if (request.callbackMethod.empty()) return {};
            auto script = LoadScript();
            if (!script) return {};
            auto answer = AnswerOf(*script, request.callMethod, true);
            if (!answer) return {};
            // The delay stays 1 when the key is absent or holds a non-integer such as 2.5.
            int delay = 1;
            if (auto it = script->find("answerDelayFrames"); it != script->end() && it->is_number_integer())
                delay = it->get<int>();
            ScheduleAnswer(request.callbackMethod, *answer, delay);
            return {};
        }
        if (method == "gameCallAndroidReturn") {
            auto request = ReadEnvelope("gameCallAndroidReturn", StringArg(args, 0, method));
            Record(request);
            auto script = LoadScript();
            if (!script) return std::string();
            // The default is not used here, so an operation missing from "answers" returns empty
            // text. A found answer goes back as plain JSON, without the form encoding
            // ScheduleAnswer applies.
            auto answer = AnswerOf(*script, request.callMethod, false);
            return answer ? answer->dump() : std::string();
        }
        throw JavaException(std::string("NoSuchMethodError: ") + SdkHelperStandIn::kClassName + "." + method);
    }
};

}  // namespace

std::shared_ptr<JavaClassImpl> MakeSdkHelperClass() { return std::make_shared<HelperClass>(); }

std::vector<SdkHelperStandIn::Request> SdkHelperStandIn::Requests() {
    auto recorded = RecordedHere();
    if (!recorded) return {};
    std::lock_guard lock(recorded->mutex);
    return recorded->requests;
}

void SdkHelperStandIn::ClearRequests() {
    auto recorded = RecordedHere();
    if (!recorded) return;
    std::lock_guard lock(recorded->mutex);
    recorded->requests.clear();
}

void SdkHelperStandIn::SetScriptPath(std::optional<std::filesystem::path> file) {
    auto recorded = RecordedHere();
    if (!recorded) return;
    std::lock_guard lock(recorded->mutex);
    recorded->scriptPath = std::move(file);
}

std::filesystem::path SdkHelperStandIn::ScriptPath() {
    if (auto recorded = RecordedHere()) {
        std::lock_guard lock(recorded->mutex);
        if (recorded->scriptPath) return *recorded->scriptPath;
    }
    engine::Engine* e = engine::Engine::CurrentOrNull();
    return e ? e->streamingFolder() / kScriptFileName : std::filesystem::path();
}

}  // namespace android
