#include "platform/engine/Texture.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/base/Exception.h"

namespace engine {
namespace {

enum class ImageKind { None, Png, Jpeg, Tga };

const char* KindName(ImageKind kind) {
    switch (kind) {
        case ImageKind::Png: return "PNG";
        case ImageKind::Jpeg: return "JPEG";
        case ImageKind::Tga: return "TGA";
        case ImageKind::None: break;
    }
    return "image";
}

// PNG and JPEG by their signatures; TGA (which has none) by a plausible header. stb_image reads a
// few more formats (BMP, GIF, PSD, HDR, ...) that textures here do not take.
ImageKind KindOf(std::span<const uint8_t> b) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= sizeof kPng && std::memcmp(b.data(), kPng, sizeof kPng) == 0) return ImageKind::Png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::Jpeg;
    if (b.size() < 18) return ImageKind::None;
    uint8_t colorMapType = b[1], imageType = b[2];
    if (colorMapType > 1) return ImageKind::None;
    bool known = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
    if (!known || (colorMapType == 1) != (imageType == 1 || imageType == 9)) return ImageKind::None;
    uint8_t bits = b[16];
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32 ? ImageKind::Tga : ImageKind::None;
}

std::string SizeText(ImageKind kind, int w, int h) {
    return std::string(KindName(kind)) + " image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
}

uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

// Why the TGA's bytes cannot hold its w x h pixels, or nothing when they can. The image reader does
// not notice pixel data that ends early: it leaves the rest of its buffer as allocated (uncompressed
// rows) or reads zeros (run-length packets), so an 18-byte header could make it decode 1 GiB.
std::optional<std::string> TgaPixelsMissing(std::span<const uint8_t> b, int w, int h) {
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    const uint64_t pixelBytes = (uint64_t{b[16]} + 7) / 8;  // a colour index for colour-mapped images
    // What the reader skips before the pixel data: the id field and, for colour-mapped images, the
    // colour map (it skips as many bytes as the map's first index says, then reads its entries).
    uint64_t start = 18 + uint64_t{b[0]};
    if (b[1] == 1) start += uint64_t{Le16(b, 3)} + uint64_t{Le16(b, 5)} * ((uint64_t{b[7]} + 7) / 8);
    const std::string what = SizeText(ImageKind::Tga, w, h);
    if (start > b.size()) return what + ": its colour map ends after the file does";
    const bool runLength = b[2] >= 9;
    if (!runLength) {
        if (b.size() - start < pixels * pixelBytes)
            return what + ": its " + std::to_string(b.size() - start) + " bytes of pixel data hold fewer than " +
                   std::to_string(pixels) + " pixels";
        return std::nullopt;
    }
    // Each packet is a header byte and either one pixel repeated (up to 128 times) or up to 128 pixels.
    uint64_t at = start, covered = 0;
    while (covered < pixels) {
        if (at >= b.size()) break;
        const uint8_t header = b[at++];
        const uint64_t count = (header & 0x7F) + 1u;
        const uint64_t need = (header & 0x80) ? pixelBytes : count * pixelBytes;
        if (b.size() - at < need) break;
        at += need;
        covered += count;
    }
    if (covered < pixels)
        return what + ": its run-length data ends after " + std::to_string(covered) + " of them";
    return std::nullopt;
}

// The largest pixel buffer the reader holds for a PNG, in bytes a pixel (16-bit samples are read as
// such before they become 8-bit), and why its bytes cannot hold its pixels: deflate makes at most
// 1032 bytes of one, so no PNG inflates to more than 1032 times its length.
struct PngFacts {
    uint64_t sourceBytesPerPixel = 4;
    std::optional<std::string> missing;
};

PngFacts PngFactsOf(std::span<const uint8_t> b, int w, int h) {
    PngFacts facts;
    // The header chunk follows the signature: length, "IHDR", width, height, bit depth, colour type.
    if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0 || Be32(b, 16) != uint32_t(w) || Be32(b, 20) != uint32_t(h))
        return facts;  // the reader refuses it itself
    const uint64_t depth = b[24];
    uint64_t channels = 0;
    switch (b[25]) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return facts;
    }
    facts.sourceBytesPerPixel = std::max<uint64_t>(4, channels * (depth == 16 ? 2 : 1));
    constexpr uint64_t kMaxInflateRatio = 1032;
    const uint64_t pixelDataBytes = uint64_t(w) * uint64_t(h) * channels * depth / 8;
    if (pixelDataBytes > kMaxInflateRatio * b.size())
        facts.missing = SizeText(ImageKind::Png, w, h) + ": its " + std::to_string(pixelDataBytes) +
                        " bytes of pixel data cannot come from its " + std::to_string(b.size()) + " bytes";
    return facts;
}

std::shared_ptr<Texture2D> Refuse(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
}

struct StbImage {
    stbi_uc* pixels;
    ~StbImage() { stbi_image_free(pixels); }
};

}  // namespace

std::shared_ptr<Texture2D> Texture2D::FromBytes(std::span<const uint8_t> bytes, const std::string& origin) {
    std::string why;
    auto texture = Decode(bytes, true, &why);
    if (!texture) throw FormatException(origin + " is no usable texture: " + why);
    return texture;
}

Texture2D::Texture2D(int width, int height, std::vector<uint8_t> rgba, bool readable)
    : width_(width), height_(height), readable_(readable), pixels_(readable ? std::move(rgba) : std::vector<uint8_t>{}) {}

const std::vector<uint8_t>& Texture2D::GetPixels32() const {
    if (!readable_) throw InvalidOperationException("Texture '" + name() + "' is not readable");
    return pixels_;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::span<const uint8_t> bytes, bool readable, std::string* error) {
    if (bytes.empty()) return Refuse(error, "no bytes");
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return Refuse(error, "more than 2 GiB of bytes");
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    const ImageKind kind = KindOf(bytes);
    if (kind == ImageKind::None) return Refuse(error, "not a PNG, JPEG or TGA image");
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp))
        return Refuse(error, std::string("the ") + KindName(kind) + " header cannot be read: " + stbi_failure_reason());
    if (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize)
        return Refuse(error, SizeText(kind, w, h) + ": a texture has 1 to " + std::to_string(kMaxTextureSize) +
                                 " pixels a side");
    uint64_t bytesPerPixel = 4;
    if (kind == ImageKind::Png) {
        PngFacts png = PngFactsOf(bytes, w, h);
        if (png.missing) return Refuse(error, *png.missing);
        bytesPerPixel = png.sourceBytesPerPixel;
    }
    const uint64_t decodedBytes = uint64_t(w) * uint64_t(h) * bytesPerPixel;
    if (decodedBytes > kMaxDecodedBytes)
        return Refuse(error, SizeText(kind, w, h) + ": decoding it takes " + std::to_string(decodedBytes >> 20) +
                                 " MiB, more than the " + std::to_string(kMaxDecodedBytes >> 20) + " MiB a texture may take");
    if (kind == ImageKind::Tga)
        if (auto missing = TgaPixelsMissing(bytes, w, h)) return Refuse(error, *missing);
    StbImage image{stbi_load_from_memory(data, len, &w, &h, &comp, 4)};
    if (!image.pixels)
        return Refuse(error, std::string("the ") + KindName(kind) + " data is corrupt: " + stbi_failure_reason());
    // An unreadable texture keeps its size only: its pixels are not copied out of the decoder's buffer.
    std::vector<uint8_t> rgba;
    if (readable) rgba.assign(image.pixels, image.pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return std::make_shared<Texture2D>(w, h, std::move(rgba), readable);
}

}  // namespace engine
