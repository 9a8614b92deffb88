// The environment configuration: the "config" resource (Resources/config.json) and the override file
// StreamingAssets/spec_config.json, read by Setting::Get.
//
// An input is the config text, optionally followed by a line "#spec_config.json" and the override text.
// An accepted environment keeps Setting's promises (four log switches, a known language code or none),
// survives a round trip through the mapper's writer, and differs from the environment read without the
// override file in appId and appKey at most; the override file never makes a usable config unusable.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Setting.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

namespace {

constexpr std::string_view kOverrideLine = "\n#spec_config.json\n";

std::optional<GameEnv> Read(testing_support::TestEngine& t) {
    t->resources().ClearCache();
    GameEnv env;
    if (!fuzz_support::Accepts([&] { env = Setting::Get(); })) return std::nullopt;
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing_support::TestEngine t;
    t.log().Clear();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find(kOverrideLine);
    const std::string config = input.substr(0, cut);
    const auto overridePath = t->streamingFolder() / "spec_config.json";

    t.WriteResource("config.json", config);
    std::filesystem::remove(overridePath);
    const bool withOverride = cut != std::string::npos;
    if (withOverride) t.WriteStreamingAsset("spec_config.json", input.substr(cut + kOverrideLine.size()));

    auto env = Read(t);
    if (!env) return 0;
    FUZZ_CHECK(env->logs && env->logs->size() >= 4, "an accepted config has four log switches");
    FUZZ_CHECK(env->language.empty() || ParseSupportedLanguage(env->language), "an accepted language is known: " + env->language);

    // Round trip through the writer: what the mapper writes, it reads back to the same record.
    const std::string written = json::Mapper::ToJson(*env);
    GameEnv again;
    FUZZ_CHECK(fuzz_support::Accepts([&] { again = json::Mapper::FromJson<GameEnv>(written); }),
               "the mapper reads what it wrote: " + written);
    FUZZ_CHECK(json::Mapper::ToJson(again) == written, "round trip changed the record:\n  " + written + "\n  " +
                                                           json::Mapper::ToJson(again));

    if (withOverride) {
        std::filesystem::remove(overridePath);
        auto plain = Read(t);
        FUZZ_CHECK(plain.has_value(), "a config accepted with an override file is accepted without it");
        plain->appId = env->appId;
        plain->appKey = env->appKey;
        FUZZ_CHECK(json::Mapper::ToJson(*plain) == written, "the override file changed more than appId and appKey");
    }
    return 0;
}
