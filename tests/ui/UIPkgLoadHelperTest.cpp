#include <gtest/gtest.h>

#include "platform/engine/Resources.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/UIPkgLoadHelper.h"

using UI::Out::UIPkgLoadHelper;

namespace {

TEST(UIPkgLoadHelperTest, NamesWithTheAtlasMarkGiveNothingAndAlwaysAskForUnloading) {
    testing_support::TestEngine te;
    for (const char* name : {"!a", "pkg!a", "!apkg", "Const_Com_Common_atlas0!a"}) {
        gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
        EXPECT_EQ(UIPkgLoadHelper::LoadPackageResource(name, ".png", typeid(engine::Asset), destroy), nullptr) << name;
        EXPECT_EQ(destroy, gui::DestroyMethod::Unload) << name;
    }
}

TEST(UIPkgLoadHelperTest, PackagesFromTheBuiltInResourcesAreAdded) {
    testing_support::TestEngine te;
    testing_support::CopyDemoResources(te);
    UIPkgLoadHelper::AddPackageFromAssets("UIRes/Const_Com_Common");
    EXPECT_TRUE(gui::Package::CreateObject("Const_Com_Common", "ConfirmWindow"));
}

}  // namespace
