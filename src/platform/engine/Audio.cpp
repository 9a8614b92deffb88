/*
 * Builds clips and mixers from JSON bytes and answers group and parameter lookups on a mixer. Both
 * loaders work in two steps, parsing the text and then reading its members, and each step turns
 * its own errors into a FormatException that begins with the origin text. SetFloat and GetFloat
 * work only on names exposed beforehand and never add one.
 */
#include "platform/engine/Audio.h"

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/JsonMembers.h"

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace engine {
namespace {

json::Json ParseJsonBytes(std::span<const uint8_t> bytes, const std::string& name) {
    try {
        return json::ParseDocument(std::string(bytes.begin(), bytes.end()));
    } catch (const std::exception& e) {
        throw FormatException(name + " is not valid JSON: " + e.what());
    }
}

// Runs a loader's reads of a parsed file, raising a value of the wrong kind as FormatException.
template <class F>
auto Reading(const std::string& name, F&& read) {
    try {
        return read();
    } catch (const nlohmann::json::exception& e) {
        throw FormatException(name + " cannot be read: " + e.what());
    }
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::span<const uint8_t> bytes, const std::string& origin) {
    auto j = ParseJsonBytes(bytes, origin);
    return Reading(origin, [&] {
        auto clip = std::make_shared<AudioClip>();
        // The default stands in only for a missing key; a present key of the wrong kind, such as a
        // text for the length, throws and reaches the caller as FormatException through Reading.
        clip->length = j.value("length", 0.0f);
        clip->frequency = j.value("frequency", 44100);
        clip->channels = j.value("channels", 2);
        return clip;
    });
}

std::shared_ptr<AudioMixer> AudioMixer::FromBytes(std::span<const uint8_t> bytes, const std::string& origin) {
    auto j = ParseJsonBytes(bytes, origin);
    return Reading(origin, [&] {
        auto mixer = std::make_shared<AudioMixer>();
        for (auto& g : MemberOrEmpty(j, "groups")) mixer->AddGroup(g.get<std::string>());
        for (auto& [k, v] : MemberOrEmpty(j, "exposed", true).items()) mixer->ExposeParameter(k, v.get<float>());
        return mixer;
    });
}

// The group keeps a plain pointer to this mixer, which does not keep the mixer alive.
void AudioMixer::AddGroup(const std::string& path) { groups_.push_back(std::make_shared<AudioMixerGroup>(path, this)); }

std::vector<std::shared_ptr<AudioMixerGroup>> AudioMixer::FindMatchingGroups(const std::string& subPath) const {
    std::vector<std::shared_ptr<AudioMixerGroup>> out;
    // A case-sensitive substring test: "Music" finds "Master/BackgroundMusic", and an empty text
    // finds every group.
    for (auto& g : groups_)
        if (g->path().find(subPath) != std::string::npos) out.push_back(g);
    return out;
}

bool AudioMixer::SetFloat(const std::string& name, float value) {
    auto it = exposed_.find(name);
    if (it == exposed_.end()) return false;
    it->second = value;
    return true;
}

bool AudioMixer::GetFloat(const std::string& name, float& value) const {
    auto it = exposed_.find(name);
    if (it == exposed_.end()) return false;
    value = it->second;
    return true;
}

}  // namespace engine
