/*
 * Checks the rules for plain file names, how an asset address maps to a kind, how BuildAsset turns
 * raw bytes into engine objects, and the printed names of statuses and play mode parameters. The
 * table-driven tests loop over cases and put the input in a SCOPED_TRACE, so a failure names the
 * case at fault. BuildAsset is handed the kind together with the address and the bytes; its result
 * is cast down with dynamic_pointer_cast, so a null pointer also reveals a wrong asset type. No
 * fixture is used, and the tests pass nothing to one another.
 */
#include <gtest/gtest.h>

#include "platform/base/Exception.h"
#include "platform/bundles/AssetKinds.h"
#include "platform/bundles/FileNames.h"
#include "platform/bundles/Status.h"
#include "platform/bundles/PlayModes.h"
#include "platform/engine/Audio.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Templates.h"

using namespace bundles;

TEST(FileNamesTest, OnlyPlainNamesPass) {
    struct Case {
        std::string name;
        bool plain;
    };
    // The name with the NUL is built with an explicit length of 3, since a plain literal would
    // stop at the NUL and test just "a". The 201 letters are over the length limit, and the bytes
    // c3 a9 are outside ASCII.
    const Case cases[] = {
        {"ui_0123abcd.bundle", true}, {"Main.version", true}, {"a-b_c.1", true},
        {"", false}, {".", false}, {"..", false}, {"../x", false}, {"a/../b", false}, {"a..b", false},
        {"/etc/passwd", false}, {"a/b", false}, {"a\\b", false}, {std::string("a\0b", 3), false},
        {".hidden", false}, {"C:x", false}, {"name with blank", false}, {std::string(201, 'a'), false},
        {"\xc3\xa9.bundle", false},
    };
    for (auto& c : cases) {
        // Printable writes a NUL as the four characters \x00, so the trace shows names that hold
        // one in full.
        SCOPED_TRACE(Printable(c.name));
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
    }
    EXPECT_THROW(CheckPlainFileName("../x", "bundle name"), PackageFormatException);
    EXPECT_EQ(Printable(std::string("a\0b", 3)), "a\\x00b");
}

TEST(AssetKindsTest, KindFollowsTheEnding) {
    struct Case {
        const char* address;
        AssetKind kind;
    };
    // Longer endings win over shorter ones: bgm.clip.json also ends in .json, yet it is an
    // AudioClip, while c.json is plain Text. Matching is case-sensitive, so x.Scene falls to
    // Other, as does an address without an ending.
    const Case cases[] = {
        {"A/Scene/Game.scene", AssetKind::Scene},        {"A/T/Box.template", AssetKind::Template},
        {"A/Anim/x_SkeletonData.asset", AssetKind::Data}, {"A/Dll/HotUpdate.dll.bytes", AssetKind::Text},
        {"A/c.json", AssetKind::Text},                     {"A/r.txt", AssetKind::Text},
        {"A/Audio/bgm.clip.json", AssetKind::AudioClip},   {"A/Audio/m.mixer.json", AssetKind::AudioMixer},
        {"A/UIRes/Hot_Art_Main_atlas0.png", AssetKind::Texture}, {"A/x.jpg", AssetKind::Texture},
        {"A/x.tga", AssetKind::Texture},                   {"A/x.ogg", AssetKind::Audio},
        {"A/x.Scene", AssetKind::Other},                   {"A/noending", AssetKind::Other},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(AssetKindOfAddress(c.address), c.kind);
        // A kind's name must convert back to the same kind; an unknown name gives an empty
        // optional instead of a default kind.
        EXPECT_EQ(AssetKindFromName(AssetKindName(c.kind)), c.kind);
    }
    EXPECT_FALSE(AssetKindFromName("nope").has_value());
}

TEST(AssetKindsTest, BytesBecomeEngineAssets) {
    // The span only points into the string. A temporary string made from a literal lives until the
    // end of the full expression, so span(...) has to stay inside the BuildAsset call and must not
    // be stored.
    auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    auto text = BuildAsset(AssetKind::Text, "A/Dll/HotUpdate.dll.bytes", span("code"));
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::TextAsset>(text));
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(text)->text(), "code");
    // Just the last ending is dropped here: HotUpdate.dll.bytes becomes HotUpdate.dll.
    EXPECT_EQ(text->name(), "HotUpdate.dll");

    auto data = std::dynamic_pointer_cast<engine::DataAsset>(BuildAsset(AssetKind::Data, "A/d.asset", span(R"({"k":[1,2]})")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->tree().Item("k").Count(), 2u);
    EXPECT_EQ(data->name(), "d");
    auto ordered = std::dynamic_pointer_cast<engine::DataAsset>(BuildAsset(AssetKind::Data, "A/o.asset", span(R"({"z":1,"a":2,"m":3})")));
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->tree().Keys(), (std::vector<std::string>{"z", "a", "m"})) << "members in the file's order";
    EXPECT_THROW(BuildAsset(AssetKind::Data, "A/d.asset", span("{oops")), engine::FormatException);

    auto tpl = std::dynamic_pointer_cast<engine::ObjectTemplate>(
        BuildAsset(AssetKind::Template, "A/Box.template", span(R"({"name":"Box","components":[{"type":"TextLabel"}]})")));
    ASSERT_TRUE(tpl);
    auto clip = std::dynamic_pointer_cast<engine::AudioClip>(BuildAsset(AssetKind::AudioClip, "A/b.clip.json", span(R"({"length":2.5})")));
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->length, 2.5f);
    EXPECT_THROW(BuildAsset(AssetKind::Scene, "A/Game.scene", span("{}")), engine::NotSupportedException);
}

TEST(AssetKindsTest, BuildErrorsNameTheKindOrTheAddress) {
    auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    struct Case {
        AssetKind kind;
        std::string address, bytes, text;
        bool notSupported;
    };
    const Case cases[] = {
        {AssetKind::Data, "A/Cfg/d.asset", "{oops", "data asset A/Cfg/d.asset is not valid JSON", false},
        {AssetKind::Texture, "A/UI/t.png", "not an image", "A/UI/t.png is no usable texture", false},
        {AssetKind::AudioMixer, "A/m.mixer.json", R"({"groups": [3]})", "A/m.mixer.json cannot be read", false},
        {AssetKind::Template, "A/Box.template", "[", "A/Box.template", false},
        {AssetKind::Audio, "A/x.ogg", "OggS", "No loader for audio assets (\"A/x.ogg\")", true},
        {AssetKind::Scene, "A/Game.scene", "{}", "\"A/Game.scene\" is a scene", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // NotSupportedException has its own handler ahead of the one for engine::Exception, so
        // notSupported can tell a kind that cannot be built from bytes that failed to load.
        try {
            BuildAsset(c.kind, c.address, span(c.bytes));
            ADD_FAILURE() << "built";
        } catch (const engine::NotSupportedException& e) {
            EXPECT_TRUE(c.notSupported);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        } catch (const engine::Exception& e) {
            EXPECT_FALSE(c.notSupported);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST(AssetKindsTest, GivenUpBytesAreKeptByTextKindsAndReadByTheOthers) {
    std::vector<uint8_t> buffer(1 << 20, 'x');
    // The address is noted before the move, since buffer may not be relied on afterwards. The same
    // address in the asset proves that the 1 MiB was taken over and not copied.
    const uint8_t* where = buffer.data();
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(BuildAsset(AssetKind::Other, "A/Big/blob.bin", std::move(buffer)));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes().data(), where);
    EXPECT_EQ(text->name(), "blob.bin");

    const std::string clip = R"({"length": 1.5, "frequency": 8000})";
    auto audio = std::dynamic_pointer_cast<engine::AudioClip>(
        BuildAsset(AssetKind::AudioClip, "A/Audio/hit.clip.json", std::vector<uint8_t>(clip.begin(), clip.end())));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frequency, 8000);
    // Both parts of the ending .clip.json are dropped, whereas blob.bin of kind Other keeps its
    // full name.
    EXPECT_EQ(audio->name(), "hit");
}

TEST(StatusTest, NamesShowInLogs) {
    EXPECT_STREQ(StatusName(OperationStatus::None), "None");
    EXPECT_STREQ(StatusName(OperationStatus::Processing), "Processing");
    EXPECT_STREQ(StatusName(OperationStatus::Succeeded), "Succeeded");
    EXPECT_STREQ(StatusName(OperationStatus::Failed), "Failed");
    EXPECT_STREQ(ParametersName(HostPlayModeParameters{}), "HostPlayModeParameters");
    EXPECT_STREQ(ParametersName(EditorSimulateModeParameters{}), "EditorSimulateModeParameters");
}
