#pragma once
// The game-facing API of the publisher's SDK.
//
// On the device (Android, iPhone and web players) each operation stores the caller's callback in the
// bridge, replacing whatever waited there (a null callback clears it), and sends one request. On a
// desktop build there is no native SDK: each operation logs "editor" and answers locally, or not at all.
//
// Threads: every operation is a main-thread call. The callbacks run on the main thread: a device
// answer arrives as a message to the bridge, delivered in the continuation phase of a later frame
// (QXNativeBridge.h); a desktop answer is called inside the operation, before it returns.
#include <optional>
#include <string>

#include "sdk/QXModels.h"
#include "sdk/QXNativeBridge.h"

namespace QXSDK {

class QXSDKHelper {
public:
    void* mBridge = nullptr;  // unused

    // The facade of the current engine, made on first use (an engine service: a fresh engine gets a
    // fresh one). Main thread only.
    static QXSDKHelper* GetInstance();
    QXNativeBridge* GetBridge();
    // True unless the engine runs as the Android, iPhone or web player.
    static bool isEditor();

    using Params = std::optional<std::string>;
    using BaseCallback = Callback<Model::QXBaseModel>;

    void SDKAskPrivacy(BaseCallback callback);
    void SDKLanguage(const Params& jsonStr);
    void SDKSetLanguage(const Params& jsonStr);
    void SDKDeleteAccount(BaseCallback callback);
    void SDKInit(const Params& jsonStr, BaseCallback callback);
    void SDKLogoutRegister(BaseCallback callback);
    void SDKAnti(BaseCallback callback);
    void SDKAntiTip();
    void SDKLogin(Callback<Model::QXLoginModel> callback);
    void SDKLoginTap(Callback<Model::QXLoginModel> callback);
    void SDKLogout();
    void SDKRoleInfo(const Params& jsonStr, BaseCallback callback);
    void SDKFeedbackCallback(Callback<Model::QXFeedbackModel> callback);
    std::optional<QuorvexSDKApp::Model::QXConfig> SDKChannelConfig();
    void SDKFeedback();
    void SDKQueryProducts(const Params& jsonStr, Callback<Model::QXProductResultModel> callback);
    void SDKStartPay(const Params& jsonStr, Callback<Model::QXPayModel> callback);
    void SDKADInit(const Params& jsonStr, BaseCallback callback);
    void SDKADShow(const Params& jsonStr, BaseCallback callback);
    void SDKSensitiveWord(const Params& jsonStr, Callback<Model::QXSensitiveWordModel> callback);
    void SDKSensitiveWordCheck(const Params& jsonStr, BaseCallback callback);
    void SDKSubscribeAppUpdate(BaseCallback callback);
    void SDKOpenGameCenter(BaseCallback callback);
    void SDKGetGameClubData(const Params& jsonStr, Callback<Model::QXGetGameClubDataResultModel> callback);
    void SDKLoadRecommend(BaseCallback callback);
    void SDKShowRecommend(BaseCallback callback);
    void SDKReview(Callback<Model::QXReviewModel> callback);
    void SDKBindTAThirdPlatform(const Params& jsonStr, BaseCallback callback);
    void SDKTrackEvent(const Params& jsonStr, BaseCallback callback);
    void SDKGameCenterRankScore(const Params& jsonStr, BaseCallback callback);

    // The login record SDKLogin answers with on a desktop build (build settings).
    static std::string DesktopLoginJson();

private:
    // Stores the callback in the bridge's field and returns the bridge.
    template <class T>
    QXNativeBridge* Store(Callback<T> QXNativeBridge::*field, Callback<T> callback);
};

}  // namespace QXSDK
