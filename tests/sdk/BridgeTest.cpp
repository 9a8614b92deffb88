#include <gtest/gtest.h>

#include <functional>

#include "platform/android/FormUrlCodec.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "sdk/QXNativeBridge.h"
#include "support/TestEngine.h"

using namespace QXSDK;
using namespace QXSDK::Model;
using testing_support::TestEngine;

namespace {

engine::DeviceInfo AndroidDevice() {
    engine::DeviceInfo d;
    d.platform = engine::RuntimePlatform::Android;
    return d;
}

// One row of the answer table: arms the callback field, reports whether it is still set and how many
// records reached it.
struct AnswerRow {
    const char* method;
    bool kept;
    std::function<void(QXNativeBridge&, int&)> arm;
    std::function<bool(QXNativeBridge&)> armed;
};

template <class T>
AnswerRow Row(const char* method, Callback<T> QXNativeBridge::*field, bool kept) {
    return {method, kept,
            [field](QXNativeBridge& b, int& calls) {
                b.*field = [&calls](const std::optional<T>&) { ++calls; };
            },
            [field](QXNativeBridge& b) { return static_cast<bool>(b.*field); }};
}

std::vector<AnswerRow> AnswerTable() {
    using B = QXNativeBridge;
    return {
        Row("PrivateCallback", &B::privacyCallback, false),
        Row("InitCallback", &B::initCallback, false),
        Row("LoginCallback", &B::loginCallback, false),
        Row("LogoutCallback", &B::logoutCallback, true),
        Row("RoleInfoCallback", &B::roleInfoCallback, false),
        Row("ProductCallback", &B::queryProductCallback, false),
        Row("PayCallback", &B::payCallback, false),
        Row("AdInitCallback", &B::adInitCallback, false),
        Row("AdShowCallback", &B::adShowCallback, false),
        Row("SensitiveWordCallback", &B::sensitiveWordCallback, false),
        Row("SensitiveWordCheckCallback", &B::sensitiveWordCheckCallback, false),
        Row("FeedbackCallback", &B::feedbackCallback, true),
        Row("SubscribeAppUpdateCallback", &B::subscribeAppUpdateCallback, false),
        Row("OpenGameCenterCallback", &B::openGameCenterCallback, false),
        Row("GetGameClubDataCallback", &B::getGameClubDataCallback, false),
        Row("LoadRecommendCallback", &B::loadRecommendCallback, false),
        Row("ShowRecommendCallback", &B::showRecommendCallback, false),
        Row("ReviewCallback", &B::reviewCallback, false),
        Row("BindTAThirdPlatformCallback", &B::bindTAThirdPlatformCallback, false),
        Row("TrackEventCallback", &B::trackEventCallback, false),
        Row("GameCenterRankScoreCallback", &B::gameCenterRankScoreCallback, false),
    };
}

constexpr const char* kStatusOne = "%7B%22status%22%3A1%7D";

}  // namespace

TEST(QXNativeBridgeTest, EveryAnswerMethodReachesItsCallbackAndClearsOrKeepsIt) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    for (auto& row : AnswerTable()) {
        int calls = 0;
        row.arm(*bridge, calls);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(engine::DeliverMessage("NativeBridge", row.method, kStatusOne), engine::MessageDelivery::Delivered)
                << row.method;
        EXPECT_EQ(calls, row.kept ? 2 : 1) << row.method;
        EXPECT_EQ(row.armed(*bridge), row.kept) << row.method;
    }
    // Answer names the requests send that have no answer method.
    for (const char* name : {"antiCallback", "DeleteAccountCallback", "CreateFeedbackButtonCallback"})
        EXPECT_EQ(engine::DeliverMessage("NativeBridge", name, kStatusOne), engine::MessageDelivery::NoMethod) << name;
    EXPECT_EQ(engine::DeliverMessage("NativeBridge", "HandleCallbackParams", "x"), engine::MessageDelivery::Delivered);
}

TEST(QXNativeBridgeTest, AnswerRecordsAndLogLines) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    std::vector<std::optional<QXBaseModel>> got;
    bridge->initCallback = [&](const std::optional<QXBaseModel>& m) { got.push_back(m); };
    bridge->InitCallback(std::string(kStatusOne));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->status, 1);
    EXPECT_TRUE(t.log().Contains("result:{\"status\":1}"));

    // An empty answer reaches the callback as no record.
    bridge->initCallback = [&](const std::optional<QXBaseModel>& m) { got.push_back(m); };
    bridge->InitCallback(std::string());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1]);

    // An answer while nothing waits is logged and dropped.
    t.log().Clear();
    bridge->InitCallback(std::string(kStatusOne));
    EXPECT_TRUE(t.log().Contains("result:{\"status\":1}"));

    // The sensitive-word check writes its answer as an error line.
    t.log().Clear();
    bridge->SensitiveWordCheckCallback(std::string(kStatusOne));
    ASSERT_EQ(t.log().Entries().size(), 1u);
    EXPECT_EQ(t.log().Entries()[0].type, engine::LogType::Error);
    EXPECT_EQ(t.log().Entries()[0].text, "result:{\"status\":1}");
}

TEST(QXNativeBridgeTest, LoginAnswerLogIsMaskedButTheRecordKeepsTheToken) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    std::optional<QXLoginModel> login;
    bridge->loginCallback = [&](const std::optional<QXLoginModel>& m) { login = m; };
    std::string answer = R"({"status":1,"uid":"42","token":"secret.jwt.value","password":"pw"})";
    engine::DeliverMessage("NativeBridge", "LoginCallback", android::FormUrlEncode(answer));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->token, "secret.jwt.value");
    EXPECT_TRUE(t.log().Contains(R"(result:{"status":1,"uid":"42","token":"***","password":"***"})"));
    EXPECT_FALSE(t.log().ContainsSubstring("secret.jwt.value"));
}

TEST(QXNativeBridgeTest, BadAnswersAreLoggedWithTheMethodNameAndTheCallbackKeepsWaiting) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    struct Case {
        const char* argument;
        const char* error;
    } cases[] = {
        {"%7B%22status%22%3A", "JsonException"},          // {"status":
        {"%7B%22status%22%3A%22x%22%7D", "JsonException"},  // {"status":"x"}
        {"%7B%2", "'%' at position 3"},
        {"%C3%28", "not valid UTF-8"},
    };
    for (auto& c : cases) {
        int calls = 0;
        bridge->loginCallback = [&](const std::optional<QXLoginModel>&) { ++calls; };
        t.log().Clear();
        EXPECT_EQ(engine::DeliverMessage("NativeBridge", "LoginCallback", c.argument), engine::MessageDelivery::Failed);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(bridge->loginCallback) << c.argument;
        EXPECT_TRUE(t.log().ContainsSubstring("NativeBridge.LoginCallback failed:")) << c.argument;
        EXPECT_TRUE(t.log().ContainsSubstring(c.error)) << c.argument;
    }
    // Direct calls raise to the caller.
    EXPECT_THROW(bridge->LoginCallback(std::string("%7B")), json::JsonException);
    // The next good answer still reaches the waiting callback.
    int calls = 0;
    bridge->loginCallback = [&](const std::optional<QXLoginModel>&) { ++calls; };
    bridge->LoginCallback(std::string(kStatusOne));
    EXPECT_EQ(calls, 1);
}

TEST(QXNativeBridgeTest, MalformedAnswersShowOnlyTheMaskedTextInErrorLines) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl";
    const struct {
        const char* name;
        std::string answer;
        std::string shown;  // the masked text the error lines show
    } cases[] = {
        {"missing comma", R"({"token":")" + token + R"(" "status":1})", R"({"token":"***" "status":1})"},
        {"cut off", R"({"status":1,"token":")" + token, R"({"status":1,"token":"***")"},
        {"wrong value kind", R"({"token":")" + token + R"(","status":"one"})", R"({"token":"***","status":"one"})"},
        {"secret object, cut off", R"({"authorization":{"bearer":")" + token + R"("},"status":)",
         R"({"authorization":"***","status":)"},
    };
    for (const auto& c : cases) {
        bridge->loginCallback = [](const std::optional<QXLoginModel>&) {};
        t.log().Clear();
        EXPECT_EQ(engine::DeliverMessage("NativeBridge", "LoginCallback", android::FormUrlEncode(c.answer)),
                  engine::MessageDelivery::Failed)
            << c.name;
        EXPECT_GE(t.log().Count(engine::LogType::Error) + t.log().Count(engine::LogType::Exception), 1u) << c.name;
        EXPECT_TRUE(t.log().ContainsSubstring("NativeBridge.LoginCallback failed:")) << c.name;
        EXPECT_TRUE(t.log().ContainsSubstring(c.shown)) << c.name;
        EXPECT_FALSE(t.log().ContainsSubstring(token.substr(0, 12))) << c.name << ": no piece of the token";
        EXPECT_TRUE(bridge->loginCallback) << c.name << ": the callback keeps waiting";
    }
}

TEST(QXNativeBridgeTest, ACallbackThatRequestsAgainKeepsItsNewCallback) {
    TestEngine t(AndroidDevice());
    auto* bridge = QXNativeBridge::GetInstance();
    int second = 0;
    bridge->loginCallback = [&](const std::optional<QXLoginModel>&) {
        bridge->loginCallback = [&](const std::optional<QXLoginModel>&) { ++second; };
    };
    bridge->LoginCallback(std::string(kStatusOne));
    ASSERT_TRUE(bridge->loginCallback);
    bridge->LoginCallback(std::string(kStatusOne));
    EXPECT_EQ(second, 1);
}

TEST(QXNativeBridgeTest, GetInstanceFindsOrCreatesTheBridgeObject) {
    TestEngine t(AndroidDevice());
    auto* first = QXNativeBridge::GetInstance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sceneObject()->name(), "NativeBridge");
    EXPECT_TRUE(first->sceneObject()->persistent());
    EXPECT_EQ(QXNativeBridge::GetInstance(), first);
    EXPECT_TRUE(first->mNative);

    // Destroyed: the next call makes a new object and component.
    engine::Object::DestroyImmediate(first->sceneObject());
    auto* second = QXNativeBridge::GetInstance();
    ASSERT_TRUE(second);
    EXPECT_NE(QXNativeBridge::mInstance().raw(), nullptr);
    EXPECT_TRUE(second->sceneObject()->persistent());
    EXPECT_FALSE(second->sceneObject()->destroyed());

    // A destroyed component on a live object: a new component on the same object.
    engine::Object::DestroyImmediate(second);
    auto* third = QXNativeBridge::GetInstance();
    EXPECT_EQ(third->sceneObject(), QXNativeBridge::mNativeRootObj().get());
}

TEST(QXNativeBridgeTest, AnExistingObjectIsUsedAndNotMarkedPersistent) {
    TestEngine t(AndroidDevice());
    auto existing = engine::SceneObject::Create("NativeBridge");
    auto* bridge = QXNativeBridge::GetInstance();
    EXPECT_EQ(bridge->sceneObject(), existing.get());
    EXPECT_FALSE(existing->persistent());
}
