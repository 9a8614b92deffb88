/*
 * Checks what preloading a list of paths does to the log and to the cache of asset handles. Most
 * of the tests build a package fixture, start a run with AssetMgr::PreloadAssets, step engine
 * frames until it completes, then read the result from the exact log lines and from
 * GetAssetHandle. The handle cache outlives a run, so a later run in the same test sees what an
 * earlier load left there. Where a test looks at one run alone, it clears the log just before that
 * run.
 */
#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"
#include "platform/engine/Texture.h"
#include "support/MediaSamples.h"

using namespace assets_test;
using testing_support::EncodeImage;
using testing_support::ImageFormat;

namespace {

const std::string kText = kMain + "Config/b.txt";

using Loaded = LoadedPackage;

}  // namespace

// No frame is stepped here: both runs must be complete when the call returns. The empty log also
// rules out a "Starting preload of 0 assets" line.
TEST(PreloadTest, EmptyOrNullListsCompleteAtOnceSilently) {
    Loaded f;
    EXPECT_TRUE(AssetMgr::PreloadAssets(std::optional<std::vector<std::string>>()).IsCompleted());
    // This optional holds a value, a list without entries, while the one above holds no list at
    // all.
    EXPECT_TRUE(AssetMgr::PreloadAssets(std::optional<std::vector<std::string>>(std::vector<std::string>{})).IsCompleted());
    EXPECT_TRUE(Messages(f.t).empty());
}

TEST(PreloadTest, ACachedPathTakesOneFrame) {
    Loaded f;
    // Puts the path in the cache, so that the run below finds it already loaded.
    f.Await(AssetMgr::LoadAsync(kText, std::nullopt, bundles::AssetType::Any()));
    // The exact comparison at the end would otherwise also see the lines of this first load.
    f.t.log().Clear();
    auto run = AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{kText}));
    // Has to be checked before any frame is stepped: even a cache hit does not complete within the
    // call.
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
    // The scene counts in both totals although it is skipped, hence 6 and not 5.
    EXPECT_EQ(lines.front(), "Starting preload of 6 assets");
    EXPECT_EQ(lines.back(), "Completed preloading 6/6 assets");
    const std::string scene = kMain + "Scene/Game.scene";
    int start = IndexOfPrefix(lines, "###load LoadAsync asset start: " + scene);
    // Stops the test when the start line is absent, since the index is used for the two lookups
    // below.
    ASSERT_GE(start, 0);
    // The start, skip and end lines must be neighbours, so no line of another load may come
    // between them.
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
        // An ASSERT, because the next line dereferences the handle.
        ASSERT_TRUE(AssetMgr::GetAssetHandle(l.path)) << l.path;
        EXPECT_TRUE(AssetMgr::GetAssetHandle(l.path)->AssetObject()) << l.path;
    }
}

TEST(PreloadTest, FailuresAreLoggedAndTheRunGoesOn) {
    Loaded f;
    const std::string texture = kMain + "UIRes/none.png";
    // The elements are optionals so that the list can carry a null path between two real ones.
    std::vector<std::optional<std::string>> list = {texture, std::nullopt, kText};
    auto run = AssetMgr::PreloadAssets(std::optional(list));
    RunUntil(f.t, run);
    auto lines = Messages(f.t);
    // The count covers entries dealt with, not successes: one of these three loads.
    EXPECT_EQ(lines.back(), "Completed preloading 3/3 assets");
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset end: " + texture));  // no object, still the end line
    // Nothing stands between "asset" and the colon, as the entry has no path to print.
    EXPECT_TRUE(HasPrefix(lines, "Failed to preload asset : Value cannot be null."));
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset end: " + kText));
    // The failed load is cached with its failed handle, and a later run loads it again.
    ASSERT_TRUE(AssetMgr::GetAssetHandle(texture));
    f.t.log().Clear();
    RunUntil(f.t, AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{texture, kText})));
    lines = Messages(f.t);
    // A cached handle alone does not make a path "already loaded": the failed texture starts
    // again, while the text file is a hit.
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset start: " + texture));
    EXPECT_TRUE(HasPrefix(lines, "Asset already loaded: " + kText));
}

TEST(PreloadTest, PngJpegAndTgaPathsLoadAsTexturesThroughTheQueue) {
    const std::string png = kMain + "UIRes/Hot_Art_Main_atlas0.png", jpg = kMain + "UIRes/Photo.jpg",
                      tga = kMain + "UIRes/Icon.tga", bomb = kMain + "UIRes/Bomb.tga";
    // The bomb is a run-length TGA header of 16384 x 16384 pixels with no pixel data.
    const std::string bombBytes("\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x40\x20\x08", 18);
    // The callback writes the image files into the fixture's source folder. It reads the paths and
    // bombBytes by reference, so they are declared before the fixture.
    PackageFixture f("Standalone", "", [&](const TempDir& src) {
        src.Write("Main/" + png, EncodeImage(ImageFormat::Png, 3, 2));
        src.Write("Main/" + jpg, EncodeImage(ImageFormat::Jpeg, 16, 8));
        src.Write("Main/" + tga, EncodeImage(ImageFormat::Tga, 5, 1));
        src.Write("Main/" + bomb, bombBytes);
    });
    f.SetUp();
    f.t.log().Clear();
    RunUntil(f.t, AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{png, jpg, tga, bomb})));
    const auto lines = Messages(f.t);
    // The refused image counts too, so the total is 4 although three textures load.
    EXPECT_EQ(lines.back(), "Completed preloading 4/4 assets");
    const struct {
        std::string path;
        int w, h;
    } images[] = {{png, 3, 2}, {jpg, 16, 8}, {tga, 5, 1}};
    for (const auto& i : images) {
        SCOPED_TRACE(i.path);
        EXPECT_TRUE(HasPrefix(lines, "Load asset in queue: " + i.path + " engine::Texture2D"));
        EXPECT_LT(IndexOfPrefix(lines, "###load LoadAsync asset start: " + i.path),
                  IndexOfPrefix(lines, "###load LoadAsync asset end: " + i.path));
        ASSERT_TRUE(AssetMgr::GetAssetHandle(i.path));
        // The cast gives null both for a missing object and for one of another type, so the check
        // below covers both.
        auto tex = std::dynamic_pointer_cast<engine::Texture2D>(AssetMgr::GetAssetHandle(i.path)->AssetObject());
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width(), i.w);
        EXPECT_EQ(tex->height(), i.h);
        // Four bytes per pixel: the 3 x 2 PNG gives 24. The size must hold before the pixel checks
        // further down index into the buffer.
        ASSERT_EQ(tex->GetPixels32().size(), size_t(i.w) * size_t(i.h) * 4);
    }
    // PNG and TGA are exact: pixel (2, 1) of the PNG is (2, 1, 3, 255), pixel (2, 0) of the TGA (2, 0, 2, 255).
    for (const std::string& path : {png, tga}) {
        auto tex = std::dynamic_pointer_cast<engine::Texture2D>(AssetMgr::GetAssetHandle(path)->AssetObject());
        // Byte offset of a pixel is (y * width + x) * 4. For the PNG that is (1 * 3 + 2) * 4 = 20,
        // its last four of 24 bytes; for the TGA's first row it is 2 * 4 = 8.
        const size_t at = (path == png ? (1 * 3 + 2) : 2) * 4;
        EXPECT_EQ(std::vector<int>(tex->GetPixels32().begin() + at, tex->GetPixels32().begin() + at + 4),
                  (path == png ? std::vector<int>{2, 1, 3, 255} : std::vector<int>{2, 0, 2, 255}))
            << path;
    }
    // An image the decoder refuses loads as none, and the run goes on past it.
    EXPECT_TRUE(HasPrefix(lines, "Load asset in queue: " + bomb + " engine::Texture2D"));
    EXPECT_TRUE(HasPrefix(lines, "###load LoadAsync asset end: " + bomb));
    ASSERT_TRUE(AssetMgr::GetAssetHandle(bomb));
    // The handle stays in the cache without an object, and the reason for the refusal is kept in
    // LastError.
    EXPECT_EQ(AssetMgr::GetAssetHandle(bomb)->AssetObject(), nullptr);
    // The figure follows from the size: 16384 * 16384 pixels * 4 bytes = 1073741824 bytes, which
    // is 1024 MiB.
    EXPECT_NE(AssetMgr::GetAssetHandle(bomb)->LastError().find("TGA image of 16384 x 16384 pixels: decoding it takes 1024 MiB"),
              std::string::npos)
        << AssetMgr::GetAssetHandle(bomb)->LastError();
}
