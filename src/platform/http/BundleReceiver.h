#pragma once
// A download handler that buffers the body and hands it to the asset-bundle loader.
//
// The bundle layer registers the loader (RegisterLoader): it builds a bundle from the downloaded
// bytes, the request's URL and the checksum the caller gave (0xFFFFFFFF as a caller's "any"), and
// answers null for bytes it does not take. assetBundle() is null unless the request ended with
// neither error flag, a loader is registered and it yields a bundle; the loader runs once, on the
// first call. A loader that raises yields null (the error goes to the engine log).
//
// Threads: the body arrives on the network thread (ResponseReceiver.h); assetBundle() on the main
// thread, where the loader runs; RegisterLoader before any use (the bundle manager's constructor).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/engine/Resources.h"
#include "platform/http/ResponseReceiver.h"

namespace http {

class BundleReceiver : public BufferReceiver {
public:
    using Loader = std::function<std::shared_ptr<engine::Asset>(std::span<const uint8_t> bytes, const std::string& url, uint32_t crc)>;
    // Replaces the loader (an empty one removes it).
    static void RegisterLoader(Loader loader);
    static bool HasLoader();

    BundleReceiver(std::string url, uint32_t crc) : url_(std::move(url)), crc_(crc) {}
    std::shared_ptr<engine::Asset> assetBundle();
    uint32_t crc() const { return crc_; }
    const std::string& url() const { return url_; }

private:
    std::string url_;
    uint32_t crc_;
    bool loaded_ = false;
    std::shared_ptr<engine::Asset> bundle_;
};

}  // namespace http
