/*
 * Decodes a whole audio file held in memory into a clip of interleaved float samples through
 * libsndfile. DecodeAudioClip opens the bytes over the MemoryStream callbacks, checks the format
 * and the header, reads blocks until the library gives no more, and fills the clip from what was
 * read. Each refusal returns a null clip through Refuse, with a reason for the caller. The stream,
 * handle and buffers are locals, so the input bytes are needed only during the call.
 */
#include "platform/engine/AudioDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine {
namespace {

// Read-only libsndfile stream over a byte span.
struct MemoryStream {
    std::span<const uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t GetLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryStream*>(user)->bytes.size()); }

// The end position itself is a valid target, and a refused seek leaves the position as it was.
// From the end of 100 bytes, an offset of -4 gives 96.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : size + offset;
    if (target < 0 || target > size) return -1;
    m->pos = target;
    return m->pos;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    // Clamps the read to what is left: at position 96 of 100 bytes, a request for 10 copies 4, and
    // the next one returns 0, which means end of data.
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

// The stream is opened for reading only; this fills the write slot of the callback table and
// reports nothing written.
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryStream*>(user)->pos; }

bool Matches(AudioType type, int format) {
    // libsndfile packs the container and the sample encoding into one integer, so each is masked
    // out before comparing.
    int major = format & SF_FORMAT_TYPEMASK;
    int sub = format & SF_FORMAT_SUBMASK;
    switch (type) {
        case AudioType::Unknown: return true;
        case AudioType::Wav: return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
        case AudioType::Aiff: return major == SF_FORMAT_AIFF;
        // Ogg can hold other codecs too, so the container alone does not settle it.
        case AudioType::OggVorbis: return major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS;
        case AudioType::Flac: return major == SF_FORMAT_FLAC;
#ifdef SF_FORMAT_MPEG
        case AudioType::Mpeg: return major == SF_FORMAT_MPEG;
#else
        case AudioType::Mpeg: return false;
#endif
    }
    return false;
}

const char* TypeName(AudioType type) {
    switch (type) {
        case AudioType::Unknown: return "any";
        case AudioType::Wav: return "WAV";
        case AudioType::Aiff: return "AIFF";
        case AudioType::OggVorbis: return "Ogg Vorbis";
        case AudioType::Flac: return "FLAC";
        case AudioType::Mpeg: return "MPEG";
    }
    return "?";
}

std::shared_ptr<AudioClip> Refuse(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
}

// Rounds to the nearest whole MiB: 1572864 bytes is 1.5, plus 0.5 gives 2, so "2 MiB".
std::string MiB(long double bytes) { return std::to_string(static_cast<uint64_t>(bytes / (1u << 20) + 0.5L)) + " MiB"; }

}  // namespace

std::shared_ptr<AudioClip> DecodeAudioClip(std::span<const uint8_t> bytes, AudioType type, const std::string& name,
                                           std::string* error) {
    if (bytes.empty()) return Refuse(error, "no bytes");
    MemoryStream stream{bytes, 0};
    SF_VIRTUAL_IO io{GetLength, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &stream);
    // No handle exists after a failed open; passing null asks the library for the error of that
    // open.
    if (!file) return Refuse(error, std::string("not audio this build reads: ") + sf_strerror(nullptr));
    // Closes the handle on every return below. Being declared after the stream, it is destroyed
    // first, so the callbacks still have their stream while the library closes.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    if (!Matches(type, info.format)) return Refuse(error, std::string("not ") + TypeName(type) + " audio");
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
        return Refuse(error, "the audio header gives " + std::to_string(info.channels) + " channels at " +
                                 std::to_string(info.samplerate) + " Hz and " + std::to_string(info.frames) + " frames");
    // The header's frame count is the file's claim: a small file of silence can claim hours of many
    // channels. What it would decode to is refused before any sample memory is taken; what arrives
    // beyond the claim, or without one (SF_COUNT_MAX: the length is unknown), is counted against the
    // same limit as it is read.
    constexpr uint64_t kMaxValues = kMaxDecodedAudioBytes / sizeof(float);
    // Widened to 64 bits so that the products with frame counts below are not computed in int.
    const uint64_t channels = static_cast<uint64_t>(info.channels);
    const bool lengthKnown = info.frames != SF_COUNT_MAX;
    const uint64_t claimed = lengthKnown ? static_cast<uint64_t>(info.frames) : 0;
    // Dividing the limit avoids a product that could wrap around. With a limit of 10 values and 3
    // channels, 10 / 3 is 3, so 3 frames pass and 4 are refused.
    if (claimed > kMaxValues / channels)
        return Refuse(error, "audio of " + std::to_string(channels) + " channels and " + std::to_string(claimed) +
                                 " frames decodes to " + MiB(static_cast<long double>(claimed) * channels * sizeof(float)) +
                                 ", more than the " + MiB(kMaxDecodedAudioBytes) + " a clip may take");

    std::vector<float> data;
    data.reserve(static_cast<size_t>(claimed * channels));
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels));
    // The header's frame count may be unknown or wrong (streams): read in blocks until the end.
    for (;;) {
        // Counts frames, not values: a full stereo block is 4096 frames, or 8192 floats.
        sf_count_t got = sf_readf_float(file, block.data(), kBlockFrames);
        if (got <= 0) break;
        const uint64_t values = static_cast<uint64_t>(got) * channels;
        if (data.size() + values > kMaxValues)
            return Refuse(error, "audio of " + std::to_string(channels) + " channels decodes to more than the " +
                                     MiB(kMaxDecodedAudioBytes) + " a clip may take (" +
                                     std::to_string(data.size() / channels + static_cast<uint64_t>(got)) +
                                     " frames read, " + (lengthKnown ? std::to_string(claimed) + " claimed)" : "no length given)"));
        // Growth never goes past the limit, so that a lying header cannot double the buffer beyond it.
        if (data.size() + values > data.capacity())
            data.reserve(static_cast<size_t>(std::min<uint64_t>(kMaxValues, std::max<uint64_t>(data.size() + values, 2 * data.capacity()))));
        data.insert(data.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(values));
    }
    // The loop ends the same way at the end of the data and on a decoding error; only this check
    // tells them apart, and samples read before an error are dropped.
    if (sf_error(file) != SF_ERR_NO_ERROR) return Refuse(error, std::string("the audio data is corrupt: ") + sf_strerror(file));
    // Trims only when the slack exceeds an eighth: for 1000 values, a capacity of 1200 is cut and
    // one of 1100 is kept.
    if (data.capacity() - data.size() > data.size() / 8) data.shrink_to_fit();  // the header claimed more than came
    auto clip = std::make_shared<AudioClip>();
    clip->set_name(name);
    clip->channels = info.channels;
    clip->frequency = info.samplerate;
    // Taken from the samples read, not from the header. The division is exact because whole frames
    // are appended; 66150 frames at 44100 Hz give a length of 1.5 seconds.
    clip->samples = static_cast<int64_t>(data.size()) / info.channels;
    clip->length = static_cast<float>(static_cast<double>(clip->samples) / info.samplerate);
    clip->data = std::move(data);
    return clip;
}

}  // namespace engine
