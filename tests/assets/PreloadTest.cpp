/*
 * Checks which assets a preload run loads, skips or reports as failed, mostly by reading the log.
 * Each test builds a fresh Loaded fixture, starts AssetMgr::PreloadAssets, runs frames until the
 * returned task completes and then compares the messages. Handles looked up afterwards show what
 * the run left cached. Since the log is the evidence, it has to be cleared between the preparation
 * and the run under test.
 */
#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"

using namespace assets_test;

namespace {

const std::string kText = kMain + "Config/b.txt";

struct Loaded : PackageFixture {
    Loaded() : PackageFixture("Standalone") {
        SetUp();
        // Clearing comes after SetUp, so nothing logged during set-up can reach tests that compare
        // the whole log or its first line.
        t.log().Clear();
    }
};

}  // namespace

TEST(PreloadTest, EmptyOrNullListsCompleteAtOnceSilently) {
    Loaded f;
    EXPECT_TRUE(AssetMgr::PreloadAssets(std::optional<std::vector<std::string>>()).IsCompleted());
    EXPECT_TRUE(AssetMgr::PreloadAssets(std::optional<std::vector<std::string>>(std::vector<std::string>{})).IsCompleted());
    EXPECT_TRUE(Messages(f.t).empty());
}

// The first load fills the cache and its messages are dropped. Even with nothing left to load, the
// run is still open on return and needs one frame to complete.
TEST(PreloadTest, ACachedPathTakesOneFrame) {
    Loaded f;
    f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    f.t.log().Clear();
    auto run = AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{kText}));
    EXPECT_FALSE(run.IsCompleted());
    f.t.Frames(1);
    EXPECT_TRUE(run.IsCompleted());
    EXPECT_EQ(Messages(f.t), (std::vector<std::string>{"Starting preload of 1 assets", "Asset already loaded: " + kText,
                                                       "Completed preloading 1/1 assets"}));
}

TEST(PreloadTest, EachEndingLoadsItsTypeAndScenesAreSkipped) {
    Loaded f;
    std::vector<std::string> list = {kMain + "Scene/Game.scene", kText, kMain + "Dll/HotUpdate.dll.bytes",
                                     kMain + "Config/Box.template", kMain + "Config/d.asset", kMain + "Config/a.json"};
    auto run = AssetMgr::PreloadAssets(std::optional(list));
    RunUntil(f.t, run);
    auto lines = Messages(f.t);
    // The total counts list entries, not loads: the scene is one of the 6 although it leaves no
    // handle.
    EXPECT_EQ(lines.front(), "Starting preload of 6 assets");
    EXPECT_EQ(lines.back(), "Completed preloading 6/6 assets");
    const std::string scene = kMain + "Scene/Game.scene";
    int start = IndexOfPrefix(lines, "###load LoadAsync asset start: " + scene);
    // Stops the test when the start line is missing, because start is used as an index below.
    ASSERT_GE(start, 0);
    EXPECT_EQ(lines[start + 1], "Skipping scene preload: " + scene);
    EXPECT_EQ(lines[start + 2], "###load LoadAsync asset end: " + scene);
    EXPECT_EQ(AssetMgr::GetAssetHandle(scene), nullptr);
    const struct {
        std::string path;
        const char* type;
    } loads[] = {{kText, "engine::Asset"},  // ".txt" is no listed ending: the base type
                 {kMain + "Dll/HotUpdate.dll.bytes", "engine::TextAsset"},
                 {kMain + "Config/Box.template", "engine::ObjectTemplate"},
                 {kMain + "Config/d.asset", "engine::DataAsset"},
                 {kMain + "Config/a.json", "engine::Asset"}};
    for (const auto& l : loads) {
        EXPECT_TRUE(HasPrefix(lines, "Load asset in queue: " + l.path + " " + l.type)) << l.path;
        ASSERT_TRUE(AssetMgr::GetAssetHandle(l.path)) << l.path;
        EXPECT_TRUE(AssetMgr::GetAssetHandle(l.path)->AssetObject()) << l.path;
    }
}

TEST(PreloadTest, FailuresAreLoggedAndTheRunGoesOn) {
    Loaded f;
    const std::string texture = kMain + "UIRes/none.png";
    // One failing path, one null entry and one good path last, so the good one loads only if the
    // run survives both failures. The final 3/3 therefore means entries handled, not successes.
    std::vector<std::optional<std::string>> list = {texture, std::nullopt, kText};
    auto run = AssetMgr::PreloadAssets(std::optional(list));
    RunUntil(f.t, run);
    auto lines = Messages(f.t);
    EXPECT_EQ(lines.back(), "Completed preloading 3/3 assets");
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset end: " + texture));  // no object, still the end line
    // A null entry has no path to print, hence the gap before the colon.
    EXPECT_TRUE(HasPrefix(lines, "Failed to preload asset : Value cannot be null."));
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset end: " + kText));
    // The failed load is cached with its failed handle, and a later run loads it again.
    ASSERT_TRUE(AssetMgr::GetAssetHandle(texture));
    f.t.log().Clear();
    RunUntil(f.t, AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{texture, kText})));
    lines = Messages(f.t);
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset start: " + texture));
    EXPECT_TRUE(HasPrefix(lines, "Asset already loaded: " + kText));
}
