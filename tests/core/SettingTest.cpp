/*
 * Checks how Setting builds its env record from the config.json resource and an optional
 * spec_config.json override, and how GameConfig derives a language and a top size from device
 * data. Files are written before the component is added, because loading happens inside
 * AddComponent. Failures take two paths: an unreadable override costs one warning and keeps the
 * config values, while an unusable config sets the engine's fatal error and leaves Setting::Inst()
 * null. Table tests build a fresh TestEngine per row, so logs, files and stored settings do not
 * carry over.
 */
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Setting.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

namespace {

// The four logs entries map in order to isLog, isLogInfo, isLogWarning and isLogError, so the 0
// switches off the info log alone. unknownKey is there to show that keys without a matching field
// are ignored.
const char* kConfig = R"({"gateUrls":["g1","g2"],"buildNo":1800,"areaId":3,"logs":[1,0,1,1],
    "appId":"cfg-id","appKey":"cfg-key","language":"en","unknownKey":{"deep":[1,2]}})";

// Returns with loading already done: the callers read Setting::Inst() or the fatal error straight
// away, without stepping a frame. The scene object owns the component, so the pointer is not to be
// deleted.
Setting* AwakeSetting() {
    auto obj = SceneObject::Create("Setting");
    return obj->AddComponent<Setting>();
}

DeviceInfo WithLanguage(SystemLanguage l) {
    DeviceInfo d;
    d.systemLanguage = l;
    return d;
}

// The log switches are process-wide (Log.h): each test starts with them all on.
class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Halcyra::Core::Log::isLog = Halcyra::Core::Log::isLogInfo = true;
        Halcyra::Core::Log::isLogWarning = Halcyra::Core::Log::isLogError = true;
    }
};

}  // namespace

TEST_F(SettingTest, AwakeLoadsEnvSetsSwitchesAndPublishesInst) {
    TestEngine t;
    t.WriteResource("config.json", kConfig);
    auto* s = AwakeSetting();
    ASSERT_EQ(Setting::Inst(), s);
    EXPECT_EQ(s->env.buildNo, 1800);
    EXPECT_EQ(s->env.gateUrls, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_FALSE(s->env.hotResUrls.has_value());  // absent key: empty reference
    EXPECT_EQ(s->env.appId, "cfg-id");
    EXPECT_TRUE(Halcyra::Core::Log::isLog);
    EXPECT_FALSE(Halcyra::Core::Log::isLogInfo);
    EXPECT_TRUE(Halcyra::Core::Log::isLogWarning);
    EXPECT_TRUE(Halcyra::Core::Log::isLogError);
    EXPECT_FALSE(t->fatalError());
}

// Setting::Get() reads both files again on each call, with no component needed, so rewriting the
// override changes the next result. The number 42 arrives as the text "42", because appId is a
// string field and scalars are converted rather than refused.
TEST_F(SettingTest, OverrideFileReplacesOnlyTheKeysItHas) {
    TestEngine t;
    t.WriteResource("config.json", kConfig);
    t.WriteStreamingAsset("spec_config.json", R"({"appKey":"file-key"})");
    auto env = Setting::Get();
    EXPECT_EQ(env.appId, "cfg-id");
    EXPECT_EQ(env.appKey, "file-key");
    t.WriteStreamingAsset("spec_config.json", R"({"appId":42,"appKey":"k2"})");
    env = Setting::Get();
    EXPECT_EQ(env.appId, "42");
    EXPECT_EQ(env.appKey, "k2");
    EXPECT_TRUE(t.Lines().empty());
}

// The override applies as a whole or not at all. Three of the texts carry a readable appKey "k2",
// yet cfg-key must survive, so values may not be copied into env before the entire text has
// parsed. The texts cover broken syntax, a number beyond double, 100000 nested arrays and a
// surplus closing brace.
TEST_F(SettingTest, OverrideFilesThatCannotBeReadWarnAndKeepConfigValues) {
    const std::string overrides[] = {
        "{ appId: nope",
        R"({"appId":1e400,"appKey":"k2"})",
        R"({"appKey":"k2","deep":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
        R"({"appKey":"k2"}})",
    };
    for (const auto& text : overrides) {
        // The nested text is over 200000 characters long, so the trace shows just its first 40.
        SCOPED_TRACE(text.substr(0, 40));
        TestEngine t;
        t.WriteResource("config.json", kConfig);
        t.WriteStreamingAsset("spec_config.json", text);
        auto env = Setting::Get();
        EXPECT_EQ(env.appId, "cfg-id");
        EXPECT_EQ(env.appKey, "cfg-key");
        auto entries = t.log().Entries();
        // Exactly one entry: the failure is reported once, and as a warning, so the start goes on.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].type, LogType::Warning);
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // parser's own reason may follow.
        EXPECT_EQ(entries[0].text.rfind("Failed to read spec_config.json from StreamingAssets: ", 0), 0u);
    }
}

TEST_F(SettingTest, UnusableConfigStopsTheStartWithAReasonNamingTheResource) {
    struct Case {
        const char* name;
        const char* config;  // nullptr: no resource at all
        const char* expect;
    };
    // Kept in a named string because the table below stores its c_str(), which must stay valid
    // through the loop.
    const std::string deep = R"({"logs":[1,1,1,1],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The two integer rows guard against silent narrowing: 4294967816 is 2^32 + 520 and would wrap
    // to area 520, and 4294967297 is 2^32 + 1 and would wrap to a valid switch value 1. Both must
    // be refused with the key named in the message, down to the array index for logs.
    const Case cases[] = {
        {"missing", nullptr, "resource \"config\" is missing"},
        {"malformed", "{\"logs\": [1,1,1,1], ", "resource \"config\" cannot be read"},
        {"short logs", R"({"logs":[1,1,1]})", "\"logs\" needs 4 entries, found 3"},
        {"no logs", R"({"buildNo":1})", "\"logs\" needs 4 entries, found 0"},
        {"bad language", R"({"logs":[1,1,1,1],"language":"EN"})", "\"language\" \"EN\" is not a supported"},
        {"wrong type", R"({"logs":[1,1,1,1],"buildNo":"x"})", "resource \"config\" cannot be read"},
        {"number beyond double", R"({"logs":[1,1,1,1],"areaId":1e400})", "resource \"config\" cannot be read"},
        {"area beyond int", R"({"logs":[1,1,1,1],"areaId":4294967816})", "'areaId'"},
        {"switch beyond int", R"({"logs":[1,1,1,4294967297]})", "'logs[3]'"},
        {"nested too deep", deep.c_str(), "resource \"config\" cannot be read"},
    };
    for (const auto& c : cases) {
        TestEngine t;
        if (c.config) t.WriteResource("config.json", c.config);
        AwakeSetting();
        ASSERT_TRUE(t->fatalError()) << c.name;
        EXPECT_NE(t->fatalError()->find(c.expect), std::string::npos) << c.name << ": " << *t->fatalError();
        EXPECT_EQ(Setting::Inst(), nullptr) << c.name;
        // A refused config must leave nothing behind in the data folder either.
        EXPECT_TRUE(std::filesystem::is_empty(t.data().path())) << c.name;
    }
}

TEST_F(SettingTest, ZoneIdAndNotch) {
    TestEngine t;
    t.WriteResource("config.json", kConfig);
    auto* s = AwakeSetting();
    // Areas 520 to 529 form zone 1; the pairs test both edges and the neighbour on each side.
    for (auto [area, zone] : {std::pair{519, 0}, {520, 1}, {529, 1}, {530, 0}}) {
        s->env.areaId = area;
        EXPECT_EQ(s->GetZoneId(), zone) << area;
    }
    EXPECT_FALSE(Setting::HasNotch());
    // Either dimension is enough: here the width is 1000 against a 1080 wide screen, and below the
    // height is 2000 against 2160.
    t->device().safeArea = Rect{0, 0, 1000, 2160};
    EXPECT_TRUE(Setting::HasNotch());
    t->device().safeArea = Rect{0, 80, 1080, 2000};
    EXPECT_TRUE(Setting::HasNotch());
}

// A Chinese device overrides the configured language, with traditional script kept apart as zh_TW.
// For other devices the device language plays no part: a French device without a configured
// language gets zh, not fr.
TEST_F(SettingTest, LanguageCodeChineseDevicesWinOthersTakeTheConfig) {
    struct Case {
        const char* configLanguage;  // nullptr: key absent
        SystemLanguage device;
        const char* code;
    };
    const Case cases[] = {
        {nullptr, SystemLanguage::French, "zh"},
        {"en", SystemLanguage::ChineseSimplified, "zh"},
        {"en", SystemLanguage::Chinese, "zh"},
        {"en", SystemLanguage::ChineseTraditional, "zh_TW"},
        {"en", SystemLanguage::Japanese, "en"},
        {"", SystemLanguage::English, "zh"},
        {"ko", SystemLanguage::German, "ko"},
    };
    for (const auto& c : cases) {
        TestEngine t(WithLanguage(c.device));
        std::string cfg = R"({"logs":[1,1,1,1])";
        if (c.configLanguage) cfg += std::string(R"(,"language":")") + c.configLanguage + "\"";
        cfg += "}";
        t.WriteResource("config.json", cfg);
        AwakeSetting();
        EXPECT_EQ(GameConfig::GetSystemLanguageCode(), c.code);
        EXPECT_TRUE(t.log().Contains(std::string("GameConfig: Detected device language ") + SystemLanguageName(c.device) +
                                     ", returning language code: " + c.code));
    }
}

// No config is written, so the result comes from the device alone. Unlike the language code above,
// French maps to fr here; a language outside the supported set, such as Italian, falls back to zh.
TEST_F(SettingTest, SystemLanguageTable) {
    const std::pair<SystemLanguage, SupportedLanguage> cases[] = {
        {SystemLanguage::English, SupportedLanguage::en},  {SystemLanguage::French, SupportedLanguage::fr},
        {SystemLanguage::German, SupportedLanguage::de},   {SystemLanguage::Japanese, SupportedLanguage::ja},
        {SystemLanguage::Korean, SupportedLanguage::ko},   {SystemLanguage::Portuguese, SupportedLanguage::pt},
        {SystemLanguage::Russian, SupportedLanguage::ru},  {SystemLanguage::Spanish, SupportedLanguage::es},
        {SystemLanguage::Thai, SupportedLanguage::th},     {SystemLanguage::Vietnamese, SupportedLanguage::vi},
        {SystemLanguage::ChineseTraditional, SupportedLanguage::zh_TW},
        {SystemLanguage::ChineseSimplified, SupportedLanguage::zh}, {SystemLanguage::Italian, SupportedLanguage::zh},
    };
    for (auto [device, expected] : cases) {
        TestEngine t(WithLanguage(device));
        EXPECT_EQ(GameConfig::GetSystemLanguage(), expected) << SystemLanguageName(device);
    }
}

// The rules run in order: model, safe area, screen shape. iPhone11,6 stores 78 although its safe
// area starts at 132, the Pixel's 63.7 is cut to 63 rather than rounded, and without a safe area
// 2340/1080 (about 2.17) counts as tall and stores 85, while 1920/1080 (about 1.78) stores
// nothing.
TEST_F(SettingTest, TopSizeRules) {
    struct Case {
        const char* model;
        int w, h;
        std::optional<Rect> safe;
        std::optional<int> stored;  // nullopt: nothing stored
    };
    const Case cases[] = {
        {"iPhone10,3", 1125, 2436, std::nullopt, 85},
        {"iPhone11,6", 1242, 2688, Rect{0, 132, 1242, 2556}, 78},  // model rules come before the safe area
        {"iPhone12,1", 828, 1792, std::nullopt, 85},
        {"iPhone12,5", 1242, 2688, std::nullopt, 78},
        {"Pixel", 1080, 2400, Rect{0, 63.7f, 1080, 2300}, 63},
        {"Pixel", 1080, 2340, std::nullopt, 85},
        {"Pixel", 1080, 1920, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        d.deviceModel = c.model;
        d.screenWidth = c.w;
        d.screenHeight = c.h;
        d.safeArea = c.safe;
        TestEngine t(d);
        GameConfig::InitSetting();
        if (!c.stored) {
            // The getter returns 0 both for a missing key and for a stored 0, so the key itself
            // has to be checked.
            EXPECT_FALSE(t->settings().HasKey("TOP_SIZE")) << c.model << " " << c.h;
            EXPECT_EQ(GameConfig::TOP_SIZE(), 0);
        } else {
            EXPECT_EQ(GameConfig::TOP_SIZE(), *c.stored) << c.model << " " << c.h;
        }
    }
}

TEST_F(SettingTest, StoredTopSizeIsNeverRecomputedAndSurvivesRestart) {
    TestEngine t;  // 1080 x 2160 would store 85
    // A stored 0 still counts as stored: the decision rests on the key being present, not on its
    // value.
    t->settings().SetInt("TOP_SIZE", 0);
    GameConfig::InitTopSize();
    EXPECT_EQ(GameConfig::TOP_SIZE(), 0);
    GameConfig::set_TOP_SIZE(42);
    // A second store opened on the same file while the first is still alive sees 42, so the setter
    // has to write to disk at once and not at shutdown.
    SettingsStore reopened(t->settings().file());
    EXPECT_EQ(reopened.GetInt("TOP_SIZE"), 42);
}

// The component belongs to the First scene, but readers use Setting::Inst() for the whole run.
// Loading Game must therefore leave both the pointer and the env data behind it valid.
TEST_F(SettingTest, EnvStaysReachableAfterTheFirstSceneIsUnloaded) {
    TestEngine t;
    t.WriteResource("config.json", kConfig);
    t.content().Write("Scenes/First.scene.json", R"({"objects":[{"name":"S","components":[{"type":"Setting"}]}]})");
    t.content().Write("Scenes/Game.scene.json", R"({"objects":[]})");
    t->LoadScene("First");
    ASSERT_NE(Setting::Inst(), nullptr);
    t->Step();
    t->LoadScene("Game");
    t->Step();
    ASSERT_NE(Setting::Inst(), nullptr);
    Setting::Inst()->env.buildNo = 1801;  // later writers change the record in place
    EXPECT_EQ(Setting::Inst()->env.buildNo, 1801);
    EXPECT_EQ(Setting::Inst()->env.gateUrls->front(), "g1");
}
