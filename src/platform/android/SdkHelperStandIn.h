#pragma once
// Stand-in for the publisher's native SDK helper, the Java class com.quorvex.game.sdk.QXSDKHelper.
//
// Static methods:
//   gameCallAndroid(String envelope)               records the request; when the envelope names an
//                                                   answer method, answers it on a later frame
//   gameCallAndroidReturn(String envelope) -> String answers at once (used for "sdkChannelConfig")
// The envelope is {"callMethod":"...","callParams":"<form-URL-encoded text>","callbackMethod":"..."}.
// An answer is engine::SendMessage("NativeBridge", callbackMethod, FormUrlEncode(<answer JSON>)).
//
// The answers come from a JSON script, by default "native-sdk-script.json" in the current engine's
// streaming folder, read at every request (so a test or a developer can change it while the
// program runs):
//   {
//     "answerDelayFrames": 1,                     frames to wait before answering (at least 1)
//     "default": {"status": 1, "msg": "ok"},      answer of every operation the table does not name
//     "answers": {
//       "sdkLogin": {"status": 1, "uid": "..."},  answer of one operation (callMethod)
//       "sdkFeedbackCallback": null,              null: this operation is never answered
//       "sdkChannelConfig": {"channel": "demo"}   the synchronous answer of gameCallAndroidReturn
//     }
//   }
// Without "default", operations missing from "answers" are not answered. A missing or malformed
// script is logged and answers nothing; gameCallAndroidReturn then returns the empty text.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace android {

class SdkHelperStandIn {
public:
    static constexpr const char* kClassName = "com.quorvex.game.sdk.QXSDKHelper";
    static constexpr const char* kScriptFileName = "native-sdk-script.json";
    static constexpr const char* kAnswerObject = "NativeBridge";

    struct Request {
        std::string method;          // "gameCallAndroid" or "gameCallAndroidReturn"
        std::string envelope;        // as received
        std::string callMethod;      // from the envelope
        std::string callParams;      // URL-decoded
        std::string callbackMethod;
    };

    // Requests received so far under the current engine, oldest first (the requests and the script
    // path belong to the engine's Java side, JavaSide.h: a fresh engine starts with none, and a request
    // with no engine behind it is not recorded).
    static std::vector<Request> Requests();
    static void ClearRequests();
    // Reads the script from `file` instead of the streaming default (nullopt: back to default), for
    // the current engine.
    static void SetScriptPath(std::optional<std::filesystem::path> file);
    static std::filesystem::path ScriptPath();
};

}  // namespace android
