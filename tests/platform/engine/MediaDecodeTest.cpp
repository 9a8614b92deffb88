/*
 * Tests the decoding of PNG, JPEG and TGA bytes into RGBA textures and of audio bytes into float
 * clips. Good inputs come from the sample encoders, while small builders here write headers by
 * hand, so that a few bytes can claim a huge image or a long stream. A refusal is a null result,
 * with a reason in an optional string. PeakGrowthMiB wraps some refusals to show that they happen
 * before large buffers are filled. One test goes through the engine's resources instead of calling
 * the decoder, to see that the reason reaches the log.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/AudioDecoder.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Texture.h"
#include "support/MediaSamples.h"
#include "support/TestEngine.h"

using engine::AudioType;
using engine::DecodeAudioClip;
using engine::Texture2D;
using testing_support::EncodeAudio;
using testing_support::EncodeImage;
using testing_support::ImageFormat;

namespace {

// The view does not own its bytes. A temporary string, such as a substr result, may be passed only
// within the same full expression as the decode call.
std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(TextureDecodeTest, PngJpegAndTgaDecodeToRgba8) {
    struct Case {
        ImageFormat format;
        bool exact;
    } cases[] = {{ImageFormat::Png, true}, {ImageFormat::Tga, true}, {ImageFormat::Jpeg, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto bytes = EncodeImage(c.format, 37, 21);
        auto tex = Texture2D::Decode(Span(bytes));
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width(), 37);
        EXPECT_EQ(tex->height(), 21);
        // Four bytes a pixel, row after row: pixel (5, 3) starts at byte (3 * 37 + 5) * 4 = 464 of
        // 3108.
        auto& px = tex->GetPixels32();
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
    // The second argument asks for a texture that is not readable: decoding still succeeds, but
    // asking for the pixels throws.
    auto tex = Texture2D::Decode(Span(bytes), false);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_FALSE(tex->isReadable());
    EXPECT_THROW(tex->GetPixels32(), engine::InvalidOperationException);
}

TEST(TextureDecodeTest, CorruptOtherAndOversizedImagesYieldNull) {
    auto png = EncodeImage(ImageFormat::Png, 8, 8);
    std::string truncated = png.substr(0, png.size() / 2);
    std::string garbage(200, '\x5a');
    std::string bmp = "BM" + std::string(100, '\0');
    // Three ways to fail: a PNG that keeps its signature but loses its second half, bytes with no
    // known signature, and the signature of a format that is not supported.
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
    // TGA stores sizes with the low byte first: a height of 8192 (0x2000) becomes 0x00, 0x20.
    t[12] = static_cast<char>(w), t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h), t[15] = static_cast<char>(h >> 8);
    t[16] = static_cast<char>(bytesPerPixel * 8);
    t[17] = 0x20;  // top-left origin
    // These bytes match the id length in t[0]. A decoder that did not skip them would read the
    // 24-bit pixels shifted by exactly one.
    t += "id!";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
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
        const uint8_t* p = &tex->GetPixels32()[(2 * 5 + 3) * 4];  // (3, 2)
        if (type == 2) {
            EXPECT_EQ(p[0], 3);
            EXPECT_EQ(p[1], 2);
            EXPECT_EQ(p[2], 5);
        } else {
            // Grey has one byte a pixel, here 3 + 2 = 5, which the decoder repeats in the colour
            // channels.
            EXPECT_EQ(p[0], 5);
            EXPECT_EQ(p[2], 5);
        }
        EXPECT_EQ(p[3], 255);
        // The last cut takes away the whole pixel data (60 bytes for type 2, 20 for type 3) and
        // leaves just the 18-byte header and the id.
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
    // The other side is 1, so these images stay tiny and only the limit on a side can refuse them;
    // width and height are tried separately.
    auto atLimit = EncodeImage(ImageFormat::Png, Texture2D::kMaxTextureSize, 1);
    auto over = EncodeImage(ImageFormat::Png, Texture2D::kMaxTextureSize + 1, 1);
    auto tall = EncodeImage(ImageFormat::Png, 1, Texture2D::kMaxTextureSize + 1);
    ASSERT_NE(Texture2D::Decode(Span(atLimit)), nullptr);
    EXPECT_EQ(Texture2D::Decode(Span(over)), nullptr);
    EXPECT_EQ(Texture2D::Decode(Span(tall)), nullptr);
}

// The process's resident high-water mark is reset, `work` runs, and the growth of the mark (in MiB)
// is returned: what `work` held at its peak. -1 when the system keeps no such mark.
template <class Work>
long PeakGrowthMiB(Work&& work) {
    // Reads a line such as "VmRSS:   1234 kB": the name and its colon are cut off, and stol skips
    // the blanks and stops at the unit. A field that is not found gives -1.
    auto statusKiB = [](const char* field) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
        return -1L;
    };
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        // The stream is buffered, so a refused write shows only once it is flushed.
        if (!clear.flush()) return -1;
    }
    // The reset brings the mark down to the current resident size, which is why VmRSS, read before
    // the work, is the base for VmHWM after it. Memory that the work has freed again still counts.
    const long before = statusKiB("VmRSS");
    work();
    const long peak = statusKiB("VmHWM");
    return before < 0 || peak < 0 ? -1 : (peak - before) / 1024;
}

// Low byte first: 16384 (0x4000) is stored as 0x00, 0x40. The string must already reach past at +
// 1.
void Put16(std::string& s, size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A TGA header: image type, size, bits a pixel, and for colour-mapped types a map of `mapLength`
// entries of `mapBits` (the map's bytes follow, as zeros).
std::string TgaHeader(int type, int w, int h, int bits, int mapLength = 0, int mapBits = 24) {
    std::string t(18, '\0');
    const bool mapped = type == 1 || type == 9;
    t[1] = mapped ? 1 : 0;
    t[2] = static_cast<char>(type);
    if (mapped) {
        Put16(t, 5, mapLength);
        t[7] = static_cast<char>(mapBits);
        // Entry sizes are rounded up to whole bytes: 256 entries of 24 bits add 768 bytes.
        // Appending leaves the first 18 bytes in place, so the fields below can still be set by
        // position.
        t += std::string(static_cast<size_t>(mapLength) * ((mapBits + 7) / 8), '\0');
    }
    Put16(t, 12, w);
    Put16(t, 14, h);
    t[16] = static_cast<char>(bits);
    t[17] = 0x20;  // top-left origin
    return t;
}

// A PNG with the given header and one tiny IDAT chunk (checksums are not read).
std::string PngHeader(uint32_t w, uint32_t h, int depth, int colourType) {
    std::string p = "\x89PNG\r\n\x1a\n";
    // PNG numbers have the high byte first, unlike those of TGA.
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) p += static_cast<char>((v >> shift) & 0xFF);
    };
    // The length of the IHDR data: 4 + 4 bytes of size and the 5 single bytes below. The zero
    // written after them stands where the checksum belongs.
    be32(13);
    p += "IHDR";
    be32(w);
    be32(h);
    p += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    be32(0);
    be32(8);
    p += "IDAT";
    // The length is given because the data holds zero bytes, at which a plain literal would end.
    // The finished file has 8 + 25 + 20 + 12 = 65 bytes, the number one refusal below quotes.
    p += std::string("\x78\x9c\x63\x00\x00\x00\x01\x00", 8);
    be32(0);
    be32(0);
    p += "IEND";
    be32(0);
    return p;
}

// A baseline JPEG up to its frame header (three components).
std::string JpegHeader(int w, int h) {
    std::string j = "\xFF\xD8\xFF\xC0";
    // The segment length 17 counts its own 2 bytes, 6 bytes of depth, size and component count,
    // and 3 bytes for each of 3 components. Height comes before width.
    j += {0, 17, 8, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8),
          static_cast<char>(w & 0xFF), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    return j + "\xFF\xD9";
}

TEST(TextureDecodeTest, ImagesWhosePixelsCannotComeFromTheirBytesOrThatAreTooLargeAreRefusedBeforeDecoding) {
    // The 18 bytes 00000a000000000000000000004000402008: a run-length TGA of 16384 x 16384 at 32 bits
    // with no pixels, which decoded to 1 GiB of zeros and was copied once more.
    const std::string bomb("\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x40\x20\x08", 18);
    // Ties the literal to the builder: the two differ only in the last byte, the descriptor, so
    // TgaHeader can stand in for the literal elsewhere.
    ASSERT_EQ(bomb, TgaHeader(10, 16384, 16384, 32).substr(0, 17) + "\x08");
    // The sizes are chosen around the limit. 16384 x 16384 x 4 bytes are 1024 MiB, and 6000 x 6000
    // pixels of 8 bytes (16 bits, four channels) are 274 MiB, rounded down. 8192 x 8192 x 4 is
    // exactly 256 MiB and passes the size check, so only the lack of pixel data can refuse it. A
    // packet byte of 0xFF is a run of 0x7F + 1 = 128 pixels, hence "ends after 128".
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"run-length TGA bomb", bomb, "TGA image of 16384 x 16384 pixels: decoding it takes 1024 MiB, more than the 256 MiB"},
        {"JPEG of 16384 x 16384", JpegHeader(16384, 16384), "JPEG image of 16384 x 16384 pixels: decoding it takes 1024 MiB"},
        {"16-bit PNG over the limit", PngHeader(6000, 6000, 16, 6) + std::string(300000, '\0'), "decoding it takes 274 MiB"},
        // At the limit, but with no pixels behind the header.
        {"run-length TGA without packets", TgaHeader(10, 8192, 8192, 32), "run-length data ends after 0 of them"},
        {"run-length TGA with one packet", TgaHeader(10, 4096, 4096, 24) + "\xFF\x01\x02\x03", "ends after 128 of them"},
        {"colour-mapped run-length TGA", TgaHeader(9, 4096, 4096, 8, 256) + "\xFF\x07", "ends after 128 of them"},
        {"colour-mapped TGA without pixels", TgaHeader(1, 4096, 4096, 8, 256), "0 bytes of pixel data hold fewer than 16777216 pixels"},
        {"grey TGA without pixels", TgaHeader(3, 8192, 8192, 8), "0 bytes of pixel data hold fewer than 67108864 pixels"},
        {"colour map past the end", TgaHeader(1, 2, 2, 8, 256).substr(0, 100), "its colour map ends after the file does"},
        {"PNG larger than its bytes inflate to", PngHeader(8000, 8000, 8, 6), "bytes of pixel data cannot come from its 65 bytes"},
        {"not an image", std::string(64, 'x'), "not a PNG, JPEG or TGA image"},
        {"too wide", PngHeader(16385, 1, 8, 0), "a texture has 1 to 16384 pixels a side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A texture that will not keep its pixels must be refused just the same, since decoding
        // would need the memory either way.
        for (bool readable : {true, false}) {
            std::string why;
            std::shared_ptr<Texture2D> tex;
            const long grown = PeakGrowthMiB([&] { tex = Texture2D::Decode(Span(c.bytes), readable, &why); });
            EXPECT_EQ(tex, nullptr);
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            if (grown >= 0) {
                // The bound leaves room for noise in the process but lies far below the 256 MiB
                // that an image at the limit would fill.
                EXPECT_LT(grown, 32) << "MiB held while refusing";
            }
        }
    }
}

// A TGA of w x h whose pixel (x, y) is palette entry (x + y) % 3 of (10, 20, 30), (40, 50, 60),
// (70, 80, 90): colour-mapped (type 1) or run-length colour-mapped (type 9, one raw packet a row).
std::string PalettedTga(int type, int w, int h) {
    // Only the 18 header bytes are kept: TgaHeader appends a map of zeros, and the real palette
    // takes its place.
    std::string t = TgaHeader(type, w, h, 8, 3, 24).substr(0, 18);
    // Entries are stored blue first: entry 2 is written as 90, 80, 70 and reads back as (70, 80,
    // 90).
    for (int e = 0; e < 3; ++e) t += {static_cast<char>(30 * e + 30), static_cast<char>(30 * e + 20), static_cast<char>(30 * e + 10)};
    for (int y = 0; y < h; ++y) {
        // A raw packet starts with its pixel count less one and the high bit clear, so a row of 7
        // starts with 6. This limits w to 128 for type 9.
        if (type == 9) t += static_cast<char>(w - 1);
        for (int x = 0; x < w; ++x) t += static_cast<char>((x + y) % 3);
    }
    return t;
}

TEST(TextureDecodeTest, RunLengthAndColourMappedTgaDecodeWholeAndCutOffOnesAreRefused) {
    const std::string rle = EncodeImage(ImageFormat::Tga, 37, 21);  // the writer packs runs
    // Makes sure that the sample really is run-length coded; otherwise this test would pass
    // without touching that path.
    ASSERT_EQ(static_cast<uint8_t>(rle[2]), 10);
    for (const std::string& whole : {rle, PalettedTga(1, 7, 5), PalettedTga(9, 7, 5)}) {
        SCOPED_TRACE(static_cast<int>(whole[2]));
        auto tex = Texture2D::Decode(Span(whole));
        ASSERT_NE(tex, nullptr);
        // Only the palette images have known 7 x 5 pixels; at (3, 2) the index is (3 + 2) % 3 = 2.
        if (whole[2] != 10) {
            const uint8_t* p = &tex->GetPixels32()[(2 * 7 + 3) * 4];  // (3, 2): entry 2
            EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{70, 80, 90, 255}));
        }
        for (size_t cut : {size_t{1}, size_t{5}}) {
            std::string why;
            EXPECT_EQ(Texture2D::Decode(Span(whole.substr(0, whole.size() - cut)), true, &why), nullptr) << cut;
            // The reason has to name the format, which shows that the file was recognised as a TGA
            // and then refused, not taken for something unknown.
            EXPECT_NE(why.find("TGA image of"), std::string::npos) << why;
        }
    }
}

TEST(TextureDecodeTest, ResourcesLoadImagesAsTexturesAndNameWhyTheyRefuseOne) {
    testing_support::TestEngine t;
    t.WriteResource("Tex/a.png", EncodeImage(ImageFormat::Png, 3, 2));
    t.WriteResource("Tex/b.jpg", EncodeImage(ImageFormat::Jpeg, 4, 4));
    t.WriteResource("Tex/c.tga", EncodeImage(ImageFormat::Tga, 5, 1));
    // A bare header of 18 bytes: the load has to fail on the claimed size, with the decoder's
    // reason passed on to the log.
    t.WriteResource("Tex/bomb.tga", TgaHeader(10, 16384, 16384, 32));
    const struct {
        const char* path;
        int w, h;
    } images[] = {{"Tex/a", 3, 2}, {"Tex/b", 4, 4}, {"Tex/c", 5, 1}};
    for (const auto& i : images) {
        auto tex = t->resources().Load<Texture2D>(i.path);
        ASSERT_NE(tex, nullptr) << i.path;
        EXPECT_EQ(tex->width(), i.w);
        EXPECT_EQ(tex->height(), i.h);
        EXPECT_EQ(tex->GetPixels32().size(), size_t(i.w) * size_t(i.h) * 4);
    }
    EXPECT_EQ(t->resources().Load<Texture2D>("Tex/bomb"), nullptr);
    EXPECT_TRUE(t.log().ContainsSubstring("is no usable texture: TGA image of 16384 x 16384 pixels: decoding it takes 1024 MiB"));
}

// A FLAC stream of `frames` frames of silence in `channels` channels, its header's sample count
// replaced by `claimed` (0: the length is not given).
std::string SilentFlac(int channels, int64_t frames, std::optional<uint64_t> claimed = std::nullopt) {
    std::string bytes = testing_support::EncodeSilence(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, 48000, frames);
    if (claimed) {
        // STREAMINFO follows "fLaC" and its block header: the 36-bit sample count ends at byte 25.
        EXPECT_EQ(bytes.substr(0, 4), "fLaC");
        // Byte 21 is shared: its high four bits belong to the sample format and are kept, its low
        // four take bits 32 to 35 of the count. The other 32 bits go into bytes 22 to 25, high
        // byte first: 60000000 is 0x03938700, stored as 03 93 87 00.
        bytes[21] = static_cast<char>((bytes[21] & 0xF0) | ((*claimed >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i) bytes[25 - i] = static_cast<char>((*claimed >> (8 * i)) & 0xFF);
    }
    return bytes;
}

TEST(AudioDecodeTest, AudioOverTheDecodedLimitIsRefusedBeforeItsSamplesAreTaken) {
    // A small file claiming 60 M frames of 8 channels (1.8 GiB of samples) is refused from its header.
    const std::string claims = SilentFlac(8, 4096, 60000000);
    std::string why;
    std::shared_ptr<engine::AudioClip> clip;
    const long grown = PeakGrowthMiB([&] { clip = DecodeAudioClip(Span(claims), AudioType::Flac, "x", &why); });
    EXPECT_EQ(clip, nullptr);
    EXPECT_EQ(why, "audio of 8 channels and 60000000 frames decodes to 1831 MiB, more than the 256 MiB a clip may take");
    if (grown >= 0) {
        EXPECT_LT(grown, 32);
    }
    // Without a length in its header a stream is decoded, up to the limit: 256 MiB are 8388608
    // frames of 8 channels.
    const std::string unknown = SilentFlac(8, 4096, 0);
    clip = DecodeAudioClip(Span(unknown), AudioType::Flac, "x", &why);
    ASSERT_NE(clip, nullptr) << why;
    // Samples are counted per channel: 4096, not 4096 x 8.
    EXPECT_EQ(clip->samples, 4096);
    // 4096 frames more than fit. With no length in the header the excess shows only while
    // decoding, so the reason differs from the one above.
    const std::string endless = SilentFlac(8, 8388608 + 4096, 0);
    clip = DecodeAudioClip(Span(endless), AudioType::Flac, "x", &why);
    EXPECT_EQ(clip, nullptr);
    EXPECT_NE(why.find("audio of 8 channels decodes to more than the 256 MiB a clip may take"), std::string::npos) << why;
    EXPECT_NE(why.find("no length given"), std::string::npos) << why;
    // At the limit the stream decodes.
    const std::string atLimit = SilentFlac(8, 8388608);
    clip = DecodeAudioClip(Span(atLimit), AudioType::Flac, "x", &why);
    ASSERT_NE(clip, nullptr) << why;
    // The limit itself is allowed: 8388608 x 8 floats of 4 bytes fill it exactly.
    EXPECT_EQ(clip->data.size() * sizeof(float), engine::kMaxDecodedAudioBytes);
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
        // Each file is decoded twice, once with its type named and once as Unknown, where the
        // format has to be found from the bytes.
        for (AudioType type : {c.type, AudioType::Unknown}) {
            auto clip = DecodeAudioClip(Span(bytes), type, "clip");
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->name(), "clip");
            EXPECT_EQ(clip->channels, 2);
            EXPECT_EQ(clip->frequency, 22050);
            EXPECT_EQ(clip->samples, 11025);
            EXPECT_NEAR(clip->length, 0.5f, 1e-4);
            ASSERT_EQ(clip->data.size(), 22050u);
            // Channels are interleaved, so index 201 is the second channel of frame 100, where 0.5
            // * sin(10) is about -0.27. The tolerance covers 16-bit rounding and the lossy Vorbis
            // coding.
            EXPECT_NEAR(clip->data[2 * 100 + 1], 0.5f * std::sin(0.05f * 100 * 2), 0.02f);
        }
    }
}

TEST(AudioDecodeTest, WrongTypeCorruptAndEmptyBytesYieldNull) {
    auto wav = EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 800);
    // A named type is binding: good WAV bytes are refused under another type instead of being
    // detected.
    EXPECT_EQ(DecodeAudioClip(Span(wav), AudioType::OggVorbis), nullptr);
    EXPECT_EQ(DecodeAudioClip(Span(wav), AudioType::Mpeg), nullptr);
    std::string garbage(500, '\x11');
    EXPECT_EQ(DecodeAudioClip(Span(garbage), AudioType::Unknown), nullptr);
    // 20 bytes still start like a WAV file but hold no samples.
    EXPECT_EQ(DecodeAudioClip(Span(wav.substr(0, 20)), AudioType::Unknown), nullptr);
    EXPECT_EQ(DecodeAudioClip({}, AudioType::Wav), nullptr);
}

}  // namespace
