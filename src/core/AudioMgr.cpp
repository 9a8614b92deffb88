#include "core/AudioMgr.h"

#include <utility>

#include "core/Setting.h"
#include "platform/engine/Audio.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Root.h"

void AudioMgr::InitBgm() {
    auto listener = engine::SceneObject::Create(ListenerName);
    listener->DontDestroyOnLoad();
    listener->AddComponent<engine::AudioListener>();

    auto back = engine::SceneObject::Create(BackName);
    back->DontDestroyOnLoad();
    auto* source = back->AddComponent<engine::AudioSource>();

    auto& e = engine::Current();
    auto mixer = e.resources().Load<engine::AudioMixer>(MixerPath);
    auto groups = mixer ? mixer->FindMatchingGroups(MusicGroup) : std::vector<std::shared_ptr<engine::AudioMixerGroup>>{};
    auto& store = e.settings();
    // Both volumes at full when the store cannot be read; the start-up goes on to the start window.
    const auto [music, effects] = ReadStoredSetting("AudioMgr: stored volumes", std::pair{1.0f, 1.0f}, [&] {
        return std::pair{store.HasKey(BgmKey) ? store.GetFloat(BgmKey) : 1.0f,
                         store.HasKey(SoundEffectKey) ? store.GetFloat(SoundEffectKey) : 1.0f};
    });
    if (groups.empty()) {
        // Build content without the mixer or its music group: the music stays unrouted at its
        // own volume rather than stopping the start-up.
        engine::Debug::LogError(std::string("AudioMgr: mixer \"") + MixerPath + "\" with a \"" + MusicGroup +
                                "\" group is missing");
    } else {
        source->outputAudioMixerGroup = groups.front();
        groups.front()->audioMixer()->SetFloat(MusicVolumeParameter, MusicDecibels(music));
    }
    gui::Root::Inst().defaults().buttonSoundVolumeScale = effects > 0 ? effects : 0.0f;
}

void AudioMgr::PlayLoginBgm() {
    auto back = engine::SceneObject::Find(BackName);
    if (!back) return;
    auto* source = back->GetComponent<engine::AudioSource>();
    if (!source) return;
    source->clip = engine::Current().resources().Load<engine::AudioClip>(LoginMusic);
    source->Play();
    source->loop = true;
}
