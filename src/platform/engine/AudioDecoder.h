#pragma once
// Audio clips decoded from encoded bytes (a downloaded file) with libsndfile.
//
// AudioType names the container the caller expects. Unknown lets the decoder sniff the format from
// the bytes; any other value decodes only bytes of that format. Bytes that are corrupt, of another
// format than the one named, or of a type this build's libsndfile cannot read yield no clip (null);
// nothing raises. MPEG is read where the installed libsndfile has MPEG support.
//
// Threads: DecodeAudioClip may run on any thread; the clip is plain data.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/engine/Audio.h"

namespace engine {

enum class AudioType { Unknown, Wav, Aiff, OggVorbis, Flac, Mpeg };

// The decoded clip, named `name`, with samples, channels, frequency and length; null on failure.
std::shared_ptr<AudioClip> DecodeAudioClip(std::span<const uint8_t> bytes, AudioType type, const std::string& name = {});

}  // namespace engine
