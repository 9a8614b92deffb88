#pragma once
// Start-up audio: the persistent listener and music source, the mixer routing and stored volumes.
class AudioMgr {
public:
    static constexpr const char* ListenerName = "listener";
    static constexpr const char* BackName = "back";
    static constexpr const char* MixerPath = "Audio/SoundMixer";
    static constexpr const char* MusicGroup = "BackgroundMusic";
    static constexpr const char* MusicVolumeParameter = "BackgroundEffectVolume";
    static constexpr const char* LoginMusic = "Audio/BGM_land";
    static constexpr const char* BgmKey = "Bgm";
    static constexpr const char* SoundEffectKey = "SoundEffect";

    // Creates "listener" and "back", routes "back" to the mixer's music group and applies the
    // stored music and UI sound volumes.
    static void InitBgm();
    // Plays the login music on "back", looping; nothing without "back" or its source.
    static void PlayLoginBgm();
    // Music volume (1 = full) in decibels: v x 40 - 40 for v > 0, else -999.
    static float MusicDecibels(float volume) { return volume > 0 ? volume * 40.0f - 40.0f : -999.0f; }
};
