/*
 * Runs the confirm dialog and the manager that pools it against the demo content's layout, with
 * time advanced by hand in frames. A test shows a dialog through the manager, answers it by a tap
 * on the root or a click on the button, then steps frames to watch the window go from the shown
 * list to the hidden one. The answer reaches the callback at the tap, while the change of lists
 * waits for the shrink to end. A window without animations and layouts with parts left out are
 * covered too.
 */
#include <gtest/gtest.h>

#include "platform/gui/Package.h"
#include "platform/gui/Widgets.h"
#include "platform/gui/Root.h"
#include "support/TestEngine.h"
#include "ui/ConfirmWindow.h"
#include "ui/ConstPkgName.h"

using namespace UI::Out;
using Halcyra::Core::MessageBoxMgrBase;
using testing_support::TestEngine;

namespace {

std::string DemoResource(const std::string& rel) {
    return testing_support::ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "Resources" / rel);
}

class ConfirmWindowTest : public ::testing::Test {
protected:
    // Declared before mgr, so it is destroyed after it: the manager and the windows it holds go
    // while the engine still exists.
    TestEngine te;
    ConfirmWinMgr mgr;  // a manager of its own per test; Inst() is the same class
    void SetUp() override {
        // The resource has to be in place before AddPackage looks it up; the package is named by
        // the same path without its extension.
        te.WriteResource("UIRes/Const_Com_Common.json", DemoResource("UIRes/Const_Com_Common.json"));
        ASSERT_TRUE(gui::Package::AddPackage("UIRes/Const_Com_Common"));
    }
    std::shared_ptr<ConfirmWindow> Open(const std::string& title = "T") {
        // The cast gives null if the manager hands back some other window type.
        return std::dynamic_pointer_cast<ConfirmWindow>(mgr.Show(title, "content", "ok", "no"));
    }
    // 0.1-second frames: three of them make the 0.3-second animation.
    void Seconds(double s) { te.Frames(static_cast<int>(s / 0.1 + 0.5), 0.1); }
};

TEST_F(ConfirmWindowTest, ShowFillsTheDialogWithTwoButtonsModalAndCentred) {
    auto w = Open("Title");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isShowing());
    EXPECT_TRUE(w->modal());
    auto* c = w->contentPane();
    EXPECT_EQ(c->GetChild("frame")->As<gui::Label>()->title(), "Title");
    EXPECT_EQ(c->GetChild("text")->As<gui::TextField>()->text(), "content");
    EXPECT_EQ(c->GetChild("okBtn")->As<gui::Button>()->title(), "ok");
    EXPECT_EQ(c->GetChild("noBtn")->As<gui::Button>()->title(), "no");
    EXPECT_EQ(c->GetController("type")->selectedIndex(), 0);
    EXPECT_TRUE(c->GetChild("noBtn")->shownNow());
    // Centring rounds down to a whole unit: a root 1000 wide and a window 401 wide give 299.5, so
    // x is 299.
    EXPECT_FLOAT_EQ(w->x(), std::floor((gui::Root::Inst().width() - w->width()) / 2));
    // Switches a window that is already showing; no new Show is needed for the button to go.
    w->SetSingleConfirm();
    EXPECT_FALSE(c->GetChild("noBtn")->shownNow());
}

TEST_F(ConfirmWindowTest, ButtonsReportAtOnceAndTheWindowIsPooledAfterTheShrink) {
    struct Case {
        const char* path;
        int id;
        bool ok;
    };
    for (const Case& c : {Case{"ConfirmWindow/okBtn", MessageBoxMgrBase::Ok, true},
                          Case{"ConfirmWindow/noBtn", MessageBoxMgrBase::No, false}}) {
        SCOPED_TRACE(c.path);
        auto w = Open();
        // Lets the grow finish. In doubles 0.3 / 0.1 comes out just under 3, and the 0.5 added in
        // Seconds keeps the cast from cutting it to two frames.
        Seconds(0.3);
        std::vector<int> got;
        w->set_onComplete([&](int id) { got.push_back(id); });
        gui::Root::Inst().Tap(c.path);
        // No frame has run since the tap, so the callback was called from within it.
        EXPECT_EQ(got, std::vector<int>{c.id});
        EXPECT_EQ(w->isOk(), c.ok);
        // The window drops its callback once it has answered, so neither the end of the shrink nor
        // a later showing can report to it again.
        EXPECT_FALSE(w->onComplete());
        // Shrinking: still showing, still in the show list, the iterator still runs.
        EXPECT_TRUE(w->MoveNext());
        EXPECT_EQ(mgr.shown().size(), 1u);
        Seconds(0.2);
        EXPECT_TRUE(w->MoveNext());
        EXPECT_TRUE(mgr.hidden().empty());
        Seconds(0.1);
        // The third shrink frame ends the iterator, takes the window off the root and moves it to
        // the pool together.
        EXPECT_FALSE(w->MoveNext());
        EXPECT_FALSE(w->isShowing());
        EXPECT_TRUE(mgr.shown().empty());
        ASSERT_EQ(mgr.hidden().size(), 1u);
        EXPECT_EQ(mgr.hidden()[0], w);
        EXPECT_EQ(got.size(), 1u);

        // The pooled window is handed out again with its answer, callback and title reset; the Ok
        // case is the one that would reveal a stale isOk.
        auto again = Open("Again");
        EXPECT_EQ(again, w);
        EXPECT_FALSE(again->isOk());
        EXPECT_FALSE(again->onComplete());
        EXPECT_EQ(again->contentPane()->GetChild("frame")->As<gui::Label>()->title(), "Again");
        again->HideImmediately();  // leave nothing showing for the next case
        // Empties the pool, so the next case starts from a newly made window instead of this one.
        mgr.Dispose();
    }
}

// The first tap decides. The pairs cover both changes of mind and a double tap on one button,
// since either could overwrite the answer or restart the shrink.
TEST_F(ConfirmWindowTest, ASecondTapWhileTheDialogShrinksIsIgnored) {
    struct Case {
        const char* first;
        const char* second;
        int id;
        bool ok;
    };
    for (const Case& c : {Case{"ConfirmWindow/okBtn", "ConfirmWindow/noBtn", MessageBoxMgrBase::Ok, true},
                          Case{"ConfirmWindow/noBtn", "ConfirmWindow/okBtn", MessageBoxMgrBase::No, false},
                          Case{"ConfirmWindow/okBtn", "ConfirmWindow/okBtn", MessageBoxMgrBase::Ok, true}}) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        auto w = Open();
        Seconds(0.3);
        std::vector<int> got;
        w->set_onComplete([&](int id) { got.push_back(id); });
        gui::Root::Inst().Tap(c.first);
        Seconds(0.2);  // shrinking: still on the root, its buttons still reachable
        ASSERT_TRUE(w->isShowing());
        // Taken two frames into the shrink, just before the second tap, to be compared right after
        // it with no frame in between.
        const float scale = w->scale().x;
        gui::Root::Inst().Tap(c.second);
        EXPECT_EQ(got, std::vector<int>{c.id});
        EXPECT_EQ(w->isOk(), c.ok);  // still the answer the callback received
        EXPECT_FLOAT_EQ(w->scale().x, scale);  // the shrink goes on, not from the start
        Seconds(0.1);
        EXPECT_FALSE(w->isShowing());  // hidden on time: 0.3 s after the first tap
        EXPECT_EQ(mgr.hidden(), (std::vector<std::shared_ptr<ConfirmWindow>>{w}));
        EXPECT_TRUE(mgr.shown().empty());
        // The next showing answers again.
        auto again = Open();
        ASSERT_EQ(again, w);
        again->set_onComplete([&](int id) { got.push_back(id); });
        // Tapped without waiting for the grow, so a window answers from the moment it is shown. It
        // also proves that the block on second taps is lifted by a new showing.
        gui::Root::Inst().Tap(c.second);
        EXPECT_EQ(got.size(), 2u);
        // Lets the shrink finish before the manager is emptied.
        Seconds(0.3);
        mgr.Dispose();
    }
}

// The window must let go of its callback before calling it. Cleared afterwards, the callback set
// from inside the first one would be lost and the second click would report to nobody.
TEST_F(ConfirmWindowTest, ACallbackThatShowsTheDialogAgainKeepsTheCallbackItSets) {
    auto w = Open();
    std::vector<std::string> got;
    w->set_onComplete([&](int id) {
        got.push_back("first " + std::to_string(id));
        w->SetAndShow("again", "content", "ok", "no", false);
        w->set_onComplete([&](int id2) { got.push_back("second " + std::to_string(id2)); });
    });
    w->contentPane()->GetChild("okBtn")->Click();
    EXPECT_TRUE(w->onComplete());
    // This click counts because the callback showed the window anew; without that it would be
    // ignored as a second answer.
    w->contentPane()->GetChild("noBtn")->Click();
    // The numbers are the button ids: okBtn reports 0 and noBtn 1.
    EXPECT_EQ(got, (std::vector<std::string>{"first 0", "second 1"}));
}

// An open window is not reused: with the pool empty, the second Show makes another one, and the
// shown list keeps them in order of showing.
TEST_F(ConfirmWindowTest, TwoShowsWithoutAButtonOpenTwoWindowsAndTapsReachTheTopOne) {
    auto a = Open("a");
    auto b = Open("b");
    EXPECT_NE(a, b);
    EXPECT_EQ(mgr.shown(), (std::vector<std::shared_ptr<ConfirmWindow>>{a, b}));
    int aCalls = 0, bCalls = 0;
    a->set_onComplete([&](int) { ++aCalls; });
    b->set_onComplete([&](int) { ++bCalls; });
    gui::Root::Inst().Tap("ConfirmWindow/okBtn");  // both windows carry their content's name
    EXPECT_EQ(aCalls, 0);
    EXPECT_EQ(bCalls, 1);
}

// The pool works as a stack. A window enters it when its shrink ends, not when its button is
// clicked, which is why b cannot be a although a is already answered.
TEST_F(ConfirmWindowTest, PoolOrderFollowsWhenWindowsFinishHiding) {
    auto a = Open();
    a->set_onComplete([](int) {});
    auto* ok = [](ConfirmWindow& w) { return w.contentPane()->GetChild("okBtn"); }(*a);
    ok->Click();
    auto b = Open();  // a is still shrinking
    EXPECT_NE(a, b);
    Seconds(0.3);
    EXPECT_EQ(mgr.hidden(), (std::vector<std::shared_ptr<ConfirmWindow>>{a}));
    b->contentPane()->GetChild("noBtn")->Click();
    Seconds(0.3);
    EXPECT_EQ(mgr.hidden(), (std::vector<std::shared_ptr<ConfirmWindow>>{a, b}));
    // The pool is {a, b} here, so the first Open takes b from the end and the next one takes a.
    EXPECT_EQ(Open(), b);  // finished hiding last
    EXPECT_EQ(Open(), a);
    EXPECT_EQ(mgr.shown().size(), 2u);
}

// With the time scale at zero, scaled time stands still, so the animations have to run on unscaled
// time or the dialog would stay tiny and never close.
TEST_F(ConfirmWindowTest, GrowAndShrinkTakeThreeTenthsOfASecondEvenAtTimeScaleZero) {
    te->set_timeScale(0);
    auto w = Open();
    EXPECT_FLOAT_EQ(w->scale().x, 0.1f);
    // A pivot in the middle makes the window grow and shrink around its centre. It is not the
    // anchor, so x still means the left edge, as the centring check expects.
    EXPECT_EQ(w->pivot(), (gui::Vec2{0.5f, 0.5f}));
    EXPECT_FALSE(w->pivotAsAnchor());
    Seconds(0.1);
    EXPECT_GT(w->scale().x, 0.1f);
    EXPECT_LT(w->scale().x, 1.0f);
    Seconds(0.2);
    EXPECT_FLOAT_EQ(w->scale().x, 1.0f);
    w->contentPane()->GetChild("okBtn")->Click();
    Seconds(0.2);
    EXPECT_TRUE(w->isShowing());
    Seconds(0.1);
    EXPECT_FALSE(w->isShowing());
    EXPECT_FLOAT_EQ(w->scale().x, 0.1f);
}

// The window base with both animations off, counting its calls to OnShown and OnHide. The flags
// are set in the constructor's body because a derived class cannot initialise base members in its
// initialiser list.
struct PlainWindow : OutWinBase {
    explicit PlainWindow(std::shared_ptr<gui::Panel> c) : content(std::move(c)) { hideAni = HideAni::None; showAni = ShowAni::None; }
    std::shared_ptr<gui::Panel> content;
    int shown = 0, hidden = 0;
    void OnInit() override { set_contentPane(content); }
    void OnShown() override { ++shown; }
    void OnHide() override { ++hidden; }
};

TEST_F(ConfirmWindowTest, WithoutAnimationsTheWindowKeepsItsScaleHidesAtOnceAndSkipsTheAction) {
    auto w = std::make_shared<PlainWindow>(std::dynamic_pointer_cast<gui::Panel>(
        gui::Package::CreateObject(ConstPkgName::Com_Common, "ConfirmWindow")));
    // A scale that is neither end of the grow, 0.1 or 1, so a change by Show would be seen.
    w->SetScale(0.7f, 0.7f);
    w->Show();
    EXPECT_FLOAT_EQ(w->scale().x, 0.7f);
    EXPECT_EQ(w->shown, 1);
    bool ran = false;
    w->AddOnHideComplete([&] { ran = true; });
    w->Hide();
    EXPECT_FALSE(w->isShowing());
    EXPECT_EQ(w->hidden, 2);  // at the start of the hide step and when leaving the root
    // Longer than the 0.3-second shrink, to rule out that the action merely comes late.
    Seconds(0.5);
    EXPECT_FALSE(ran);
}

// One window is brought into each list first, a by answering it and b by leaving it open, so a
// single Dispose has to clear both. The manager stays usable afterwards and makes new windows.
TEST_F(ConfirmWindowTest, DisposeDropsShowingAndHiddenWindowsWithoutCallbacks) {
    auto a = Open();
    auto b = Open();
    a->contentPane()->GetChild("okBtn")->Click();
    Seconds(0.3);
    ASSERT_EQ(mgr.hidden(), (std::vector<std::shared_ptr<ConfirmWindow>>{a}));
    ASSERT_EQ(mgr.shown(), (std::vector<std::shared_ptr<ConfirmWindow>>{b}));
    int calls = 0;
    b->set_onComplete([&](int) { ++calls; });
    mgr.Dispose();
    EXPECT_TRUE(mgr.shown().empty());
    EXPECT_TRUE(mgr.hidden().empty());
    EXPECT_TRUE(a->isDisposed());
    EXPECT_TRUE(b->isDisposed());
    EXPECT_FALSE(b->isShowing());
    EXPECT_EQ(calls, 0);
    auto c = Open();
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_TRUE(c->isShowing());
}

TEST_F(ConfirmWindowTest, TillCloseOverTheManagerYieldsTheButton) {
    auto task = Halcyra::Core::MessageBoxHelper::TillClose(&mgr, "T", "C", "o", "n");
    EXPECT_FALSE(task.IsCompleted());
    gui::Root::Inst().Tap("ConfirmWindow/noBtn");
    // The task completes within the tap, with no frame in between. GetResult is read only once
    // that is certain.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_FALSE(task.GetResult().getResult);
}

// Works without the fixture because each case writes a package of its own. Whichever part is
// absent or of the wrong type, Show has to throw and leave nothing behind, in the manager's lists
// or on the root.
TEST(ConfirmWindowFailures, AMissingComponentOrFrameFailsTheShowWithANullReference) {
    struct Case {
        const char* name;
        const char* package;
    } cases[] = {
        {"no component", R"({"name": "Const_Com_Common", "components": {}})"},
        {"no okBtn", R"({"name": "Const_Com_Common", "components": {"ConfirmWindow": {"controllers": [{"name": "type", "pages": ["a","b"]}],
            "children": [{"name": "frame", "type": "label"}, {"name": "noBtn", "type": "button"}, {"name": "text", "type": "text"}]}}})"},
        {"no controller", R"({"name": "Const_Com_Common", "components": {"ConfirmWindow": {
            "children": [{"name": "frame", "type": "label"}, {"name": "okBtn", "type": "button"}, {"name": "noBtn", "type": "button"}, {"name": "text", "type": "text"}]}}})"},
        {"frame not a label", R"({"name": "Const_Com_Common", "components": {"ConfirmWindow": {"controllers": [{"name": "type", "pages": ["a","b"]}],
            "children": [{"name": "frame", "type": "graph"}, {"name": "okBtn", "type": "button"}, {"name": "noBtn", "type": "button"}, {"name": "text", "type": "text"}]}}})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so every case gets a new engine, and mgr below is destroyed
        // before it.
        TestEngine te;
        te.WriteResource("UIRes/Const_Com_Common.json", c.package);
        ASSERT_TRUE(gui::Package::AddPackage("UIRes/Const_Com_Common"));
        ConfirmWinMgr mgr;
        EXPECT_THROW(mgr.Show("T", "C", "o", "n"), engine::NullReferenceException);
        EXPECT_TRUE(mgr.shown().empty()) << "a window that never showed is not handed out";
        EXPECT_TRUE(mgr.hidden().empty());
        EXPECT_TRUE(gui::Root::Inst().windows().empty());
    }
}

}  // namespace
