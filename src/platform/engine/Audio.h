#pragma once
// Audio as data: clips and mixers are resources, the listener and sources are components. Nothing
// is played through a sound device; sources keep the state a player would act on (clip, playing,
// loop, output group), and mixers keep their exposed parameters.
//
// Resource files (under Resources/):
//   <path>.clip.json   {"length": 1.5, "frequency": 44100, "channels": 2}        -> AudioClip
//   <path>.mixer.json  {"groups": ["Master", "Master/BackgroundMusic"],
//                       "exposed": {"BackgroundEffectVolume": 0}}                 -> AudioMixer
// A clip or mixer is named after the last part of its resource path, as every resource is.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Resources.h"

namespace engine {

class AudioClip : public Asset {
public:
    // A clip from a .clip.json file's bytes; `origin` names them in errors. Raises FormatException.
    static std::shared_ptr<AudioClip> FromBytes(std::span<const uint8_t> bytes, const std::string& origin);
    const char* AssetTypeName() const override { return "AudioClip"; }
    float length = 0;
    int frequency = 44100;
    int channels = 2;
    // Decoded clips (AudioDecoder.h) also carry their sample frames: `samples` frames of `channels`
    // interleaved values in [-1, 1]; clips from .clip.json files have none.
    int64_t samples = 0;
    std::vector<float> data;
};

class AudioMixer;

class AudioMixerGroup {
public:
    AudioMixerGroup(std::string path, AudioMixer* mixer) : path_(std::move(path)), mixer_(mixer) {}
    // Last part of the path ("BackgroundMusic").
    std::string name() const { return path_.substr(path_.find_last_of('/') + 1); }
    const std::string& path() const { return path_; }
    AudioMixer* audioMixer() const { return mixer_; }

private:
    std::string path_;
    AudioMixer* mixer_;
};

class AudioMixer : public Asset {
public:
    // A mixer from a .mixer.json file's bytes; `origin` names them in errors. Raises FormatException.
    static std::shared_ptr<AudioMixer> FromBytes(std::span<const uint8_t> bytes, const std::string& origin);
    const char* AssetTypeName() const override { return "AudioMixer"; }
    void AddGroup(const std::string& path);
    const std::vector<std::shared_ptr<AudioMixerGroup>>& groups() const { return groups_; }
    // Groups whose path contains `subPath`, in the mixer's order.
    std::vector<std::shared_ptr<AudioMixerGroup>> FindMatchingGroups(const std::string& subPath) const;
    void ExposeParameter(const std::string& name, float value) { exposed_[name] = value; }
    // False when no parameter of that name is exposed.
    bool SetFloat(const std::string& name, float value);
    bool GetFloat(const std::string& name, float& value) const;

private:
    std::vector<std::shared_ptr<AudioMixerGroup>> groups_;
    std::map<std::string, float> exposed_;
};

class AudioListener : public Component {};

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    float volume = 1.0f;
    std::shared_ptr<AudioMixerGroup> outputAudioMixerGroup;

    void Play() { playing_ = clip != nullptr; }
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }

private:
    bool playing_ = false;
};

}  // namespace engine
