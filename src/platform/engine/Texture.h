#pragma once
// Textures as data: an RGBA8 image with its size and (when readable) its pixels.
//
// Decode() turns PNG, JPEG or TGA bytes into a texture. Bytes that are not one of those formats or
// are corrupt yield no texture (null), and so does an image that is refused before any pixel memory
// is taken, from its header and its length alone:
//   - wider or taller than kMaxTextureSize;
//   - needing more than kMaxDecodedBytes while it is decoded (its RGBA8 pixels, or the decoder's
//     own buffer of its pixels as stored when that is larger, as for 16-bit PNG);
//   - whose pixels cannot come from its bytes: a TGA whose pixel data (uncompressed, run-length or
//     colour-mapped) ends before its width x height pixels, a PNG larger than its bytes can inflate to.
// The reason of a refusal is given in `error` when asked for. Nothing raises.
//
// Resources and asset bundles load ".png", ".jpg" and ".tga" files as readable textures (a refused
// image raises FormatException there, with the reason).
//
// Threads: a texture is plain data; Decode may run on any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Resources.h"

namespace engine {

class Texture2D : public Asset {
public:
    static constexpr int kMaxTextureSize = 16384;
    static constexpr uint64_t kMaxDecodedBytes = uint64_t{256} << 20;

    Texture2D(int width, int height, std::vector<uint8_t> rgba, bool readable);
    const char* AssetTypeName() const override { return "Texture2D"; }

    // Null when the bytes are no decodable image of an allowed size (`error`, when given, says why).
    // `readable` false keeps only the size: the pixels are decoded (so that a corrupt image is still
    // refused) but not kept.
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> bytes, bool readable = true,
                                             std::string* error = nullptr);
    // A readable texture, raising FormatException with the reason (`origin` names the bytes) where
    // Decode gives none: the loader of texture files.
    static std::shared_ptr<Texture2D> FromBytes(std::span<const uint8_t> bytes, const std::string& origin);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isReadable() const { return readable_; }
    // Rows top to bottom, 4 bytes (R, G, B, A) a pixel; raises InvalidOperationException when the
    // texture is not readable.
    const std::vector<uint8_t>& GetPixels32() const;

private:
    int width_;
    int height_;
    bool readable_;
    std::vector<uint8_t> pixels_;
};

}  // namespace engine
