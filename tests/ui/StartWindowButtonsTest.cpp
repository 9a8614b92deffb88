// The start window's buttons: clear account (OK and cancel), logout with the restart sequence
// through the Java-bridge stand-ins, report, the community and ICP-filing links, and the age notice.
#include <gtest/gtest.h>

#include "core/Setting.h"
#include "platform/android/AppRestartStandIn.h"
#include "platform/android/JavaBridge.h"
#include "platform/engine/SettingsStore.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/StartWindowTestSetup.h"
#include "ui/UIStartWindow.h"
#include "ui/UiSettings.h"

using UI::Out::UIStartWindow;
using testing_support::TestEngine;

namespace {

class StartWindowButtonsTest : public ::testing::Test {
protected:
    TestEngine te;
    // Does not own the window. After UIStartWindow::Dispose it may dangle, so a test that disposes
    // the window has to fetch it again before using this pointer.
    UIStartWindow* w = nullptr;
    void SetUp() override {
        // Has to come first, because it provides the Setting that the next line changes. Area 0
        // keeps the version check out of these tests.
        ui_test::PrepareStartWindow(te, 0, 1800);
        Setting::Inst()->env.discordUrl = "https://community.example.invalid/room";
        android::AppRestartStandIn::SetHandler(nullptr);
        // The requests are kept in static state that outlives each test's engine. A leftover one
        // would spoil the exact count in the logout test.
        android::AppRestartStandIn::ClearRequests();
        w = UIStartWindow::inst();
        w->Show();
        te.Frames(2);
    }
    void TearDown() override {
        // One test sets the activity to null. It is static too, so a new one is put back for
        // whichever test runs next.
        android::Player::SetCurrentActivity(android::Player::MakeActivity());
        // Lets runnables already queued on the UI thread finish before the record is cleared
        // below, so that their requests do not count for the next test.
        android::JavaRuntime::uiThread().WaitIdle();
        // These 0.4 s of engine time outlast the 300 ms that a logout waits before it restarts.
        te.Frames(2, 0.2);
        android::AppRestartStandIn::ClearRequests();
    }
    engine::SettingsStore& Store() { return te->settings(); }
    void Tap(const std::string& path) { gui::Root::Inst().Tap(path); }
    bool Has(const std::string& piece) { return te.log().ContainsSubstring(piece); }
    // Returns a marker text when no dialog is open, so a comparison fails with a readable message
    // and no null is dereferenced.
    std::string DialogText() {
        auto* n = gui::Root::Inst().FindByPath("ConfirmWindow/text");
        return n ? n->As<gui::TextField>()->text() : "<no dialog>";
    }
};

TEST_F(StartWindowButtonsTest, ClearAccountAsksWithTheLocalAccountAndOkDeletesTheThreeKeys) {
    struct Case {
        const char* what;
        bool password;
        const char* question;
    } cases[] = {{"account and password", true, "是否清除账号acc-1"}, {"no password", false, "是否清除账号"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store().SetString("accountCache", "acc-1");
        // The second row relies on the first: OK deleted passwordCache there. Were it still
        // stored, the question would name acc-1 again, since the name appears only when both keys
        // exist.
        if (c.password) Store().SetString("passwordCache", "secret");
        Store().SetString("accountSave", "saved");
        Store().SetString("lastLoginOpenId", "open-1");
        Tap("LoginWindow/clearAccountBtn");
        EXPECT_EQ(DialogText(), c.question);
        te.Frames(20, 0.05);
        Tap("ConfirmWindow/okBtn");
        for (const char* key : {"accountCache", "passwordCache", "accountSave"}) EXPECT_FALSE(Store().HasKey(key)) << key;
        // This key feeds GateQuery::LastLoginAccount, so the start-up query still has its account
        // after a clear.
        EXPECT_TRUE(Store().HasKey("lastLoginOpenId"));
        EXPECT_FALSE(w->contentPane()->GetChild("account")->visible());
        EXPECT_FALSE(te->device().quitRequested);
        // Gives the answered dialog a second to go away, because the next row looks up its own
        // dialog by the same path.
        te.Frames(20, 0.05);
    }
}

TEST_F(StartWindowButtonsTest, CancellingTheClearAccountQuestionQuitsAndKeepsTheKeys) {
    Store().SetString("accountCache", "acc-1");
    Store().SetString("passwordCache", "secret");
    Store().SetString("accountSave", "saved");
    Tap("LoginWindow/clearAccountBtn");
    te.Frames(20, 0.05);
    Tap("ConfirmWindow/noBtn");
    EXPECT_TRUE(te->device().quitRequested);
    for (const char* key : {"accountCache", "passwordCache", "accountSave"}) EXPECT_TRUE(Store().HasKey(key)) << key;
}

// The answer has to work without the window: its handlers may neither keep the window alive nor
// reach into it.
TEST_F(StartWindowButtonsTest, TheClearAccountAnswerCountsWhenTheWindowWasDisposedMeanwhile) {
    struct Case {
        const char* button;
        bool deleted;
        bool quits;
    } cases[] = {{"ConfirmWindow/okBtn", true, false}, {"ConfirmWindow/noBtn", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        te->device().quitRequested = false;
        // GetInst(false) only looks, while inst() creates. The first row disposed the window, so
        // the second row needs a new one.
        if (!UIStartWindow::GetInst(false)) {
            w = UIStartWindow::inst();
            w->Show();
            te.Frames(2);
        }
        for (const char* key : {"accountCache", "passwordCache", "accountSave"}) Store().SetString(key, "v");
        Tap("LoginWindow/clearAccountBtn");
        // Taken before Dispose, while w is still valid. It watches the window without keeping it
        // alive.
        std::weak_ptr<gui::Node> window = w->weak_from_this();
        // The game module disposes the start window while the question is open.
        UIStartWindow::Dispose();
        te.Frames(20, 0.05);
        // If the window were still alive, the tap below would not test the disposed case, so the
        // test stops here.
        ASSERT_TRUE(window.expired());
        Tap(c.button);
        for (const char* key : {"accountCache", "passwordCache", "accountSave"})
            EXPECT_EQ(Store().HasKey(key), !c.deleted) << key;
        EXPECT_EQ(te->device().quitRequested, c.quits);
        te.Frames(20, 0.05);
    }
}

TEST_F(StartWindowButtonsTest, LogoutLogsOutWaits300MillisecondsAndAsksTheHelperToRestart) {
    Tap("LoginWindow/logoutBtn");
    EXPECT_TRUE(te.log().Contains("editor"));  // the SDK facade's logout on a desktop build
    // Only 0.2 s have passed since the tap, which is inside the 300 ms wait, so no restart line
    // may be logged yet.
    te.Frames(2, 0.1);
    EXPECT_FALSE(Has("AndroidRestartHandler"));
    // Brings the total to 0.4 s, past the wait.
    te.Frames(2, 0.1);
    // The helper is called from a runnable on the UI thread. Engine frames do not wait for it, so
    // the log and the requests are read only once that thread is idle.
    android::JavaRuntime::uiThread().WaitIdle();
    const char* order[] = {"AndroidRestartHandler: Restarting game on Android. Reason: ",
                           "AndroidRestartHandler playerClass: True", "AndroidRestartHandler activity: True",
                           "AndroidRestartHandler pluginClass: True",
                           "AndroidRestartHandler pluginClass.CallStatic: end "};
    for (const char* line : order) EXPECT_TRUE(te.log().Contains(line)) << line;
    auto requests = android::AppRestartStandIn::Requests();
    ASSERT_EQ(requests.size(), 1u);
    // This delay is handed to the helper and is separate from the 300 ms waited before the call.
    EXPECT_EQ(requests[0].delayMs, 500);
    EXPECT_FALSE(Has("Failed to restart app"));
}

TEST_F(StartWindowButtonsTest, LogoutWithoutAnActivityOrHelperLogsTheFailureAndDoesNotRestart) {
    // No activity: the guarded step fails after the activity line.
    android::Player::SetCurrentActivity(nullptr);
    Tap("LoginWindow/logoutBtn");
    te.Frames(4, 0.1);
    android::JavaRuntime::uiThread().WaitIdle();
    // The activity line is logged even when there is none, so the log shows how far the restart
    // got before it failed.
    EXPECT_TRUE(te.log().Contains("AndroidRestartHandler activity: False"));
    EXPECT_TRUE(Has("AndroidRestartHandler: Failed to restart app: "));
    EXPECT_TRUE(android::AppRestartStandIn::Requests().empty());

    // No restart helper: the runnable fails on the UI thread after the activity line.
    android::Player::SetCurrentActivity(android::Player::MakeActivity());
    // Kept so that the class can be registered again below. The registry is static, and later
    // tests need the helper.
    auto helper = android::JavaRuntime::FindClass(android::AppRestartStandIn::kClassName);
    ASSERT_TRUE(helper);
    android::JavaRuntime::RegisterClass(android::AppRestartStandIn::kClassName, nullptr);
    // The first half logged "Failed to restart app", which would break the check for its absence
    // below.
    te.log().Clear();
    Tap("LoginWindow/logoutBtn");
    te.Frames(4, 0.1);
    android::JavaRuntime::uiThread().WaitIdle();
    te.Frames(1);
    android::JavaRuntime::RegisterClass(android::AppRestartStandIn::kClassName, helper);
    EXPECT_TRUE(te.log().Contains("AndroidRestartHandler activity: True"));
    EXPECT_FALSE(Has("AndroidRestartHandler pluginClass: True"));
    // The guard that logs this text covers the step that posts the runnable, not the runnable
    // itself, which fails later on the UI thread.
    EXPECT_FALSE(Has("Failed to restart app"));
    EXPECT_TRUE(android::AppRestartStandIn::Requests().empty());
}

TEST_F(StartWindowButtonsTest, ReportCommunityAndIcpButtons) {
    Tap("LoginWindow/reportBtn");
    EXPECT_TRUE(te.log().Contains("feedback"));
    w->contentPane()->GetController("zone")->set_selectedIndex(1);  // the demo layout shows it in that zone only
    Tap("LoginWindow/discordBtn");
    Tap("LoginWindow/bottomInfo/icpClick");
    // Changed while the window is open: the second tap must hand on the new value, so the address
    // is read at each press.
    Setting::Inst()->env.discordUrl.clear();
    Tap("LoginWindow/discordBtn");  // an empty address is handed on unchanged
    // The addresses are listed in the order of the presses. The report button adds none.
    EXPECT_EQ(te->device().openedUrls, (std::vector<std::string>{"https://community.example.invalid/room",
                                                                 HALCYRA_UI_ICP_FILING_URL, ""}));
}

TEST_F(StartWindowButtonsTest, TheAgeNoticeShowsUntilItsTillCloseHasCompleted) {
    EXPECT_FALSE(w->IsAgeTipShowing());
    for (int round = 0; round < 2; ++round) {  // a new notice for every press
        SCOPED_TRACE(round);
        Tap("LoginWindow/ageTipBtn");
        EXPECT_TRUE(w->IsAgeTipShowing());
        auto* notice = gui::Root::Inst().FindByPath("WinAgeTip/close_btn");
        ASSERT_NE(notice, nullptr);
        // The notice does not run out by itself: with no press on close it still shows after five
        // frames.
        te.Frames(5);
        EXPECT_TRUE(w->IsAgeTipShowing());
        Tap("WinAgeTip/close_btn");
        te.Frames(1);
        EXPECT_TRUE(w->IsAgeTipShowing());
        te.Frames(1);
        EXPECT_FALSE(w->IsAgeTipShowing());  // within two frames, while the shrink still runs
        // Another 0.4 s lets the shrink finish. Only then is the notice gone from the tree, later
        // than IsAgeTipShowing turns false.
        te.Frames(4, 0.1);
        EXPECT_EQ(gui::Root::Inst().FindByPath("WinAgeTip/close_btn"), nullptr);
    }
}

}  // namespace
