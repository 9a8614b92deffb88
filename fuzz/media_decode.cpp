// Downloaded media bytes: Texture2D::Decode (PNG, JPEG, TGA) and DecodeAudioClip (libsndfile formats).
//
// Neither reader raises: a refusal is the null result, with a reason. Besides "no crash" it checks:
// - a refusal says why, an accepted decode gives no reason;
// - a decoded texture is 1..kMaxTextureSize on each side with width*height*4 pixel bytes, at most
//   kMaxDecodedBytes; a decoded clip's samples take at most kMaxDecodedAudioBytes; decoding
//   without keeping the pixels gives the same size and a texture whose pixels cannot be asked for;
//   decoding twice gives the same pixels;
// - a decoded clip has channels and frequency above 0, channels x frames sample values, the length
//   its frames give, and carries the name it was given;
// - a clip decoded for a named type is the clip the sniffing decode gives, and at most one named type
//   takes the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/base/Exception.h"
#include "platform/engine/AudioDecoder.h"
#include "platform/engine/Texture.h"
#include "support/FuzzSupport.h"

namespace {

void CheckTexture(std::span<const uint8_t> bytes) {
    std::string why, whySizeOnly;
    const auto tex = engine::Texture2D::Decode(bytes, true, &why);
    const auto sizeOnly = engine::Texture2D::Decode(bytes, false, &whySizeOnly);
    FUZZ_CHECK((tex == nullptr) == (sizeOnly == nullptr), "keeping the pixels or not changes the verdict");
    FUZZ_CHECK(why == whySizeOnly, "keeping the pixels or not changes the reason: " + why + " / " + whySizeOnly);
    FUZZ_CHECK((tex == nullptr) != why.empty(), "a refusal without a reason, or a reason without one: " + why);
    if (!tex) return;
    const int w = tex->width(), h = tex->height();
    FUZZ_CHECK(w > 0 && h > 0 && w <= engine::Texture2D::kMaxTextureSize && h <= engine::Texture2D::kMaxTextureSize,
               "texture of " + std::to_string(w) + "x" + std::to_string(h));
    FUZZ_CHECK(uint64_t(w) * uint64_t(h) * 4 <= engine::Texture2D::kMaxDecodedBytes,
               "texture of " + std::to_string(w) + "x" + std::to_string(h) + " is over the decoded limit");
    FUZZ_CHECK(tex->isReadable(), "a readable decode is not readable");
    FUZZ_CHECK(tex->GetPixels32().size() == size_t(w) * size_t(h) * 4,
               "texture of " + std::to_string(w) + "x" + std::to_string(h) + " holds " +
                   std::to_string(tex->GetPixels32().size()) + " pixel bytes");
    FUZZ_CHECK(sizeOnly->width() == w && sizeOnly->height() == h && !sizeOnly->isReadable(),
               "the size-only decode differs");
    bool refused = false;
    FUZZ_CHECK(fuzz_support::Accepts([&] {
                   try {
                       (void)sizeOnly->GetPixels32();
                   } catch (const engine::InvalidOperationException&) {
                       refused = true;
                   }
               }) && refused,
               "the pixels of an unreadable texture are given out");
    const auto again = engine::Texture2D::Decode(bytes, true);
    FUZZ_CHECK(again && again->GetPixels32() == tex->GetPixels32(), "two decodes of one image differ");
}

bool SameClip(const engine::AudioClip& a, const engine::AudioClip& b) {
    if (a.channels != b.channels || a.frequency != b.frequency || a.samples != b.samples || a.data.size() != b.data.size())
        return false;
    // Bitwise, so that NaN sample values of float files compare equal to themselves.
    return a.data.empty() || std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(float)) == 0;
}

void CheckClip(std::span<const uint8_t> bytes) {
    std::string why;
    const auto sniffed = engine::DecodeAudioClip(bytes, engine::AudioType::Unknown, "fuzz clip", &why);
    FUZZ_CHECK((sniffed == nullptr) != why.empty(), "a refusal without a reason, or a reason without one: " + why);
    if (sniffed) {
        const auto& c = *sniffed;
        FUZZ_CHECK(c.data.size() * sizeof(float) <= engine::kMaxDecodedAudioBytes, "a clip over the decoded limit");
        FUZZ_CHECK(c.channels > 0 && c.frequency > 0 && c.samples >= 0, "clip of " + std::to_string(c.channels) +
                                                                             " channels at " + std::to_string(c.frequency));
        FUZZ_CHECK(c.data.size() == size_t(c.samples) * size_t(c.channels),
                   std::to_string(c.data.size()) + " sample values for " + std::to_string(c.samples) + " frames of " +
                       std::to_string(c.channels) + " channels");
        const double length = double(c.samples) / c.frequency;
        FUZZ_CHECK(std::fabs(c.length - length) <= 1e-6 * length + 1e-6, "clip length does not match its frames");
        FUZZ_CHECK(c.name() == "fuzz clip", "the clip lost its name");
    }
    int takers = 0;
    for (auto type : {engine::AudioType::Wav, engine::AudioType::Aiff, engine::AudioType::OggVorbis,
                      engine::AudioType::Flac, engine::AudioType::Mpeg}) {
        const auto typed = engine::DecodeAudioClip(bytes, type);
        if (!typed) continue;
        ++takers;
        FUZZ_CHECK(sniffed && SameClip(*typed, *sniffed), "a typed decode differs from the sniffing one");
    }
    FUZZ_CHECK(takers <= 1, "bytes taken as " + std::to_string(takers) + " audio types");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    CheckTexture(bytes);
    CheckClip(bytes);
    return 0;
}
