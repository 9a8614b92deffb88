#pragma once
// Audio clips decoded from encoded bytes (a downloaded file) with libsndfile.
//
// AudioType names the container the caller expects. Unknown lets the decoder sniff the format from
// the bytes; any other value decodes only bytes of that format. Bytes that are corrupt, of another
// format than the one named, or of a type this build's libsndfile cannot read yield no clip (null),
// and so does audio whose decoded samples would take more than kMaxDecodedAudioBytes: refused from
// its header before any sample memory is taken, and while it is read when the header says less than
// the data holds. The reason of a refusal is given in `error` when asked for; nothing raises. MPEG is
// read where the installed libsndfile has MPEG support.
//
// Threads: DecodeAudioClip may run on any thread; the clip is plain data.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/engine/Audio.h"

namespace engine {

enum class AudioType { Unknown, Wav, Aiff, OggVorbis, Flac, Mpeg };

// Decoded samples are floats: 256 MiB are 64 Mi sample values (about 12 minutes of stereo at 44.1 kHz).
inline constexpr uint64_t kMaxDecodedAudioBytes = uint64_t{256} << 20;

// The decoded clip, named `name`, with samples, channels, frequency and length; null on failure.
std::shared_ptr<AudioClip> DecodeAudioClip(std::span<const uint8_t> bytes, AudioType type, const std::string& name = {},
                                           std::string* error = nullptr);

}  // namespace engine
