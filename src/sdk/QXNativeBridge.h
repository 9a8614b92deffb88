#pragma once
// The one place that talks to the publisher's native SDK helper.
//
// Requests go out as an envelope (QXNativeMethod) through a static call of the helper class. Answers
// come back on the main loop as messages to the object "NativeBridge": the method named by the
// request's callbackMethod, with the form-URL-encoded JSON of a result record. Each kind of answer has
// one callback field; the facade (QXSDKHelper) sets it just before the request. Most fields are
// cleared when their answer arrives; LogoutCallback and FeedbackCallback keep theirs.
//
// Threads: requests are main-thread calls. The native side may answer from any thread (on the device
// its own); engine::SendMessage queues the answer and the engine delivers it on the main thread, in
// the continuation phase of a frame, so the answer methods and the callbacks they call run there.
#include <functional>
#include <optional>
#include <string>

#include "platform/android/JavaBridge.h"
#include "platform/engine/Messages.h"
#include "platform/engine/Object.h"
#include "sdk/QXModels.h"
#include "sdk/QXNativeMethod.h"

namespace QXSDK {

// A waiting callback; it receives the parsed record, absent for an empty answer.
template <class T>
using Callback = std::function<void(const std::optional<T>&)>;

class QXNativeBridge : public engine::Component, public engine::MessageReceiver {
public:
    static constexpr const char* javaClassPath = "com.quorvex.game.sdk.QXSDKHelper";
    static constexpr const char* ROOT_NAME = "NativeBridge";
    // The scene object that carries the bridge and the bridge component, as GetInstance last found or
    // made them in the current engine (an engine service: a fresh engine starts with neither).
    static engine::Ref<engine::SceneObject>& mNativeRootObj();
    static engine::Ref<QXNativeBridge>& mInstance();

    QXNativeBridge();

    // The one bridge: finds or creates the object "NativeBridge" (created ones survive scene loads)
    // and its bridge component.
    static QXNativeBridge* GetInstance();

    std::optional<android::JavaClass> mNative;  // absent when the helper class could not be reached

    Callback<Model::QXBaseModel> privacyCallback;
    Callback<Model::QXBaseModel> initCallback;
    Callback<Model::QXLoginModel> loginCallback;
    Callback<Model::QXBaseModel> antiCallback;
    Callback<Model::QXBaseModel> logoutCallback;
    Callback<Model::QXBaseModel> roleInfoCallback;
    Callback<Model::QXProductResultModel> queryProductCallback;
    Callback<Model::QXPayModel> payCallback;
    Callback<Model::QXBaseModel> adInitCallback;
    Callback<Model::QXBaseModel> adShowCallback;
    Callback<Model::QXSensitiveWordModel> sensitiveWordCallback;
    Callback<Model::QXBaseModel> sensitiveWordCheckCallback;
    Callback<Model::QXBaseModel> gameCenterRankScoreCallback;
    Callback<Model::QXFeedbackModel> feedbackCallback;
    Callback<Model::QXBaseModel> subscribeAppUpdateCallback;
    Callback<Model::QXBaseModel> openGameCenterCallback;
    Callback<Model::QXGetGameClubDataResultModel> getGameClubDataCallback;
    Callback<Model::QXBaseModel> loadRecommendCallback;
    Callback<Model::QXBaseModel> showRecommendCallback;
    Callback<Model::QXReviewModel> reviewCallback;
    Callback<Model::QXBaseModel> createFeedbackButtonCallback;
    Callback<Model::QXBaseModel> bindTAThirdPlatformCallback;
    Callback<Model::QXBaseModel> trackEventCallback;
    Callback<Model::QXBaseModel> deleteAccountCallback;

    // --- calls into the helper class
    void GameCallAndroid(const std::string& jsonParams);
    std::optional<std::string> gameCallAndroidReturn(const std::string& jsonParams);
    void callNative(const QXNativeMethod& method);
    std::optional<std::string> callNativeReturn(const QXNativeMethod& method);

    // --- requests, one per native operation
    using Params = std::optional<std::string>;
    void SDKAskPrivacy();
    void SDKSetLanguage(const Params& jsonStr);
    void SDKDeleteAccount(const Callback<Model::QXBaseModel>& callback);  // the callback is not used here
    void SDKInit(const Params& jsonStr);
    void SDKLogoutRegister();
    void SDKAnti();
    void SDKAntiTip();
    void SDKLogin();
    void SDKLoginTap();
    void SDKLogout();
    void SDKRoleInfo(const Params& jsonStr);
    void SDKFeedbackCallback();
    // The synchronous channel configuration; an empty or null answer gives none, a malformed one raises
    // json::JsonException whose message shows the answer masked (QXSDKUtil::MaskSecrets).
    std::optional<QuorvexSDKApp::Model::QXConfig> SDKChannelConfig();
    void SDKFeedback();
    void SDKQueryProducts(const Params& jsonStr);
    void SDKStartPay(const Params& jsonStr);
    void SDKADInit(const Params& jsonStr);
    void SDKADShow(const Params& jsonStr);
    void SDKSensitiveWord(const Params& jsonStr);
    void SDKSensitiveWordCheck(const Params& jsonStr);
    void SDKSubscribeAppUpdate();
    void SDKOpenGameCenter();
    void SDKGetGameClubData(const Params& jsonStr);
    void SDKLoadRecommend();
    void SDKShowRecommend();
    void SDKReview();
    void SDKBindTAThirdPlatform(const Params& jsonStr);
    void SDKTrackEvent(const Params& jsonStr);
    void SDKGameCenterRankScore(const Params& jsonStr);

    // --- answers; `result` is the URL-encoded JSON of the record. A malformed answer raises
    // json::JsonException (its message names the answer and shows the text masked, never as received)
    // and leaves the callback waiting.
    void PrivateCallback(const Params& result);
    void InitCallback(const Params& result);
    void LoginCallback(const Params& result);
    void LogoutCallback(const Params& result);
    void RoleInfoCallback(const Params& result);
    void ProductCallback(const Params& result);
    void PayCallback(const Params& result);
    void AdInitCallback(const Params& result);
    void AdShowCallback(const Params& result);
    void SensitiveWordCallback(const Params& result);
    void SensitiveWordCheckCallback(const Params& result);
    void FeedbackCallback(const Params& result);
    void SubscribeAppUpdateCallback(const Params& result);
    void OpenGameCenterCallback(const Params& result);
    void GetGameClubDataCallback(const Params& result);
    void LoadRecommendCallback(const Params& result);
    void ShowRecommendCallback(const Params& result);
    void ReviewCallback(const Params& result);
    void BindTAThirdPlatformCallback(const Params& result);
    void TrackEventCallback(const Params& result);
    void GameCenterRankScoreCallback(const Params& result);
    void HandleCallbackParams(const Params& callbackParams);

private:
    struct State;
    static State& state();
    void Send(const char* callMethod, const Params& params, const char* callbackMethod);
    // Whether the helper can be called; logs why not.
    bool CanCall(const std::string& what);
    template <class T>
    void Answer(const char* answerName, const Params& result, Callback<T>& field, bool keep, bool logAsError = false);
};

}  // namespace QXSDK
