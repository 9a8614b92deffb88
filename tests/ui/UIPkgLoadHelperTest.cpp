/*
 * Checks how UIPkgLoadHelper turns a resource name and an extension into one request to a
 * replaceable main-package loader, and which destroy method it hands back. The first two tests
 * install a recording loader that answers each request with the same asset, so a null result
 * together with an empty record shows that the loader was bypassed. The last test takes the other
 * way in, through the demo resources, and proves the package is usable by creating an object from
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/Resources.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/UIPkgLoadHelper.h"

using UI::Out::UIPkgLoadHelper;

namespace {

// A main package that holds an asset under every path and notes what it was asked for.
class EveryPathPackage {
public:
    EveryPathPackage() {
        UIPkgLoadHelper::SetMainPackageLoad([this](const std::string& path, const std::type_info& type) {
            // The type is kept as its name string, since a type_info cannot be copied into the
            // pair.
            asked.emplace_back(path, type.name());
            return asset;
        });
    }
    std::shared_ptr<engine::Asset> asset = std::make_shared<engine::TextAsset>();
    std::vector<std::pair<std::string, std::string>> asked;
};

TEST(UIPkgLoadHelperTest, NamesWithTheAtlasMarkGiveNothingAndAlwaysAskForUnloading) {
    testing_support::TestEngine te;
    EveryPathPackage package;
    // The mark is the pair "!a", wherever it stands: alone, at the end, at the start or after a
    // real atlas name.
    for (const char* name : {"!a", "pkg!a", "!apkg", "Const_Com_Common_atlas0!a"}) {
        // Starting from Destroy makes the later Unload prove that the helper wrote the out
        // parameter, even when it returns null.
        gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
        EXPECT_EQ(UIPkgLoadHelper::LoadPackageResource(name, ".png", typeid(engine::Asset), destroy), nullptr) << name;
        EXPECT_EQ(destroy, gui::DestroyMethod::Unload) << name;
    }
    EXPECT_TRUE(package.asked.empty());  // the package was never asked for them
}

TEST(UIPkgLoadHelperTest, OtherNamesLoadNamePlusExtensionFromTheMainPackage) {
    testing_support::TestEngine te;
    EveryPathPackage package;
    struct Case {
        const char* name;
        const char* extension;
        const std::type_info& type;
        const char* path;
    } cases[] = {
        {"Const_Com_Common_atlas0", ".png", typeid(engine::Asset), "Const_Com_Common_atlas0.png"},
        {"UIRes/Const_Com_Start_fui", ".bytes", typeid(engine::TextAsset), "UIRes/Const_Com_Start_fui.bytes"},
        {"a!b", "", typeid(engine::Asset), "a!b"},  // "!" alone is no atlas mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        package.asked.clear();
        // Reset for each case, so an Unload left by the previous one cannot pass the check.
        gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
        EXPECT_EQ(UIPkgLoadHelper::LoadPackageResource(c.name, c.extension, c.type, destroy), package.asset);
        EXPECT_EQ(destroy, gui::DestroyMethod::Unload);
        ASSERT_EQ(package.asked.size(), 1u);
        EXPECT_EQ(package.asked[0].first, c.path);
        EXPECT_EQ(package.asked[0].second, c.type.name());
    }
    // Without a main package nothing is found.
    UIPkgLoadHelper::SetMainPackageLoad(nullptr);
    gui::DestroyMethod destroy = gui::DestroyMethod::Destroy;
    EXPECT_EQ(UIPkgLoadHelper::LoadPackageResource("x", ".png", typeid(engine::Asset), destroy), nullptr);
}

TEST(UIPkgLoadHelperTest, PackagesFromTheBuiltInResourcesAreAdded) {
    testing_support::TestEngine te;
    testing_support::CopyDemoResources(te);
    UIPkgLoadHelper::AddPackageFromAssets("UIRes/Const_Com_Common");
    EXPECT_TRUE(gui::Package::CreateObject("Const_Com_Common", "ConfirmWindow"));
}

}  // namespace
