#pragma once
// The environment record, the start-up settings component and the device-dependent settings.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/engine/Device.h"
#include "platform/engine/Object.h"
#include "platform/json/Json.h"

// UI language codes; the enumerator's name is the code used in resource names and in the config.
enum class SupportedLanguage { zh = 0, zh_TW = 1, en = 2, ja = 3, ko = 4, es = 5, fr = 6, de = 7, pt = 8, ru = 9, th = 10, vi = 11 };
const char* SupportedLanguageName(SupportedLanguage l);
std::optional<SupportedLanguage> ParseSupportedLanguage(const std::string& name);

// Environment configuration, read from the JSON resource "config"; field name = JSON key.
struct GameEnv {
    std::optional<std::vector<std::string>> gateUrls;
    std::optional<std::vector<std::string>> areaUrls;
    std::string areaUrl;
    std::optional<std::vector<std::string>> hotResUrls;
    int platform = 0;
    int version = 0;
    int buildNo = 0;
    int areaId = 0;
    int hotDebug = 0;
    std::optional<std::vector<int>> logs;
    std::optional<std::vector<std::string>> dataLoggers;
    int serverState = 0;
    std::string configVersionUrl;
    std::string appId;
    std::string appKey;
    std::string channel;
    std::string TDAppId;
    std::string TDServerUrl;
    std::string discordUrl;
    std::string appStoreId;
    std::string language;
    JSON_FIELDS(gateUrls, areaUrls, areaUrl, hotResUrls, platform, version, buildNo, areaId, hotDebug, logs,
                dataLoggers, serverState, configVersionUrl, appId, appKey, channel, TDAppId, TDServerUrl, discordUrl,
                appStoreId, language)
};

// Raised when "config" is missing or cannot drive a start-up; the message names the resource.
ENGINE_DECLARE_EXCEPTION(ConfigException, engine::Exception)

// Start-up scene component: loads the environment and sets the log switches in its awake step.
//
// State per engine: the published component and the six static values below live in an engine
// service (made on first use, destroyed with the engine), reached through static accessors of the
// same names, so a fresh engine starts with Inst() null, no preload lists and the initial heights.
// The component published by Inst() is kept in memory by that service for the engine's life (the
// first scene goes away when the game scene loads; its object tests as destroyed then, the record
// stays). Main thread only.
class Setting : public engine::Component {
public:
    static constexpr const char* HotPath = "Assets/HotUpdateResources/";

    // The component published by the awake step of this engine, or null before it (and when no
    // engine is running).
    static Setting* Inst();
    // The gate answer's preload lists (written by the version check; read by the game module).
    static std::optional<std::vector<std::string>>& preloadList();
    static std::optional<std::vector<std::string>>& preloadListHigh();
    // Clamps and width of the UI design size: 2120, 2160 (2800 once the camera adapter is awake),
    // 1080.
    static int& targetMinHeight();
    static int& targetMaxHeight();
    static int& targetWidth();

    GameEnv env;

    // Reads "config" and the optional override file; a missing or unusable "config" (malformed,
    // fewer than four log switches, an unknown language code) raises ConfigException.
    static GameEnv Get();
    int GetZoneId() const;
    static bool HasNotch();

    void Awake() override;

private:
    struct State;
    static State& state();
};

// A start-up read of the device settings store. A store that fails (its data folder became unusable
// during the run) costs one error line naming `what`, `fallback` stands in, and the start-up goes on.
template <class T, class Read>
T ReadStoredSetting(const std::string& what, T fallback, Read&& read) {
    try {
        return read();
    } catch (const engine::Exception& e) {
        engine::Debug::LogError(what + ": the settings store cannot be read: " + e.Message());
        return fallback;
    }
}

class GameConfig {
public:
    static int TOP_SIZE();
    static void set_TOP_SIZE(int value);
    static void InitSetting();
    static void InitTopSize();
    static std::string GetSystemLanguageCode();
    static SupportedLanguage GetSystemLanguage();
};
