// Decoding handlers: texture, audio clip and asset bundle.
#include "platform/base/Debug.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/TextureReceiver.h"

namespace http {

std::shared_ptr<engine::Texture2D> TextureReceiver::texture() {
    // The flag is set before decoding, so a body that fails to decode is tried once and later
    // calls answer the same null. A call before the request has succeeded leaves the flag alone,
    // and a later call can still decode.
    if (!decoded_ && succeeded()) {
        decoded_ = true;
        texture_ = engine::Texture2D::Decode(data(), readable_, &decodeError_);
    }
    return texture_;
}

std::shared_ptr<engine::AudioClip> AudioClipReceiver::audioClip() {
    if (!decoded_ && succeeded()) {
        decoded_ = true;
        std::string name = url_;
        if (auto q = name.find_first_of("?#"); q != std::string::npos) name.resize(q);
        if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
        if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
        clip_ = engine::DecodeAudioClip(data(), type_, name, &decodeError_);
    }
    return clip_;
}

namespace {
BundleReceiver::Loader& BundleLoader() {
    static BundleReceiver::Loader loader;
    return loader;
}
}  // namespace

void BundleReceiver::RegisterLoader(Loader loader) { BundleLoader() = std::move(loader); }
bool BundleReceiver::HasLoader() { return static_cast<bool>(BundleLoader()); }

std::shared_ptr<engine::Asset> BundleReceiver::assetBundle() {
    if (!loaded_ && succeeded()) {
        // Set even when no loader is registered: one registered after this call does not change
        // this receiver's null.
        loaded_ = true;
        if (auto& loader = BundleLoader()) {
            try {
                bundle_ = loader(data(), url_, crc_);
            } catch (engine::Exception& e) {
                engine::Debug::LogException(e);
            } catch (...) {
                engine::Debug::LogCurrentException();
            }
        }
    }
    return bundle_;
}

}  // namespace http
