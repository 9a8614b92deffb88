#include "platform/engine/Texture.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

#include "platform/base/Exception.h"

namespace engine {
namespace {

enum class ImageKind { None, Png, Jpeg, Tga };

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

// True for an uncompressed true-colour or grey TGA (types 2 and 3) whose bytes end before its
// w x h pixels do. The image reader copies such rows only when they are whole and leaves the rest of
// its pixel buffer as it was allocated, so a cut-off file would give arbitrary pixels.
bool IsCutOffUncompressedTga(std::span<const uint8_t> b, int w, int h) {
    if (b[2] != 2 && b[2] != 3) return false;
    const uint64_t pixelBytes = (static_cast<uint64_t>(b[16]) + 7) / 8;
    const uint64_t needed = 18 + uint64_t{b[0]} + static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * pixelBytes;
    return b.size() < needed;
}

}  // namespace

Texture2D::Texture2D(int width, int height, std::vector<uint8_t> rgba, bool readable)
    : width_(width), height_(height), readable_(readable), pixels_(readable ? std::move(rgba) : std::vector<uint8_t>{}) {}

const std::vector<uint8_t>& Texture2D::GetPixels32() const {
    if (!readable_) throw InvalidOperationException("Texture '" + name() + "' is not readable");
    return pixels_;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::span<const uint8_t> bytes, bool readable) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    const ImageKind kind = KindOf(bytes);
    if (kind == ImageKind::None) return nullptr;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return nullptr;
    if (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize) return nullptr;
    if (kind == ImageKind::Tga && IsCutOffUncompressedTga(bytes, w, h)) return nullptr;
    stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (!px) return nullptr;
    std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(px);
    return std::make_shared<Texture2D>(w, h, std::move(rgba), readable);
}

}  // namespace engine
