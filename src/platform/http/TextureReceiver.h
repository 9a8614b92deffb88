#pragma once
// A download handler that buffers the body and decodes it into a texture (PNG, JPEG, TGA).
//
// texture() is null unless the request ended with neither error flag and the body decodes
// (engine::Texture2D::Decode: corrupt, unknown or oversized images give null; decodeError() says
// why). The decode runs once, on the first call. `readable` keeps the pixels on the texture.
//
// Threads: the body arrives on the network thread (ResponseReceiver.h); texture() on the main thread.
#include <memory>
#include <string>

#include "platform/engine/Texture.h"
#include "platform/http/ResponseReceiver.h"

namespace http {

class TextureReceiver : public BufferReceiver {
public:
    explicit TextureReceiver(bool readable = true) : readable_(readable) {}
    std::shared_ptr<engine::Texture2D> texture();
    // Why the body gave no texture (empty until texture() has refused it).
    const std::string& decodeError() const { return decodeError_; }

private:
    bool readable_;
    bool decoded_ = false;
    std::string decodeError_;
    std::shared_ptr<engine::Texture2D> texture_;
};

}  // namespace http
