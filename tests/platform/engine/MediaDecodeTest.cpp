/*
 * Encodes small images and sounds in memory, decodes them through Texture2D::Decode and
 * DecodeAudioClip, and compares the result with values computed from the pixel or sample position.
 * Uncompressed TGA files are built byte by byte here, so that they can be cut at known places; the
 * other valid inputs come from the sample encoders. Bytes that cannot be decoded have to come back
 * as a null pointer, not as an exception.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <string>

#include "platform/engine/AudioDecoder.h"
#include "platform/engine/Texture.h"
#include "support/MediaSamples.h"

using engine::AudioType;
using engine::DecodeAudioClip;
using engine::Texture2D;
using testing_support::EncodeAudio;
using testing_support::EncodeImage;
using testing_support::ImageFormat;

namespace {

// The span borrows the string's bytes. A temporary string lives until the end of the full
// expression, so Span(s.substr(...)) may be passed straight into a decode call but must not be
// stored.
std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(TextureDecodeTest, PngJpegAndTgaDecodeToRgba8) {
    struct Case {
        ImageFormat format;
        bool exact;
    } cases[] = {{ImageFormat::Png, true}, {ImageFormat::Tga, true}, {ImageFormat::Jpeg, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The sides differ, so a decoder that swapped width and height would fail the size checks.
        auto bytes = EncodeImage(c.format, 37, 21);
        auto tex = Texture2D::Decode(Span(bytes));
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width(), 37);
        EXPECT_EQ(tex->height(), 21);
        auto& px = tex->GetPixels32();
        // Fatal, because the pointer below indexes into the buffer: pixel (5, 3) starts at byte (3
        // * 37 + 5) * 4 = 464 of 3108.
        ASSERT_EQ(px.size(), 37u * 21u * 4u);
        // Pixel (5, 3): (5, 3, 8, 255); JPEG is lossy.
        const uint8_t* p = &px[(3 * 37 + 5) * 4];
        int tolerance = c.exact ? 0 : 12;
        EXPECT_NEAR(p[0], 5, tolerance);
        EXPECT_NEAR(p[1], 3, tolerance);
        EXPECT_NEAR(p[2], 8, tolerance);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(TextureDecodeTest, UnreadableTextureKeepsItsSizeOnly) {
    auto bytes = EncodeImage(ImageFormat::Png, 4, 4);
    // With false as second argument the size survives but the pixels cannot be read back;
    // GetPixels32 throws instead of returning an empty buffer.
    auto tex = Texture2D::Decode(Span(bytes), false);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_FALSE(tex->isReadable());
    EXPECT_THROW(tex->GetPixels32(), engine::InvalidOperationException);
}

TEST(TextureDecodeTest, CorruptOtherAndOversizedImagesYieldNull) {
    auto png = EncodeImage(ImageFormat::Png, 8, 8);
    // Half of the file still begins with a valid PNG signature, so the failure has to come from
    // the missing data and not from format detection.
    std::string truncated = png.substr(0, png.size() / 2);
    std::string garbage(200, '\x5a');
    std::string bmp = "BM" + std::string(100, '\0');
    for (const std::string* b : {&truncated, &garbage, &bmp}) EXPECT_EQ(Texture2D::Decode(Span(*b)), nullptr);
    EXPECT_EQ(Texture2D::Decode({}), nullptr);
}

// An uncompressed TGA: true-colour (type 2, 24 bits, BGR) or grey (type 3, 8 bits), with a 3-byte id
// field, rows from the top; pixel (x, y) has the values x, y, x + y.
std::string UncompressedTga(uint8_t type, int w, int h) {
    const int bytesPerPixel = type == 2 ? 3 : 1;
    std::string t(18, '\0');
    t[0] = 3;
    t[2] = static_cast<char>(type);
    // TGA stores sizes low byte first: a height of 8192 becomes the bytes 0 and 32.
    t[12] = static_cast<char>(w), t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h), t[15] = static_cast<char>(h >> 8);
    t[16] = static_cast<char>(bytesPerPixel * 8);
    t[17] = 0x20;  // top-left origin
    t += "id!";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The casts keep the low eight bits, so values wrap after 255; the small image below
            // stays far under that.
            if (type == 2) t += {static_cast<char>(x + y), static_cast<char>(y), static_cast<char>(x)};
            else t += static_cast<char>(x + y);
        }
    return t;
}

TEST(TextureDecodeTest, UncompressedTgaDecodesWholeAndACutOffOneYieldsNull) {
    // A cut-off file used to decode with arbitrary bytes where its missing rows would be.
    for (uint8_t type : {uint8_t{2}, uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(type));
        const std::string whole = UncompressedTga(type, 5, 4);
        auto tex = Texture2D::Decode(Span(whole));
        ASSERT_NE(tex, nullptr);
        ASSERT_EQ(tex->width(), 5);
        ASSERT_EQ(tex->height(), 4);
        // Byte offset (2 * 5 + 3) * 4 = 52. The grey value there is 3 + 2 = 5, expected in red and
        // blue alike.
        const uint8_t* p = &tex->GetPixels32()[(2 * 5 + 3) * 4];  // (3, 2)
        if (type == 2) {
            EXPECT_EQ(p[0], 3);
            EXPECT_EQ(p[1], 2);
            EXPECT_EQ(p[2], 5);
        } else {
            EXPECT_EQ(p[0], 5);
            EXPECT_EQ(p[2], 5);
        }
        EXPECT_EQ(p[3], 255);
        // The last cut removes the whole pixel block and leaves the 18-byte header and the 3-byte
        // id. For 5 x 4 pixels that is 60 bytes in colour and 20 in grey.
        for (size_t cut : {size_t{1}, size_t{7}, whole.size() - 18 - 3}) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(Texture2D::Decode(Span(whole.substr(0, whole.size() - cut))), nullptr);
        }
    }
    // One pixel wide and 8192 rows tall, with nine of its rows present.
    const std::string tall = UncompressedTga(3, 1, 8192).substr(0, 18 + 3 + 9);
    EXPECT_EQ(Texture2D::Decode(Span(tall)), nullptr);
}

TEST(TextureDecodeTest, SidesUpTo16384Decode) {
    // The limit applies to each side separately, so one pixel too many is tried in width and in
    // height; the other side is 1 to keep the images small.
    auto atLimit = EncodeImage(ImageFormat::Png, Texture2D::kMaxTextureSize, 1);
    auto over = EncodeImage(ImageFormat::Png, Texture2D::kMaxTextureSize + 1, 1);
    auto tall = EncodeImage(ImageFormat::Png, 1, Texture2D::kMaxTextureSize + 1);
    ASSERT_NE(Texture2D::Decode(Span(atLimit)), nullptr);
    EXPECT_EQ(Texture2D::Decode(Span(over)), nullptr);
    EXPECT_EQ(Texture2D::Decode(Span(tall)), nullptr);
}

TEST(AudioDecodeTest, FormatsDecodeWithSamplesChannelsFrequencyAndLength) {
    struct Case {
        const char* name;
        int format;
        AudioType type;
    } cases[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, AudioType::Wav},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, AudioType::Aiff},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, AudioType::Flac},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, AudioType::OggVorbis},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = EncodeAudio(c.format, 2, 22050, 11025);
        // Unknown makes the decoder find the format from the bytes, and the clip has to match the
        // one decoded with the type given.
        for (AudioType type : {c.type, AudioType::Unknown}) {
            auto clip = DecodeAudioClip(Span(bytes), type, "clip");
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->name(), "clip");
            EXPECT_EQ(clip->channels, 2);
            EXPECT_EQ(clip->frequency, 22050);
            EXPECT_EQ(clip->samples, 11025);
            // 11025 frames at 22050 per second last 0.5 seconds.
            EXPECT_NEAR(clip->length, 0.5f, 1e-4);
            // samples counts frames per channel, while data holds the channels interleaved: 11025
            // * 2 = 22050 values.
            ASSERT_EQ(clip->data.size(), 22050u);
            // Frame 100, second channel, is index 201; the expected value is 0.5 * sin(10), about
            // -0.272. The tolerance leaves room for Vorbis, which is lossy.
            EXPECT_NEAR(clip->data[2 * 100 + 1], 0.5f * std::sin(0.05f * 100 * 2), 0.02f);
        }
    }
}

TEST(AudioDecodeTest, WrongTypeCorruptAndEmptyBytesYieldNull) {
    auto wav = EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 800);
    // A stated type is binding: valid WAV bytes under another type give null and are not detected
    // anew.
    EXPECT_EQ(DecodeAudioClip(Span(wav), AudioType::OggVorbis), nullptr);
    EXPECT_EQ(DecodeAudioClip(Span(wav), AudioType::Mpeg), nullptr);
    std::string garbage(500, '\x11');
    EXPECT_EQ(DecodeAudioClip(Span(garbage), AudioType::Unknown), nullptr);
    // Twenty bytes keep the start of the WAV header but end before any sample.
    EXPECT_EQ(DecodeAudioClip(Span(wav.substr(0, 20)), AudioType::Unknown), nullptr);
    EXPECT_EQ(DecodeAudioClip({}, AudioType::Wav), nullptr);
}

}  // namespace
