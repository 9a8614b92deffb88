/*
 * Keeps the SDK settings in one State per engine and hands out references into it. Each accessor
 * looks the State up again on every call, so it follows the current engine, and a write through
 * the reference is seen by later readers of the same engine.
 */
#include "sdk/SDKConstData.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "sdk/QXSDKUtil.h"

namespace Native {

struct SDKConstData::State : engine::Service {
    std::string appId = "10001";
    std::string channel = "Android";
    std::string appKey = HALCYRA_SDK_APP_KEY;
    bool sdkDebug = true;
    int orientation = 0;
    std::string privacyName = "沃岚隐私协议";
    std::string privacyUrl = HALCYRA_SDK_PRIVACY_URL;
    std::string agreementName = "沃岚用户协议";
    std::string agreementUrl = HALCYRA_SDK_AGREEMENT_URL;
    std::map<std::string, QXSDK::Model::ProductModel> productDic;
    std::optional<QXSDK::Model::QXLoginModel> qxLoginModel;
    // These codes are changeable values, not constants, so they cannot serve as case labels and
    // must be read when needed.
    int status_success = 1;
    int status_fail = 0;
    int status_login_view_cancel = 3;
    int status_enter_game = 21;
};

SDKConstData::State& SDKConstData::state() { return engine::Current().GetService<State>(); }

std::string& SDKConstData::appId() { return state().appId; }
std::string& SDKConstData::channel() { return state().channel; }
std::string& SDKConstData::appKey() { return state().appKey; }
bool& SDKConstData::sdkDebug() { return state().sdkDebug; }
int& SDKConstData::orientation() { return state().orientation; }
std::string& SDKConstData::privacyName() { return state().privacyName; }
std::string& SDKConstData::privacyUrl() { return state().privacyUrl; }
std::string& SDKConstData::agreementName() { return state().agreementName; }
std::string& SDKConstData::agreementUrl() { return state().agreementUrl; }
// Looking up an unknown product with [] adds an empty entry to the shared map; use find for a pure
// lookup.
std::map<std::string, QXSDK::Model::ProductModel>& SDKConstData::productDic() { return state().productDic; }
std::optional<QXSDK::Model::QXLoginModel>& SDKConstData::qxLoginModel() { return state().qxLoginModel; }
int& SDKConstData::status_success() { return state().status_success; }
int& SDKConstData::status_fail() { return state().status_fail; }
int& SDKConstData::status_login_view_cancel() { return state().status_login_view_cancel; }
int& SDKConstData::status_enter_game() { return state().status_enter_game; }

// Asks the engine's platform and ignores channel, which starts as "Android" on every platform.
bool SDKConstData::IsIOSRuntime() { return QXSDK::QXSDKUtil::IsIOSRuntime(); }
bool SDKConstData::IsAndroidRuntime() { return QXSDK::QXSDKUtil::IsAndroidRuntime(); }

}  // namespace Native
