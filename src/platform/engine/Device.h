#pragma once
// Device and application facts. The host fills them from its options; tests set them directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Device languages, by the engine's names.
enum class SystemLanguage {
    Afrikaans, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch, English,
    Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic, Indonesian, Italian,
    Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian, Russian, SerboCroatian,
    Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese, ChineseSimplified,
    ChineseTraditional, Hindi, Unknown
};
const char* SystemLanguageName(SystemLanguage l);
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name);

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer, WebGLPlayer };
const char* RuntimePlatformName(RuntimePlatform p);
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);

constexpr int kSleepTimeoutNeverSleep = -1;
constexpr int kSleepTimeoutSystemSetting = -2;

struct DeviceInfo {
    int screenWidth = 1080;
    int screenHeight = 2160;
    std::optional<Rect> safeArea;  // absent: the whole screen
    std::string deviceModel = "Desktop";
    SystemLanguage systemLanguage = SystemLanguage::English;
    std::string deviceUniqueIdentifier = "00000000-0000-0000-0000-000000000000";
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string appVersion = "1.0.0";
    std::string productName = "Halcyra";
    bool isEditor = false;

    // State the program changes.
    bool multiTouchEnabled = true;
    int sleepTimeout = kSleepTimeoutSystemSetting;
    int targetFrameRate = -1;
    std::string clipboard;
    std::vector<std::string> openedUrls;
    bool quitRequested = false;
    int drawCalls = 0;  // draw calls of the last frame, as the renderer would count them

    Rect SafeArea() const {
        return safeArea ? *safeArea : Rect{0, 0, static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
    }
};

}  // namespace engine
