#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/android/FormUrlCodec.h"
#include "platform/android/SdkHelperStandIn.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "sdk/QXSDKHelper.h"
#include "support/TestEngine.h"

using namespace QXSDK;
using namespace QXSDK::Model;
using android::SdkHelperStandIn;
using testing_support::TestEngine;

namespace {

engine::DeviceInfo On(engine::RuntimePlatform p) {
    engine::DeviceInfo d;
    d.platform = p;
    return d;
}

}  // namespace

TEST(QXSDKHelperDesktopTest, LocalAnswers) {
    TestEngine t;  // a desktop player
    auto* sdk = QXSDKHelper::GetInstance();
    EXPECT_EQ(sdk, QXSDKHelper::GetInstance());
    ASSERT_TRUE(QXSDKHelper::isEditor());

    std::vector<int> statuses;
    auto record = [&](const std::optional<QXBaseModel>& m) { statuses.push_back(m ? m->status : -1); };
    sdk->SDKInit(std::nullopt, record);
    sdk->SDKSensitiveWordCheck("{\"word\":\"x\"}", record);
    sdk->SDKGameCenterRankScore("{}", record);
    EXPECT_EQ(statuses, (std::vector<int>{1, 0, 0}));

    std::optional<QXSensitiveWordModel> word;
    t.log().Clear();
    sdk->SDKSensitiveWord(R"({"word":"敏感"})", [&](const std::optional<QXSensitiveWordModel>& m) { word = m; });
    ASSERT_TRUE(word);
    EXPECT_EQ(word->word, "敏感");
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{"editor", R"({"word":"敏感"})"}));

    std::optional<QXLoginModel> login;
    sdk->SDKLogin([&](const std::optional<QXLoginModel>& m) { login = m; });
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 1);
    EXPECT_EQ(login->uid, login->openId);
    EXPECT_EQ(login->uid->size(), 18u);
    EXPECT_EQ(login->account->size(), 11u);
    EXPECT_EQ(std::count(login->token->begin(), login->token->end(), '.'), 2);
    EXPECT_EQ(login->token->size(), 204u);

    // Nothing at all for the game-club data; "editor" and no record for the channel configuration.
    t.log().Clear();
    bool called = false;
    sdk->SDKGetGameClubData("{}", [&](const std::optional<QXGetGameClubDataResultModel>&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(t.Lines().empty());
    EXPECT_EQ(sdk->SDKChannelConfig(), std::nullopt);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{"editor"});

    // A null callback is fine on the desktop path, and no bridge object is ever made there.
    sdk->SDKInit("{}", nullptr);
    EXPECT_FALSE(engine::SceneObject::Find("NativeBridge"));
}

TEST(QXSDKHelperDesktopTest, LoggedFirstLines) {
    struct Case {
        std::function<void(QXSDKHelper&)> call;
        std::vector<std::string> lines;
    } cases[] = {
        {[](QXSDKHelper& s) { s.SDKLanguage("{\"lang\":\"en\"}"); }, {"Native call SDKLanguage: {\"lang\":\"en\"}", "editor"}},
        {[](QXSDKHelper& s) { s.SDKSetLanguage("{\"lang\":\"en\"}"); }, {"Native call SDKLanguage: {\"lang\":\"en\"}", "editor"}},
        {[](QXSDKHelper& s) { s.SDKDeleteAccount(nullptr); }, {"Native call SDKDeleteAccount: ", "editor"}},
        {[](QXSDKHelper& s) { s.SDKRoleInfo(R"({"role":"r","sign":"s1"})", nullptr); },
         {R"(roleInfo = {"role":"r","sign":"***"})", "editor"}},
        {[](QXSDKHelper& s) { s.SDKFeedbackCallback(nullptr); }, {"feedback-callback", "editor"}},
        {[](QXSDKHelper& s) { s.SDKFeedback(); }, {"feedback", "editor"}},
        {[](QXSDKHelper& s) { s.SDKLogout(); }, {"editor"}},
        {[](QXSDKHelper& s) { s.SDKAntiTip(); }, {"editor"}},
        {[](QXSDKHelper& s) { s.SDKStartPay("{}", nullptr); }, {"editor"}},
    };
    for (auto& c : cases) {
        TestEngine t;
        c.call(*QXSDKHelper::GetInstance());
        EXPECT_EQ(t.Lines(), c.lines);
    }
}

class QXSDKHelperDeviceTest : public ::testing::Test {
protected:
    TestEngine t{On(engine::RuntimePlatform::Android)};
    QXSDKHelper* sdk = QXSDKHelper::GetInstance();
    void SetUp() override {
        SdkHelperStandIn::ClearRequests();
        t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, R"({
            "default": {"status": 1, "msg": "ok", "isSuccess": true},
            "answers": {
                "sdkLogin": {"status": 1, "uid": "900", "openId": "900", "token": "tok.en.value", "nickName": "n"},
                "sdkSensitiveWordCheck": {"status": 0, "msg": "含有敏感词"},
                "sdkChannelConfig": {"channel": "qx", "appId": "10001", "age": 12, "isDebug": true}
            }
        })");
    }
    SdkHelperStandIn::Request LastRequest() {
        auto r = SdkHelperStandIn::Requests();
        EXPECT_FALSE(r.empty());
        return r.empty() ? SdkHelperStandIn::Request{} : r.back();
    }
};

TEST_F(QXSDKHelperDeviceTest, EachOperationSendsItsRequest) {
    using R = std::tuple<const char*, const char*, const char*>;  // callMethod, callParams, callbackMethod
    struct Case {
        std::function<void(QXSDKHelper&)> call;
        R request;
    } cases[] = {
        {[](QXSDKHelper& s) { s.SDKAskPrivacy(nullptr); }, R{"sdkPrivate", "", "PrivateCallback"}},
        {[](QXSDKHelper& s) { s.SDKLanguage("{\"l\":\"ja\"}"); }, R{"sdkLanguage", "{\"l\":\"ja\"}", ""}},
        {[](QXSDKHelper& s) { s.SDKSetLanguage("{\"l\":\"ja\"}"); }, R{"sdkLanguage", "{\"l\":\"ja\"}", ""}},
        {[](QXSDKHelper& s) { s.SDKDeleteAccount(nullptr); }, R{"sdkDeleteAccount", "", "DeleteAccountCallback"}},
        {[](QXSDKHelper& s) { s.SDKInit(std::nullopt, nullptr); }, R{"sdkInit", "", "InitCallback"}},
        {[](QXSDKHelper& s) { s.SDKLogoutRegister(nullptr); }, R{"sdkLogoutRegister", "", "LogoutCallback"}},
        {[](QXSDKHelper& s) { s.SDKAnti(nullptr); }, R{"sdkAnti", "", "antiCallback"}},
        {[](QXSDKHelper& s) { s.SDKAntiTip(); }, R{"sdkAntiTip", "", ""}},
        {[](QXSDKHelper& s) { s.SDKLogin(nullptr); }, R{"sdkLogin", "", "LoginCallback"}},
        {[](QXSDKHelper& s) { s.SDKLoginTap(nullptr); }, R{"sdkLoginTap", "", "LoginCallback"}},
        {[](QXSDKHelper& s) { s.SDKLogout(); }, R{"sdkLogout", "", ""}},
        {[](QXSDKHelper& s) { s.SDKRoleInfo("{\"r\":1}", nullptr); }, R{"sdkRoleInfo", "{\"r\":1}", "RoleInfoCallback"}},
        {[](QXSDKHelper& s) { s.SDKFeedbackCallback(nullptr); }, R{"sdkFeedbackCallback", "", "FeedbackCallback"}},
        {[](QXSDKHelper& s) { s.SDKChannelConfig(); }, R{"sdkChannelConfig", "", ""}},
        {[](QXSDKHelper& s) { s.SDKFeedback(); }, R{"sdkFeedback", "", ""}},
        {[](QXSDKHelper& s) { s.SDKQueryProducts("[\"p\"]", nullptr); }, R{"sdkQueryProducts", "[\"p\"]", "ProductCallback"}},
        {[](QXSDKHelper& s) { s.SDKStartPay("{\"p\":1}", nullptr); }, R{"sdkPay", "{\"p\":1}", "PayCallback"}},
        {[](QXSDKHelper& s) { s.SDKADInit("a", nullptr); }, R{"sdkAdInit", "a", "AdInitCallback"}},
        {[](QXSDKHelper& s) { s.SDKADShow("b", nullptr); }, R{"sdkAdShow", "b", "AdShowCallback"}},
        {[](QXSDKHelper& s) { s.SDKSensitiveWord("w", nullptr); }, R{"sdkSensitiveWord", "w", "SensitiveWordCallback"}},
        {[](QXSDKHelper& s) { s.SDKSensitiveWordCheck("w", nullptr); }, R{"sdkSensitiveWordCheck", "w", "SensitiveWordCheckCallback"}},
        {[](QXSDKHelper& s) { s.SDKSubscribeAppUpdate(nullptr); }, R{"sdkSubscribeAppUpdate", "", "SubscribeAppUpdateCallback"}},
        {[](QXSDKHelper& s) { s.SDKOpenGameCenter(nullptr); }, R{"sdkOpenGameCenter", "", "OpenGameCenterCallback"}},
        {[](QXSDKHelper& s) { s.SDKGetGameClubData("g", nullptr); }, R{"sdkGetGameClubData", "g", "GetGameClubDataCallback"}},
        {[](QXSDKHelper& s) { s.SDKLoadRecommend(nullptr); }, R{"sdkLoadRecommend", "", "LoadRecommendCallback"}},
        {[](QXSDKHelper& s) { s.SDKShowRecommend(nullptr); }, R{"sdkShowRecommend", "", "ShowRecommendCallback"}},
        {[](QXSDKHelper& s) { s.SDKReview(nullptr); }, R{"sdkReview", "", "ReviewCallback"}},
        {[](QXSDKHelper& s) { s.SDKBindTAThirdPlatform("t", nullptr); }, R{"sdkBindTAThirdPlatform", "t", "BindTAThirdPlatformCallback"}},
        {[](QXSDKHelper& s) { s.SDKTrackEvent("e", nullptr); }, R{"sdkTrackEvent", "e", "TrackEventCallback"}},
        {[](QXSDKHelper& s) { s.SDKGameCenterRankScore("s", nullptr); }, R{"sdkGameCenterRankScore", "s", "GameCenterRankScoreCallback"}},
    };
    for (auto& c : cases) {
        size_t before = SdkHelperStandIn::Requests().size();
        c.call(*sdk);
        ASSERT_EQ(SdkHelperStandIn::Requests().size(), before + 1);
        auto r = LastRequest();
        auto [method, params, callback] = c.request;
        EXPECT_EQ(r.callMethod, method);
        EXPECT_EQ(r.callParams, params) << method;
        EXPECT_EQ(r.callbackMethod, callback) << method;
        EXPECT_EQ(r.method, std::string(method) == "sdkChannelConfig" ? "gameCallAndroidReturn" : "gameCallAndroid");
    }
}

// Counts the records that reach a callback of any record type.
struct Counter {
    int* calls;
    template <class T>
    void operator()(const std::optional<T>&) const {
        ++*calls;
    }
};

#define QX_BRIDGE_FIELDS(X)                                                                                 \
    X(privacyCallback) X(initCallback) X(loginCallback) X(antiCallback) X(logoutCallback) X(roleInfoCallback)   \
    X(queryProductCallback) X(payCallback) X(adInitCallback) X(adShowCallback) X(sensitiveWordCallback)         \
    X(sensitiveWordCheckCallback) X(gameCenterRankScoreCallback) X(feedbackCallback)                           \
    X(subscribeAppUpdateCallback) X(openGameCenterCallback) X(getGameClubDataCallback) X(loadRecommendCallback) \
    X(showRecommendCallback) X(reviewCallback) X(createFeedbackButtonCallback) X(bindTAThirdPlatformCallback)   \
    X(trackEventCallback) X(deleteAccountCallback)

// The names of the bridge's callback fields that are set.
std::vector<std::string> SetBridgeFields(const QXNativeBridge& b) {
    std::vector<std::string> out;
#define QX_IF_SET(f) \
    if (b.f) out.push_back(#f);
    QX_BRIDGE_FIELDS(QX_IF_SET)
#undef QX_IF_SET
    return out;
}

void ClearBridgeFields(QXNativeBridge& b) {
#define QX_CLEAR(f) b.f = nullptr;
    QX_BRIDGE_FIELDS(QX_CLEAR)
#undef QX_CLEAR
}

TEST_F(QXSDKHelperDeviceTest, EachOperationStoresItsCallbackInItsOwnField) {
    struct Case {
        const char* operation;
        std::function<void(QXSDKHelper&, Counter)> call;
        const char* field;   // the bridge field that must hold the callback; nullptr: none
        const char* answer;  // the answer method that must reach it; nullptr: none exists
    } cases[] = {
        {"SDKAskPrivacy", [](QXSDKHelper& s, Counter c) { s.SDKAskPrivacy(c); }, "privacyCallback", "PrivateCallback"},
        {"SDKLanguage", [](QXSDKHelper& s, Counter) { s.SDKLanguage("{}"); }, nullptr, nullptr},
        {"SDKSetLanguage", [](QXSDKHelper& s, Counter) { s.SDKSetLanguage("{}"); }, nullptr, nullptr},
        {"SDKDeleteAccount", [](QXSDKHelper& s, Counter c) { s.SDKDeleteAccount(c); }, "deleteAccountCallback", nullptr},
        {"SDKInit", [](QXSDKHelper& s, Counter c) { s.SDKInit("{}", c); }, "initCallback", "InitCallback"},
        {"SDKLogoutRegister", [](QXSDKHelper& s, Counter c) { s.SDKLogoutRegister(c); }, "logoutCallback", "LogoutCallback"},
        {"SDKAnti", [](QXSDKHelper& s, Counter c) { s.SDKAnti(c); }, "antiCallback", nullptr},
        {"SDKAntiTip", [](QXSDKHelper& s, Counter) { s.SDKAntiTip(); }, nullptr, nullptr},
        {"SDKLogin", [](QXSDKHelper& s, Counter c) { s.SDKLogin(c); }, "loginCallback", "LoginCallback"},
        {"SDKLoginTap", [](QXSDKHelper& s, Counter c) { s.SDKLoginTap(c); }, "loginCallback", "LoginCallback"},
        {"SDKLogout", [](QXSDKHelper& s, Counter) { s.SDKLogout(); }, nullptr, nullptr},
        {"SDKRoleInfo", [](QXSDKHelper& s, Counter c) { s.SDKRoleInfo("{}", c); }, "roleInfoCallback", "RoleInfoCallback"},
        {"SDKFeedbackCallback", [](QXSDKHelper& s, Counter c) { s.SDKFeedbackCallback(c); }, "feedbackCallback",
         "FeedbackCallback"},
        {"SDKChannelConfig", [](QXSDKHelper& s, Counter) { s.SDKChannelConfig(); }, nullptr, nullptr},
        {"SDKFeedback", [](QXSDKHelper& s, Counter) { s.SDKFeedback(); }, nullptr, nullptr},
        {"SDKQueryProducts", [](QXSDKHelper& s, Counter c) { s.SDKQueryProducts("{}", c); }, "queryProductCallback",
         "ProductCallback"},
        {"SDKStartPay", [](QXSDKHelper& s, Counter c) { s.SDKStartPay("{}", c); }, "payCallback", "PayCallback"},
        {"SDKADInit", [](QXSDKHelper& s, Counter c) { s.SDKADInit("{}", c); }, "adInitCallback", "AdInitCallback"},
        {"SDKADShow", [](QXSDKHelper& s, Counter c) { s.SDKADShow("{}", c); }, "adShowCallback", "AdShowCallback"},
        {"SDKSensitiveWord", [](QXSDKHelper& s, Counter c) { s.SDKSensitiveWord("{}", c); }, "sensitiveWordCallback",
         "SensitiveWordCallback"},
        {"SDKSensitiveWordCheck", [](QXSDKHelper& s, Counter c) { s.SDKSensitiveWordCheck("{}", c); },
         "sensitiveWordCheckCallback", "SensitiveWordCheckCallback"},
        {"SDKSubscribeAppUpdate", [](QXSDKHelper& s, Counter c) { s.SDKSubscribeAppUpdate(c); },
         "subscribeAppUpdateCallback", "SubscribeAppUpdateCallback"},
        {"SDKOpenGameCenter", [](QXSDKHelper& s, Counter c) { s.SDKOpenGameCenter(c); }, "openGameCenterCallback",
         "OpenGameCenterCallback"},
        {"SDKGetGameClubData", [](QXSDKHelper& s, Counter c) { s.SDKGetGameClubData("{}", c); },
         "getGameClubDataCallback", "GetGameClubDataCallback"},
        {"SDKLoadRecommend", [](QXSDKHelper& s, Counter c) { s.SDKLoadRecommend(c); }, "loadRecommendCallback",
         "LoadRecommendCallback"},
        {"SDKShowRecommend", [](QXSDKHelper& s, Counter c) { s.SDKShowRecommend(c); }, "showRecommendCallback",
         "ShowRecommendCallback"},
        {"SDKReview", [](QXSDKHelper& s, Counter c) { s.SDKReview(c); }, "reviewCallback", "ReviewCallback"},
        {"SDKBindTAThirdPlatform", [](QXSDKHelper& s, Counter c) { s.SDKBindTAThirdPlatform("{}", c); },
         "bindTAThirdPlatformCallback", "BindTAThirdPlatformCallback"},
        {"SDKTrackEvent", [](QXSDKHelper& s, Counter c) { s.SDKTrackEvent("{}", c); }, "trackEventCallback",
         "TrackEventCallback"},
        {"SDKGameCenterRankScore", [](QXSDKHelper& s, Counter c) { s.SDKGameCenterRankScore("{}", c); },
         "gameCenterRankScoreCallback", "GameCenterRankScoreCallback"},
    };
    ASSERT_EQ(std::size(cases), 30u);
    // Answers come only from the test: the scripted helper stays silent.
    t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, R"({"answers": {}})");
    for (const auto& c : cases) {
        QXNativeBridge* bridge = QXNativeBridge::GetInstance();
        ASSERT_EQ(SetBridgeFields(*bridge), std::vector<std::string>{}) << c.operation;
        int calls = 0;
        c.call(*sdk, Counter{&calls});
        EXPECT_EQ(SetBridgeFields(*bridge), c.field ? std::vector<std::string>{c.field} : std::vector<std::string>{}) << c.operation;
        if (c.answer) {
            EXPECT_EQ(engine::DeliverMessage("NativeBridge", c.answer, android::FormUrlEncode("{\"status\":1}")),
                      engine::MessageDelivery::Delivered)
                << c.operation;
            EXPECT_EQ(calls, 1) << c.operation << ": the answer " << c.answer << " reaches the caller";
        }
        t.Frames(2);
        EXPECT_EQ(calls, c.answer ? 1 : 0) << c.operation;
        ClearBridgeFields(*bridge);
    }
}

TEST_F(QXSDKHelperDeviceTest, LoginRoundTripThroughTheScriptedHelper) {
    std::vector<std::string> heard;
    sdk->SDKLogin([&](const std::optional<QXLoginModel>& m) { heard.push_back("first:" + m->uid.value_or("")); });
    // A second login before the answer replaces the first callback; the login-tap shares the field.
    sdk->SDKLogin([&](const std::optional<QXLoginModel>& m) { heard.push_back("second:" + m->uid.value_or("")); });
    EXPECT_TRUE(heard.empty());
    t.Frames(4);
    // Two requests, two answers: the first answer reaches the second caller and clears the field, the
    // second answer is logged and dropped; the first caller never hears back.
    EXPECT_EQ(heard, std::vector<std::string>{"second:900"});
    auto lines = t.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("result:"); }), 2);
    EXPECT_FALSE(QXNativeBridge::GetInstance()->loginCallback);
    EXPECT_TRUE(t.log().ContainsSubstring(R"(result:{"status":1,"uid":"900","openId":"900","token":"***","nickName":"n"})"));
    EXPECT_FALSE(t.log().ContainsSubstring("tok.en.value"));
}

TEST_F(QXSDKHelperDeviceTest, ANullCallbackClearsTheWaitingOne) {
    int calls = 0;
    sdk->SDKInit("{}", [&](const std::optional<QXBaseModel>&) { ++calls; });
    sdk->SDKInit("{}", nullptr);
    t.Frames(4);
    EXPECT_EQ(calls, 0);
    // Without the replacement the default answer arrives.
    std::optional<QXBaseModel> got;
    sdk->SDKSensitiveWordCheck("{\"word\":\"x\"}", [&](const std::optional<QXBaseModel>& m) { got = m; });
    t.Frames(4);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 0);
    EXPECT_EQ(got->msg, "含有敏感词");
}

TEST_F(QXSDKHelperDeviceTest, ChannelConfigAndLanguageLines) {
    auto cfg = sdk->SDKChannelConfig();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->channel, "qx");
    EXPECT_EQ(cfg->age, 12);
    EXPECT_TRUE(cfg->isDebug);

    t.log().Clear();
    sdk->SDKLanguage("{\"l\":\"ko\"}");
    auto a = t.Lines();
    t.log().Clear();
    sdk->SDKSetLanguage("{\"l\":\"ko\"}");
    EXPECT_EQ(t.Lines(), a);
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a[0], "Native call SDKLanguage: {\"l\":\"ko\"}");
    EXPECT_EQ(a[1], "Native call in SDKSetLanguage: {\"l\":\"ko\"}");
}

TEST_F(QXSDKHelperDeviceTest, MalformedChannelConfigRaisesToTheCaller) {
    t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, R"({"answers": {"sdkChannelConfig": [1]}})");
    EXPECT_THROW(sdk->SDKChannelConfig(), json::JsonException);
    t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, R"({"answers": {}})");
    EXPECT_EQ(sdk->SDKChannelConfig(), std::nullopt);
}

TEST(QXSDKHelperOtherPlayersTest, NoHelperOffAndroidRequestsAreDroppedWithAWarning) {
    for (auto p : {engine::RuntimePlatform::IPhonePlayer, engine::RuntimePlatform::WebGLPlayer}) {
        TestEngine t(On(p));
        SdkHelperStandIn::ClearRequests();
        auto* sdk = QXSDKHelper::GetInstance();
        EXPECT_FALSE(QXSDKHelper::isEditor());
        bool called = false;
        sdk->SDKInit("{}", [&](const std::optional<QXBaseModel>&) { called = true; });
        EXPECT_EQ(sdk->SDKChannelConfig(), std::nullopt);
        t.Frames(3);
        EXPECT_FALSE(called);
        EXPECT_TRUE(SdkHelperStandIn::Requests().empty());
        EXPECT_TRUE(t.log().ContainsSubstring("QXNativeBridge: no native SDK helper on"));
    }
}
