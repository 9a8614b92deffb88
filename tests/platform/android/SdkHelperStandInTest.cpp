#include <gtest/gtest.h>

#include "platform/android/FormUrlCodec.h"
#include "platform/android/JavaBridge.h"
#include "platform/android/SdkHelperStandIn.h"
#include "platform/engine/Messages.h"
#include "support/TestEngine.h"

using namespace android;
using testing_support::TestEngine;

namespace {

// Plays the engine side: records every answer the helper sends to "NativeBridge".
struct AnswerSink : engine::Component, engine::MessageReceiver {
    std::vector<std::pair<std::string, std::string>> got;  // method, decoded argument
    AnswerSink() {
        // Each handler keeps its own copy of the method name, so one list can show which callback
        // got which answer and in what order.
        for (const char* m : {"LoginCallback", "InitCallback", "FeedbackCallback"})
            RegisterMessageHandler(m, [this, m](const std::string& a) { got.emplace_back(m, FormUrlDecode(a)); });
    }
};

// Only the parameters are URL-encoded, which lets them hold quotes and braces inside the JSON
// string. The method and callback names go in as they are and must need no escaping.
std::string Envelope(const std::string& method, const std::string& params, const std::string& callback) {
    return "{\"callMethod\":\"" + method + "\",\"callParams\":\"" + FormUrlEncode(params) + "\",\"callbackMethod\":\"" +
           callback + "\"}";
}

class SdkHelperStandInTest : public ::testing::Test {
protected:
    // Declared first so that the engine is running before the helper and the sink are made, and is
    // destroyed last.
    TestEngine t;
    AnswerSink* sink = nullptr;
    JavaClass helper{SdkHelperStandIn::kClassName};
    void SetUp() override {
        SdkHelperStandIn::ClearRequests();
        sink = engine::SceneObject::Create("NativeBridge")->AddComponent<AnswerSink>();
    }
    void Call(const std::string& method, const std::string& params, const std::string& callback) {
        helper.CallStatic("gameCallAndroid", {Envelope(method, params, callback)});
    }
};

}  // namespace

TEST_F(SdkHelperStandInTest, AnswersScriptedRecordsOnALaterFrame) {
    t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, R"({
        "answerDelayFrames": 2,
        "default": {"status": 1, "msg": "ok"},
        "answers": {"sdkLogin": {"status": 1, "uid": "7", "nickName": "空 白"}, "sdkFeedbackCallback": null}
    })");
    Call("sdkLogin", "", "LoginCallback");
    // The script has no entry for this method, so the default answers it.
    Call("sdkInit", "{\"a\":1}", "InitCallback");
    Call("sdkFeedbackCallback", "", "FeedbackCallback");  // scripted as never answered
    Call("sdkLogout", "", "");                            // no answer method: not answered
    // No answer may arrive inside the call itself.
    EXPECT_TRUE(sink->got.empty());
    t.Frames(1);
    EXPECT_TRUE(sink->got.empty());  // two frames of delay
    // This makes four frames in all, past the delay of two.
    t.Frames(3);
    ASSERT_EQ(sink->got.size(), 2u);
    EXPECT_EQ(sink->got[0], std::make_pair(std::string("LoginCallback"),
                                           std::string(R"({"status":1,"uid":"7","nickName":"空 白"})")));
    EXPECT_EQ(sink->got[1], std::make_pair(std::string("InitCallback"), std::string(R"({"status":1,"msg":"ok"})")));
    // Further frames show that the request scripted as null and the one without a callback are not
    // merely late.
    t.Frames(5);
    EXPECT_EQ(sink->got.size(), 2u);

    auto requests = SdkHelperStandIn::Requests();
    // All four requests are recorded, including the two that got no answer.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].callMethod, "sdkInit");
    EXPECT_EQ(requests[1].callParams, "{\"a\":1}");  // decoded
    EXPECT_EQ(requests[1].callbackMethod, "InitCallback");
    EXPECT_EQ(requests[3].callbackMethod, "");
}

TEST_F(SdkHelperStandInTest, ChannelConfigIsAnsweredSynchronously) {
    t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName,
                          R"({"default": {"status": 1}, "answers": {"sdkChannelConfig": {"channel": "demo", "age": 12}}})");
    EXPECT_EQ(helper.CallStaticString("gameCallAndroidReturn", {Envelope("sdkChannelConfig", "", "")}),
              std::optional<std::string>(R"({"channel":"demo","age":12})"));
    // The default answers asynchronous requests only.
    EXPECT_EQ(helper.CallStaticString("gameCallAndroidReturn", {Envelope("sdkOther", "", "")}),
              std::optional<std::string>(""));
}

TEST_F(SdkHelperStandInTest, MissingOrMalformedScriptAnswersNothingAndSaysWhy) {
    struct Case {
        const char* script;  // null: no file
        const char* logged;
    } cases[] = {
        {nullptr, "no answer script at"},
        {"{not json", "is malformed"},
        {"[1,2]", "is not a JSON object"},
        {R"({"answers": 3})", "\"answers\" is not an object"},
        {R"({"answers": {}})", nullptr},  // valid, but names nothing and has no default
    };
    for (auto& c : cases) {
        // Clears the script of the previous case; removing a file that does not exist is no error
        // here.
        std::filesystem::remove(t->streamingFolder() / SdkHelperStandIn::kScriptFileName);
        if (c.script) t.WriteStreamingAsset(SdkHelperStandIn::kScriptFileName, c.script);
        // Without this, a message logged for an earlier case could satisfy the check below.
        t.log().Clear();
        Call("sdkLogin", "", "LoginCallback");
        EXPECT_EQ(helper.CallStaticString("gameCallAndroidReturn", {Envelope("sdkChannelConfig", "", "")}),
                  std::optional<std::string>(""));
        t.Frames(3);
        EXPECT_TRUE(sink->got.empty()) << (c.script ? c.script : "no file");
        if (c.logged) {
            EXPECT_TRUE(t.log().ContainsSubstring(c.logged)) << c.logged;
        }
    }
}

TEST_F(SdkHelperStandInTest, MalformedEnvelopesRaise) {
    // The extra quote after the value makes the envelope itself invalid JSON.
    EXPECT_THROW(helper.CallStatic("gameCallAndroid", {std::string("{\"callMethod\":\"a\"\"}")}), JavaException);
    // Offset 39 is just behind the opening quote of callParams, so its value becomes "%G". The
    // envelope stays valid JSON and the failure comes from URL decoding, hence the other exception
    // type.
    EXPECT_THROW(helper.CallStatic("gameCallAndroid", {Envelope("sdkLogin", "", "").replace(39, 0, "%G")}),
                 engine::FormatException);
    EXPECT_THROW(helper.CallStatic("gameCallAndroid", {42}), JavaException);
    EXPECT_THROW(helper.CallStatic("gameCallIos", {std::string("{}")}), JavaException);
}

TEST(SdkHelperStandInEngineTest, RequestsAndTheScriptOverrideBelongToTheEngineTheyCameUnder) {
    JavaClass helper{SdkHelperStandIn::kClassName};
    {
        TestEngine first;
        // The override points away from the default location, so the last check would notice if it
        // outlived the first engine.
        SdkHelperStandIn::SetScriptPath(first.data().path() / "elsewhere.json");
        helper.CallStatic("gameCallAndroid", {Envelope("sdkLogin", "", "LoginCallback")});
        ASSERT_EQ(SdkHelperStandIn::Requests().size(), 1u);
    }
    TestEngine second;
    EXPECT_TRUE(SdkHelperStandIn::Requests().empty());
    EXPECT_EQ(SdkHelperStandIn::ScriptPath(), second->streamingFolder() / SdkHelperStandIn::kScriptFileName);
}
