/*
 * Converts device languages and runtime platforms to their names and back. Each enum has one table
 * that serves both directions, so a name that is written out can be parsed again. Lookups scan the
 * table from the start and return text that stays valid for the whole run, as the names are string
 * literals.
 */
#include "platform/engine/Device.h"

#include <array>
#include <utility>

namespace engine {
namespace {

// The array size must equal the number of rows. A surplus slot would be filled with a null name,
// which ParseSystemLanguage would then compare against; too small a size does not compile. A new
// enum value needs its own row, or it is reported as "Unknown".
constexpr std::array<std::pair<SystemLanguage, const char*>, 44> kLanguages{{
    {SystemLanguage::Afrikaans, "Afrikaans"}, {SystemLanguage::Arabic, "Arabic"}, {SystemLanguage::Basque, "Basque"},
    {SystemLanguage::Belarusian, "Belarusian"}, {SystemLanguage::Bulgarian, "Bulgarian"}, {SystemLanguage::Catalan, "Catalan"},
    {SystemLanguage::Chinese, "Chinese"}, {SystemLanguage::Czech, "Czech"}, {SystemLanguage::Danish, "Danish"},
    {SystemLanguage::Dutch, "Dutch"}, {SystemLanguage::English, "English"}, {SystemLanguage::Estonian, "Estonian"},
    {SystemLanguage::Faroese, "Faroese"}, {SystemLanguage::Finnish, "Finnish"}, {SystemLanguage::French, "French"},
    {SystemLanguage::German, "German"}, {SystemLanguage::Greek, "Greek"}, {SystemLanguage::Hebrew, "Hebrew"},
    {SystemLanguage::Hungarian, "Hungarian"}, {SystemLanguage::Icelandic, "Icelandic"}, {SystemLanguage::Indonesian, "Indonesian"},
    {SystemLanguage::Italian, "Italian"}, {SystemLanguage::Japanese, "Japanese"}, {SystemLanguage::Korean, "Korean"},
    {SystemLanguage::Latvian, "Latvian"}, {SystemLanguage::Lithuanian, "Lithuanian"}, {SystemLanguage::Norwegian, "Norwegian"},
    {SystemLanguage::Polish, "Polish"}, {SystemLanguage::Portuguese, "Portuguese"}, {SystemLanguage::Romanian, "Romanian"},
    {SystemLanguage::Russian, "Russian"}, {SystemLanguage::SerboCroatian, "SerboCroatian"}, {SystemLanguage::Slovak, "Slovak"},
    {SystemLanguage::Slovenian, "Slovenian"}, {SystemLanguage::Spanish, "Spanish"}, {SystemLanguage::Swedish, "Swedish"},
    {SystemLanguage::Thai, "Thai"}, {SystemLanguage::Turkish, "Turkish"}, {SystemLanguage::Ukrainian, "Ukrainian"},
    {SystemLanguage::Vietnamese, "Vietnamese"}, {SystemLanguage::ChineseSimplified, "ChineseSimplified"},
    {SystemLanguage::ChineseTraditional, "ChineseTraditional"}, {SystemLanguage::Hindi, "Hindi"},
    {SystemLanguage::Unknown, "Unknown"},
}};

constexpr std::array<std::pair<RuntimePlatform, const char*>, 6> kPlatforms{{
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"}, {RuntimePlatform::WindowsPlayer, "WindowsPlayer"},
    {RuntimePlatform::OSXPlayer, "OSXPlayer"}, {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"}, {RuntimePlatform::WebGLPlayer, "WebGLPlayer"},
}};

}  // namespace

const char* SystemLanguageName(SystemLanguage l) {
    for (auto& [v, n] : kLanguages)
        if (v == l) return n;
    return "Unknown";
}

// The match is exact and case-sensitive: "English" is found and "english" is not. "Unknown" is a
// row of its own, so it yields SystemLanguage::Unknown, while text outside the table yields no
// value.
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name) {
    for (auto& [v, n] : kLanguages)
        if (name == n) return v;
    return std::nullopt;
}

const char* RuntimePlatformName(RuntimePlatform p) {
    for (auto& [v, n] : kPlatforms)
        if (v == p) return n;
    // A value without a row is reported as the Linux player, so this text alone does not prove
    // that the value was in the table.
    return "LinuxPlayer";
}

// Unlike the name lookup this has no default, so the caller decides what an unrecognised platform
// means.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
    for (auto& [v, n] : kPlatforms)
        if (name == n) return v;
    return std::nullopt;
}

}  // namespace engine
