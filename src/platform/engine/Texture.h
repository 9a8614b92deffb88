#pragma once
// Textures as data: an RGBA8 image with its size and (when readable) its pixels.
//
// Decode() turns PNG, JPEG or TGA bytes into a texture. Bytes that are not one of those formats, are
// corrupt, or describe an image wider or taller than kMaxTextureSize yield no texture (null); the
// size is checked from the header before any pixel memory is taken. Nothing raises.
//
// Threads: a texture is plain data; Decode may run on any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/engine/Resources.h"

namespace engine {

class Texture2D : public Asset {
public:
    static constexpr int kMaxTextureSize = 16384;

    Texture2D(int width, int height, std::vector<uint8_t> rgba, bool readable);
    const char* AssetTypeName() const override { return "Texture2D"; }

    // Null when the bytes are no decodable image of an allowed size. `readable` false drops the
    // pixels after the decode (the size stays known).
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> bytes, bool readable = true);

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
