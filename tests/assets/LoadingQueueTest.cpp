#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"
#include "platform/bundles/BundlePackage.h"

using namespace assets_test;

namespace {

const std::string kText = kMain + "Config/b.txt";
const std::string kAtlas = kMain + "Config/Hot_Art_Pet_atlas0";

using Loaded = LoadedPackage;

}  // namespace

TEST(LoadingQueueTest, TwoLoadsOfOneUncachedPathRunOneAfterTheOther) {
    Loaded f;
    auto first = AssetMgr::LoadAsync(kText, std::nullopt, AssetTypeOf<engine::TextAsset>());
    // Queued before any frame has run, so the first request cannot have filled the cache for the
    // second.
    auto second = AssetMgr::LoadAsync(kText, std::nullopt, AssetTypeOf<engine::TextAsset>());
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), nullptr);  // in flight for the first time
    auto a = f.Await(first);
    auto b = f.Await(second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(a)->text(), "bee");
    auto lines = Messages(f.t);
    EXPECT_EQ(CountPrefix(lines, "Load asset in queue: " + kText + " engine::TextAsset"), 2u);
    EXPECT_EQ(CountPrefix(lines, "Load asset in queue end: " + kText), 2u);
    // The order of one request: start, end, then the next request's start.
    EXPECT_LT(IndexOfPrefix(lines, "Load asset in queue end: "), static_cast<int>(lines.size()) - 2);
    auto cached = AssetMgr::GetAssetHandle(kText);
    ASSERT_TRUE(cached);
    // The later request wins the cache entry.
    EXPECT_EQ(cached->AssetObject(), b);
    EXPECT_EQ(f.mgr.FindPackage("Main")->AssetRefCount(kText), 2);  // the first handle is replaced, not released
}

TEST(LoadingQueueTest, WhitelistHitsAnswerFromTheCacheOthersLoadAgain) {
    Loaded f;
    // This name is whitelisted from the start, but it is not the asset's full path, so the load
    // itself finds nothing.
    auto first = f.Await(AssetMgr::LoadAsync("Hot_Art_Pet_atlas0", std::nullopt, bundles::AssetType::Any()));
    EXPECT_EQ(first, nullptr);  // not in the package: a failed handle, cached
    ASSERT_TRUE(AssetMgr::GetAssetHandle("Hot_Art_Pet_atlas0"));

    // A whitelisted name that is cached with a handle that succeeded: no queue, no log, no load.
    AssetMgr::AddToWhitelist(kText);
    // Being whitelisted does not avoid the first load: nothing is cached yet, so this one goes
    // through the queue.
    auto loaded = f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    ASSERT_TRUE(loaded);
    auto handle = AssetMgr::GetAssetHandle(kText);
    f.t.log().Clear();
    auto hit = AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any());
    // Completed with no frame run, which a queued request could not be.
    ASSERT_TRUE(hit.IsCompleted());
    EXPECT_EQ(hit.GetResult(), loaded);
    EXPECT_TRUE(Messages(f.t).empty());
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), handle);

    // Not whitelisted: loaded again, the cache entry replaced.
    AssetMgr::RemoveFromWhitelist(kText);
    // Off the whitelist the same cached path is no longer an answer; a new load runs, and its
    // handle takes the entry's place.
    auto again = f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    EXPECT_TRUE(again);
    EXPECT_NE(AssetMgr::GetAssetHandle(kText), handle);
    EXPECT_EQ(CountPrefix(Messages(f.t), "Load asset in queue: " + kText), 1u);
}

TEST(LoadingQueueTest, AFailedCachedHandleIsNoWhitelistHit) {
    Loaded f;
    AssetMgr::assetWhitelist().Add(kText);
    auto& dict = AssetMgr::assetInfoDict();
    // A missing path yields a real handle with status Failed. Storing it under kText by hand
    // stands for an earlier load of that path that went wrong.
    auto missing = f.mgr.FindPackage("Main")->LoadAssetSync(kMain + "Config/none.txt");
    ASSERT_EQ(missing->Status(), bundles::OperationStatus::Failed);
    dict[kText] = missing;  // a cached handle whose load failed
    f.t.log().Clear();
    auto retried = f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    ASSERT_TRUE(retried);  // loaded again instead of none for the rest of the run
    EXPECT_EQ(CountPrefix(Messages(f.t), "Load asset in queue: " + kText), 1u);
    // The retry has overwritten the failed handle, so later requests can be answered from the
    // cache again.
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText)->Status(), bundles::OperationStatus::Succeeded);
    // Now a hit.
    f.t.log().Clear();
    EXPECT_TRUE(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()).IsCompleted());
    EXPECT_TRUE(Messages(f.t).empty());
}

TEST(LoadingQueueTest, BadPackageNamesAnswerNoneAndTheQueueGoesOn) {
    Loaded f;
    for (const std::string name : {"Nope", ""}) {
        SCOPED_TRACE("package '" + name + "'");
        f.t.log().Clear();
        auto bad = AssetMgr::LoadAsync(kText, name, bundles::AssetType::Any());
        // Queued behind the bad request while that one is still pending: if an error stopped the
        // queue, this task would never complete.
        auto good = AssetMgr::LoadAsync(kMain + "Config/a.json", std::nullopt, bundles::AssetType::Any());
        EXPECT_EQ(f.Await(bad), nullptr);
        EXPECT_TRUE(f.Await(good));
        auto lines = Messages(f.t);
        // One error line for the two requests: the good one adds none.
        EXPECT_EQ(CountPrefix(lines, "Load asset error: "), 1u);
        EXPECT_TRUE(f.t.log().ContainsSubstring("[bundles] GetPackage: no package named \"" + name + "\""));
        EXPECT_TRUE(HasPrefix(lines, "Load asset in queue end: " + kMain + "Config/a.json"));
    }
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), nullptr);  // a failed start caches nothing
}

TEST(LoadingQueueTest, ANullPathFailsTheTaskAndQueuesNothing) {
    Loaded f;
    auto task = AssetMgr::LoadAsync(std::nullopt, std::nullopt, bundles::AssetType::Any());
    // The task has already failed when the call returns, but the call itself does not throw; the
    // exception waits in GetResult.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_THROW(task.GetResult(), engine::ArgumentNullException);
    EXPECT_TRUE(Messages(f.t).empty());
}

// The whitelist guards a cached handle against release. The same call is made with the path on the
// list, off the list and no longer cached, and only the second has an effect.
TEST(LoadingQueueTest, ReleaseForgetsTheHandleOfPathsThatAreNotWhitelisted) {
    Loaded f;
    auto* pkg = f.mgr.FindPackage("Main");
    f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    auto handle = AssetMgr::GetAssetHandle(kText);
    ASSERT_TRUE(handle);
    EXPECT_EQ(pkg->AssetRefCount(kText), 1);
    AssetMgr::AddToWhitelist(kText);
    AssetMgr::ReleaseAssetHandle(kText);  // whitelisted: kept, nothing logged
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), handle);
    // The last line is still the end of the load, so the ignored release wrote nothing.
    EXPECT_TRUE(Messages(f.t).back().rfind("Load asset in queue end", 0) == 0);
    AssetMgr::RemoveFromWhitelist(kText);
    AssetMgr::ReleaseAssetHandle(kText);
    EXPECT_EQ(AssetMgr::GetAssetHandle(kText), nullptr);
    // Releasing ends the handle for everyone who holds it: the test's copy turns invalid too, and
    // as it was never a reference of its own the count goes from 1 to 0.
    EXPECT_FALSE(handle->IsValid());
    EXPECT_EQ(pkg->AssetRefCount(kText), 0);
    EXPECT_EQ(Messages(f.t).back(), "###unload release asset handle: " + kText);
    f.t.log().Clear();
    AssetMgr::ReleaseAssetHandle(kText);  // not cached: nothing
    EXPECT_TRUE(Messages(f.t).empty());
}

TEST(LoadingQueueTest, WhitelistOperations) {
    TestEngine t;
    auto& wl = AssetMgr::assetWhitelist();
    // The comparison covers order as well as content, so a change to the built-in list has to be
    // repeated here.
    EXPECT_EQ(wl.items(), (std::vector<std::string>{"Hot_Art_Common_atlas_94fe9a030", "Hot_Art_Common_atlas_jxah11amg5u",
                                                    "Hot_Art_Common_atlas_aish11amg3g", "Hot_Art_Common_atlas_on6011amg7i",
                                                    "Hot_Art_Equip_atlas0", "Hot_ArtRes_Card_atlas0", "Hot_Art_Card_atlas0",
                                                    "Hot_Art_Text_atlas0", "Hot_Art_Pet_atlas0", "Hot_Art_Common_atlas1"}));
    // An entry matches when it occurs anywhere in the name, here between the folder and ".png".
    // Case matters, as the lower-case spelling below shows.
    EXPECT_TRUE(AssetMgr::IsInWhitelist("Assets/HotUpdateResources/Main/UIRes/Hot_Art_Pet_atlas0.png"));
    EXPECT_FALSE(AssetMgr::IsInWhitelist("Assets/HotUpdateResources/Main/UIRes/hot_art_pet_atlas0.png"));
    // Adding an entry that is already there leaves the count at 10, and so does removing one that
    // is absent.
    AssetMgr::AddToWhitelist("Hot_Art_Equip_atlas0");
    EXPECT_EQ(wl.Count(), 10u);
    AssetMgr::RemoveFromWhitelist("absent");
    EXPECT_EQ(wl.Count(), 10u);
    wl.Clear();
    EXPECT_FALSE(AssetMgr::IsInWhitelist("Hot_Art_Pet_atlas0"));
    AssetMgr::AddToWhitelist("");
    EXPECT_TRUE(AssetMgr::IsInWhitelist("anything"));
    EXPECT_TRUE(AssetMgr::IsInWhitelist(""));
}

// The whitelist test accepts a path that merely contains an entry, but a cache hit and the
// protection from release do not follow from that. kAtlas contains "Hot_Art_Pet_atlas0" and passes
// the check, yet it is loaded twice and its handle is released. A path added in full, like kText
// in the tests above, does get both.
TEST(LoadingQueueTest, AWhitelistedFullPathIsNoCacheHitAndIsReleased) {
    Loaded f;
    ASSERT_TRUE(AssetMgr::IsInWhitelist(kAtlas));
    f.Await(AssetMgr::LoadAsync(kAtlas, std::nullopt, bundles::AssetType::Any()));
    f.Await(AssetMgr::LoadAsync(kAtlas, std::nullopt, bundles::AssetType::Any()));
    EXPECT_EQ(CountPrefix(Messages(f.t), "Load asset in queue: " + kAtlas), 2u);
    AssetMgr::ReleaseAssetHandle(kAtlas);
    EXPECT_EQ(AssetMgr::GetAssetHandle(kAtlas), nullptr);
}

TEST(LoadingQueueTest, PreloadSetsHoldTheirFixedPathsInOrder) {
    TestEngine t;
    const std::string ui = "Assets/HotUpdateResources/Main/UIRes/";
    const std::string anim = "Assets/HotUpdateResources/Main/Anim/";
    const std::vector<std::string> first = {
        ui + "Hot_Mix_Comic_atlas5_1.png",   ui + "Hot_Mix_Comic_atlas5.png",  ui + "Hot_Mix_Comic_atlas6.png",
        ui + "Hot_ArtRes_Player_atlas1.png", ui + "Hot_Art_Common_atlas7.png", ui + "Hot_Art_Main_atlas5_2.png",
        ui + "Hot_Art_Main_atlas0_1.png",    ui + "Hot_Art_Main_atlas0.png",   ui + "Hot_Art_Equip_atlas0.png",
        ui + "Hot_Art_Common_atlas0.png",    ui + "Hot_Art_Main_atlas0_2.png", ui + "Hot_Art_Main_atlas5_3.png",
        ui + "Hot_Art_Text_atlas1.png",      ui + "Hot_Art_Stage_atlas0.png",  ui + "Hot_ArtRes_Item_atlas1.png",
    };
    const std::vector<std::string> list = {
        ui + "Hot_Art_Main_atlas5_2.png",
        ui + "Hot_Art_Main_atlas0_1.png",
        anim + "vy_dh_zhujiemiancj_SkeletonData.asset",
        anim + "vy_dh_zjmnanzhu_SkeletonData.asset",
        anim + "vy_dh_zjmnvzhujie_SkeletonData.asset",
        anim + "vy_dh_zhujiemianbeijing_SkeletonData.asset",
        ui + "Hot_Art_Main_atlas0.png",
        ui + "Hot_Art_Equip_atlas0.png",
        ui + "Hot_Art_Common_atlas0.png",
        ui + "Hot_Art_Main_atlas0_2.png",
        ui + "Hot_Art_Main_atlas5_3.png",
    };
    EXPECT_EQ(AssetMgr::preloadFirst().items(), first);
    EXPECT_EQ(AssetMgr::preloadList().items(), list);
    for (const auto& p : first) EXPECT_TRUE(AssetMgr::preloadFirst().Contains(p)) << p;
    for (const auto& p : list) EXPECT_TRUE(AssetMgr::preloadList().Contains(p)) << p;
    EXPECT_FALSE(AssetMgr::preloadList().Contains(ui + "Hot_Mix_Comic_atlas5.png"));
}
