/*
 * Loads the game environment from a required resource, lets an optional streaming file override
 * two of its fields, and publishes the result for the rest of the program. Awake drives this: it
 * calls Get, sets the log switches, then stores the component in a per-engine state object, from
 * which Inst reads it. The screen size targets and preload lists share that state. GameConfig
 * builds on both, deriving a stored top margin from the device and a language from the device and
 * the loaded environment.
 */
#include "core/Setting.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/Log.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/files/FileSystem.h"

namespace {

// The position of a code is its enum value: both conversions below cast between index and
// SupportedLanguage, so the order here must follow the enum.
constexpr std::array<const char*, 12> kLanguageNames{"zh", "zh_TW", "en", "ja", "ko", "es",
                                                     "fr", "de",    "pt", "ru", "th", "vi"};

}  // namespace

const char* SupportedLanguageName(SupportedLanguage l) {
    auto i = static_cast<size_t>(l);
    // A value beyond the table gives an empty string; a negative one becomes a huge size_t and
    // ends here too.
    return i < kLanguageNames.size() ? kLanguageNames[i] : "";
}

// The match is exact and case-sensitive: "zh_TW" is found, "zh_tw" is not.
std::optional<SupportedLanguage> ParseSupportedLanguage(const std::string& name) {
    for (size_t i = 0; i < kLanguageNames.size(); ++i)
        if (name == kLanguageNames[i]) return static_cast<SupportedLanguage>(i);
    return std::nullopt;
}

struct Setting::State : engine::Service {
    std::shared_ptr<Setting> inst;  // keeps the published component in memory
    std::optional<std::vector<std::string>> preloadList;
    std::optional<std::vector<std::string>> preloadListHigh;
    int targetMinHeight = 2120;
    int targetMaxHeight = 2160;
    int targetWidth = 1080;
};

Setting::State& Setting::state() { return engine::Current().GetService<State>(); }

// Null without an engine, without a State, or while the State holds no component. The last case
// occurs when an accessor below asked for the State before Awake stored the component.
Setting* Setting::Inst() {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    if (!e) return nullptr;
    State* s = e->FindService<State>();
    return s ? s->inst.get() : nullptr;
}

std::optional<std::vector<std::string>>& Setting::preloadList() { return state().preloadList; }
std::optional<std::vector<std::string>>& Setting::preloadListHigh() { return state().preloadListHigh; }
int& Setting::targetMinHeight() { return state().targetMinHeight; }
int& Setting::targetMaxHeight() { return state().targetMaxHeight; }
int& Setting::targetWidth() { return state().targetWidth; }

GameEnv Setting::Get() {
    auto asset = engine::Current().resources().Load<engine::TextAsset>("config");
    if (!asset) throw ConfigException("resource \"config\" is missing (Resources/config.json)");
    GameEnv env;
    try {
        env = json::Mapper::FromJson<GameEnv>(asset->text());
    } catch (engine::Exception& e) {
        throw ConfigException("resource \"config\" cannot be read: " + e.Message());
    }
    // Awake indexes entries 0 to 3 without a check of its own, so a shorter list must be refused
    // here.
    if (!env.logs || env.logs->size() < 4)
        throw ConfigException("resource \"config\": \"logs\" needs 4 entries, found " +
                              std::to_string(env.logs ? env.logs->size() : 0));
    // An empty language passes, because GetSystemLanguageCode replaces it with "zh".
    if (!env.language.empty() && !ParseSupportedLanguage(env.language))
        throw ConfigException("resource \"config\": \"language\" \"" + env.language + "\" is not a supported language code");

    // The override is optional: a missing file is skipped and a failure only logs a warning. The
    // two keys are applied separately, so an appId already taken stays in force if reading appKey
    // then fails.
    try {
        auto& engine = engine::Current();
        auto path = engine.streamingFolder() / "spec_config.json";
        if (engine.files().Exists(path)) {
            auto tree = json::Tree::Parse(engine.files().ReadText(path));
            if (tree.ContainsKey("appId")) env.appId = tree.Item("appId").ToString();
            if (tree.ContainsKey("appKey")) env.appKey = tree.Item("appKey").ToString();
        }
    } catch (...) {
        engine::Debug::LogWarning("Failed to read spec_config.json from StreamingAssets: " + engine::CurrentMessage());
    }
    return env;
}

void Setting::Awake() {
    try {
        env = Get();
    } catch (engine::Exception& e) {
        // The start-up cannot go on without a usable environment: stop before any start step.
        engine::Current().Fail(e.Message());
        // Leaves the log switches as they were and the component unpublished, so this call does
        // not make Inst return it.
        return;
    }
    using Halcyra::Core::Log;
    // Only a value above zero turns a switch on; zero and negative numbers turn it off.
    Log::isLog = (*env.logs)[0] > 0;
    Log::isLogInfo = (*env.logs)[1] > 0;
    Log::isLogWarning = (*env.logs)[2] > 0;
    Log::isLogError = (*env.logs)[3] > 0;
    // The first scene goes away when the game scene loads; the record must stay reachable through
    // Inst() for the whole run, so the engine keeps the component's memory (it only tests as destroyed).
    state().inst = std::static_pointer_cast<Setting>(shared_from_this());
}

// Both ends are included: 520 and 529 give 1, while 519 and 530 give 0.
int Setting::GetZoneId() const { return env.areaId >= 520 && env.areaId <= 529 ? 1 : 0; }

bool Setting::HasNotch() {
    auto& d = engine::Current().device();
    auto safe = d.SafeArea();
    // Either sign is enough: a safe area that starts above zero in y, or one narrower than the
    // screen, such as 1000 wide on a 1080 screen.
    return safe.y > 0 || safe.width < static_cast<float>(d.screenWidth);
}

// ------------------------------------------------------------------ GameConfig

int GameConfig::TOP_SIZE() {
    return ReadStoredSetting("GameConfig: TOP_SIZE", 0, [] { return engine::Current().settings().GetInt("TOP_SIZE", 0); });
}

void GameConfig::set_TOP_SIZE(int value) { engine::Current().settings().SetInt("TOP_SIZE", value); }

void GameConfig::InitSetting() { InitTopSize(); }

void GameConfig::InitTopSize() {
    auto& e = engine::Current();
    // A stored value is never recomputed here, so one set through set_TOP_SIZE survives later
    // calls.
    if (e.settings().HasKey("TOP_SIZE")) return;
    auto& d = e.device();
    const std::string& model = d.deviceModel;
    auto has = [&](const char* s) { return model.find(s) != std::string::npos; };
    std::optional<int> value;
    // The listed models are tested before the safe area, so their fixed values win over what the
    // device reports.
    if (has("iPhone10,3") || has("iPhone10,6") || has("iPhone11,2")) {
        value = 85;
    } else if (has("iPhone11,4") || has("iPhone11,6")) {
        value = 78;
    } else if (has("iPhone11,8") || has("iPhone12,1") || has("iPhone12,3")) {
        value = 85;
    } else if (has("iPhone12,5")) {
        value = 78;
    } else if (d.SafeArea().y > 0) {
        // The cast drops the fraction: 44.7 is stored as 44.
        value = static_cast<int>(d.SafeArea().y);
    } else {
        float ratio = static_cast<float>(d.screenHeight) / static_cast<float>(d.screenWidth);
        // Applies only to screens taller than 16:9, and caps the result at 85. A 720 by 1301
        // screen has a ratio of about 1.8069, and the excess of 0.0292 times 1080 is 31.5, stored
        // as 31. A 1080 by 2400 screen would give about 480 and gets 85.
        if (ratio > 1.7777778f) value = std::min(85, static_cast<int>((ratio - 1.7777778f) * 1080.0f));
    }
    // When no branch chose a value the key stays absent, so the next call tries again.
    if (value) set_TOP_SIZE(*value);
}

std::string GameConfig::GetSystemLanguageCode() {
    Setting* setting = Setting::Inst();
    std::string lang = setting ? setting->env.language : std::string();
    if (lang.empty()) lang = "zh";
    auto device = engine::Current().device().systemLanguage;
    SupportedLanguage code;
    // Only a Chinese device language decides the code by itself. For the others the configured
    // language is used: a French device with "en" configured returns "en".
    if (device == engine::SystemLanguage::Chinese || device == engine::SystemLanguage::ChineseSimplified) {
        code = SupportedLanguage::zh;
    } else if (device == engine::SystemLanguage::ChineseTraditional) {
        code = SupportedLanguage::zh_TW;
    } else {
        auto parsed = ParseSupportedLanguage(lang);
        if (!parsed) throw engine::ArgumentException("Requested value '" + lang + "' was not found.");
        code = *parsed;
    }
    engine::Debug::LogFormat(engine::LogType::Log, "GameConfig: Detected device language {0}, returning language code: {1}",
                             {engine::SystemLanguageName(device), SupportedLanguageName(code)});
    return SupportedLanguageName(code);
}

// Maps the device language alone and ignores the configured one, so it can differ from
// GetSystemLanguageCode: the French device above gives fr here.
SupportedLanguage GameConfig::GetSystemLanguage() {
    using engine::SystemLanguage;
    switch (engine::Current().device().systemLanguage) {
        case SystemLanguage::English: return SupportedLanguage::en;
        case SystemLanguage::French: return SupportedLanguage::fr;
        case SystemLanguage::German: return SupportedLanguage::de;
        case SystemLanguage::Japanese: return SupportedLanguage::ja;
        case SystemLanguage::Korean: return SupportedLanguage::ko;
        case SystemLanguage::Portuguese: return SupportedLanguage::pt;
        case SystemLanguage::Russian: return SupportedLanguage::ru;
        case SystemLanguage::Spanish: return SupportedLanguage::es;
        case SystemLanguage::Thai: return SupportedLanguage::th;
        case SystemLanguage::Vietnamese: return SupportedLanguage::vi;
        case SystemLanguage::ChineseTraditional: return SupportedLanguage::zh_TW;
        // Takes the other Chinese values as well as languages without a case above.
        default: return SupportedLanguage::zh;
    }
}
