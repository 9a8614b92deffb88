#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/engine/DataAsset.h"

using namespace assets_test;

namespace {

const std::string kText = kMain + "Config/b.txt";
const std::string kData = kMain + "Config/d.asset";
const std::string kGame = kMain + "Scene/Game.scene";

using Loaded = LoadedPackage;

// Only root objects are searched, and a destroyed root that is still listed does not count.
bool HasObject(TestEngine& t, const std::string& name) {
    for (auto& root : t->rootObjects())
        if (!root->destroyed() && root->name() == name) return true;
    return false;
}

}  // namespace

TEST(LoadOperationsTest, SynchronousLoadsNeverUseTheCache) {
    Loaded f;
    // Whitelisted and cached, the path would be answered from the cache by a queued load. The new
    // handle below therefore shows that the synchronous form does not look there.
    AssetMgr::AddToWhitelist(kText);
    f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    auto cached = AssetMgr::GetAssetHandle(kText);
    AssetMgr::Handle mine;
    auto text = AssetMgr::Load<engine::TextAsset>(kText, mine);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "bee");
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, cached);
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), cached);
    // One reference belongs to the cached handle and one to `mine`.
    EXPECT_EQ(f.pkg().AssetRefCount(kText), 2);
    // The forms without a handle drop it unreleased.
    EXPECT_TRUE(AssetMgr::Load(kText, bundles::AssetType::Any()));
    // The handle dropped by the call above was never released, so its reference stays: 2 + 1 = 3.
    EXPECT_EQ(f.pkg().AssetRefCount(kText), 3);
    // Wrong type or missing asset: none; a missing package raises.
    EXPECT_EQ(AssetMgr::Load<engine::DataAsset>(kText), nullptr);
    EXPECT_EQ(AssetMgr::Load(kMain + "none.txt", std::string("Main"), bundles::AssetType::Any()), nullptr);
    EXPECT_THROW(AssetMgr::Load<engine::TextAsset>(kText, std::string("Nope")), engine::NullReferenceException);
}

TEST(LoadOperationsTest, TypedAndHandleReturningAsyncLoads) {
    Loaded f;
    auto data = f.Await(AssetMgr::LoadAsync<engine::DataAsset>(kData));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->tree().Item("rows").Count(), 3u);
    // A whitelisted cached name of another type: none, not an error.
    AssetMgr::AddToWhitelist(kData);
    EXPECT_EQ(f.Await(AssetMgr::LoadAsync<engine::TextAsset>(kData)), nullptr);

    auto [object, handle] = f.Await(AssetMgr::LoadAsyncWithHandle<engine::TextAsset>(kText));
    ASSERT_TRUE(object);
    // The handle returned is the one now in the cache, not a second one, so releasing the path
    // also ends this handle.
    EXPECT_EQ(handle, AssetMgr::GetAssetHandle(kText));
    // The path is whitelisted and still cached from the first load, so the same object comes back.
    auto [hitObject, hitHandle] = f.Await(AssetMgr::LoadAsyncWithHandle(kData, bundles::AssetType::Any()));
    EXPECT_EQ(hitObject, data);
    EXPECT_EQ(hitHandle, AssetMgr::GetAssetHandle(kData));

    // After a failed queued load: (none, null), or (none, the earlier handle) when the path was cached.
    auto [none1, noHandle] = f.Await(AssetMgr::LoadAsyncWithHandle(kMain + "x.txt", std::string("Nope"), bundles::AssetType::Any()));
    EXPECT_EQ(none1, nullptr);
    EXPECT_EQ(noHandle, nullptr);
    // The path was cached by the load above. The bad package name spoils only the object: the
    // handle is looked up by path and is still the earlier one.
    auto [none2, earlier] = f.Await(AssetMgr::LoadAsyncWithHandle(kText, std::string("Nope"), bundles::AssetType::Any()));
    EXPECT_EQ(none2, nullptr);
    EXPECT_EQ(earlier, handle);

    // The shortest form, with neither package nor type, still yields the asset's real type.
    auto plain = f.Await(AssetMgr::LoadAsync(kMain + "Config/Box.template"));
    EXPECT_TRUE(std::dynamic_pointer_cast<engine::ObjectTemplate>(plain));
    EXPECT_THROW(f.Await(AssetMgr::LoadAsync(std::nullopt)), engine::ArgumentNullException);
}

TEST(LoadOperationsTest, SceneLoadsEndWithAnUnloadingPass) {
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive);
        Loaded f;
        // An object outside the loaded scene tells the two modes apart: it survives an additive
        // load and goes with a replacing one.
        auto keeper = engine::SceneObject::Create("Before");
        // An unreferenced loaded asset: the pass unloads it; the cached one stays.
        f.pkg().LoadAssetSync(kMain + "Config/a.json")->Release();
        // This handle stays in the cache unreleased, and its reference is what carries the text
        // through the pass.
        f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
        ASSERT_TRUE(f.pkg().IsAssetLoaded(kMain + "Config/a.json"));
        f.Await(AssetMgr::LoadSceneAsync(kGame, additive));
        EXPECT_TRUE(HasObject(f.t, "FromBundle"));
        EXPECT_EQ(HasObject(f.t, "Before"), additive);
        EXPECT_FALSE(f.pkg().IsAssetLoaded(kMain + "Config/a.json"));
        EXPECT_TRUE(f.pkg().IsAssetLoaded(kText));
        EXPECT_TRUE(AssetMgr::GetAssetHandle(kText)->AssetObject());
    }
}

TEST(LoadOperationsTest, LoadSceneWarnsFirstAndUnloadsAfterTheLoad) {
    Loaded f;
    f.pkg().LoadAssetSync(kMain + "Config/a.json")->Release();
    AssetMgr::LoadScene(kGame, true);
    auto lines = Messages(f.t);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "LoadScene will not wait for scene loading complete. Use LoadSceneAsync instead.");
    // No frame has run since the call, so neither the scene nor the unloading pass can have taken
    // effect.
    EXPECT_FALSE(HasObject(f.t, "FromBundle"));
    EXPECT_TRUE(f.pkg().IsAssetLoaded(kMain + "Config/a.json"));
    // The pass comes after the load, so once the unreferenced asset is gone the scene's object
    // must already be there.
    RunWhile(f.t, [&] { return f.pkg().IsAssetLoaded(kMain + "Config/a.json"); });
    EXPECT_TRUE(HasObject(f.t, "FromBundle"));
    // A missing scene still ends with the pass; a missing package raises before the warning.
    f.t.log().Clear();
    EXPECT_THROW(AssetMgr::LoadScene(kGame, false, std::string("Nope")), engine::NullReferenceException);
    EXPECT_TRUE(Messages(f.t).empty());
    auto missing = AssetMgr::LoadSceneAsync(kMain + "Scene/None.scene");
    RunUntil(f.t, missing);
    // A scene that cannot be found completes the task normally, so a caller cannot detect it from
    // the task. The missing package below does fault it, without a frame.
    EXPECT_FALSE(missing.IsFaulted());
    EXPECT_TRUE(AssetMgr::LoadSceneAsync(kGame, false, std::string("Nope")).IsFaulted());
}

TEST(LoadOperationsTest, RawFilesAndUnloading) {
    Loaded f;
    auto raw = AssetMgr::LoadRaw(kMain + "Dll/HotUpdate.dll.bytes");
    EXPECT_EQ(raw->GetRawFileText(), "encrypted module");
    // The grouping rules pack Config into a bundle and keep only Dll as raw files, yet the raw
    // read returns the source text of a bundled file too.
    auto rawAsync = f.Await(AssetMgr::LoadRawAsync(kMain + "Config/a.json", std::string("Main")));
    EXPECT_EQ(rawAsync->GetRawFileText(), R"({"a":1})");
    // A missing file is reported by the status of the returned handle, so callers must check it.
    // An unknown package faults the task, or throws in the synchronous form.
    auto missing = f.Await(AssetMgr::LoadRawAsync(kMain + "none.bytes"));
    EXPECT_EQ(missing->Status(), bundles::OperationStatus::Failed);
    EXPECT_TRUE(AssetMgr::LoadRawAsync(kMain + "none.bytes", std::string("Nope")).IsFaulted());
    EXPECT_THROW(AssetMgr::LoadRaw(kMain + "none.bytes", std::string("Nope")), engine::NullReferenceException);

    // UnloadAsset: releases the cached handle of a path that is not whitelisted and unloads it.
    f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    ASSERT_TRUE(f.pkg().IsAssetLoaded(kText));
    AssetMgr::UnloadAsset(kText, std::nullopt);
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), nullptr);
    EXPECT_FALSE(f.pkg().IsAssetLoaded(kText));
    // RemoveUnusedAssets: the named package; a missing one only logs the manager's line.
    f.pkg().LoadAssetSync(kData)->Release();
    AssetMgr::RemoveUnusedAssets(std::string("Main"));
    EXPECT_FALSE(f.pkg().IsAssetLoaded(kData));
    AssetMgr::RemoveUnusedAssets(std::string("Nope"));
    EXPECT_TRUE(f.t.log().ContainsSubstring("[bundles] GetPackage: no package named \"Nope\""));
}
