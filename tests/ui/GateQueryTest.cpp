// Gate query: URL forms and key order, account encoding and sources, the success test and the two
// readings of an answer.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "support/TestEngine.h"
#include "ui/GateQuery.h"

using UI::Out::GateHttpResult;
using UI::Out::GateQuery;
using testing_support::TestEngine;

namespace {

// Each row goes through both builders with the same gate, build, area and account. The time value
// is fixed at 77 so that the start-up form can be compared as a whole string. The window form
// carries neither showPreloadList, t nor platform.
TEST(GateQueryTest, StartupAndWindowUrlsCarryTheirKeysInOrder) {
    struct Case {
        const char* gate;
        int build, area;
        // Both nullopt and an empty string leave accountId out of the URL altogether. Letters,
        // digits and "_.~-" pass unchanged, while "é" is encoded byte by byte from its UTF-8 form,
        // giving %C3%A9.
        std::optional<std::string> account;
        const char* startup;
        const char* window;
    } cases[] = {
        {"http://g/", 1800, 521, std::nullopt,
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521&showPreloadList=true&t=77&platform=Android",
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521"},
        {"http://g/", 1800, 521, std::string("acc_1.x~-Z"),
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521&showPreloadList=true&t=77&accountId=acc_1.x~-Z"
         "&platform=Android",
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521&accountId=acc_1.x~-Z"},
        {"http://g/", 1800, 521, std::string(""),
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521&showPreloadList=true&t=77&platform=Android",
         "http://g/api/gm/sys/versions?buildNo=1800&areaId=521"},
        // No "/" is put between a gate URL and the path.
        {"http://g/base", -3, 0, std::nullopt,
         "http://g/baseapi/gm/sys/versions?buildNo=-3&areaId=0&showPreloadList=true&t=77&platform=Android",
         "http://g/baseapi/gm/sys/versions?buildNo=-3&areaId=0"},
        // Characters that would change or cut the query are encoded.
        {"http://g/", 1, 2, std::string("a&b=c #d/é"),
         "http://g/api/gm/sys/versions?buildNo=1&areaId=2&showPreloadList=true&t=77"
         "&accountId=a%26b%3Dc%20%23d%2F%C3%A9&platform=Android",
         "http://g/api/gm/sys/versions?buildNo=1&areaId=2&accountId=a%26b%3Dc%20%23d%2F%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startup);
        EXPECT_EQ(GateQuery::StartupUrl(c.gate, c.build, c.area, 77, c.account, "Android"), c.startup);
        EXPECT_EQ(GateQuery::WindowUrl(c.gate, c.build, c.area, c.account), c.window);
    }
    // The start-up URL is the base (up to t), then the account, then the platform.
    std::string base = GateQuery::StartupBaseUrl("http://g/", 5, 6, 123456789012345);
    // This t does not fit in 32 bits, so a narrower integer anywhere on its way into the URL would
    // change the digits.
    EXPECT_EQ(base, "http://g/api/gm/sys/versions?buildNo=5&areaId=6&showPreloadList=true&t=123456789012345");
    // The nesting fixes the order: the account is appended first and the platform last, as in the
    // StartupUrl rows above.
    EXPECT_EQ(GateQuery::AppendPlatform(GateQuery::AppendAccount(base, "x"), "Android"),
              base + "&accountId=x&platform=Android");
}

TEST(GateQueryTest, AccountSourcesReadTheSettingsStore) {
    TestEngine te;
    auto& store = te->settings();
    // A key that was never stored reads as nullopt, not as an empty string.
    EXPECT_EQ(GateQuery::LastLoginAccount(store), std::nullopt);
    EXPECT_EQ(GateQuery::LocalAccount(store), std::nullopt);
    store.SetString("lastLoginOpenId", "");
    // A stored empty string counts as a present value here. It is the URL builder that later
    // treats it like no account.
    EXPECT_EQ(GateQuery::LastLoginAccount(store), std::optional<std::string>(""));
    store.SetString("lastLoginOpenId", "open-9");
    EXPECT_EQ(GateQuery::LastLoginAccount(store), std::optional<std::string>("open-9"));
    // The window's account needs both keys; the password's value is never used.
    store.SetString("accountCache", "player");
    EXPECT_EQ(GateQuery::LocalAccount(store), std::nullopt);
    store.SetString("passwordCache", "secret");
    EXPECT_EQ(GateQuery::LocalAccount(store), std::optional<std::string>("player"));
    store.DeleteKey("accountCache");
    // The password key is still stored at this point, so this covers the other half of the pair: a
    // password without an account gives nothing.
    EXPECT_EQ(GateQuery::LocalAccount(store), std::nullopt);
}

// The transport result is judged before the body: the 404 row is refused although its body says
// ret 0. An empty body is refused as well, while a body that is present but is not a fitting JSON
// reply raises.
TEST(GateQueryTest, SuccessTestRefusesOrRaisesInItsOrder) {
    const std::string url = "http://g/api/gm/sys/versions?buildNo=1";
    // Refused comes back as a returned check with a text, whereas Raises leaves by exception and
    // so gives no check to look at.
    enum Verdict { Accepted, Refused, Raises };
    struct Case {
        const char* name;
        GateHttpResult result;
        Verdict verdict;
        // Only the part before the URL is listed, and the loop appends the URL. The middle piece
        // is the transport's error text, so a refusal caused by ret 3 has nothing between the
        // colon and the comma.
        const char* refusal;
    } cases[] = {
        {"404", {false, 404, "HTTP 404", R"({"ret":0,"data":{}})"}, Refused, "请求失败: HTTP 404, URL: "},
        {"no response", {false, 0, "connection refused", ""}, Refused, "请求失败: connection refused, URL: "},
        {"empty body", {true, 200, "", ""}, Refused, "请求失败: , URL: "},
        {"ret 3", {true, 200, "", R"({"ret":3,"errorMessage":"nope"})"}, Refused, "请求失败: , URL: "},
        {"ok", {true, 200, "", R"({"ret":0,"st":9999999999,"data":{"areaId":1}})"}, Accepted, ""},
        {"not json", {true, 200, "", "<html>"}, Raises, ""},
        {"json null", {true, 200, "", "null"}, Raises, ""},
        {"ret as string", {true, 200, "", R"({"ret":"0"})"}, Raises, ""},
        {"errorMessage as number", {true, 200, "", R"({"ret":1,"errorMessage":5})"}, Raises, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These rows must leave the loop here, because the plain call to Test below would let the
        // exception escape and end the whole test.
        if (c.verdict == Raises) {
            EXPECT_THROW(GateQuery::Test(c.result, url), json::JsonException);
            continue;
        }
        auto check = GateQuery::Test(c.result, url);
        EXPECT_EQ(check.accepted, c.verdict == Accepted);
        EXPECT_EQ(check.refusal, c.verdict == Refused ? std::string(c.refusal) + url : "");
    }
    // A refusal caused by ret still hands over the parsed reply. The server's "nope" is found
    // there and not in the refusal text.
    auto refused = GateQuery::Test({true, 200, "", R"({"ret":3,"errorMessage":"nope"})"}, url);
    EXPECT_TRUE(refused.mapped);
    EXPECT_EQ(refused.reply.errorMessage, "nope");
    auto ok = GateQuery::Test({true, 200, "", R"({"ret":0,"st":9999999999,"data":{"areaId":1}})"}, url);
    // The value is above 4294967295, so st has to be wider than 32 bits.
    EXPECT_EQ(ok.reply.st, 9999999999);
    EXPECT_TRUE(ok.reply.data.IsObject());
}

// Accepts any JSON value, not just objects, since the mismatch test below also feeds it arrays,
// strings and numbers.
json::Tree Data(const char* text) { return json::Tree::Parse(text); }

TEST(GateQueryTest, StartupReadingRemovesNullAndEmptyTopLevelMembers) {
    auto data = Data(R"({"areaId": 12, "areaUrls": [], "hotResUrl": "", "preloadList": null, "x": {},
                        "isInWhitelist": false, "serverState": 0, "nested": {"a": [], "b": {}}})");
    auto cleaned = GateQuery::CleanStartupData(data);
    // Eight members go in and five remain, in their received order. The empty list, the null and
    // the empty object go; an empty string, false and 0 stay. The empty containers inside "nested"
    // do not make it empty, so it stays too.
    EXPECT_EQ(cleaned.Keys(), (std::vector<std::string>{"areaId", "hotResUrl", "isInWhitelist", "serverState", "nested"}));
    auto info = GateQuery::ReadStartupAnswer(data);
    EXPECT_EQ(info.areaId, 12);
    // With the member removed, the list reads as absent. The window reading of the same "[]" gives
    // a list that is present and empty.
    EXPECT_FALSE(info.areaUrls);
    EXPECT_EQ(info.hotResUrl, std::optional<std::string>(""));
    EXPECT_FALSE(info.preloadList);
    // A received 0 must replace the default of 1 that the window reading shows for a missing
    // serverState.
    EXPECT_EQ(info.serverState, 0);
    // The input is left as received.
    EXPECT_TRUE(data.ContainsKey("areaUrls"));
}

TEST(GateQueryTest, WindowReadingMapsTheDataAsReceived) {
    auto info = GateQuery::ReadWindowAnswer(Data(R"({"areaId": 12, "areaUrls": [], "hotResUrl": null,
                                                   "configVersionUrl": "c/version_%s.json", "extra": {"e": []}})"));
    EXPECT_EQ(info.areaId, 12);
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(info.areaUrls);
    EXPECT_TRUE(info.areaUrls->empty());
    // No cleaning step is needed for a null here: an optional member maps it to absent by itself.
    EXPECT_FALSE(info.hotResUrl);
    EXPECT_EQ(info.configVersionUrl, std::optional<std::string>("c/version_%s.json"));
    EXPECT_EQ(info.serverState, 1) << "the constructor's default";
    EXPECT_FALSE(info.isInWhitelist);
}

TEST(GateQueryTest, AnswersThatDoNotFitRaiseInBothReadings) {
    // One member per text has the wrong type, and none is converted: "12" is not read as a number,
    // 1.5 is not cut to 1, and 1 and true do not stand in for each other.
    const char* bad[] = {
        R"({"areaId": "12"})",        R"({"areaId": 1.5})",          R"({"areaId": null})",
        R"({"isInWhitelist": 1})",    R"({"hotResUrl": 5})",         R"({"areaUrls": {"a": 1}})",
        R"({"preloadList": [1]})",    R"({"serverState": true})",    R"({"configVersionUrl": false})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A top-level null is removed by the start-up reading, so that case maps there.
        if (std::string(text) != R"({"areaId": null})") {
            EXPECT_THROW(GateQuery::ReadStartupAnswer(Data(text)), json::JsonException);
        }
        EXPECT_THROW(GateQuery::ReadWindowAnswer(Data(text)), json::JsonException);
    }
    // Once the null is removed, areaId is simply missing and reads as 0, so only a null that
    // reaches the mapping raises.
    EXPECT_EQ(GateQuery::ReadStartupAnswer(Data(R"({"areaId": null})")).areaId, 0);
    // A nested empty object where a list is expected stays a mismatch.
    EXPECT_THROW(GateQuery::ReadWindowAnswer(Data(R"({"areaUrls": {}})")), json::JsonException);
    // The empty array is listed so that it cannot pass for an object without members.
    for (const char* notObject : {"null", "[]", "[1]", "\"s\"", "3"}) {
        SCOPED_TRACE(notObject);
        EXPECT_THROW(GateQuery::ReadStartupAnswer(Data(notObject)), json::JsonException);
        EXPECT_THROW(GateQuery::ReadWindowAnswer(Data(notObject)), json::JsonException);
    }
    // A tree that was never parsed from text is refused just like a parsed null.
    EXPECT_THROW(GateQuery::ReadWindowAnswer(json::Tree()), json::JsonException);
    // The error names what the data is instead.
    const std::pair<const char*, const char*> kinds[] = {{"null", "null"},       {"[1]", "an array"},
                                                         {"\"s\"", "a string"}, {"3", "an integer"},
                                                         {"1.5", "a fraction"}, {"true", "a boolean"}};
    for (auto [text, kind] : kinds) {
        try {
            // Reaching the line after this call means that nothing was thrown. Without the failure
            // recorded there, a reading that accepts the value would pass unnoticed.
            GateQuery::ReadStartupAnswer(Data(text));
            ADD_FAILURE() << text << " was read as an answer";
        } catch (const json::JsonException& e) {
            EXPECT_EQ(e.Message(), std::string("the reply's data is ") + kind + ", not an object") << text;
        }
    }
}

}  // namespace
