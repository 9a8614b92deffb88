/*
 * Decodes an encoded audio buffer into interleaved float samples by giving libsndfile a set of
 * callbacks that act on memory as if it were a file. The callbacks share one MemoryStream, which
 * holds the bytes and the read position. DecodeAudioClip opens the stream, checks the detected
 * format and size, reads blocks until the end, and derives the clip's frame count and length from
 * what was really read.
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
    // Stays between 0 and bytes.size(); Seek and Read both keep it there.
    sf_count_t pos = 0;
};

sf_count_t GetLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryStream*>(user)->bytes.size()); }

// With 100 bytes, an offset of -10 from the end lands on 90. A target equal to the size is
// allowed, and a refused seek leaves the position unchanged.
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
    // Near the end this gives a short count, and 0 at the end, which is how libsndfile learns that
    // the data has run out.
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryStream*>(user)->pos; }

bool Matches(AudioType type, int format) {
    int major = format & SF_FORMAT_TYPEMASK;
    int sub = format & SF_FORMAT_SUBMASK;
    switch (type) {
        case AudioType::Unknown: return true;
        case AudioType::Wav: return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
        case AudioType::Aiff: return major == SF_FORMAT_AIFF;
        // An Ogg container can carry other codecs, so the subtype is checked as well.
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

// Upper bound on decoded sample values (frames x channels) so a forged header cannot ask for more
// memory than any clip of ours needs: one hour of 8 channels at 192 kHz.
constexpr sf_count_t kMaxSampleValues = sf_count_t{192000} * 3600 * 8;

}  // namespace

std::shared_ptr<AudioClip> DecodeAudioClip(std::span<const uint8_t> bytes, AudioType type, const std::string& name) {
    if (bytes.empty()) return nullptr;
    MemoryStream stream{bytes, 0};
    SF_VIRTUAL_IO io{GetLength, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &stream);
    if (!file) return nullptr;
    // Closes the file on every return below. It is declared after stream, so the file is closed
    // while the stream its callbacks use still exists.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    if (!Matches(type, info.format) || info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) return nullptr;
    // Dividing the limit avoids the overflow that multiplying an untested frame count could cause.
    // For 2 channels the limit is 2,764,800,000 frames.
    if (info.frames > kMaxSampleValues / info.channels) return nullptr;

    std::vector<float> data;
    // The header's frame count may be unknown or wrong (streams): read in blocks until the end.
    std::vector<float> block(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
    for (;;) {
        sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        data.insert(data.end(), block.begin(), block.begin() + got * info.channels);
        // Repeats the limit on the real data, since the header may have announced fewer frames.
        if (static_cast<sf_count_t>(data.size()) > kMaxSampleValues) return nullptr;
    }
    // A failed read also ends the loop, so this check keeps a partly decoded clip from being
    // returned.
    if (sf_error(file) != SF_ERR_NO_ERROR) return nullptr;
    auto clip = std::make_shared<AudioClip>();
    clip->set_name(name);
    clip->channels = info.channels;
    clip->frequency = info.samplerate;
    // For example, 88200 values in 2 channels are 44100 frames, which at 44100 Hz last 1 second.
    clip->samples = static_cast<int64_t>(data.size()) / info.channels;
    clip->length = static_cast<float>(static_cast<double>(clip->samples) / info.samplerate);
    clip->data = std::move(data);
    return clip;
}

}  // namespace engine
