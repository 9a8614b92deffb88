// The start window's version check against a loopback gate: URL forms and key order, accounts,
// refusals, errors of an attempt, retry pacing, empty gate entries, the accepted-answer table,
// the whitelisted path into the server-selection window and a stalled gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

#include "core/Setting.h"
#include "platform/engine/SettingsStore.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/WebRequest.h"
#include "support/DemoContent.h"
#include "support/HttpTestSupport.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"
#include "ui/GateHttpGet.h"
#include "ui/UIStartWindow.h"

using UI::Out::UIStartWindow;
using testing_support::FramesUntil;
using testing_support::TestEngine;
using testing_support::TestHttpServer;

namespace {

// Appended directly to a gate URL, which therefore ends in a slash: "/files/" gives
// "/files/api/gm/sys/versions".
constexpr const char* kApi = "api/gm/sys/versions";

// Runs the start window against a loopback server. A test sets the answer with Answer(), opens the
// window with Start(), runs frames until the log or Done() shows the state it wants, and then
// reads the log, the received requests and the environment. To go again in the same test it
// disposes of the window, since a new one starts a new check.
class CheckVersionTest : public ::testing::Test {
protected:
    TestHttpServer server;
    TestEngine te;
    void SetUp() override {
        testing_support::CopyDemoResources(te);
        // Both numbers return in the query, as areaId=521 and buildNo=1800. The file is written
        // before the Setting component is created.
        te.WriteResource("config.json", testing_support::ConfigJson(521, 1800));
        engine::SceneObject::Create("Setting")->AddComponent<Setting>();
        // Recognisable starting values: a test can tell from "A", "B" and "configured" whether an
        // answer replaced, extended or left a list.
        Env().gateUrls = std::vector<std::string>{Gate()};
        Env().hotResUrls = std::vector<std::string>{"A", "B"};
        Env().areaUrls = std::vector<std::string>{"configured"};
    }
    // Stops the server while the engine still exists; members are destroyed only after TearDown.
    void TearDown() override { server.Stop(); }
    GameEnv& Env() { return Setting::Inst()->env; }
    std::string Gate() const { return server.Url("/files/"); }
    // Answering again for the same path replaces the earlier reply, which lets a test turn a
    // failing gate into a working one between attempts.
    void Answer(const std::string& body, int status = 200) { server.Serve(kApi, body, "application/json", status); }
    void Start() {
        // The window is built from these packages, so they are added before Show().
        for (const char* p : {"UIRes/Const_Com_Common", "UIRes/Const_Com_Start"}) gui::Package::AddPackage(p);
        UIStartWindow::inst()->Show();
    }
    // Uses the window without checking the pointer, so Start() must have run first.
    bool Done() { return UIStartWindow::GetInst(false)->startSequence().IsCompleted(); }
    bool Has(const std::string& piece) { return Count(piece) > 0; }
    int Count(const std::string& piece) {
        int n = 0;
        // Adds 1 for each line that holds the piece; a line that holds it twice still counts once.
        for (auto& l : te.Lines()) n += l.find(piece) != std::string::npos;
        return n;
    }
    // Request targets in the order the server lists them. The list grows over the whole test, so
    // back() is the latest.
    std::vector<std::string> Targets() {
        std::vector<std::string> out;
        for (auto& r : server.requests()) out.push_back(r.target);
        return out;
    }
    // Index of the first log line holding `piece` at or after `from`; -1 when none.
    int At(const std::string& piece, int from = 0) {
        auto lines = te.Lines();
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].find(piece) != std::string::npos) return i;
        return -1;
    }
};

// The query's keys in order, with their values as sent.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target) {
    // Values stay percent-encoded so that tests can check the encoding itself. "/x?a=1&b" gives
    // {a, 1} and {b, ""}.
    std::vector<std::pair<std::string, std::string>> out;
    size_t q = target.find('?');
    if (q == std::string::npos) return out;
    std::stringstream in(target.substr(q + 1));
    std::string part;
    while (std::getline(in, part, '&')) {
        size_t eq = part.find('=');
        // Without '=', eq is npos and substr(0, npos) takes the whole part as the key.
        out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
    }
    return out;
}

TEST_F(CheckVersionTest, TheStartupQueryCarriesItsKeysInOrderWithTheAccountAsStoredAndEncoded) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> sent;  // accountId as it appears in the URL
    } cases[] = {
        {"no account", std::nullopt, std::nullopt},
        {"empty account", std::string(""), std::nullopt},
        {"plain account", std::string("Ab-9_x.y~"), std::string("Ab-9_x.y~")},
        {"account with query characters", std::string("a b&c=#"), std::string("a%20b%26c%3D%23")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& store = te->settings();
        // The stored account outlives the window, so the previous case's value is removed before
        // this case sets its own or none.
        store.DeleteKey("lastLoginOpenId");
        if (c.stored) store.SetString("lastLoginOpenId", *c.stored);
        te.log().Clear();
        // The server's count runs on through the cases, so each case compares with the count it
        // started from.
        size_t before = server.requestCount();
        Answer(R"({"ret": 0, "st": 5, "data": {"areaId": 0}})");
        // Drops the last case's window so that Start() begins a new start-up sequence.
        UIStartWindow::Dispose();
        Start();
        ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
        // An accepted first answer ends the check, so there is exactly one request.
        ASSERT_EQ(server.requestCount(), before + 1);
        std::string target = Targets().back();
        EXPECT_EQ(target.substr(0, target.find('?')), "/files/api/gm/sys/versions");
        auto query = QueryOf(target);
        std::vector<std::string> keys;
        for (auto& kv : query) keys.push_back(kv.first);
        std::vector<std::string> expected = {"buildNo", "areaId", "showPreloadList", "t"};
        // The account goes between t and platform. That makes six keys with an account and five
        // without; an empty stored account counts as none.
        if (c.sent) expected.push_back("accountId");
        expected.push_back("platform");
        EXPECT_EQ(keys, expected);
        ASSERT_EQ(query.size(), expected.size());
        EXPECT_EQ(query[0].second, "1800");
        EXPECT_EQ(query[1].second, "521");
        EXPECT_EQ(query[2].second, "true");
        // The value of t differs from run to run, so only its form is checked: not empty, digits
        // throughout.
        EXPECT_FALSE(query[3].second.empty());
        EXPECT_TRUE(std::all_of(query[3].second.begin(), query[3].second.end(), ::isdigit));
        if (c.sent) {
            // Four keys come before accountId, hence index 4. The value is compared in encoded
            // form, "a%20b%26c%3D%23" for "a b&c=#".
            EXPECT_EQ(query[4].second, *c.sent);
        }
        EXPECT_EQ(query.back().second, "Android");
        // The log shows the account as stored and the URL as sent.
        std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + target;
        EXPECT_TRUE(Has("CheckVersion: Sending request to: " + url));
        // The logged base URL stops right after "&t=", before the value; the 3 is the length of
        // that piece.
        EXPECT_TRUE(Has("CheckVersion: Constructed base URL: " + url.substr(0, url.find("&t=") + 3)));
        if (c.sent) {
            EXPECT_TRUE(Has("CheckVersion: Added accountId parameter: " + *c.stored));
        } else {
            EXPECT_TRUE(Has("CheckVersion: No previous accountId found"));
        }
        EXPECT_TRUE(Has("CheckVersion: Version check completed successfully"));
        EXPECT_TRUE(Has("DelayStart: Version check completed successfully"));
        EXPECT_TRUE(Has("DelayStart: Start update"));
    }
}

// The data folder became unusable during the run: the check goes on without an account.
TEST_F(CheckVersionTest, AStoreThatCannotBeReadCountsAsNoAccountAndTheCheckGoesOn) {
    // Putting a plain file where the data folder was makes the settings store unreadable, while
    // the gate still answers normally.
    std::filesystem::remove_all(te.data().path());
    std::ofstream(te.data().path()) << "a file now";
    Answer(R"({"ret": 0, "data": {"areaId": 0}})");
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
    EXPECT_TRUE(Has("GateQuery: last login account: the settings store cannot be read: "));
    EXPECT_TRUE(Has("CheckVersion: No previous accountId found"));
    EXPECT_TRUE(Has("CheckVersion: Version check completed successfully"));
    EXPECT_EQ(QueryOf(Targets().back()).size(), 5u);  // no accountId key
    // Puts a folder back in place of the file before the fixture is taken down.
    std::filesystem::remove(te.data().path());
    std::filesystem::create_directories(te.data().path());
}

TEST_F(CheckVersionTest, TheLogFollowsTheCheckFromStartToAcceptedAnswer) {
    Answer(R"({"ret": 0, "data": {"areaId": 0}})");
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
    // The list is in the order expected in the log. Other lines may come between these.
    const std::vector<std::string> order = {
        "CheckVersion: Starting version check", "CheckVersion: Gate URLs available: 1",
        "CheckVersion: Starting gate URLs iteration", "CheckVersion: Trying gate URL: " + Gate(),
        "CheckVersion: Attempt 1/3 for URL " + Gate(), "CheckVersion: Sending request to: ",
        "CheckVersion: Updated areaId to: 0 areaUrls: ", "CheckVersion: Version check completed successfully",
        "DelayStart: Version check completed successfully", "DelayStart: Start update"};
    int at = 0;
    for (auto& piece : order) {
        // The search starts at the last hit. A missing piece yields -1, which fails the check but
        // leaves `at` alone, so the remaining pieces are still checked from the same place.
        int next = At(piece, at);
        EXPECT_GE(next, at) << piece;
        if (next >= 0) at = next;
    }
    // The 1800 is the build number written to config.json in SetUp.
    EXPECT_EQ(UIStartWindow::GetInst(false)->versionText()->displayText(), "W1800.-");
}

TEST_F(CheckVersionTest, AcceptedAnswersChangeWhatTheTableSays) {
    // Each case gives the answer's data and the state expected afterwards. An area of 0, empty
    // strings, empty lists and null leave the configured values alone, while a non-empty hotResUrl
    // goes in front of the existing ones: "H" with A, B gives H, A, B. In configVersionUrl each
    // "version_%s" becomes "{0}", though the log shows the text as received. The areaId log line
    // gives just the first area URL.
    struct Case {
        const char* what;
        const char* data;
        int areaId;
        std::optional<std::vector<std::string>> areaUrls;
        int serverState;
        std::vector<std::string> hotResUrls;
        std::optional<std::vector<std::string>> preload, preloadHigh;
        std::string configVersionUrl;
        std::vector<std::string> lines;
    } cases[] = {
        {"everything",
         R"({"areaId": 12, "areaUrls": ["u1", "u2"], "serverState": 3, "hotResUrl": "H", "preloadList": ["p1", "p2"],
             "preloadListHigh": ["h1"], "configVersionUrl": "http://c/version_%s.json?v=version_%s", "extra": {"a": 1}})",
         12, std::vector<std::string>{"u1", "u2"}, 3, {"H", "A", "B"}, std::vector<std::string>{"p1", "p2"},
         std::vector<std::string>{"h1"}, "http://c/{0}.json?v={0}",
         {"CheckVersion: Updated hotResUrls with server URL: H", "CheckVersion: Received preloadList with 2 items",
          "CheckVersion: Received preloadListHigh with 1 items",
          "CheckVersion: Updated configVersionUrl to: http://c/version_%s.json?v=version_%s",
          "CheckVersion: Updated areaId to: 12 areaUrls: u1"}},
        {"nothing applies: area 0, empty members, empty strings, no serverState",
         R"({"areaId": 0, "areaUrls": [], "hotResUrl": "", "preloadList": [], "preloadListHigh": {},
             "configVersionUrl": ""})",
         521, std::vector<std::string>{"configured"}, 1, {"A", "B"}, std::nullopt, std::nullopt, "",
         {"CheckVersion: Updated areaId to: 0 areaUrls: "}},
        {"null members count as absent", R"({"areaId": 7, "hotResUrl": null, "areaUrls": null, "serverState": 0})",
         7, std::vector<std::string>{"configured"}, 0, {"A", "B"}, std::nullopt, std::nullopt, "",
         {"CheckVersion: Updated areaId to: 7 areaUrls: "}},
        {"an empty list nested below the top", R"({"areaId": 4, "areaUrls": ["x"], "extra": {"deep": []}})", 4,
         std::vector<std::string>{"x"}, 1, {"A", "B"}, std::nullopt, std::nullopt, "",
         {"CheckVersion: Updated areaId to: 4 areaUrls: x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIStartWindow::Dispose();
        te.log().Clear();
        // Puts the environment back to one starting point, because the cases share it and an
        // accepted answer changes it.
        Env().areaId = 521;
        // Starts at 0 so that the 1 expected when serverState is absent must come from the check,
        // and an explicit 0 can be told from it.
        Env().serverState = 0;
        Env().areaUrls = std::vector<std::string>{"configured"};
        Env().hotResUrls = std::vector<std::string>{"A", "B"};
        Env().configVersionUrl.clear();
        // These lists are static in Setting and would carry over from the "everything" case into
        // those that expect none.
        Setting::preloadList().reset();
        Setting::preloadListHigh().reset();
        Answer(std::string(R"({"ret": 0, "data": )") + c.data + "}");
        Start();
        ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
        EXPECT_EQ(Env().areaId, c.areaId);
        EXPECT_EQ(Env().areaUrls, c.areaUrls);
        EXPECT_EQ(Env().serverState, c.serverState);
        EXPECT_EQ(Env().hotResUrls, c.hotResUrls);
        EXPECT_EQ(Setting::preloadList(), c.preload);
        EXPECT_EQ(Setting::preloadListHigh(), c.preloadHigh);
        EXPECT_EQ(Env().configVersionUrl, c.configVersionUrl);
        // Exactly once each: a second line would mean that the answer was applied twice.
        for (auto& l : c.lines) EXPECT_EQ(Count(l), 1) << l;
        EXPECT_EQ(Count("Exception during request"), 0);
        // Two entries mean that A, B were left as they were, and then no update may be logged
        // either.
        if (c.hotResUrls.size() == 2) {
            EXPECT_FALSE(Has("Updated hotResUrls"));
        }
        if (!c.preload) {
            EXPECT_FALSE(Has("Received preloadList with"));
        }
    }
}

TEST_F(CheckVersionTest, RefusalsAndBadRepliesAreRetriedUntilAGateAnswers) {
    // Failures come in two kinds. A bad status, a non-zero ret or an empty body is logged as a
    // failed request, and the errorMessage "closed" does not appear where the table shows an empty
    // reason. A body that cannot be parsed or has the wrong types is logged as an exception.
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string line;  // what the failed attempt logs
    } cases[] = {
        {"404", "missing", 404, "CheckVersion: Request failed: 请求失败: HTTP/1.1 404 Not Found, URL: "},
        {"ret 3", R"({"ret": 3, "errorMessage": "closed"})", 200, "CheckVersion: Request failed: 请求失败: , URL: "},
        {"empty body", "", 200, "CheckVersion: Request failed: 请求失败: , URL: "},
        {"not JSON", "<html>", 200, "CheckVersion: Exception during request: "},
        {"JSON null", "null", 200, "CheckVersion: Exception during request: "},
        {"no data", R"({"ret": 0})", 200, "CheckVersion: Exception during request: "},
        {"data not an object", R"({"ret": 0, "data": [1]})", 200, "CheckVersion: Exception during request: "},
        {"areaId as a string", R"({"ret": 0, "data": {"areaId": "12"}})", 200,
         "CheckVersion: Exception during request: "},
        {"boolean as a number", R"({"ret": 0, "data": {"isInWhitelist": 1}})", 200,
         "CheckVersion: Exception during request: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIStartWindow::Dispose();
        te.log().Clear();
        Env().areaId = 521;
        Answer(c.body, c.status);
        Start();
        // This line appears once the first attempt has failed and its wait is over, so the counts
        // below concern a single failure.
        ASSERT_TRUE(FramesUntil(te, [&] { return Has("CheckVersion: Attempt 2/3"); }));
        EXPECT_FALSE(Done());
        EXPECT_EQ(Count(c.line), 1);
        // An exception brings a second line with the retry number, while a refusal ends in the
        // URL. That URL is compared up to "&t=", as the value after it varies.
        if (c.line.find("Exception") != std::string::npos) {
            EXPECT_EQ(Count("请求门服地址失败，尝试重试 (1/3): "), 1);
        } else {
            EXPECT_TRUE(Has(c.line + Gate() + kApi + "?buildNo=1800&areaId=521&showPreloadList=true&t="));
        }
        EXPECT_EQ(Count("CheckVersion: Waiting 100ms before retry"), 1);
        // A failed attempt must leave the environment untouched, also when the answer had an
        // areaId of the wrong type.
        EXPECT_EQ(Env().areaId, 521);
        // The gate recovers while the check is still running, so a later attempt succeeds without
        // a new window.
        Answer(R"({"ret": 0, "data": {"areaId": 9}})");
        ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
        EXPECT_EQ(Env().areaId, 9);
    }
}

TEST_F(CheckVersionTest, AttemptsOnAGateAre100MillisecondsApartAndANewPassFollowsAtOnce) {
    // A permanent 503 makes every attempt fail, so the check goes through its passes for as long
    // as frames run.
    Answer("down", 503);
    Start();
    // The game time at which each log line appeared (frames of 1 ms of game time).
    std::vector<std::pair<std::string, double>> lines;
    // Counts in the time-stamped copy of the log, which the loop below fills.
    auto count = [&](const std::string& piece) {
        int n = 0;
        for (auto& l : lines) n += l.first.find(piece) != std::string::npos;
        return n;
    };
    // Stops at attempt 2 of the second pass, the last event measured. The bound of 20000 frames,
    // 20 s of game time, ends the loop if that never comes.
    for (int i = 0; i < 20000 && count("CheckVersion: Attempt 2/3") < 2; ++i) {
        te.Frames(1, 0.001);
        // Game time moves only with Frames(), but the replies arrive in real time, so the short
        // sleep gives the network thread room to work.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        auto all = te.Lines();
        // Lines already copied are skipped, so each line gets the game time of the frame in which
        // it first appeared.
        for (size_t k = lines.size(); k < all.size(); ++k) lines.emplace_back(all[k], te->time());
    }
    ASSERT_EQ(count("CheckVersion: Attempt 2/3"), 2);
    // Times of the n-th line holding `piece` (0-based).
    auto when = [&](const std::string& piece, int nth) {
        // The && evaluates nth-- only on a line that holds the piece, so nth counts matches and
        // not lines.
        for (auto& [text, t] : lines)
            if (text.find(piece) != std::string::npos && nth-- == 0) return t;
        return -1.0;
    };
    const std::string failed = "CheckVersion: Request failed: ";
    // Three requests of the first pass and at least one of the second.
    ASSERT_GE(server.requestCount(), 4u);
    // After failed attempts 1 and 2: 100 ms of game time before the next attempt, and no more
    // than the frame in which the wait ends (frames of 1 ms; 2 ms allow for rounding).
    for (auto [attempt, nthAttempt, nthFailure] :
         {std::tuple{"CheckVersion: Attempt 2/3", 0, 0}, std::tuple{"CheckVersion: Attempt 3/3", 0, 1},
          std::tuple{"CheckVersion: Attempt 2/3", 1, 3}}) {
        SCOPED_TRACE(std::string(attempt) + " #" + std::to_string(nthAttempt));
        // Failures are numbered across passes: 0, 1 and 2 belong to the first pass and 3 is
        // attempt 1 of the second. That is why the second "Attempt 2/3" is paired with failure 3.
        const double pause = when(attempt, nthAttempt) - when(failed, nthFailure);
        // The small allowance covers rounding in a time that is a sum of many 1 ms steps.
        EXPECT_GE(pause, 0.1 - 1e-9);
        EXPECT_LE(pause, 0.1 + 0.002);
    }
    // After attempt 3: the next pass and its attempt 1 in the same frame, without a wait line.
    EXPECT_EQ(when("CheckVersion: Attempt 1/3", 1), when(failed, 2));
    EXPECT_EQ(when("CheckVersion: Starting gate URLs iteration", 1), when(failed, 2));
    // Two waits in the first pass and one in the second; the third attempt has none after it.
    EXPECT_EQ(count("CheckVersion: Waiting 100ms before retry"), 3);
    EXPECT_FALSE(Done());
}

TEST_F(CheckVersionTest, EmptyGateEntriesAreSkippedAndAListOfNothingElseEndsTheCheck) {
    Answer(R"({"ret": 0, "data": {"areaId": 0}})");
    // The empty entry comes first, so the usable gate is reached only if the check moves on past
    // it.
    Env().gateUrls = std::vector<std::string>{"", Gate()};
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(Count("CheckVersion: Empty gate URL, skipping"), 1);
    // An entry is announced as tried before it is found to be empty, so the skip line comes
    // second.
    EXPECT_LT(At("CheckVersion: Trying gate URL: "), At("CheckVersion: Empty gate URL, skipping"));

    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> gates;
        int skipped;
    } cases[] = {{"all empty", std::vector<std::string>{"", ""}, 2},
                 {"empty list", std::vector<std::string>{}, 0},
                 {"no list", std::nullopt, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIStartWindow::Dispose();
        te.log().Clear();
        // Unset, empty and all-empty lists must end the same way: one error in the log, after
        // which the start-up goes on to the update.
        Env().gateUrls = c.gates;
        Start();
        ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }, 2000));
        EXPECT_EQ(Count("CheckVersion: Empty gate URL, skipping"), c.skipped);
        // The pass begins only if the list has entries. Two empty strings give one pass with two
        // skips and not an endless repetition.
        EXPECT_EQ(Count("CheckVersion: Starting gate URLs iteration"), c.skipped ? 1 : 0);
        EXPECT_EQ(Count("CheckVersion: Gate URLs list is empty"), 1);
        EXPECT_EQ(te.log().Count(engine::LogType::Error), 1u);
        EXPECT_TRUE(Has("门服地址列表为空"));
        EXPECT_FALSE(Has("CheckVersion: Version check completed successfully"));
        EXPECT_TRUE(Has("DelayStart: Start update"));
    }
    // Still the one request from the first part: none of the three cases contacted the gate.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(CheckVersionTest, AWhitelistedAccountGetsTheServerSelectionWindowAndTheCheckWaitsForIt) {
    // Combines the whitelist flag with an empty areaUrls and a hotResUrl, so the window's text and
    // the later application of the answer can both be checked.
    Answer(R"({"ret": 0, "data": {"areaId": 12, "areaUrls": [], "isInWhitelist": true, "hotResUrl": "H"}})");
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Has("CheckVersion: it is in whitelist open server selection window"); }));
    // Some further frames show that the check is held by the open window and not merely about to
    // finish.
    te.Frames(5);
    EXPECT_FALSE(Done());
    auto* content = gui::Root::Inst().FindByPath("WinSelectServer/content");
    ASSERT_NE(content, nullptr);
    // The window got the cleaned answer: the empty areaUrls was taken out.
    EXPECT_EQ(content->As<gui::TextField>()->text().find("areaUrls"), std::string::npos);
    // Confirming with OK is what lets the waiting check complete.
    gui::Root::Inst().Tap("WinSelectServer/okBtn");
    ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
    EXPECT_TRUE(Has("CheckVersion: Version check completed successfully"));
    // OK without an edit does not put the start-up answer's URL in front a second time.
    EXPECT_EQ(Env().hotResUrls, (std::vector<std::string>{"H", "A", "B"}));
    EXPECT_EQ(Env().areaId, 12);
}

TEST_F(CheckVersionTest, AServerSelectionWindowThatCannotOpenIsLoggedAndLeavesNoWindowBehind) {
    std::ifstream in(te.content().path() / "Resources" / "UIRes" / "Const_Com_Start.json");
    // Each case edits a copy of this untouched text, so the changes do not add up.
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string from, to;  // a text of the package and what it becomes
        const char* error;     // in the logged error
    } cases[] = {
        {"no component", "\"WinSelectServer\": {", "\"WinSelectServerGone\": {", "\"WinSelectServer\""},
        {"okBtn renamed", "\"name\": \"okBtn\", \"type\": \"button\", \"title\": \"进入服务器\"",
         "\"name\": \"okButton\", \"type\": \"button\", \"title\": \"进入服务器\"", "\"okBtn\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIStartWindow::Dispose();
        // Both the loaded packages and the cached resources must go, or Start() could use the
        // package from before the edit.
        gui::Root::Inst().packages().clear();
        te->resources().ClearCache();
        te.log().Clear();
        std::string pkg = original;
        // Ends the test if the demo package no longer contains the text to replace; otherwise the
        // case would run with an unbroken window.
        ASSERT_NE(pkg.find(c.from), std::string::npos);
        pkg.replace(pkg.find(c.from), c.from.size(), c.to);
        te.WriteResource("UIRes/Const_Com_Start.json", pkg);
        Answer(R"({"ret": 0, "data": {"areaId": 12, "isInWhitelist": true}})");
        Start();
        // No button is tapped here: a window that fails to open must not hold up the check.
        ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
        EXPECT_EQ(Count("CheckVersion: Error creating server selection window: "), 1);
        EXPECT_EQ(Count("创建选服窗口时出错: "), 1);
        EXPECT_TRUE(Has(c.error));
        EXPECT_TRUE(Has("CheckVersion: Version check completed successfully"));
        // The window whose set-up failed is gone again: only the start window is on the root.
        auto windows = gui::Root::Inst().windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0], UIStartWindow::GetInst(false));
        EXPECT_FALSE(gui::Root::Inst().hasModalWindow());
        EXPECT_EQ(gui::Root::Inst().FindByPath("WinSelectServer"), nullptr);
    }
}

TEST_F(CheckVersionTest, AGateAnswerIsReadUpTo1MiBAndALargerOneIsARefusedRequest) {
    // 1 MiB, 1024 * 1024 bytes. The cases sit exactly on the limit, one byte over it and far
    // beyond it.
    const size_t limit = 1048576;
    // A valid answer of exactly `size` bytes.
    auto answerOf = [](size_t size) {
        // The filler goes in a string member, so the JSON stays valid at any size. `size` must be
        // at least head plus tail, as the subtraction below is unsigned.
        const std::string head = R"({"ret": 0, "data": {"areaId": 9, "pad": ")", tail = R"("}})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // A reply that once held the main thread for seconds: 10 MB, an array of 5 million elements.
    std::string huge = R"({"ret": 0, "data": {"areaId": 9, "preloadList": [)";
    // Five million zeros and 4999999 commas make just under 10 MB. The JSON is well formed, so its
    // size is what gets it refused.
    for (int i = 0; i < 5000000; ++i) huge += i ? ",0" : "0";
    huge += "]}}";
    struct Case {
        const char* what;
        std::string body;
        bool accepted;
    } cases[] = {{"at the limit", answerOf(limit), true},
                 {"one byte more", answerOf(limit + 1), false},
                 {"10 MB", std::move(huge), false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIStartWindow::Dispose();
        te.log().Clear();
        Env().areaId = 521;
        Answer(c.body);
        Start();
        if (c.accepted) {
            ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
            EXPECT_EQ(Env().areaId, 9);
            // The rest of the loop describes a refusal and does not apply to the accepted answer.
            continue;
        }
        ASSERT_TRUE(FramesUntil(te, [&] { return Has("CheckVersion: Attempt 2/3"); }));
        EXPECT_GE(Count("CheckVersion: Request failed: 请求失败: Response body is larger than the buffer limit of "
                        "1048576 bytes, URL: " + Gate()),
                  1);
        // The refused answers carry areaId 9, so an unchanged 521 shows that nothing of them was
        // applied.
        EXPECT_EQ(Env().areaId, 521);
        EXPECT_FALSE(Setting::preloadList());
    }
}

TEST_F(CheckVersionTest, AGateRequestTheClientCannotSendFailsTheAttemptWithItsErrorAndIsRetried) {
    // A sender that raises the client's refusal on its first call, then sends as the client does.
    int calls = 0;
    // The ordinary sender, to which the wrapper below hands every call after the first.
    auto http = UI::Out::HttpGateGet();
    // inst() is called before Start(), so the sender is in place when the window is shown. It
    // captures `calls` and `http` by reference, and both last until the test ends.
    UIStartWindow::inst()->SetGateGet([&](const std::string& url) {
        if (++calls == 1) throw engine::InvalidOperationException("libcurl refused the transfer: out of memory");
        return http(url);
    });
    Answer(R"({"ret": 0, "data": {"areaId": 9}})");
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Done(); }));
    // The exception's own text must appear in both the check's line and the retry line.
    EXPECT_EQ(Count("CheckVersion: Exception during request: libcurl refused the transfer: out of memory"), 1);
    EXPECT_EQ(Count("请求门服地址失败，尝试重试 (1/3): libcurl refused the transfer: out of memory"), 1);
    EXPECT_EQ(Count("CheckVersion: Attempt 2/3"), 1);
    EXPECT_EQ(Env().areaId, 9);
}

// A request that cannot be sent raises to the caller, which fails the attempt; a transfer that the
// network thread cannot start ends as a network error (the HTTP layer's tests), so either way the
// caller hears of it.
TEST(GateHttpGetTest, ARequestThatCannotBeSentRaisesInsteadOfNeverAnswering) {
    TestEngine te;
    auto get = UI::Out::HttpGateGet();
    // An IPv6 host without its closing bracket, a text without a scheme, and an empty string.
    for (const char* url : {"http://[::1/api", "not a url", ""}) {
        SCOPED_TRACE(url);
        // The exception must come out of the call itself, where the version check can catch it and
        // count the attempt as failed.
        EXPECT_THROW(get(url), engine::Exception);
    }
}

TEST_F(CheckVersionTest, ServerTextReachesLogLinesEscapedAndTheEnvironmentAsReceived) {
    // The raw string holds JSON escapes, which parsing turns into real control characters:
    // carriage return, escape, line feed and U+0085.
    Answer(R"({"ret": 0, "data": {"areaId": 9, "areaUrls": ["a\r\u001b[2Jb"],
               "hotResUrl": "H\n[Halcyra0]CheckVersion: FAKE LINE", "configVersionUrl": "c\u0085version_%s"}})");
    Start();
    // The update logs the resource URL as well, so the test waits for its start and then runs a
    // few more frames for that line to appear.
    ASSERT_TRUE(FramesUntil(te, [&] { return Done() && Has("DelayStart: Start update"); }));
    te.Frames(3);
    EXPECT_EQ(Env().hotResUrls->front(), "H\n[Halcyra0]CheckVersion: FAKE LINE") << "stored as received";
    EXPECT_EQ(Env().areaUrls, std::vector<std::string>{"a\r\x1b[2Jb"});
    // U+0085 is the two bytes C2 85 in UTF-8. They are stored unchanged, while "version_%s"
    // becomes "{0}" as usual.
    EXPECT_EQ(Env().configVersionUrl, "c\xC2\x85{0}");
    // In a raw string \n is a backslash and an n, the form the log must show in place of a line
    // break.
    const std::string escaped = R"(H\n[Halcyra0]CheckVersion: FAKE LINE)";
    EXPECT_EQ(Count("CheckVersion: Updated hotResUrls with server URL: " + escaped), 1);
    EXPECT_EQ(Count(R"(CheckVersion: Updated areaId to: 9 areaUrls: a\r\x1b[2Jb)"), 1);
    // The log escapes the two bytes of U+0085 one by one, as \xc2 and \x85.
    EXPECT_EQ(Count(R"(CheckVersion: Updated configVersionUrl to: c\xc2\x85version_%s)"), 1);
    EXPECT_EQ(Count("###asset StartUpdate: URL test completed, working URL: " + escaped), 1);
    // Looks at every line, so output from the update is covered along with the check's own.
    for (const auto& line : te.Lines()) {
        EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
        EXPECT_EQ(line.find("\n[Halcyra0]"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xC2\x85"), std::string::npos) << line;
    }

    // A body that is no JSON: the parse error quotes the bytes it read, escaped.
    UIStartWindow::Dispose();
    te.log().Clear();
    // The byte 0xFF cannot occur in UTF-8 or start a JSON value, so parsing stops there and the
    // error quotes what it read.
    Answer("{\"ret\": 0, \"data\": \xff\n[Halcyra0]FAKE}");
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Has("CheckVersion: Attempt 2/3"); }));
    ASSERT_EQ(Count("CheckVersion: Exception during request: malformed JSON: "), 1);
    for (const auto& line : te.Lines()) {
        EXPECT_EQ(line.find('\xff'), std::string::npos) << line;
        EXPECT_EQ(line.find("\n[Halcyra0]FAKE"), std::string::npos) << line;
    }
    // Four visible characters stand for the one byte, so the log still tells what was received.
    EXPECT_TRUE(Has(R"(\xff)"));
}

// The gate URL ends in "&gate=", so the path and query that the check appends become part of a
// parameter value, and the request still reaches the server's delay route.
TEST_F(CheckVersionTest, AStalledGateEndsAtTheTimeOutAndIsRetried) {
    // The server holds the answer for 5 s; the request gives up after 1 s.
    Env().gateUrls = std::vector<std::string>{server.Url("/delay?ms=5000&gate=")};
    UIStartWindow::inst()->SetGateGet(UI::Out::HttpGateGet(1));
    Start();
    ASSERT_TRUE(FramesUntil(te, [&] { return Has("CheckVersion: Attempt 2/3"); }, 8000));
    // A time-out is logged as a failed request, like a refusal by the gate, and not as an
    // exception.
    EXPECT_EQ(Count("CheckVersion: Request failed: 请求失败: "), 1);
    EXPECT_FALSE(Done());
}

}  // namespace
