/*
 * Splits SDK operations on isEditor before the bridge is touched. On a device, Store puts the
 * callback into a field of the bridge and the request goes out on the bridge it returns;
 * operations without a callback go through GetBridge. On a desktop, Desktop ends the call with a
 * log line, while DesktopAnswer turns a JSON text into the record type and calls back at once. The
 * helper keeps no record of pending requests: waiting callbacks live in the bridge, one per field,
 * so two requests on the same field compete for it.
 */
#include "sdk/QXSDKHelper.h"

#include <nlohmann/json.hpp>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "sdk/QXSDKUtil.h"
#include "sdk/SdkSettings.h"

namespace QXSDK {

using namespace Model;

namespace {

void LogLine(const std::string& text) { engine::Debug::Log(text); }

// The desktop path: logs "editor" and, when there is a local answer, parses it and hands it on.
template <class T>
void DesktopAnswer(const std::optional<std::string>& answer, const Callback<T>& callback) {
    LogLine("editor");
    if (!answer) return;
    std::optional<T> record = json::FieldUtility::FromJson<T>(*answer);
    if (callback) callback(record);
}

// Operations that end here drop their callback: it is neither stored nor called. Code that waits
// for one, for example after SDKLoginTap, gets no answer on a desktop run.
void Desktop() { LogLine("editor"); }

}  // namespace

namespace {
// Wraps the helper so that the engine can own it as a service.
struct HelperSlot : engine::Service {
    QXSDKHelper helper;
};
}  // namespace

// The pointer leads into the current engine's slot, so fetch it again after a change of engine
// instead of keeping it.
QXSDKHelper* QXSDKHelper::GetInstance() { return &engine::Current().GetService<HelperSlot>().helper; }

QXNativeBridge* QXSDKHelper::GetBridge() { return QXNativeBridge::GetInstance(); }

// T is deduced from both the field and the callback, so pairing a callback with a field of another
// record type does not compile. Returning the bridge lets callers chain the request, which
// guarantees that the callback is in place before the request is sent.
template <class T>
QXNativeBridge* QXSDKHelper::Store(Callback<T> QXNativeBridge::*field, Callback<T> callback) {
    auto* bridge = GetBridge();
    bridge->*field = std::move(callback);  // replaces whatever waited, even with nothing
    return bridge;
}

// Tests for the three device players and treats every other platform as desktop, so a standalone
// desktop player counts as well as the development editor.
bool QXSDKHelper::isEditor() {
    auto p = engine::Current().device().platform;
    return p != engine::RuntimePlatform::Android && p != engine::RuntimePlatform::IPhonePlayer &&
           p != engine::RuntimePlatform::WebGLPlayer;
}

std::string QXSDKHelper::DesktopLoginJson() {
    // The ordered variant keeps the members in the order they are assigned; the plain json type
    // would sort them by name.
    nlohmann::ordered_json j;
    j["uid"] = HALCYRA_SDK_DESKTOP_LOGIN_ID;
    j["openId"] = HALCYRA_SDK_DESKTOP_LOGIN_ID;
    j["nickName"] = HALCYRA_SDK_DESKTOP_LOGIN_ACCOUNT;
    j["account"] = HALCYRA_SDK_DESKTOP_LOGIN_ACCOUNT;
    j["status"] = 1;
    j["token"] = HALCYRA_SDK_DESKTOP_LOGIN_TOKEN;
    // dump raises an exception for text that is not valid UTF-8, so the login settings must be
    // UTF-8.
    return j.dump();
}

void QXSDKHelper::SDKAskPrivacy(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::privacyCallback, std::move(callback))->SDKAskPrivacy();
}

void QXSDKHelper::SDKLanguage(const Params& jsonStr) {
    // The empty text stands in for null in the log only; the bridge receives the optional itself,
    // so it can still tell null from empty.
    LogLine("Native call SDKLanguage: " + jsonStr.value_or(""));
    if (isEditor()) return Desktop();
    GetBridge()->SDKSetLanguage(jsonStr);
}

// Runs through SDKLanguage, so both names log "SDKLanguage" and end in the bridge's
// SDKSetLanguage.
void QXSDKHelper::SDKSetLanguage(const Params& jsonStr) { SDKLanguage(jsonStr); }

void QXSDKHelper::SDKDeleteAccount(BaseCallback callback) {
    LogLine("Native call SDKDeleteAccount: ");
    if (isEditor()) return Desktop();
    auto* b = GetBridge();
    // Copied rather than moved, because the same callback is passed to the request on the next
    // line; a move here would leave that one unusable.
    b->deleteAccountCallback = callback;
    b->SDKDeleteAccount(callback);
}

void QXSDKHelper::SDKInit(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return DesktopAnswer<QXBaseModel>(R"({"status":1})", callback);
    Store(&QXNativeBridge::initCallback, std::move(callback))->SDKInit(jsonStr);
}

// Fills logoutCallback. SDKLogout takes no callback of its own, so a caller that wants one in
// place registers it here first.
void QXSDKHelper::SDKLogoutRegister(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::logoutCallback, std::move(callback))->SDKLogoutRegister();
}

void QXSDKHelper::SDKAnti(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::antiCallback, std::move(callback))->SDKAnti();
}

void QXSDKHelper::SDKAntiTip() {
    if (isEditor()) return Desktop();
    GetBridge()->SDKAntiTip();
}

void QXSDKHelper::SDKLogin(Callback<QXLoginModel> callback) {
    if (isEditor()) return DesktopAnswer<QXLoginModel>(DesktopLoginJson(), callback);
    Store(&QXNativeBridge::loginCallback, std::move(callback))->SDKLogin();
}

// Shares loginCallback with SDKLogin: whichever of the two is started later replaces the callback
// of the earlier one. On a desktop only SDKLogin answers.
void QXSDKHelper::SDKLoginTap(Callback<QXLoginModel> callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::loginCallback, std::move(callback))->SDKLoginTap();
}

void QXSDKHelper::SDKLogout() {
    if (isEditor()) return Desktop();
    GetBridge()->SDKLogout();
}

void QXSDKHelper::SDKRoleInfo(const Params& jsonStr, BaseCallback callback) {
    // Only the logged copy is masked: {"roleId":"7","token":"abc"} is logged with "***" as the
    // token, while the bridge gets the text unchanged.
    LogLine("roleInfo = " + QXSDKUtil::MaskSecrets(jsonStr.value_or("")));
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::roleInfoCallback, std::move(callback))->SDKRoleInfo(jsonStr);
}

// Stores the feedback callback; SDKFeedback sends its own request without touching that field.
void QXSDKHelper::SDKFeedbackCallback(Callback<QXFeedbackModel> callback) {
    LogLine("feedback-callback");
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::feedbackCallback, std::move(callback))->SDKFeedbackCallback();
}

// Returns its result directly instead of through a callback. Callers must handle an empty result,
// which is what a desktop run gives.
std::optional<QuorvexSDKApp::Model::QXConfig> QXSDKHelper::SDKChannelConfig() {
    if (isEditor()) {
        Desktop();
        return std::nullopt;
    }
    return GetBridge()->SDKChannelConfig();
}

void QXSDKHelper::SDKFeedback() {
    LogLine("feedback");
    if (isEditor()) return Desktop();
    GetBridge()->SDKFeedback();
}

void QXSDKHelper::SDKQueryProducts(const Params& jsonStr, Callback<QXProductResultModel> callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::queryProductCallback, std::move(callback))->SDKQueryProducts(jsonStr);
}

// There is one payCallback, so a second payment started before the first is answered replaces the
// first caller's callback.
void QXSDKHelper::SDKStartPay(const Params& jsonStr, Callback<QXPayModel> callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::payCallback, std::move(callback))->SDKStartPay(jsonStr);
}

void QXSDKHelper::SDKADInit(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::adInitCallback, std::move(callback))->SDKADInit(jsonStr);
}

void QXSDKHelper::SDKADShow(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::adShowCallback, std::move(callback))->SDKADShow(jsonStr);
}

void QXSDKHelper::SDKSensitiveWord(const Params& jsonStr, Callback<QXSensitiveWordModel> callback) {
    // DesktopAnswer would not fit here: it skips the callback when there is no answer, whereas
    // this path calls back even for a null text, with an empty record.
    if (isEditor()) {
        // The desktop echoes the parameter text as the answer; a null text gives no record.
        LogLine("editor");
        LogLine(jsonStr.value_or(""));
        std::optional<QXSensitiveWordModel> record = json::FieldUtility::FromJson<QXSensitiveWordModel>(jsonStr.value_or(""));
        if (callback) callback(record);
        return;
    }
    Store(&QXNativeBridge::sensitiveWordCallback, std::move(callback))->SDKSensitiveWord(jsonStr);
}

void QXSDKHelper::SDKSensitiveWordCheck(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return DesktopAnswer<QXBaseModel>(R"({"status":0})", callback);
    Store(&QXNativeBridge::sensitiveWordCheckCallback, std::move(callback))->SDKSensitiveWordCheck(jsonStr);
}

void QXSDKHelper::SDKSubscribeAppUpdate(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::subscribeAppUpdateCallback, std::move(callback))->SDKSubscribeAppUpdate();
}

void QXSDKHelper::SDKOpenGameCenter(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::openGameCenterCallback, std::move(callback))->SDKOpenGameCenter();
}

void QXSDKHelper::SDKGetGameClubData(const Params& jsonStr, Callback<QXGetGameClubDataResultModel> callback) {
    if (isEditor()) return;  // the desktop neither logs nor answers
    Store(&QXNativeBridge::getGameClubDataCallback, std::move(callback))->SDKGetGameClubData(jsonStr);
}

void QXSDKHelper::SDKLoadRecommend(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::loadRecommendCallback, std::move(callback))->SDKLoadRecommend();
}

void QXSDKHelper::SDKShowRecommend(BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::showRecommendCallback, std::move(callback))->SDKShowRecommend();
}

void QXSDKHelper::SDKReview(Callback<QXReviewModel> callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::reviewCallback, std::move(callback))->SDKReview();
}

void QXSDKHelper::SDKBindTAThirdPlatform(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::bindTAThirdPlatformCallback, std::move(callback))->SDKBindTAThirdPlatform(jsonStr);
}

// Events sent in quick succession share one field: after three calls without an answer, only the
// third callback is still stored.
void QXSDKHelper::SDKTrackEvent(const Params& jsonStr, BaseCallback callback) {
    if (isEditor()) return Desktop();
    Store(&QXNativeBridge::trackEventCallback, std::move(callback))->SDKTrackEvent(jsonStr);
}

void QXSDKHelper::SDKGameCenterRankScore(const Params& jsonStr, BaseCallback callback) {
    // The desktop status is 0 here and in SDKSensitiveWordCheck, but 1 in SDKInit and SDKLogin, so
    // the local answers have no common status value.
    if (isEditor()) return DesktopAnswer<QXBaseModel>(R"({"status":0})", callback);
    Store(&QXNativeBridge::gameCenterRankScoreCallback, std::move(callback))->SDKGameCenterRankScore(jsonStr);
}

}  // namespace QXSDK
