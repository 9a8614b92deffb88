/*
 * Runs the start window in a test engine and observes it from outside, through its controllers and
 * texts, the log lines and the analytics events file. The usual path is Prepare, then Show, which
 * builds the view and begins a start sequence that goes on only when the test advances frames. The
 * window is a single shared instance reached through inst() and GetInst(), so each Prepare
 * replaces the whole engine to begin without one. Later tests swap in a small layout to find out
 * which parts the first show needs, and dispose the window in the middle of its sequence.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/Setting.h"
#include "platform/gui/Widgets.h"
#include "core/Tools.h"
#include "platform/analytics/Analytics.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "support/TimeZones.h"
#include "ui/StartWindowTestSetup.h"
#include "ui/UIStartWindow.h"

using UI::Out::UIStartWindow;
using testing_support::TestEngine;

namespace {

// Holds the engine by pointer, so that one test can go through several engines, one for each table
// row.
class UIStartWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TestEngine> te;
    // A fresh engine (and so no start window yet) with the demo packages, a config with the area
    // and build, a Setting; the window is not shown yet.
    void Prepare(int areaId, int buildNo, const std::function<void(TestEngine&)>& edit = {}) {
        te.reset();  // one engine at a time
        // Assigning without the reset above would construct the new engine while the old one was
        // still alive.
        te = std::make_unique<TestEngine>();
        ui_test::PrepareStartWindow(*te, areaId, buildNo, edit);
    }
    // GetInst(false) does not create, so the pointer returned is the instance that inst() made and
    // showed. It belongs to the current engine: after another Prepare or a Dispose, fetch it
    // again.
    UIStartWindow* Show(int areaId = 0, int buildNo = 1800) {
        Prepare(areaId, buildNo);
        UIStartWindow::inst()->Show();
        return UIStartWindow::GetInst(false);
    }
    // Reads the file anew on each call, one JSON object per line. The ordered type keeps the
    // properties in written order, which the key check relies on.
    std::vector<nlohmann::ordered_json> Events() {
        std::vector<nlohmann::ordered_json> out;
        std::ifstream in(analytics::Analytics::EventsFile());
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::ordered_json::parse(line));
        return out;
    }
};

TEST_F(UIStartWindowTest, ZoneControllerAndVersionLetterFollowTheArea) {
    struct Case {
        int area;
        int zone;
        // The rows sit on both sides of each border. 519 and 530 give zone 0 and "T", 520 and 529
        // give zone 1 and "W", while 590 and 599 change only the letter to "C" and stay in zone 0.
        // The "-" stands for the version until OnVersion is called.
        const char* label;
    } cases[] = {{0, 0, "T1800.-"},   {519, 0, "T1800.-"}, {520, 1, "W1800.-"}, {529, 1, "W1800.-"},
                 {530, 0, "T1800.-"}, {590, 0, "C1800.-"}, {599, 0, "C1800.-"}, {600, 0, "T1800.-"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.area);
        auto* w = Show(c.area);
        EXPECT_EQ(w->contentPane()->GetController("zone")->selectedIndex(), c.zone);
        EXPECT_EQ(w->versionText()->displayText(), c.label);
    }
}

TEST_F(UIStartWindowTest, IntegerVersionsAreShownRelativeToTheBuildNumber) {
    auto* w = Show(525, 1800);
    // An integer is shown as its distance from the build number: 1805 - 1800 = 5, 1799 - 1800 =
    // -1, and " 1800 " gives 0 in spite of its blanks. Text that is no integer, such as "1.0.5" or
    // "-", is appended unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"1805", "W1800.5"}, {"1799", "W1800.-1"}, {"1.0.5", "W1800.1.0.5"}, {"-", "W1800.-"}, {" 1800 ", "W1800.0"}};
    for (auto [ver, label] : cases) {
        w->OnVersion(ver);
        EXPECT_EQ(w->versionText()->displayText(), label) << ver;  // shown at once, without a frame
    }
    Setting::Inst()->env.buildNo = 1900;  // read at the time of the call
    // 1905 - 1900 = 5; a build number remembered from the first show would give 105.
    w->OnVersion("1905");
    EXPECT_EQ(w->versionText()->displayText(), "W1900.5");
}

TEST_F(UIStartWindowTest, FirstShowSendsTheStartEventBuildsTheViewAndStartsTheUpdateOneFrameLater) {
    auto* w = Show(0, 1800);
    auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["kind"], "init");
    EXPECT_EQ(events[0]["appId"], "td-app");
    EXPECT_EQ(events[0]["serverUrl"], "http://td.invalid/");
    EXPECT_EQ(events[1]["event"], "init_1_main_package_loaded");
    std::vector<std::string> keys;
    for (auto& [k, v] : events[1]["properties"].items()) keys.push_back(k);
    // The vector comparison fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "unixTime", "#device_id"}));
    EXPECT_EQ(events[1]["properties"]["#device_id"], (*te)->device().deviceUniqueIdentifier);

    auto* c = w->contentPane();
    EXPECT_EQ(w->pageController()->selectedIndex(), 1);
    EXPECT_EQ(c->GetController("btn")->selectedIndex(), 1);
    EXPECT_TRUE(c->GetTransition("start")->invalidateBatchingEveryFrame());
    EXPECT_EQ(c->GetChild("startBtn")->As<gui::Button>()->title(), "开始");
    EXPECT_FALSE(c->GetChild("account")->visible());
    EXPECT_EQ(w->progressBar()->max(), 1.0);
    EXPECT_EQ(w->progressBar()->value(), 0.0);
    EXPECT_EQ(w->width(), gui::Root::Inst().width());
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 1"));
    EXPECT_FALSE(te->log().ContainsSubstring("Version check completed"));
    // The sequence has begun but waits for a frame, so its line must be absent here and present
    // after Frames(1).
    EXPECT_FALSE(te->log().ContainsSubstring("DelayStart: Start update"));
    te->Frames(1);
    EXPECT_TRUE(te->log().ContainsSubstring("]DelayStart: Start update"));
    EXPECT_TRUE(w->startSequence().IsCompleted());

    // A second show neither sends the event again nor starts another sequence.
    w->HideImmediately();
    // A value other than 0 is planted so that the 0.0 below proves the second show resets the bar.
    w->progressBar()->set_value(0.7);
    w->Show();
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_EQ(w->progressBar()->value(), 0.0);
    te->Frames(2);
    size_t starts = 0;
    // The comparison adds 1 for each line holding the text, so the total covers both shows.
    for (auto& l : te->Lines()) starts += l.find("DelayStart: Start update") != std::string::npos;
    EXPECT_EQ(starts, 1u);
}

TEST_F(UIStartWindowTest, AnAreaOfOneOrMoreRunsTheVersionCheckFirst) {
    Show(3, 1800);
    te->Frames(1);
    auto lines = te->Lines();
    // Gives the index of the first line that contains the text, or -1 when none does.
    auto at = [&](const std::string& s) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(s) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    // Needed before the order check: a missing version check would give -1, and any start line
    // would then count as later.
    ASSERT_GE(at("DelayStart: Version check completed successfully"), 0);
    EXPECT_GT(at("DelayStart: Start update"), at("DelayStart: Version check completed successfully"));
}

TEST_F(UIStartWindowTest, TheWindowFollowsTheScreenSizeOnlyWhileShown) {
    auto* w = Show();
    (*te)->SetScreenSize(1080, 2400);
    te->Frames(1);
    EXPECT_FLOAT_EQ(w->height(), gui::Root::Inst().height());
    w->HideImmediately();
    // Taken after hiding, so the second size change is the only thing that could alter it.
    float before = w->height();
    (*te)->SetScreenSize(1080, 2600);
    te->Frames(1);
    EXPECT_FLOAT_EQ(w->height(), before);
}

TEST_F(UIStartWindowTest, TheTopBarTakesTheStoredTopInset) {
    Prepare(0, 1800);
    // Set between Prepare and Show, because the bar's height is read back right after the first
    // show, with no frame in between.
    GameConfig::set_TOP_SIZE(85);
    UIStartWindow::inst()->Show();
    EXPECT_FLOAT_EQ(UIStartWindow::GetInst(false)->contentPane()->GetChild("topGraph")->height(), 85);
}

TEST_F(UIStartWindowTest, PagesByIndexAndTheClearPage) {
    auto* w = Show();
    w->OnClear();
    EXPECT_EQ(w->pageController()->selectedIndex(), 0);
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 0"));
    // Half-filled first, so that the 0.0 after OnStart shows a reset and not the starting value.
    w->progressBar()->set_value(0.5);
    w->OnStart();
    EXPECT_EQ(w->progressBar()->value(), 0.0);
}

TEST_F(UIStartWindowTest, InstancesAreMadeOnDemandAndDisposed) {
    Prepare(0, 1800);
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    // Asked twice on purpose: the first call must not have created an instance as a side effect.
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    auto* w = UIStartWindow::inst();
    EXPECT_EQ(UIStartWindow::GetInst(true), w);
    EXPECT_EQ(UIStartWindow::inst(), w);
    w->Show();
    UIStartWindow::Dispose();
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    // Dispose also takes a window that is still showing off the root, without waiting for a frame.
    EXPECT_TRUE(gui::Root::Inst().windows().empty());
    UIStartWindow::Dispose();  // nothing to do
}

TEST_F(UIStartWindowTest, AWindowThatWasNeverShownRaisesANullReferenceInsteadOfCrashing) {
    Show();
    UIStartWindow::Dispose();
    auto* fresh = UIStartWindow::GetInst(true);  // a new window, its view not built yet
    ASSERT_NE(fresh, nullptr);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"OnStart", [&] { fresh->OnStart(); }},
        {"OnClear", [&] { fresh->OnClear(); }},
        {"OnVersion", [&] { fresh->OnVersion("1805"); }},
    };
    // The three calls need parts of the view, which the first Show builds. The exception must
    // leave the window usable, because the same instance is shown and checked below.
    for (auto& [name, call] : calls) EXPECT_THROW(call(), engine::NullReferenceException) << name;
    // Once shown, the same window works.
    fresh->Show();
    fresh->OnVersion("1805");
    EXPECT_EQ(fresh->versionText()->displayText(), "T1800.5");
    fresh->OnClear();
    EXPECT_EQ(fresh->pageController()->selectedIndex(), 0);
}

TEST_F(UIStartWindowTest, LocalTimeIsTheWallClockOfTheTimeZone) {
    testing_support::TimeZoneGuard zone;
    for (const auto& c : testing_support::kTimeZoneCases) {
        SCOPED_TRACE(c.tz);
        zone.Set(c.tz);
        // TimeStamp counts whole seconds, so the result in milliseconds is held between two
        // bounds, and the upper one gets 1000 ms for the cut-off fraction. At 100.7 s, for
        // example, 100700 must lie between 100000 and 101000 once the zone's offset is subtracted.
        int64_t utcBefore = Halcyra::Core::Tools::TimeStamp() * 1000;
        int64_t local = UIStartWindow::GetUnixLocalTime();
        int64_t utcAfter = Halcyra::Core::Tools::TimeStamp() * 1000 + 1000;
        EXPECT_GE(local - c.offsetMs, utcBefore);
        EXPECT_LE(local - c.offsetMs, utcAfter);
    }
}

// A layout without the "btn" controller and the "topGraph" child that the demo layout has. The
// missing-part test below edits this text by exact match, so its spelling and spacing matter.
const char* kMinimalLogin = R"({"name": "Const_Com_Start", "components": {"LoginWindow": {
  "controllers": [{"name": "page", "pages": ["0","1","2","3","4","5","6"]}, {"name": "zone", "pages": ["a","b"]}],
  "transitions": [{"name": "start"}],
  "children": [{"name": "Version", "type": "text", "vars": true, "text": "{value=}"}, {"name": "message", "type": "text"},
               {"name": "progress", "type": "progress"}, {"name": "account", "type": "text"},
               {"name": "startBtn", "type": "button"}]}}})";

TEST_F(UIStartWindowTest, ALayoutWithoutTheOptionalPartsWorks) {
    // The edit runs after the demo files are copied and before the packages are added, so the
    // package is loaded from this text.
    Prepare(0, 1800, [](TestEngine& t) { t.WriteResource("UIRes/Const_Com_Start.json", kMinimalLogin); });
    auto* w = UIStartWindow::inst();
    w->Show();
    EXPECT_TRUE(w->isShowing());
    EXPECT_EQ(w->versionText()->displayText(), "T1800.-");
    te->Frames(1);
    EXPECT_TRUE(te->log().ContainsSubstring("DelayStart: Start update"));
}

TEST_F(UIStartWindowTest, AMissingRequiredPartFailsTheFirstShowAfterTheStartEvent) {
    struct Case {
        const char* what;
        // Each pair renames one part and keeps the JSON valid, so the show fails on the lookup and
        // not on parsing.
        std::string from, to;
    } cases[] = {
        {"no LoginWindow", "\"LoginWindow\"", "\"Other\""},
        {"no Version", "{\"name\": \"Version\"", "{\"name\": \"Vers\""},
        {"no page controller", "{\"name\": \"page\"", "{\"name\": \"pg\""},
        {"no zone controller", "{\"name\": \"zone\"", "{\"name\": \"zn\""},
        {"no start transition", "{\"name\": \"start\"}", "{\"name\": \"go\"}"},
        {"no startBtn", "\"startBtn\"", "\"goBtn\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pkg = kMinimalLogin;
        // Replaces the first match only. A text that is not found gives npos, and replace then
        // throws std::out_of_range, so a row that no longer fits the layout cannot pass unnoticed.
        pkg.replace(pkg.find(c.from), c.from.size(), c.to);
        Prepare(0, 1800, [&](TestEngine& t) { t.WriteResource("UIRes/Const_Com_Start.json", pkg); });
        EXPECT_THROW(UIStartWindow::inst()->Show(), engine::NullReferenceException);
        // The instance outlives the failed show, so it can be asked whether its sequence began.
        EXPECT_FALSE(UIStartWindow::GetInst(false)->startSequenceBegun());
        // The two records are the init line and the start event, both written before the view was
        // built.
        EXPECT_EQ(Events().size(), 2u);
    }
}

}  // namespace

namespace {

// No frame passes between Show and Dispose, so the sequence is still at its first wait when its
// window goes. It must then reach its last log line without touching the view, and an exception
// raised on the way would be counted in the log.
TEST_F(UIStartWindowTest, DisposingTheWindowWhileItsSequenceWaitsLetsTheSequenceFinishSafely) {
    Show(0, 1800);
    UIStartWindow::Dispose();
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    te->Frames(2);
    EXPECT_TRUE(te->log().ContainsSubstring("DelayStart: Start update"));
    EXPECT_EQ(te->log().Count(engine::LogType::Exception), 0u);
}

}  // namespace
