#include <gtest/gtest.h>

#include <string>

#include "platform/engine/Audio.h"
#include "platform/engine/Resources.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

namespace {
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
    EXPECT_EQ(textAsset->name(), "game");

    const std::string clip = "{\"length\": 2.5, \"frequency\": 22050, \"channels\": 1}";
    auto audio = std::dynamic_pointer_cast<AudioClip>(Resources::LoadFromBytes("Audio/hit.clip.json", Bytes(clip)));
    ASSERT_TRUE(audio);  // the longest matching ending wins over ".json"
    EXPECT_FLOAT_EQ(audio->length, 2.5f);
    EXPECT_EQ(audio->frequency, 22050);

    EXPECT_TRUE(Resources::HasLoaderFor("x.template.json"));
    EXPECT_FALSE(Resources::HasLoaderFor("x.unknownkind"));
    EXPECT_EQ(Resources::LoadFromBytes("x.unknownkind", Bytes(text)), nullptr);
    EXPECT_TRUE(t.Lines().empty());
}

TEST(ResourcesFromBytesTest, ALoaderErrorIsLoggedWithTheNameAndGivesNone) {
    TestEngine t;
    EXPECT_EQ(Resources::LoadFromBytes("Audio/broken.clip.json", Bytes("{not json")), nullptr);
    auto lines = t.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Resources: cannot load 'Audio/broken.clip.json'"), std::string::npos) << lines[0];
}
