#pragma once
// The SDK's fixed settings and status codes, for the downloaded module (it reads and may change them).
// The application key and the two page addresses are build settings (cmake/settings/sdk.cmake).
#include <map>
#include <optional>
#include <string>

#include "sdk/QXModels.h"
#include "sdk/SdkSettings.h"

namespace Native {

// The values belong to the current engine (an engine service made on first use, starting from the
// defaults below), reached through static accessors of the fields' names: what the module of one run
// changes (a product list, the login record) is not seen by the next. Main thread only.
class SDKConstData {
public:
    static std::string& appId();          // "10001"
    static std::string& channel();        // "Android"
    static std::string& appKey();         // HALCYRA_SDK_APP_KEY
    static bool& sdkDebug();              // true
    static int& orientation();            // 0
    static std::string& privacyName();    // "沃岚隐私协议"
    static std::string& privacyUrl();     // HALCYRA_SDK_PRIVACY_URL
    static std::string& agreementName();  // "沃岚用户协议"
    static std::string& agreementUrl();   // HALCYRA_SDK_AGREEMENT_URL
    static std::map<std::string, QXSDK::Model::ProductModel>& productDic();  // empty
    static std::optional<QXSDK::Model::QXLoginModel>& qxLoginModel();      // none
    static int& status_success();            // 1
    static int& status_fail();               // 0
    static int& status_login_view_cancel();  // 3
    static int& status_enter_game();         // 21

    static bool IsIOSRuntime();
    static bool IsAndroidRuntime();

private:
    struct State;
    static State& state();
};

}  // namespace Native
