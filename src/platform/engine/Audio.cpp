/*
 * Turns clip and mixer JSON into assets and gives mixers their group lookup and parameter access.
 * Loaders for both suffixes are registered during static initialization, once for files and once
 * for bytes in memory. Each route parses first, reporting bad JSON as a FormatException that names
 * its source, and then shares one builder per asset type.
 */
#include "platform/engine/Audio.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/engine/JsonMembers.h"

#include "platform/engine/Engine.h"

namespace engine {
namespace {

nlohmann::json ReadJsonFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw IOException("cannot read " + file.string());
    try {
        return nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw FormatException(file.string() + " is not valid JSON: " + e.what());
    }
}

std::shared_ptr<Asset> ClipFromJson(const nlohmann::json& j) {
    auto clip = std::make_shared<AudioClip>();
    clip->length = j.value("length", 0.0f);
    clip->frequency = j.value("frequency", 44100);
    clip->channels = j.value("channels", 2);
    return clip;
}

std::shared_ptr<Asset> MixerFromJson(const nlohmann::json& j) {
    auto mixer = std::make_shared<AudioMixer>();
    // Groups keep the order of the JSON array, which is also the order FindMatchingGroups returns.
    for (auto& g : MemberOrEmpty(j, "groups")) mixer->AddGroup(g.get<std::string>());
    for (auto& [k, v] : MemberOrEmpty(j, "exposed", true).items()) mixer->ExposeParameter(k, v.get<float>());
    return mixer;
}

nlohmann::json ParseJsonBytes(std::span<const uint8_t> bytes, const std::string& name) {
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception& e) {
        throw FormatException(name + " is not valid JSON: " + e.what());
    }
}

// The variable exists only so that its initializer runs the registrations before Resources is
// asked for these suffixes.
const bool g_loaders = [] {
    Resources::RegisterLoader(".clip.json", [](const std::filesystem::path& f) { return ClipFromJson(ReadJsonFile(f)); });
    Resources::RegisterLoader(".mixer.json", [](const std::filesystem::path& f) { return MixerFromJson(ReadJsonFile(f)); });
    Resources::RegisterBytesLoader(".clip.json", [](std::span<const uint8_t> b, const std::string& name) {
        return ClipFromJson(ParseJsonBytes(b, name));
    });
    Resources::RegisterBytesLoader(".mixer.json", [](std::span<const uint8_t> b, const std::string& name) {
        return MixerFromJson(ParseJsonBytes(b, name));
    });
    return true;
}();

}  // namespace

// The group gets a plain pointer back to this mixer, so its audioMixer() may be used only while
// the mixer lives.
void AudioMixer::AddGroup(const std::string& path) { groups_.push_back(std::make_shared<AudioMixerGroup>(path, this)); }

// Plain substring search: "Master" finds both "Master" and "Master/BackgroundMusic", and an empty
// subPath finds every group.
std::vector<std::shared_ptr<AudioMixerGroup>> AudioMixer::FindMatchingGroups(const std::string& subPath) const {
    std::vector<std::shared_ptr<AudioMixerGroup>> out;
    for (auto& g : groups_)
        if (g->path().find(subPath) != std::string::npos) out.push_back(g);
    return out;
}

// Changes only parameters that ExposeParameter has already added; an unknown name is not created.
bool AudioMixer::SetFloat(const std::string& name, float value) {
    auto it = exposed_.find(name);
    if (it == exposed_.end()) return false;
    it->second = value;
    return true;
}

// On false, value keeps what the caller had in it.
bool AudioMixer::GetFloat(const std::string& name, float& value) const {
    auto it = exposed_.find(name);
    if (it == exposed_.end()) return false;
    value = it->second;
    return true;
}

}  // namespace engine
