/*
 * Builds the two persistent scene objects that start-up audio needs and starts the login track on
 * one of them. The two methods share no pointer: PlayLoginBgm finds the music object again by
 * name, so InitBgm has to run first. Stored volumes are read in InitBgm only, the music one going
 * to a mixer parameter and the UI one to the GUI defaults.
 */
#include "core/AudioMgr.h"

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
    if (groups.empty()) {
        // Build content without the mixer or its music group: the music stays unrouted at its
        // own volume rather than stopping the start-up.
        engine::Debug::LogError(std::string("AudioMgr: mixer \"") + MixerPath + "\" with a \"" + MusicGroup +
                                "\" group is missing");
    } else {
        source->outputAudioMixerGroup = groups.front();
        // With nothing stored the volume is 1, which MusicDecibels turns into 0 dB; a stored 0.5
        // gives -20 dB and 0 gives -999.
        float v = store.HasKey(BgmKey) ? store.GetFloat(BgmKey) : 1.0f;
        groups.front()->audioMixer()->SetFloat(MusicVolumeParameter, MusicDecibels(v));
    }
    float effects = store.HasKey(SoundEffectKey) ? store.GetFloat(SoundEffectKey) : 1.0f;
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
