// The server-selection window: what it shows, its edits and queries (through a gate sender the
// test answers by hand), OK and close, overlapping queries and TillClose's frames.
#include <gtest/gtest.h>

#include <deque>

#include "core/Setting.h"
#include "platform/gui/Widgets.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/WinSelectServer.h"

using UI::Out::GateHttpResult;
using UI::Out::WinSelectServer;
using testing_support::TestEngine;

namespace {

// Gate requests wait here until the test answers them, oldest first (or by index).
struct HeldGate {
    // Grows for the whole test and is never cleared, so tests compare its size before and after a
    // step to count queries.
    std::vector<std::string> urls;
    // Holds only the unanswered requests, so an index shifts down when an older one is answered.
    std::deque<tasks::CompletionSource<GateHttpResult>> pending;
    // The sender captures this gate, which must therefore outlive the windows using it; the
    // fixture declares it before its window for that reason.
    UI::Out::GateGet Get() {
        return [this](const std::string& url) {
            urls.push_back(url);
            pending.emplace_back();
            return pending.back().task();
        };
    }
    // A successful HTTP reply with status 200. The body may still carry an error, such as a "ret"
    // other than 0.
    void Answer(const std::string& body, size_t index = 0) { Reply({true, 200, "", body}, index); }
    void Reply(GateHttpResult r, size_t index = 0) {
        ASSERT_LT(index, pending.size());
        // The source is copied out and erased before it is completed, because completing it can
        // resume the query at once, and that query may call the sender again and append to this
        // deque. The copy still completes the task that was handed out.
        auto done = pending[index];
        pending.erase(pending.begin() + static_cast<long>(index));
        done.TrySetResult(std::move(r));
    }
};

// Keeps one window and one gate for a test. Tests that need a fresh window make their own and give
// it the same gate, so requests of all windows end up in one list.
class WinSelectServerTest : public ::testing::Test {
protected:
    TestEngine te;
    HeldGate gate;
    std::shared_ptr<WinSelectServer> win = std::make_shared<WinSelectServer>();
    void SetUp() override {
        testing_support::CopyDemoResources(te);
        // The config has to be in place before Setting is created; area 1 and build 1800 are the
        // values the tests start from.
        te.WriteResource("config.json", testing_support::ConfigJson(1, 1800));
        engine::SceneObject::Create("Setting")->AddComponent<Setting>();
        ASSERT_TRUE(gui::Package::AddPackage("UIRes/Const_Com_Start"));
        // A single gate makes the requested URLs predictable and limits a failing query to three
        // attempts.
        Env().gateUrls = std::vector<std::string>{"http://g1/"};
        Env().hotResUrls = std::vector<std::string>{"A", "B"};
        win->SetGateGet(gate.Get());
    }
    void TearDown() override {
        // Let every query run to its end (each holds the window until then).
        for (int round = 0; round < 20; ++round) {
            while (!gate.pending.empty()) gate.Reply({false, 0, "stopped", ""});
            te.Frames(2, 0.1);
        }
        EXPECT_TRUE(gate.pending.empty());
    }
    // Returns the live settings, so a test can plant values between steps and see what the window
    // writes.
    GameEnv& Env() { return Setting::Inst()->env; }
    gui::Panel* C() { return win->contentPane(); }
    std::string Text(const char* child) { return C()->GetChild(child)->As<gui::TextField>()->displayText(); }
    // Reads the raw text of the box, while Text() reads the displayed form of a child.
    std::string Input() { return C()->GetChild("buildNoInput")->As<gui::TextField>()->text(); }
    gui::Button* Btn(const char* child) { return C()->GetChild(child)->As<gui::Button>(); }
    void Tap(const std::string& child) { gui::Root::Inst().Tap("WinSelectServer/" + child); }
    // Sends the typing and the loss of focus together, as a user does who finishes an edit.
    void TypeAndLeave(const std::string& text) {
        gui::Root::Inst().Type("WinSelectServer/buildNoInput", text);
        gui::Root::Inst().FocusOut("WinSelectServer/buildNoInput");
    }
    void Show(const char* answer = R"({"areaId": 12, "areaUrls": ["u1", "u2"]})") {
        win->SetAndShow(json::Tree::Parse(answer));
    }
    // Counts lines, not occurrences: a line that holds the piece twice adds 1.
    int Count(const std::string& piece) {
        int n = 0;
        for (auto& l : te.Lines()) n += l.find(piece) != std::string::npos;
        return n;
    }
};

TEST_F(WinSelectServerTest, SetAndShowShowsTheAnswerAndTheBuildNumber) {
    Show();
    EXPECT_TRUE(win->modal());
    EXPECT_EQ(Text("content"), R"({"areaId":12,"areaUrls":["u1","u2"]})");
    // Each address is followed by a comma, so the list ends with one.
    EXPECT_EQ(Text("serverInfo"), "区服: 12  地址: u1,u2,");
    EXPECT_EQ(Input(), "1800");
    EXPECT_EQ(Btn("okBtn")->title(), "进入服务器");
    EXPECT_EQ(Env().areaId, 12);
    EXPECT_EQ(Env().areaUrls, (std::vector<std::string>{"u1", "u2"}));
    // Showing the window uses the answer it was given and sends no query of its own.
    EXPECT_TRUE(gate.urls.empty());

    // A second window over the same settings, with an answer lacking both area keys, so the 12 and
    // the addresses written above must be replaced.
    auto other = std::make_shared<WinSelectServer>();
    other->SetAndShow(json::Tree::Parse(R"({"hotResUrl": "H"})"));
    EXPECT_EQ(Env().areaId, 0) << "no areaId key: the answer's 0 is written";
    EXPECT_FALSE(Env().areaUrls);
    EXPECT_EQ(other->contentPane()->GetChild("serverInfo")->As<gui::TextField>()->displayText(), "区服: -  地址: ");
}

TEST_F(WinSelectServerTest, EditsChangeTheNumberAndQueryOnlyWhenItChanged) {
    Show();
    struct Case {
        std::function<void()> edit;
        int build;
        const char* input;
        bool queried;
        const char* okTitle;
    };
    // The rows run in order on one window, each starting from the number the last one left, so
    // they cannot be reordered. Numbers below 1 become 1, so "-5" gives 1, and steps stop at 1 and
    // 2147483647. Letters and 2147483648, one above the int range, are refused and the old number
    // is put back, but an emptied box stays empty. The OK title depends on whether the number
    // equals the stored build, so going from 1801 back to 1800 restores the first title.
    std::vector<std::pair<const char*, Case>> cases = {
        {"plus", {[&] { Tap("addBtn"); }, 1801, "1801", true, "更新服务器"}},
        {"minus", {[&] { Tap("cutBtn"); }, 1800, "1800", true, "进入服务器"}},
        {"typed with blanks and sign", {[&] { TypeAndLeave(" +1805 "); }, 1805, " +1805 ", true, "更新服务器"}},
        {"typed the same", {[&] { TypeAndLeave("1805"); }, 1805, "1805", false, "更新服务器"}},
        {"typed letters", {[&] { TypeAndLeave("abc"); }, 1805, "1805", false, "更新服务器"}},
        {"typed out of range", {[&] { TypeAndLeave("2147483648"); }, 1805, "1805", false, "更新服务器"}},
        {"emptied", {[&] { TypeAndLeave(""); }, 1805, "", false, "更新服务器"}},
        {"typed -5", {[&] { TypeAndLeave("-5"); }, 1, "1", true, "更新服务器"}},
        {"minus at 1", {[&] { Tap("cutBtn"); }, 1, "1", false, "更新服务器"}},
        {"typed 0 at 1", {[&] { TypeAndLeave("0"); }, 1, "1", false, "更新服务器"}},
        {"typed largest", {[&] { TypeAndLeave("2147483647"); }, 2147483647, "2147483647", true, "更新服务器"}},
        {"plus at largest", {[&] { Tap("addBtn"); }, 2147483647, "2147483647", false, "更新服务器"}},
    };
    for (auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        size_t before = gate.urls.size();
        c.edit();
        EXPECT_EQ(win->currentBuildNumber(), c.build);
        EXPECT_EQ(Input(), c.input);
        EXPECT_EQ(Btn("okBtn")->title(), std::string(c.okTitle));
        // Must be fatal, because back() below needs a request and Answer needs a pending one.
        ASSERT_EQ(gate.urls.size(), before + (c.queried ? 1 : 0));
        if (!c.queried) continue;
        EXPECT_EQ(gate.urls.back(),
                  "http://g1/api/gm/sys/versions?buildNo=" + std::to_string(c.build) + "&areaId=12");
        // The stepping and OK buttons are off while a query runs, but closing stays possible.
        EXPECT_FALSE(Btn("addBtn")->enabled());
        EXPECT_FALSE(Btn("okBtn")->enabled());
        EXPECT_TRUE(Btn("close_btn")->enabled());
        EXPECT_EQ(Text("content"), "正在获取服务器信息...");
        // Answered within the row, since the next row may tap a button that is disabled until the
        // query ends.
        gate.Answer(R"({"ret": 0, "data": {"areaId": 12, "areaUrls": []}})");
        EXPECT_TRUE(Btn("cutBtn")->enabled());
        EXPECT_EQ(Text("content"), R"({"areaId":12,"areaUrls":[]})") << "an empty list is an answer";
        EXPECT_EQ(Text("serverInfo"), "区服: 12  地址: ");
    }
}

TEST_F(WinSelectServerTest, TheWindowQueryCarriesTheStoredAccountEncoded) {
    // The account is sent only when a passwordCache entry exists too, so the first query goes
    // without it.
    te->settings().SetString("accountCache", "a b&c");
    Show();
    Tap("addBtn");
    EXPECT_EQ(gate.urls.back(), "http://g1/api/gm/sys/versions?buildNo=1801&areaId=12") << "no passwordCache";
    gate.Answer(R"({"ret": 0, "data": {"areaId": 12}})");
    te->settings().SetString("passwordCache", "p");
    Tap("addBtn");
    // Percent-encoding turns the blank into %20 and the "&" into %26; a bare "&" would begin a new
    // parameter.
    EXPECT_EQ(gate.urls.back(), "http://g1/api/gm/sys/versions?buildNo=1802&areaId=12&accountId=a%20b%26c");
}

TEST_F(WinSelectServerTest, FailedAttemptsAreShownRetriedAfter100msAndReportedAtTheEnd) {
    // Each usable gate gets three attempts, so the two real entries give six requests in all.
    Env().gateUrls = std::vector<std::string>{"", "http://g1/", "http://g2/"};
    Show();
    Tap("addBtn");
    ASSERT_EQ(gate.urls.size(), 1u) << "the empty entry is skipped";
    gate.Answer(R"({"ret": 5, "errorMessage": "维护中"})");
    EXPECT_EQ(Text("content"), "错误：维护中");
    // The pause is 100 ms: 0.05 s is too short, and the two further frames bring the total to 0.15
    // s.
    te.Frames(1, 0.05);
    EXPECT_EQ(gate.urls.size(), 1u) << "not before 100 ms";
    te.Frames(2, 0.05);
    ASSERT_EQ(gate.urls.size(), 2u);
    gate.Reply({false, 404, "HTTP 404", "nf"});
    EXPECT_EQ(Text("content"), "请求失败: HTTP 404");
    te.Frames(3, 0.05);
    ASSERT_EQ(gate.urls.size(), 3u);
    // HTTP and "ret" are both fine here, but the area id is a string and does not map to a number,
    // so this counts as the third failed attempt.
    gate.Answer(R"({"ret": 0, "data": {"areaId": "12"}})");
    EXPECT_EQ(Count("请求门服地址失败，尝试重试 (3/3): "), 1);
    EXPECT_EQ(Text("content").rfind("错误：", 0), 0u);
    ASSERT_EQ(gate.urls.size(), 4u) << "after attempt 3 the next gate follows at once";
    EXPECT_EQ(gate.urls.back().rfind("http://g2/", 0), 0u);
    EXPECT_EQ(win->currentAnswer()->ToJson(), R"({"areaId":"12"})") << "stored before it failed to map";
    // Uses up the three attempts of the second gate: 3 + 3 = 6 requests, and none is sent after
    // them.
    for (int i = 0; i < 3; ++i) {
        gate.Reply({false, 0, "refused", ""});
        te.Frames(3, 0.05);
    }
    EXPECT_EQ(gate.urls.size(), 6u);
    // Only the last error and the last URL go into the closing line, while the window shows a
    // general message.
    EXPECT_EQ(Count("所有门服地址请求均失败: 请求失败: refused, URL: http://g2/"), 1);
    EXPECT_EQ(Text("content"), "错误：无法连接到服务器");
    EXPECT_TRUE(Btn("okBtn")->enabled());
}

TEST_F(WinSelectServerTest, NoUsableGateEndsAtOnceWithItsMessage) {
    struct Case {
        // Optional, because a list that was never set and an empty list are separate states that
        // must end with the same message.
        std::optional<std::vector<std::string>> gates;
        const char* log;
        const char* content;
    } cases[] = {
        {std::nullopt, "门服地址列表为空", "错误：门服地址列表为空"},
        {std::vector<std::string>{}, "门服地址列表为空", "错误：门服地址列表为空"},
        {std::vector<std::string>{"", ""}, "所有门服地址请求均失败: 未知错误", "错误：无法连接到服务器"},
    };
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        Env().gateUrls = c.gates;
        // The first two rows expect the same log text, so the count is compared with its value
        // before the tap.
        int before = Count(c.log);
        Tap("addBtn");
        // Nothing was sent in any row, so the query is over as soon as the tap returns and the
        // buttons are already on again.
        EXPECT_TRUE(gate.urls.empty());
        EXPECT_EQ(Count(c.log), before + 1);
        EXPECT_EQ(Text("content"), c.content);
        EXPECT_TRUE(Btn("addBtn")->enabled());
    }
}

TEST_F(WinSelectServerTest, OkAppliesTheNumberAndTheAnswerWithoutDoublingTheHotResourceUrl) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        const char* answer;
        std::vector<std::string> after;
        // How many times the update line is written: once when the list really changes, and not
        // when the URL is already in it or is empty.
        int logged;
    } cases[] = {
        {"start-up put H in front already", {"H", "A", "B"}, R"({"areaId": 7, "hotResUrl": "H"})", {"H", "A", "B"}, 0},
        {"a new URL goes in front", {"A", "B"}, R"({"areaId": 7, "hotResUrl": "H"})", {"H", "A", "B"}, 1},
        {"an empty URL changes nothing", {"A"}, R"({"areaId": 0, "hotResUrl": ""})", {"A"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env().hotResUrls = c.before;
        // A value that none of the answers carries, so the final 0 can only come from the last
        // shown answer.
        Env().areaId = 3;
        auto w = std::make_shared<WinSelectServer>();
        w->SetGateGet(gate.Get());
        w->SetAndShow(json::Tree::Parse(c.answer));
        int before = Count("WinSelectServer: Updated hotResUrls with server URL: H");
        // Clicks through this window's own content, since the fixture's helpers read the fixture's
        // window and not this one.
        w->contentPane()->GetChild("okBtn")->Click();
        EXPECT_EQ(Env().hotResUrls, c.after);
        EXPECT_EQ(Count("WinSelectServer: Updated hotResUrls with server URL: H"), before + c.logged);
        EXPECT_EQ(Env().buildNo, 1800);
        EXPECT_TRUE(w->isClosed());
        // 0.4 s is enough for the closed window to leave the root.
        te.Frames(4, 0.1);
        EXPECT_FALSE(w->isShowing());
    }
    EXPECT_EQ(Env().areaId, 0) << "shown answer wrote 0; OK applies only 1 and more";
}

TEST_F(WinSelectServerTest, CloseAfterAQueryKeepsTheNumberButTheAnswerStays) {
    Show();
    // Started before the query, so the wait spans the edit, the answer and the close.
    auto wait = win->TillClose();
    Tap("addBtn");
    // An arriving answer writes the area id and addresses to the settings at once. The build
    // number and the hot resource URL wait for OK, so closing leaves those two as they were.
    gate.Answer(R"({"ret": 0, "data": {"areaId": 30, "areaUrls": ["n"], "hotResUrl": "H2"}})");
    Tap("close_btn");
    EXPECT_EQ(Env().buildNo, 1800);
    EXPECT_EQ(Env().hotResUrls, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Env().areaId, 30);
    EXPECT_EQ(Env().areaUrls, std::vector<std::string>{"n"});
    // TillClose: the loop sees the flag at the next frame, then three more frames.
    te.Frames(3);
    EXPECT_FALSE(wait.IsCompleted());
    te.Frames(1);
    ASSERT_TRUE(wait.IsCompleted());
    EXPECT_TRUE(wait.GetResult());
}

TEST_F(WinSelectServerTest, OverlappingQueriesEachRunToTheirEndAndTheLastDecides) {
    Show();
    Tap("addBtn");          // query 1 for 1801
    TypeAndLeave("1900");   // the input stays usable: query 2 for 1900
    ASSERT_EQ(gate.urls.size(), 2u);
    // Answers the newer query first; the older one then stands at index 0.
    gate.Answer(R"({"ret": 0, "data": {"areaId": 2}})", 1);
    EXPECT_TRUE(Btn("okBtn")->enabled()) << "the first to finish enables the buttons";
    // The reply that arrives last wins, even though it belongs to the older query for 1801.
    gate.Answer(R"({"ret": 0, "data": {"areaId": 1}})", 0);
    EXPECT_EQ(Text("content"), R"({"areaId":1})");
    EXPECT_EQ(Env().areaId, 1);
    Tap("okBtn");
    // The number comes from the window's current edit and not from the reply, so 1900 is applied
    // along with the answer for 1801.
    EXPECT_EQ(Env().buildNo, 1900);
}

TEST_F(WinSelectServerTest, AReplyWithoutDataStoresNoAnswerAndOkThenAppliesOnlyTheNumber) {
    // A missing "data" key and an explicit null have to behave alike.
    const char* bodies[] = {R"({"ret": 0})", R"({"ret": 0, "data": null})"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Env().hotResUrls = std::vector<std::string>{"A", "B"};
        auto w = std::make_shared<WinSelectServer>();
        w->SetGateGet(gate.Get());
        w->SetAndShow(json::Tree::Parse(R"({"areaId": 12, "hotResUrl": "H"})"));
        auto child = [&](const char* name) { return w->contentPane()->GetChild(name); };
        child("addBtn")->Click();
        // Taken just before the reply, because the first round has already logged the same warning
        // by the time the second one runs.
        int warnings = Count("请求门服地址失败，尝试重试 (1/3): ");
        gate.Answer(body);
        EXPECT_EQ(Count("请求门服地址失败，尝试重试 (1/3): "), warnings + 1) << "still an error of the attempt";
        EXPECT_FALSE(w->currentAnswer()) << "no answer is stored, not a null one";
        // Spends attempts 2 and 3 so that the query ends and OK is enabled; 0.15 s passes the 100
        // ms pause before each.
        for (int i = 0; i < 2; ++i) {
            te.Frames(3, 0.05);
            gate.Reply({false, 0, "refused", ""});
        }
        ASSERT_TRUE(child("okBtn")->As<gui::Button>()->enabled());
        // Planted after the shown answer wrote 12, so a 9 that survives OK proves that no area was
        // applied.
        Env().areaId = 9;
        child("okBtn")->Click();
        EXPECT_TRUE(w->isClosed()) << "OK closes the window";
        EXPECT_EQ(Env().buildNo, 1801);
        EXPECT_EQ(Env().areaId, 9);
        EXPECT_EQ(Env().hotResUrls, (std::vector<std::string>{"A", "B"})) << "the first answer is no longer the stored one";
        te.Frames(4, 0.1);
        EXPECT_FALSE(w->isShowing());
        // The settings are shared by both rounds, and the next window takes its first number from
        // here; without this the tap would lead to 1802.
        Env().buildNo = 1800;
    }
    auto shownNull = std::make_shared<WinSelectServer>();
    EXPECT_THROW(shownNull->SetAndShow(json::Tree()), json::JsonException) << "a null answer cannot be shown";
    // The failed show leaves no answer behind, not even a null one.
    EXPECT_FALSE(shownNull->currentAnswer());
}

TEST_F(WinSelectServerTest, NullAreaUrlsCountAsAbsent) {
    Show();
    EXPECT_EQ(Text("serverInfo"), "区服: 12  地址: u1,u2,");
    Tap("addBtn");
    // A null list leaves the displayed addresses as they were, u1 and u2, although the area id
    // next to them changes to 13.
    gate.Answer(R"({"ret": 0, "data": {"areaId": 13, "areaUrls": null}})");
    EXPECT_EQ(Text("serverInfo"), "区服: 13  地址: u1,u2,") << "the variable keeps its value";
    EXPECT_FALSE(Env().areaUrls) << "written as absent, as for a missing key";
    // Planted after the answer was written, so its survival shows that OK does not write an absent
    // list over it.
    Env().areaUrls = std::vector<std::string>{"kept"};
    Tap("okBtn");
    EXPECT_EQ(Env().areaUrls, std::vector<std::string>{"kept"});
    EXPECT_EQ(Env().areaId, 13);
}

TEST_F(WinSelectServerTest, ServerTextReachesLogLinesEscapedAndTheWindowAsReceived) {
    // The URL carries a line break followed by text that looks like a log prefix; written raw, it
    // would appear as a log line of its own.
    win->SetAndShow(json::Tree::Parse(R"({"areaId": 7, "hotResUrl": "H\n[Halcyra0]FAKE"})"));
    Tap("addBtn");
    // The byte 0xfe cannot occur in JSON outside a string, so parsing fails and this is attempt 1
    // of 3.
    gate.Answer("{\"ret\": 0, \"data\": \xfe}");  // a parse error quotes the byte it read
    for (int i = 0; i < 2; ++i) {
        te.Frames(3, 0.05);
        gate.Reply({false, 500, "HTTP/1.1 500 \x1b[2J\r\n[Halcyra0]FAKE", ""});
        // Only the first of the two refusals leaves its own text on display; after the last
        // attempt the general message replaces it.
        if (i == 0) {
            EXPECT_EQ(Text("content"), "请求失败: HTTP/1.1 500 \x1b[2J\r\n[Halcyra0]FAKE") << "shown as received";
        }
    }
    // In a raw string the backslashes are ordinary characters, so this looks for the escaped
    // spelling and not for the control characters themselves.
    EXPECT_EQ(Count(R"(所有门服地址请求均失败: 请求失败: HTTP/1.1 500 \x1b[2J\r\n[Halcyra0]FAKE, URL: http://g1/)"), 1);
    EXPECT_EQ(Count(R"(\xfe)"), 1) << "the attempt's warning";
    Tap("okBtn");
    // Only the log line is escaped: the setting receives the URL with its line break intact.
    EXPECT_EQ(Env().hotResUrls->front(), "H\n[Halcyra0]FAKE");
    EXPECT_EQ(Count(R"(WinSelectServer: Updated hotResUrls with server URL: H\n[Halcyra0]FAKE)"), 1);
    // Covers the whole log, so any other line that passed on one of these raw characters would
    // fail as well.
    for (const auto& line : te.Lines()) EXPECT_EQ(line.find_first_of("\n\r\x1b\xfe"), std::string::npos) << line;
}

TEST_F(WinSelectServerTest, OkWithAnAnswerThatDoesNotMapWritesOnlyTheNumber) {
    Show();
    Tap("addBtn");
    // The whitelist field is a number, which does not map, so the attempt fails although the
    // answer has already been stored.
    gate.Answer(R"({"ret": 0, "data": {"areaId": 5, "isInWhitelist": 1}})");
    // The stored answer stays while the remaining attempts are refused.
    for (int i = 0; i < 2; ++i) {
        te.Frames(3, 0.05);
        gate.Reply({false, 0, "refused", ""});
    }
    ASSERT_TRUE(Btn("okBtn")->enabled());
    EXPECT_EQ(win->currentAnswer()->ToJson(), R"({"areaId":5,"isInWhitelist":1})");
    // OK writes the number before it maps the stored answer. When the mapping fails, this 9 stays
    // and the window remains open.
    Env().areaId = 9;
    Tap("okBtn");
    EXPECT_EQ(Env().buildNo, 1801);
    EXPECT_EQ(Env().areaId, 9);
    EXPECT_FALSE(win->isClosed());
    EXPECT_EQ(Count("isInWhitelist"), 2) << "the attempt's warning and the OK's logged error";
    // Closing does not need the answer, so it still works after the failed OK.
    Tap("close_btn");
    EXPECT_TRUE(win->isClosed());
}

}  // namespace
