/*
 * Makes small encoded images and audio files in memory. The image encoders push their bytes
 * through a callback that appends to a string. The audio encoder needs a seekable file instead, so
 * a string with a position stands in for one behind libsndfile's virtual I/O callbacks. Both audio
 * makers share one open, write and close sequence and differ in the samples they supply.
 */
#include "support/MediaSamples.h"

#include <sndfile.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The in-memory file: `pos` is the offset at which the next read or write starts, and the length
// is that of `bytes`.
struct Growing {
    std::string bytes;
    sf_count_t pos = 0;
};
sf_count_t Length(void* u) { return static_cast<sf_count_t>(static_cast<Growing*>(u)->bytes.size()); }
sf_count_t Seek(sf_count_t off, int whence, void* u) {
    auto* g = static_cast<Growing*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? g->pos : static_cast<sf_count_t>(g->bytes.size());
    g->pos = base + off;
    return g->pos;
}
sf_count_t Read(void* ptr, sf_count_t n, void* u) {
    auto* g = static_cast<Growing*>(u);
    sf_count_t avail = static_cast<sf_count_t>(g->bytes.size()) - g->pos;
    // A position past the end gives a negative `avail`, which reads as 0 bytes.
    if (n > avail) n = avail < 0 ? 0 : avail;
    std::memcpy(ptr, g->bytes.data() + g->pos, static_cast<size_t>(n));
    g->pos += n;
    return n;
}
sf_count_t Write(const void* ptr, sf_count_t n, void* u) {
    auto* g = static_cast<Growing*>(u);
    size_t end = static_cast<size_t>(g->pos + n);
    // Grows only when the write passes the end. With 100 bytes held, 44 bytes written at position
    // 0 replace the first 44 and leave the length at 100, as when a header is rewritten.
    if (g->bytes.size() < end) g->bytes.resize(end);
    std::memcpy(g->bytes.data() + g->pos, ptr, static_cast<size_t>(n));
    g->pos += n;
    return n;
}
sf_count_t Tell(void* u) { return static_cast<Growing*>(u)->pos; }

}  // namespace

std::string EncodeImage(ImageFormat format, int width, int height) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            // The casts keep the low 8 bits, so the pattern repeats every 256 pixels: x = 300
            // gives 44.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
            p[3] = 255;
        }
    std::string out;
    int ok = 0;
    switch (format) {
        // The last argument is the row stride in bytes, 4 for each pixel.
        case ImageFormat::Png: ok = stbi_write_png_to_func(Append, &out, width, height, 4, px.data(), width * 4); break;
        case ImageFormat::Jpeg: ok = stbi_write_jpg_to_func(Append, &out, width, height, 4, px.data(), 95); break;
        case ImageFormat::Tga: ok = stbi_write_tga_to_func(Append, &out, width, height, 4, px.data()); break;
    }
    if (!ok) throw std::runtime_error("image encoding failed");
    return out;
}

namespace {

// Encodes what `write` writes into an in-memory file of the format.
template <class WriteFrames>
std::string Encode(int sfFormat, int channels, int rate, WriteFrames&& write) {
    Growing g;
    // The callbacks stand in the order of the library's struct: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = sfFormat;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &g);
    if (!f) throw std::runtime_error(std::string("audio encoding failed: ") + sf_strerror(nullptr));
    write(f);
    // Closing can still write through the callbacks to complete the header, so the bytes are taken
    // after it.
    sf_close(f);
    return g.bytes;
}

}  // namespace

std::string EncodeAudio(int sfFormat, int channels, int rate, int frames) {
    return Encode(sfFormat, channels, rate, [&](SNDFILE* f) {
        std::vector<float> data(static_cast<size_t>(frames) * channels);
        // Samples are interleaved by frame, and channel c runs at c + 1 times the first one's
        // frequency, so the channels can be told apart. The factor 0.5 keeps the peaks well below
        // full scale.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i) * channels + c] = 0.5f * std::sin(0.05f * i * (c + 1));
        sf_writef_float(f, data.data(), frames);
    });
}

std::string EncodeSilence(int sfFormat, int channels, int rate, int64_t frames) {
    return Encode(sfFormat, channels, rate, [&](SNDFILE* f) {
        constexpr int64_t kBlock = 65536;
        std::vector<short> block(static_cast<size_t>(kBlock) * channels, 0);
        // The last block is cut to what is left: 100000 frames go out as 65536 and then 34464.
        for (int64_t done = 0; done < frames; done += kBlock) sf_writef_short(f, block.data(), std::min(kBlock, frames - done));
    });
}

}  // namespace testing_support
