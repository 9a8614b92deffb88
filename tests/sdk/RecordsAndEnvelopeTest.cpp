#include <gtest/gtest.h>

#include "platform/json/Json.h"
#include "sdk/QXModels.h"
#include "sdk/QXNativeMethod.h"
#include "sdk/QXSDKUtil.h"
#include "sdk/SDKConstData.h"
#include "support/TestEngine.h"

using namespace QXSDK;
using namespace QXSDK::Model;
using json::FieldUtility;
using testing_support::TestEngine;

TEST(QXNativeMethodTest, EnvelopeForms) {
    struct Case {
        std::optional<std::string> method, params, callback;
        std::string envelope;
    } cases[] = {
        {"sdkInit", "{\"a\":1}", "InitCallback",
         R"({"callMethod":"sdkInit","callParams":"%7B%22a%22%3A1%7D","callbackMethod":"InitCallback"})"},
        {"sdkLogin", std::nullopt, "LoginCallback", R"({"callMethod":"sdkLogin","callParams":"","callbackMethod":"LoginCallback"})"},
        {"sdkLogin", "", "LoginCallback", R"({"callMethod":"sdkLogin","callParams":"","callbackMethod":"LoginCallback"})"},
        {"sdkRoleInfo", "{\"name\":\"a b\"}", "",
         R"({"callMethod":"sdkRoleInfo","callParams":"%7B%22name%22%3A%22a+b%22%7D","callbackMethod":""})"},
        {"sdkLanguage", "{\"lang\":\"中文\"}", "",
         R"({"callMethod":"sdkLanguage","callParams":"%7B%22lang%22%3A%22%E4%B8%AD%E6%96%87%22%7D","callbackMethod":""})"},
        {std::nullopt, std::nullopt, std::nullopt, R"({"callMethod":"","callParams":"","callbackMethod":""})"},
    };
    for (auto& c : cases) {
        TestEngine t;
        EXPECT_EQ(QXNativeMethod(c.method, c.params, c.callback).ToJsonString(), c.envelope);
        EXPECT_TRUE(t.log().Contains("NativeMethod -> callParams : " + c.params.value_or("") + " , json : " + c.envelope));
    }
    TestEngine t;
    // Two arguments: no answer expected; the unused twin writes the same envelope.
    EXPECT_EQ(QXNativeMethod("sdkLogout", "").ToJsonString(), R"({"callMethod":"sdkLogout","callParams":"","callbackMethod":""})");
    EXPECT_EQ(NativeMethod("sdkInit", "{\"a\":1}", "InitCallback").ToJsonString(), cases[0].envelope);
}

TEST(QXNativeMethodTest, LoggedEnvelopeMasksSecretsButTheSentOneKeepsThem) {
    TestEngine t;
    std::string params = R"({"role":"hero","token":"T0k3n","sign":"abc"})";
    std::string sent = QXNativeMethod("sdkRoleInfo", params, "RoleInfoCallback").ToJsonString();
    EXPECT_EQ(sent, QXNativeMethod::Envelope("sdkRoleInfo", params, "RoleInfoCallback"));
    std::string masked = R"({"role":"hero","token":"***","sign":"***"})";
    EXPECT_TRUE(t.log().Contains("NativeMethod -> callParams : " + masked + " , json : " +
                                 QXNativeMethod::Envelope("sdkRoleInfo", masked, "RoleInfoCallback")));
    EXPECT_FALSE(t.log().ContainsSubstring("T0k3n"));
    EXPECT_FALSE(t.log().ContainsSubstring("abc"));
}

TEST(QXSDKUtilTest, MaskSecretsHidesSecretValuesOnly) {
    struct Case {
        std::string text, masked;
    } cases[] = {
        {R"({"status":1,"msg":"ok"})", R"({"status":1,"msg":"ok"})"},
        {R"({"token":"abc","uid":"1"})", R"({"token":"***","uid":"1"})"},
        {R"({ "password" : "p w", "appKey":"K"})", R"({ "password" : "***", "appKey":"***"})"},
        {R"({"accessToken":"x","refresh_token":"y","Sign":12345})", R"({"accessToken":"***","refresh_token":"***","Sign":"***"})"},
        {R"({"user":{"pwd":"q\"uote"},"list":[{"secret":true}]})", R"({"user":{"pwd":"***"},"list":[{"secret":"***"}]})"},
        {R"({"token":"","sign":null})", R"({"token":"","sign":null})"},  // nothing to hide
        {R"({"msg":"token","design":"x"})", R"({"msg":"token","design":"x"})"},  // values and other keys untouched
        {R"x({"token":"cut off)x", R"x({"token":"***")x"},                      // broken text still masked
        {"not json at all", "not json at all"},
        // The other usual secret names, in the spellings they come in.
        {R"({"secret":"a","secretKey":"b","apiKey":"c","accessKey":"d","ticket":"e","authCode":"f"})",
         R"({"secret":"***","secretKey":"***","apiKey":"***","accessKey":"***","ticket":"***","authCode":"***"})"},
        {R"({"authorization":"Bearer x","Authorization":"y","API_KEY":"z","api-key":"w","AUTH_CODE":"v"})",
         R"({"authorization":"***","Authorization":"***","API_KEY":"***","api-key":"***","AUTH_CODE":"***"})"},
        {R"({"refreshToken":"a","idToken":"b","deviceKey":"c","licenseKey":1,"openKey":"d"})",
         R"({"refreshToken":"***","idToken":"***","deviceKey":"***","licenseKey":"***","openKey":"***"})"},
        {R"({"monkey":"m","keyboard":"k","tickets":3,"author":"a"})", R"({"monkey":"m","keyboard":"k","tickets":3,"author":"a"})"},
        // A secret's whole value goes when it is an object or a list, brackets inside strings included.
        {R"({"authorization":{"scheme":"Bearer","value":"t]}"},"uid":"1"})", R"({"authorization":"***","uid":"1"})"},
        {R"({"apiKey":["k1",{"k":"k2"}],"msg":"ok"})", R"({"apiKey":"***","msg":"ok"})"},
        {R"({"token":{"a":[1,2)", R"({"token":"***")"},
    };
    for (auto& c : cases) EXPECT_EQ(QXSDKUtil::MaskSecrets(c.text), c.masked) << c.text;
}

TEST(QXSDKUtilTest, UrlCodingKeepsNullAndRaisesOnBadInput) {
    EXPECT_EQ(QXSDKUtil::urlEncode(std::nullopt), std::nullopt);
    EXPECT_EQ(QXSDKUtil::urlDecode(std::nullopt), std::nullopt);
    EXPECT_EQ(QXSDKUtil::urlEncode(std::string("a \"é\"")), std::optional<std::string>("a+%22%C3%A9%22"));
    EXPECT_EQ(QXSDKUtil::urlDecode(std::string("a+%22%C3%A9%22")), std::optional<std::string>("a \"é\""));
    EXPECT_THROW(QXSDKUtil::urlDecode(std::string("%7B%2")), engine::FormatException);
    EXPECT_THROW(QXSDKUtil::urlDecode(std::string("%C3")), engine::FormatException);
}

TEST(QXSDKUtilTest, PlatformTests) {
    struct Case {
        engine::RuntimePlatform platform;
        bool android, ios, applet;
    } cases[] = {
        {engine::RuntimePlatform::LinuxPlayer, false, false, false},
        {engine::RuntimePlatform::Android, true, false, false},
        {engine::RuntimePlatform::IPhonePlayer, false, true, false},
        {engine::RuntimePlatform::WebGLPlayer, false, false, true},
    };
    for (auto& c : cases) {
        engine::DeviceInfo d;
        d.platform = c.platform;
        TestEngine t(d);
        EXPECT_EQ(QXSDKUtil::IsAndroidRuntime(), c.android);
        EXPECT_EQ(Native::SDKConstData::IsAndroidRuntime(), c.android);
        EXPECT_EQ(QXSDKUtil::IsIOSRuntime(), c.ios);
        EXPECT_EQ(Native::SDKConstData::IsIOSRuntime(), c.ios);
        EXPECT_EQ(QXSDKUtil::IsAppletRuntime(), c.applet);
    }
}

TEST(QXModelsTest, BaseAndLoginRecords) {
    auto base = FieldUtility::FromJson<QXBaseModel>(R"({"status":1})");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->status, 1);
    EXPECT_EQ(base->msg, std::nullopt);
    EXPECT_FALSE(base->isSuccess);

    auto login = FieldUtility::FromJson<QXLoginModel>(
        R"({"uid":"1","openId":"1","nickName":"n","account":"a","status":1,"token":"t","isSuccess":true,"msg":"m"})");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->uid, "1");
    EXPECT_EQ(login->openId, "1");
    EXPECT_EQ(login->account, "a");
    EXPECT_EQ(login->token, "t");
    EXPECT_EQ(login->status, 1);
    EXPECT_TRUE(login->isSuccess);
    EXPECT_EQ(login->msg, "m");

    EXPECT_EQ(FieldUtility::FromJson<QXBaseModel>(""), std::nullopt);
    EXPECT_THROW(FieldUtility::FromJson<QXBaseModel>("{\"status\":"), json::JsonException);
    EXPECT_THROW(FieldUtility::FromJson<QXBaseModel>(R"({"status":"one"})"), json::JsonException);
}

TEST(QXModelsTest, NestedListsAndGameClubRecords) {
    auto club = FieldUtility::FromJson<QXGetGameClubDataResultModel>(
        R"({"status":1,"watermark":{"timestamp":1700000000123,"appid":"wx1"},
            "dataList":[{"dataType":{"type":2},"value":5},{"value":9999999999}]})");
    ASSERT_TRUE(club && club->dataList && club->watermark);
    EXPECT_EQ(club->watermark->timestamp, 1700000000123);
    EXPECT_EQ(club->watermark->appid, "wx1");
    ASSERT_EQ(club->dataList->size(), 2u);
    ASSERT_TRUE((*club->dataList)[0].dataType);
    EXPECT_EQ((*club->dataList)[0].dataType->type, 2);
    EXPECT_EQ((*club->dataList)[0].value, 5);
    EXPECT_FALSE((*club->dataList)[1].dataType);
    EXPECT_EQ((*club->dataList)[1].value, 9999999999);

    // The older game-club record does not fill the item's type.
    auto old = FieldUtility::FromJson<QXGameClubModel>(R"({"dataList":[{"dataType":{"type":2},"value":5}]})");
    ASSERT_TRUE(old && old->dataList && old->dataList->size() == 1);
    EXPECT_FALSE((*old->dataList)[0].dataType);
    EXPECT_EQ((*old->dataList)[0].value, 5);

    auto products = FieldUtility::FromJson<QXProductResultModel>(
        R"({"status":1,"productList":[{"productId":"p1","price":"6","priceCurrencyCode":"CNY"}]})");
    ASSERT_TRUE(products && products->productList && products->productList->size() == 1);
    EXPECT_EQ((*products->productList)[0].productId, "p1");
    EXPECT_EQ((*products->productList)[0].title, std::nullopt);
    EXPECT_EQ(FieldUtility::FromJson<QXProductResultModel>(R"({"status":0})")->productList, std::nullopt);

    auto pay = FieldUtility::FromJson<QXPayModel>(R"({"productId":"p1","gameOrderId":"o9","isProduction":1})");
    EXPECT_EQ(pay->gameOrderId, "o9");
    EXPECT_EQ(pay->isProduction, 1);

    auto cfg = FieldUtility::FromJson<QuorvexSDKApp::Model::QXConfig>(
        R"({"channel":"cn","isDebug":true,"orientation":1,"region":2,"netType":3,"age":16,"desc":"d","extra":0})");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->channel, "cn");
    EXPECT_TRUE(cfg->isDebug);
    EXPECT_EQ(cfg->age, 16);
    EXPECT_EQ(cfg->appKey, std::nullopt);
}

TEST(SDKConstDataTest, DefaultsAndSettingsOfEachEngine) {
    using Native::SDKConstData;
    {
        testing_support::TestEngine first;  // the module of one run changes them
        SDKConstData::appId() = "changed";
        SDKConstData::productDic()["p"] = {};
        SDKConstData::qxLoginModel() = QXSDK::Model::QXLoginModel{};
    }
    testing_support::TestEngine t;
    EXPECT_EQ(SDKConstData::appId(), "10001");
    EXPECT_EQ(SDKConstData::channel(), "Android");
    EXPECT_EQ(SDKConstData::appKey().size(), 64u);
    EXPECT_TRUE(SDKConstData::privacyUrl().ends_with("/vorn/privacy.html"));
    EXPECT_TRUE(SDKConstData::agreementUrl().ends_with("/vorn/user-agreement.html"));
    EXPECT_EQ(SDKConstData::privacyName(), "沃岚隐私协议");
    EXPECT_EQ(SDKConstData::agreementName(), "沃岚用户协议");
    EXPECT_EQ(SDKConstData::status_success(), 1);
    EXPECT_EQ(SDKConstData::status_fail(), 0);
    EXPECT_EQ(SDKConstData::status_login_view_cancel(), 3);
    EXPECT_EQ(SDKConstData::status_enter_game(), 21);
    EXPECT_TRUE(SDKConstData::sdkDebug());
    EXPECT_TRUE(SDKConstData::productDic().empty());
    EXPECT_FALSE(SDKConstData::qxLoginModel());
}
