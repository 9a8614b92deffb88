#include "platform/engine/Texture.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

#include "platform/base/Exception.h"

namespace engine {
namespace {

// PNG and JPEG by their signatures; TGA (which has none) by a plausible header. stb_image reads a
// few more formats (BMP, GIF, PSD, HDR, ...) that textures here do not take.
bool IsAcceptedFormat(std::span<const uint8_t> b) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= sizeof kPng && std::memcmp(b.data(), kPng, sizeof kPng) == 0) return true;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    if (b.size() < 18) return false;
    uint8_t colorMapType = b[1], imageType = b[2];
    if (colorMapType > 1) return false;
    bool known = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
    if (!known || (colorMapType == 1) != (imageType == 1 || imageType == 9)) return false;
    uint8_t bits = b[16];
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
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
    if (!IsAcceptedFormat(bytes)) return nullptr;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return nullptr;
    if (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize) return nullptr;
    stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (!px) return nullptr;
    std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(px);
    return std::make_shared<Texture2D>(w, h, std::move(rgba), readable);
}

}  // namespace engine
