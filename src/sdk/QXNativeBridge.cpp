/*
 * Carries game requests to the Java helper and hands its answers to waiting callbacks. A request
 * method passes its operation name, parameters and answer name to Send, which wraps them in an
 * envelope for a static Java call guarded by CanCall. The answer arrives later as a message, which
 * the table in the constructor maps to an answer method, and Answer decodes, logs and parses it
 * and calls the matching callback field. SDKChannelConfig skips that second half because its
 * answer is the call's return value. GetInstance keeps the object and the component in a
 * per-engine State.
 */
#include "sdk/QXNativeBridge.h"

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "sdk/QXSDKUtil.h"

namespace QXSDK {

using namespace Model;

namespace {

// Parses an answer of the native side. The parser's own message quotes the text it read, which may
// hold a login token or a key: a malformed answer raises an error that names the answer and shows
// the text in its masked form only.
template <class T>
std::optional<T> ParseAnswer(const char* answerName, const std::string& text) {
    // T's field list decides what is read, and a missing key is no error: {"status":1} read as
    // QXBaseModel gives status 1, isSuccess false and an absent msg. Only text that the parser
    // rejects reaches the catch.
    try {
        return json::FieldUtility::FromJson<T>(text);
    } catch (const std::exception&) {
        // The caught exception is left unnamed and is not nested in the new one, so its raw quote
        // of the answer cannot reach a log through this error.
        throw json::JsonException(std::string(answerName) + ": the answer is not a valid record: " +
                                  QXSDKUtil::MaskSecrets(text));
    }
}

}  // namespace

// A helper class that cannot be reached does not stop construction: mNative stays empty, the
// answer handlers are still registered, and CanCall later turns each request away with a warning.
QXNativeBridge::QXNativeBridge() {
    try {
        mNative.emplace(javaClassPath);
    } catch (const android::JavaException& e) {
        engine::Debug::LogError(std::string("QXNativeBridge: the native SDK helper is not available: ") + e.what());
    }
    // The answer methods the device side calls by name.
    const std::pair<const char*, void (QXNativeBridge::*)(const Params&)> answers[] = {
        {"PrivateCallback", &QXNativeBridge::PrivateCallback},
        {"InitCallback", &QXNativeBridge::InitCallback},
        {"LoginCallback", &QXNativeBridge::LoginCallback},
        {"LogoutCallback", &QXNativeBridge::LogoutCallback},
        {"RoleInfoCallback", &QXNativeBridge::RoleInfoCallback},
        {"ProductCallback", &QXNativeBridge::ProductCallback},
        {"PayCallback", &QXNativeBridge::PayCallback},
        {"AdInitCallback", &QXNativeBridge::AdInitCallback},
        {"AdShowCallback", &QXNativeBridge::AdShowCallback},
        {"SensitiveWordCallback", &QXNativeBridge::SensitiveWordCallback},
        {"SensitiveWordCheckCallback", &QXNativeBridge::SensitiveWordCheckCallback},
        {"FeedbackCallback", &QXNativeBridge::FeedbackCallback},
        {"SubscribeAppUpdateCallback", &QXNativeBridge::SubscribeAppUpdateCallback},
        {"OpenGameCenterCallback", &QXNativeBridge::OpenGameCenterCallback},
        {"GetGameClubDataCallback", &QXNativeBridge::GetGameClubDataCallback},
        {"LoadRecommendCallback", &QXNativeBridge::LoadRecommendCallback},
        {"ShowRecommendCallback", &QXNativeBridge::ShowRecommendCallback},
        {"ReviewCallback", &QXNativeBridge::ReviewCallback},
        {"BindTAThirdPlatformCallback", &QXNativeBridge::BindTAThirdPlatformCallback},
        {"TrackEventCallback", &QXNativeBridge::TrackEventCallback},
        {"GameCenterRankScoreCallback", &QXNativeBridge::GameCenterRankScoreCallback},
        {"HandleCallbackParams", &QXNativeBridge::HandleCallbackParams},
    };
    // The init-capture copies the member pointer into the handler, so the handler does not depend
    // on the local table after the constructor returns. It also holds a plain this and so must not
    // be run once the bridge is gone. Because arg is a string, an answer delivered this way is a
    // present Params, even when its text is empty.
    for (auto& [name, method] : answers)
        RegisterMessageHandler(name, [this, method = method](const std::string& arg) { (this->*method)(arg); });
}

// Held as an engine service instead of in static variables, so the references belong to one engine
// and do not carry over into the next.
struct QXNativeBridge::State : engine::Service {
    engine::Ref<engine::SceneObject> rootObject;
    engine::Ref<QXNativeBridge> bridge;
};

QXNativeBridge::State& QXNativeBridge::state() { return engine::Current().GetService<State>(); }

// Returns the stored reference itself, so assigning through it changes what GetInstance finds on
// its next call; the same holds for mInstance.
engine::Ref<engine::SceneObject>& QXNativeBridge::mNativeRootObj() { return state().rootObject; }

engine::Ref<QXNativeBridge>& QXNativeBridge::mInstance() { return state().bridge; }

QXNativeBridge* QXNativeBridge::GetInstance() {
    State& s = state();
    if (!s.rootObject) {
        // Looks for an existing object before creating one, so a scene that already contains
        // NativeBridge does not get a second. Only an object created here is marked to survive
        // scene loads; a found one keeps the lifetime it had.
        auto found = engine::SceneObject::Find(ROOT_NAME);
        if (!found) {
            found = engine::SceneObject::Create(ROOT_NAME);
            found->DontDestroyOnLoad();
        }
        s.rootObject = found;
    }
    if (!s.bridge) {
        // Reuses a bridge already attached to the object. The callback fields live in the
        // component, so adding another would leave the waiting callbacks on the first one.
        auto* bridge = s.rootObject->GetComponent<QXNativeBridge>();
        if (!bridge) bridge = s.rootObject->AddComponent<QXNativeBridge>();
        s.bridge = engine::RefTo(bridge);
    }
    return s.bridge.get();
}

// ------------------------------------------------------------------ helper calls

bool QXNativeBridge::CanCall(const std::string& what) {
    // The helper is a Java class: only the Android player has one.
    if (!QXSDKUtil::IsAndroidRuntime()) {
        // The platform is tested before mNative, so that elsewhere than on Android the log names
        // the platform and not a missing helper. A refusal is only logged: the request is dropped,
        // nothing is raised, and a callback set for it stays in its field.
        engine::Debug::LogWarning(std::string("QXNativeBridge: no native SDK helper on ") +
                                  engine::RuntimePlatformName(engine::Current().device().platform) + "; " + what +
                                  " not sent");
        return false;
    }
    if (!mNative) {
        engine::Debug::LogWarning("QXNativeBridge: the native SDK helper is not available; " + what + " not sent");
        return false;
    }
    return true;
}

void QXNativeBridge::GameCallAndroid(const std::string& jsonParams) {
    if (!CanCall("gameCallAndroid")) return;
    // Dereferencing mNative relies on CanCall having returned true just before.
    mNative->CallStatic("gameCallAndroid", {jsonParams});
}

std::optional<std::string> QXNativeBridge::gameCallAndroidReturn(const std::string& jsonParams) {
    // An absent result here means the request was not sent; SDKChannelConfig passes that on as no
    // configuration.
    if (!CanCall("gameCallAndroidReturn")) return std::nullopt;
    return mNative->CallStaticString("gameCallAndroidReturn", {jsonParams});
}

// The envelope is built, and logged by ToJsonString, before CanCall is asked, so a logged envelope
// does not prove that the request went out.
void QXNativeBridge::callNative(const QXNativeMethod& method) { GameCallAndroid(method.ToJsonString()); }

std::optional<std::string> QXNativeBridge::callNativeReturn(const QXNativeMethod& method) {
    return gameCallAndroidReturn(method.ToJsonString());
}

// The answer name must match an entry of the constructor's table letter for letter to reach an
// answer method; the compiler does not check this. Requests that expect no answer pass "" and not
// a null pointer, since a string cannot be built from null. SDKLogin, for example, sends
// {"callMethod":"sdkLogin","callParams":"","callbackMethod":"LoginCallback"}.
void QXNativeBridge::Send(const char* callMethod, const Params& params, const char* callbackMethod) {
    callNative(QXNativeMethod(callMethod, params, callbackMethod));
}

// ------------------------------------------------------------------ requests

void QXNativeBridge::SDKAskPrivacy() { Send("sdkPrivate", "", "PrivateCallback"); }
void QXNativeBridge::SDKSetLanguage(const Params& jsonStr) {
    engine::Debug::Log("Native call in SDKSetLanguage: " + jsonStr.value_or(""));
    Send("sdkLanguage", jsonStr, "");
}
void QXNativeBridge::SDKDeleteAccount(const Callback<QXBaseModel>&) {
    Send("sdkDeleteAccount", "", "DeleteAccountCallback");
}
void QXNativeBridge::SDKInit(const Params& jsonStr) { Send("sdkInit", jsonStr.value_or(""), "InitCallback"); }
// Names LogoutCallback as the answer method, which SDKLogout does not do, so a logout result
// depends on this request having been sent.
void QXNativeBridge::SDKLogoutRegister() { Send("sdkLogoutRegister", "", "LogoutCallback"); }
void QXNativeBridge::SDKAnti() { Send("sdkAnti", "", "antiCallback"); }
void QXNativeBridge::SDKAntiTip() { Send("sdkAntiTip", "", ""); }
void QXNativeBridge::SDKLogin() { Send("sdkLogin", "", "LoginCallback"); }
// Shares LoginCallback, and so the loginCallback field, with SDKLogin. If both are sent, the first
// valid answer uses up the callback and the second is only logged, unless a new callback was set
// in between.
void QXNativeBridge::SDKLoginTap() { Send("sdkLoginTap", "", "LoginCallback"); }
void QXNativeBridge::SDKLogout() { Send("sdkLogout", "", ""); }
void QXNativeBridge::SDKRoleInfo(const Params& jsonStr) { Send("sdkRoleInfo", jsonStr, "RoleInfoCallback"); }
void QXNativeBridge::SDKFeedbackCallback() { Send("sdkFeedbackCallback", "", "FeedbackCallback"); }
void QXNativeBridge::SDKFeedback() { Send("sdkFeedback", "", ""); }
void QXNativeBridge::SDKQueryProducts(const Params& jsonStr) { Send("sdkQueryProducts", jsonStr, "ProductCallback"); }
void QXNativeBridge::SDKStartPay(const Params& jsonStr) { Send("sdkPay", jsonStr, "PayCallback"); }
void QXNativeBridge::SDKADInit(const Params& jsonStr) { Send("sdkAdInit", jsonStr, "AdInitCallback"); }
void QXNativeBridge::SDKADShow(const Params& jsonStr) { Send("sdkAdShow", jsonStr, "AdShowCallback"); }
void QXNativeBridge::SDKSensitiveWord(const Params& jsonStr) {
    Send("sdkSensitiveWord", jsonStr, "SensitiveWordCallback");
}
void QXNativeBridge::SDKSensitiveWordCheck(const Params& jsonStr) {
    Send("sdkSensitiveWordCheck", jsonStr, "SensitiveWordCheckCallback");
}
void QXNativeBridge::SDKSubscribeAppUpdate() { Send("sdkSubscribeAppUpdate", "", "SubscribeAppUpdateCallback"); }
void QXNativeBridge::SDKOpenGameCenter() { Send("sdkOpenGameCenter", "", "OpenGameCenterCallback"); }
void QXNativeBridge::SDKGetGameClubData(const Params& jsonStr) {
    Send("sdkGetGameClubData", jsonStr, "GetGameClubDataCallback");
}
void QXNativeBridge::SDKLoadRecommend() { Send("sdkLoadRecommend", "", "LoadRecommendCallback"); }
void QXNativeBridge::SDKShowRecommend() { Send("sdkShowRecommend", "", "ShowRecommendCallback"); }
void QXNativeBridge::SDKReview() { Send("sdkReview", "", "ReviewCallback"); }
void QXNativeBridge::SDKBindTAThirdPlatform(const Params& jsonStr) {
    Send("sdkBindTAThirdPlatform", jsonStr, "BindTAThirdPlatformCallback");
}
void QXNativeBridge::SDKTrackEvent(const Params& jsonStr) { Send("sdkTrackEvent", jsonStr, "TrackEventCallback"); }
void QXNativeBridge::SDKGameCenterRankScore(const Params& jsonStr) {
    Send("sdkGameCenterRankScore", jsonStr, "GameCenterRankScoreCallback");
}

std::optional<QuorvexSDKApp::Model::QXConfig> QXNativeBridge::SDKChannelConfig() {
    // The two-argument form names no answer method. The returned text is parsed as it stands,
    // without the URL decoding that Answer applies.
    auto text = callNativeReturn(QXNativeMethod("sdkChannelConfig", ""));
    if (!text) return std::nullopt;
    return ParseAnswer<QuorvexSDKApp::Model::QXConfig>("sdkChannelConfig", *text);
}

// ------------------------------------------------------------------ answers

template <class T>
void QXNativeBridge::Answer(const char* answerName, const Params& result, Callback<T>& field, bool keep,
                            bool logAsError) {
    // Decoding comes first because the parser needs plain JSON: %7B%22status%22%3A1%7D becomes
    // {"status":1}. An absent result is treated as empty text from here on.
    std::optional<std::string> text = QXSDKUtil::urlDecode(result);
    // A login answer carries a token, so only the masked text is logged, while the parser below
    // gets the full text.
    std::string line = "result:" + QXSDKUtil::MaskSecrets(text.value_or(""));
    if (logAsError) engine::Debug::LogError(line);
    else engine::Debug::Log(line);
    // Raises for malformed text, before the callback is touched: it stays waiting.
    std::optional<T> record = ParseAnswer<T>(answerName, text.value_or(""));
    // Take a one-shot callback out before calling it, so that a callback which makes the next request of
    // its kind keeps the callback it registers.
    Callback<T> callback = field;
    // The local copy keeps the callable alive even if the callback replaces the field while it
    // runs. A one-shot field is already empty by then, so a callback that throws is not called
    // again by a later answer.
    if (!keep) field = nullptr;
    // An empty std::function would throw if called, so an answer nobody waits for ends here after
    // being logged and parsed. The record can be absent, and callbacks must test it before reading
    // it.
    if (callback) callback(record);
}

// In this and the following methods the type of the callback field selects the record that is
// parsed, so changing a field's type in the header changes how its answer is read.
void QXNativeBridge::PrivateCallback(const Params& r) { Answer("PrivateCallback", r, privacyCallback, false); }
void QXNativeBridge::InitCallback(const Params& r) { Answer("InitCallback", r, initCallback, false); }
void QXNativeBridge::LoginCallback(const Params& r) { Answer("LoginCallback", r, loginCallback, false); }
// Passes keep as true, so one registration serves repeated logout answers until the field is set
// again.
void QXNativeBridge::LogoutCallback(const Params& r) { Answer("LogoutCallback", r, logoutCallback, true); }
void QXNativeBridge::RoleInfoCallback(const Params& r) { Answer("RoleInfoCallback", r, roleInfoCallback, false); }
void QXNativeBridge::ProductCallback(const Params& r) { Answer("ProductCallback", r, queryProductCallback, false); }
void QXNativeBridge::PayCallback(const Params& r) { Answer("PayCallback", r, payCallback, false); }
void QXNativeBridge::AdInitCallback(const Params& r) { Answer("AdInitCallback", r, adInitCallback, false); }
void QXNativeBridge::AdShowCallback(const Params& r) { Answer("AdShowCallback", r, adShowCallback, false); }
void QXNativeBridge::SensitiveWordCallback(const Params& r) { Answer("SensitiveWordCallback", r, sensitiveWordCallback, false); }
// The one answer logged at error level, whatever its status says; parsing and the callback work as
// for the others.
void QXNativeBridge::SensitiveWordCheckCallback(const Params& r) { Answer("SensitiveWordCheckCallback", r, sensitiveWordCheckCallback, false, true); }
// Kept like the logout callback, so each later feedback answer reaches the same callable.
void QXNativeBridge::FeedbackCallback(const Params& r) { Answer("FeedbackCallback", r, feedbackCallback, true); }
void QXNativeBridge::SubscribeAppUpdateCallback(const Params& r) { Answer("SubscribeAppUpdateCallback", r, subscribeAppUpdateCallback, false); }
void QXNativeBridge::OpenGameCenterCallback(const Params& r) { Answer("OpenGameCenterCallback", r, openGameCenterCallback, false); }
void QXNativeBridge::GetGameClubDataCallback(const Params& r) { Answer("GetGameClubDataCallback", r, getGameClubDataCallback, false); }
void QXNativeBridge::LoadRecommendCallback(const Params& r) { Answer("LoadRecommendCallback", r, loadRecommendCallback, false); }
void QXNativeBridge::ShowRecommendCallback(const Params& r) { Answer("ShowRecommendCallback", r, showRecommendCallback, false); }
void QXNativeBridge::ReviewCallback(const Params& r) { Answer("ReviewCallback", r, reviewCallback, false); }
void QXNativeBridge::BindTAThirdPlatformCallback(const Params& r) { Answer("BindTAThirdPlatformCallback", r, bindTAThirdPlatformCallback, false); }
void QXNativeBridge::TrackEventCallback(const Params& r) { Answer("TrackEventCallback", r, trackEventCallback, false); }
void QXNativeBridge::GameCenterRankScoreCallback(const Params& r) { Answer("GameCenterRankScoreCallback", r, gameCenterRankScoreCallback, false); }
void QXNativeBridge::HandleCallbackParams(const Params&) {}

}  // namespace QXSDK
