// The launcher windows' package loader reads through the asset service's synchronous load.
#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"
#include "ui/UIPkgLoadHelper.h"

using namespace assets_test;

using Loaded = LoadedPackage;

TEST(WindowPackageLoadTest, WindowPackagesLoadFromTheMainPackageThroughTheAssetService) {
    gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
    {
        TestEngine t;  // no Updater, no package: nothing is found
        EXPECT_EQ(UI::Out::UIPkgLoadHelper::LoadPackageResource("Assets/x", ".txt", typeid(engine::TextAsset), destroy), nullptr);
    }
    Loaded f;
    auto asset = UI::Out::UIPkgLoadHelper::LoadPackageResource(kMain + "Config/b", ".txt", typeid(engine::TextAsset), destroy);
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::TextAsset>(asset));
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(asset)->text(), "bee");
    EXPECT_EQ(UI::Out::UIPkgLoadHelper::LoadPackageResource(kMain + "Config/b", ".txt", typeid(engine::DataAsset), destroy), nullptr);
    EXPECT_EQ(UI::Out::UIPkgLoadHelper::LoadPackageResource(kMain + "Config/b", ".txt", typeid(int), destroy), nullptr);
    EXPECT_EQ(AssetMgr::GetAssetHandle(kMain + "Config/b.txt"), nullptr);  // synchronous: no cache
}
