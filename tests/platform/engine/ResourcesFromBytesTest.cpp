/*
 * Builds assets from bytes in memory, with the loader chosen by the ending of the asset's name.
 * LoadFromBytes reads a borrowed view, while BuildFromBytes takes over a vector, which lets a text
 * asset keep the buffer without copying. An unknown ending or a loader error gives a null asset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Audio.h"
#include "platform/engine/Resources.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

namespace {
// Borrows the string's storage, so the string has to outlive the call that reads the span.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(ResourcesFromBytesTest, TheLoaderOfTheNamesExtensionBuildsTheAssetFromMemory) {
    TestEngine t;
    const std::string text = "{\"a\": 1}";
    auto asset = Resources::LoadFromBytes("Assets/Main/Config/game.json", Bytes(text));
    auto textAsset = std::dynamic_pointer_cast<TextAsset>(asset);
    ASSERT_TRUE(textAsset);
    EXPECT_EQ(textAsset->text(), text);
    // The asset's name is the file name without its folders and ending.
    EXPECT_EQ(textAsset->name(), "game");

    const std::string clip = "{\"length\": 2.5, \"frequency\": 22050, \"channels\": 1}";
    auto audio = std::dynamic_pointer_cast<AudioClip>(Resources::LoadFromBytes("Audio/hit.clip.json", Bytes(clip)));
    ASSERT_TRUE(audio);  // the longest matching ending wins over ".json"
    EXPECT_FLOAT_EQ(audio->length, 2.5f);
    EXPECT_EQ(audio->frequency, 22050);

    EXPECT_TRUE(Resources::HasLoaderFor("x.template.json"));
    EXPECT_FALSE(Resources::HasLoaderFor("x.unknownkind"));
    EXPECT_EQ(Resources::LoadFromBytes("x.unknownkind", Bytes(text)), nullptr);
    // A missing loader is reported by the null result alone; nothing is logged for it, unlike a
    // loader that fails.
    EXPECT_TRUE(t.Lines().empty());
}

TEST(ResourcesFromBytesTest, ALoaderErrorIsLoggedWithTheNameAndGivesNone) {
    TestEngine t;
    EXPECT_EQ(Resources::LoadFromBytes("Audio/broken.clip.json", Bytes("{not json")), nullptr);
    auto lines = t.Lines();
    // Fatal, because lines[0] is read next; it also shows that one failure gives one log line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Resources: cannot load 'Audio/broken.clip.json'"), std::string::npos) << lines[0];
}

TEST(ResourcesFromBytesTest, GivenUpBytesAreKeptByTextAssetsAndReadByOtherLoaders) {
    TestEngine t;
    // A text kind keeps the very buffer it was given.
    std::vector<uint8_t> buffer(1 << 20, 'x');
    // Taken before the move. Moving a vector hands over its heap block, so an equal address later
    // proves that the megabyte was not copied on the way into the asset.
    const uint8_t* where = buffer.data();
    auto text = std::dynamic_pointer_cast<TextAsset>(Resources::BuildFromBytes("Assets/Big/data.bytes", std::move(buffer)));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes().data(), where);
    EXPECT_EQ(text->bytes().size(), size_t{1} << 20);
    EXPECT_EQ(text->name(), "data");

    // Any other loader, also one registered for an ending of its own, reads them as a span.
    const std::string clip = "{\"length\": 1.5, \"frequency\": 8000, \"channels\": 2}";
    auto audio = std::dynamic_pointer_cast<AudioClip>(
        Resources::BuildFromBytes("Audio/hit.clip.json", std::vector<uint8_t>(clip.begin(), clip.end())));
    ASSERT_TRUE(audio);
    EXPECT_FLOAT_EQ(audio->length, 1.5f);
    // The whole matched ending ".clip.json" is removed; dropping just ".json" would leave
    // "hit.clip".
    EXPECT_EQ(audio->name(), "hit");

    // The table is the process's: the loader outlives the test, so it keeps its count in a static.
    static size_t seen = 0;
    Resources::RegisterLoader(".probe-kind", [](std::span<const uint8_t> bytes, const std::string&) -> std::shared_ptr<Asset> {
        seen = bytes.size();
        // Returns a fixed byte instead of its input, so the text "p" shows that the asset came
        // from this loader and not from a text asset wrapping the seven 'y' bytes.
        return std::make_shared<TextAsset>(std::vector<uint8_t>{'p'});
    });
    auto probe = std::dynamic_pointer_cast<TextAsset>(Resources::BuildFromBytes("a.probe-kind", std::vector<uint8_t>(7, 'y')));
    ASSERT_TRUE(probe);
    EXPECT_EQ(seen, 7u);
    EXPECT_EQ(probe->text(), "p");
    EXPECT_EQ(Resources::BuildFromBytes("x.unknownkind", std::vector<uint8_t>(3, 'z')), nullptr);
}
