#pragma once
// The SDK's fixed settings and status codes, for the downloaded module (it reads and may change them).
// The application key and the two page addresses are build settings (cmake/settings/sdk.cmake).
#include <map>
#include <optional>
#include <string>

#include "sdk/QXModels.h"
#include "sdk/SdkSettings.h"

namespace Native {

class SDKConstData {
public:
    static inline std::string appId = "10001";
    static inline std::string channel = "Android";
    static inline std::string appKey = HALCYRA_SDK_APP_KEY;
    static inline bool sdkDebug = true;
    static inline int orientation = 0;
    static inline std::string privacyName = "沃岚隐私协议";
    static inline std::string privacyUrl = HALCYRA_SDK_PRIVACY_URL;
    static inline std::string agreementName = "沃岚用户协议";
    static inline std::string agreementUrl = HALCYRA_SDK_AGREEMENT_URL;
    static inline std::map<std::string, QXSDK::Model::ProductModel> productDic;
    static inline std::optional<QXSDK::Model::QXLoginModel> qxLoginModel;
    static inline int status_success = 1;
    static inline int status_fail = 0;
    static inline int status_login_view_cancel = 3;
    static inline int status_enter_game = 21;

    static bool IsIOSRuntime();
    static bool IsAndroidRuntime();
};

}  // namespace Native
