// The ui layer's state belongs to its engine: a second engine in the same process starts without the
// first one's start window, confirm dialogs or main-package stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "platform/engine/Resources.h"
#include "platform/gui/Node.h"
#include "support/TestEngine.h"
#include "ui/ConfirmWindow.h"
#include "ui/StartWindowTestSetup.h"
#include "ui/UIPkgLoadHelper.h"
#include "ui/UIStartWindow.h"

using namespace UI::Out;
using testing_support::TestEngine;

namespace {

// Asks the helper for a text asset of the main package and ignores what becomes of destroy. The
// result is null when nothing answers for the name.
std::shared_ptr<engine::Asset> LoadFromMain(const char* name) {
    gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
    return UIPkgLoadHelper::LoadPackageResource(name, ".txt", typeid(engine::TextAsset), destroy);
}

TEST(EngineStateTest, ASecondEngineStartsWithoutTheFirstOnesWindowsAndHooks) {
    // Weak and declared outside the block: they can be read after the first engine is gone without
    // keeping its windows alive themselves.
    std::weak_ptr<gui::Node> firstWindow;
    std::weak_ptr<ConfirmWindow> firstDialog;
    {
        TestEngine te;
        ui_test::PrepareStartWindow(te, 0, 1800);
        UIStartWindow::inst()->Show();
        te.Frames(2);
        // GetInst(false) finds the window without making one, and gives null when there is none.
        firstWindow = UIStartWindow::GetInst(false)->weak_from_this();
        firstDialog = std::dynamic_pointer_cast<ConfirmWindow>(ConfirmWinMgr::Inst().Show("T", "C", "o", "n"));
        ASSERT_FALSE(firstDialog.expired());
        ASSERT_EQ(ConfirmWinMgr::Inst().shown().size(), 1u);
        auto stored = std::make_shared<engine::TextAsset>();
        UIPkgLoadHelper::SetMainPackageLoad([stored](const std::string&, const std::type_info&) { return stored; });
        ASSERT_EQ(LoadFromMain("x"), stored);
    }
    EXPECT_TRUE(firstWindow.expired()) << "the start window outlived its engine";
    EXPECT_TRUE(firstDialog.expired()) << "a confirm dialog outlived its engine";

    // The checks up to LoadFromMain run before anything is prepared, so whatever they found would
    // come from the first engine.
    TestEngine te;
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    EXPECT_TRUE(ConfirmWinMgr::Inst().shown().empty());
    EXPECT_TRUE(ConfirmWinMgr::Inst().hidden().empty());
    EXPECT_EQ(LoadFromMain("x"), nullptr) << "the first engine's stand-in still answers";

    // The second engine's start window is a new one: its view is built and its sequence runs.
    ui_test::PrepareStartWindow(te, 0, 1800);
    UIStartWindow* w = UIStartWindow::inst();
    EXPECT_FALSE(w->startSequenceBegun());
    w->Show();
    EXPECT_TRUE(w->startSequenceBegun());
    // The 1800 in the text is the number given to PrepareStartWindow.
    EXPECT_EQ(w->versionText()->displayText(), "T1800.-");
    // Show begins the sequence at once, but its first log line is looked for after a frame.
    te.Frames(1);
    EXPECT_TRUE(te.log().ContainsSubstring("DelayStart: Start update"));
}

// No TestEngine exists here. Looking for the window and disposing it tolerate that; inst(), which
// would have to make one, throws.
TEST(EngineStateTest, WithoutAnEngineThereIsNoStartWindowToFindOrDispose) {
    EXPECT_EQ(UIStartWindow::GetInst(false), nullptr);
    UIStartWindow::Dispose();  // nothing to do
    EXPECT_THROW(UIStartWindow::inst(), engine::InvalidOperationException);
}

}  // namespace
