// The age-rating notice: modal, centred, grows in, closes by its button, and TillClose's frames.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/Exception.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/WinAgeTip.h"

using UI::Out::WinAgeTip;
using testing_support::TestEngine;

namespace {

// The engine is declared before the notice, so it is constructed first and destroyed last, and the
// notice has an engine for its whole life.
class WinAgeTipTest : public ::testing::Test {
protected:
    TestEngine te;
    std::shared_ptr<WinAgeTip> tip = std::make_shared<WinAgeTip>();
    void SetUp() override {
        testing_support::CopyDemoResources(te);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // the package.
        ASSERT_TRUE(gui::Package::AddPackage("UIRes/Const_Com_Start"));
    }
    // Frames of 1/60 s: two of them are far shorter than the 0.3-second shrink.
    void Frames(int n) { te.Frames(n); }
};

TEST_F(WinAgeTipTest, ShowBuildsAModalCentredNoticeThatGrowsIn) {
    tip->Show();
    ASSERT_TRUE(tip->contentPane());
    EXPECT_EQ(tip->contentPane()->componentName(), "WinAgeTip");
    EXPECT_TRUE(tip->isShowing());
    EXPECT_TRUE(tip->modal());
    EXPECT_FALSE(tip->isClosed());
    // The centred position is rounded down to a whole unit: a root of 1080 and a width of 601
    // would give 239.5, so x is 239.
    EXPECT_FLOAT_EQ(tip->x(), std::floor((gui::Root::Inst().width() - tip->width()) / 2));
    EXPECT_FLOAT_EQ(tip->scale().x, 0.1f);
    // Three frames of 0.1 s are enough for the growth from 0.1 to full size.
    te.Frames(3, 0.1);
    EXPECT_FLOAT_EQ(tip->scale().x, 1.0f);
}

TEST_F(WinAgeTipTest, TillCloseCompletesTwoFramesAfterThePressWhileTheShrinkRuns) {
    tip->Show();
    auto wait = tip->TillClose();
    Frames(5);
    EXPECT_FALSE(wait.IsCompleted());
    // The press sets the closed flag at once, while the window stays on the root until the shrink
    // ends. TillClose follows the flag, so it is done after 2/60 s, about 0.03 s.
    gui::Root::Inst().Tap("WinAgeTip/close_btn");
    EXPECT_TRUE(tip->isClosed());
    Frames(1);
    EXPECT_FALSE(wait.IsCompleted());
    Frames(1);
    ASSERT_TRUE(wait.IsCompleted());
    EXPECT_TRUE(wait.GetResult());
    EXPECT_TRUE(tip->isShowing()) << "still shrinking";
    te.Frames(3, 0.1);
    EXPECT_FALSE(tip->isShowing());
}

TEST_F(WinAgeTipTest, TillCloseOnAClosedOrDisposedNoticeEndsAfterTwoFrames) {
    // Release during the wait must end it just as a press does, and with the same true result.
    for (bool dispose : {false, true}) {
        SCOPED_TRACE(dispose ? "disposed while waiting" : "closed before the wait");
        auto w = std::make_shared<WinAgeTip>();
        w->Show();
        if (!dispose) gui::Root::Inst().Tap("WinAgeTip/close_btn");
        auto wait = w->TillClose();
        if (dispose) {
            // Shows that the wait is really held open by the notice, so that the Release below is
            // what ends it.
            Frames(3);
            EXPECT_FALSE(wait.IsCompleted());
            w->Release();
        }
        Frames(1);
        EXPECT_FALSE(wait.IsCompleted());
        Frames(1);
        ASSERT_TRUE(wait.IsCompleted());
        EXPECT_TRUE(wait.GetResult());
        // 0.4 s lets the shrink finish before the next round shows another notice.
        te.Frames(4, 0.1);
    }
}

TEST_F(WinAgeTipTest, ShowAfterACloseGrowsAgainAndWaitsForTheNextPress) {
    tip->Show();
    gui::Root::Inst().Tap("WinAgeTip/close_btn");
    te.Frames(4, 0.1);
    ASSERT_FALSE(tip->isShowing());
    tip->Show();
    EXPECT_TRUE(tip->isShowing());
    EXPECT_FALSE(tip->isClosed());
    // Back at the starting scale, so a second show replays the growth and does not keep the
    // shrunken or full size.
    EXPECT_FLOAT_EQ(tip->scale().x, 0.1f);
    auto wait = tip->TillClose();
    Frames(10);
    EXPECT_FALSE(wait.IsCompleted());
    gui::Root::Inst().Tap("WinAgeTip/close_btn");
    Frames(2);
    EXPECT_TRUE(wait.IsCompleted());
}

// Stands outside the fixture because SetUp there would load the demo package; here the package
// exists but holds no components.
TEST(WinAgeTipMissingTest, AMissingComponentFailsTheFirstShowAndLeavesNoWindowOnTheRoot) {
    TestEngine te;
    te.WriteResource("UIRes/Const_Com_Start.json", R"({"name": "Const_Com_Start", "components": {}})");
    ASSERT_TRUE(gui::Package::AddPackage("UIRes/Const_Com_Start"));
    auto tip = std::make_shared<WinAgeTip>();
    EXPECT_THROW(tip->Show(), engine::NullReferenceException);
    EXPECT_TRUE(gui::Root::Inst().windows().empty());
    EXPECT_FALSE(tip->isShowing());
    EXPECT_THROW(tip->Show(), engine::NullReferenceException) << "a later show tries the set-up again";
    EXPECT_TRUE(gui::Root::Inst().windows().empty());
}

}  // namespace
