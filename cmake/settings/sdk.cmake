# Publisher SDK bridge settings. The defaults are placeholders for development builds: a shipping build
# sets the publisher's values on the cmake command line (-DHALCYRA_SDK_APP_KEY=...), never in sources.
set(HALCYRA_SDK_APP_KEY "DevelopmentPlaceholderAppKey000000000000000000000000000000000000"
    CACHE STRING "SDK application key issued by the publisher (64 ASCII letters and digits)")
set(HALCYRA_SDK_PRIVACY_URL "https://publisher.example.com/vorn/privacy.html"
    CACHE STRING "Address of the publisher's privacy agreement page")
set(HALCYRA_SDK_AGREEMENT_URL "https://publisher.example.com/vorn/user-agreement.html"
    CACHE STRING "Address of the publisher's user agreement page")
# The login record that SDKLogin answers with on a desktop build (no native SDK there).
set(HALCYRA_SDK_DESKTOP_LOGIN_ID "100000000000000001"
    CACHE STRING "Desktop test login: uid and openId (18 decimal digits)")
set(HALCYRA_SDK_DESKTOP_LOGIN_ACCOUNT "10000000001"
    CACHE STRING "Desktop test login: nickName and account (11 digits)")
set(HALCYRA_SDK_DESKTOP_LOGIN_TOKEN
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMDAwMDAwMDAwMDAwMDAwMDEiLCJwdXJwb3NlIjoiZGVza3RvcCBwbGFjZWhvbGRlciwgbm90IGEgY3JlZGVudGlhbCIsInBhZCI6Inh4eHh4In0.0000000000000000000000000000000000000000000"
    CACHE STRING "Desktop test login: bearer token (three dot-separated Base64url parts, a placeholder)")

string(LENGTH "${HALCYRA_SDK_APP_KEY}" _sdk_key_len)
if(NOT _sdk_key_len EQUAL 64)
  message(WARNING "HALCYRA_SDK_APP_KEY should hold 64 characters, it holds ${_sdk_key_len}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/sdk/SdkSettings.h.in ${CMAKE_BINARY_DIR}/generated/sdk/sdk/SdkSettings.h @ONLY)
