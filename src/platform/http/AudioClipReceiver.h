#pragma once
// A download handler that buffers the body and decodes it into an audio clip of the given type
// (engine::AudioType; Unknown sniffs the format).
//
// audioClip() is null unless the request ended with neither error flag and the body decodes
// (engine::DecodeAudioClip; decodeError() says why it gave none). The clip is named after the last
// part of the URL's path. The decode runs once, on the first call.
//
// Threads: the body arrives on the network thread (ResponseReceiver.h); audioClip() on the main thread.
#include <memory>
#include <string>

#include "platform/http/AudioType.h"
#include "platform/http/ResponseReceiver.h"

namespace http {

class AudioClipReceiver : public BufferReceiver {
public:
    AudioClipReceiver(std::string url, AudioType type) : url_(std::move(url)), type_(type) {}
    std::shared_ptr<engine::AudioClip> audioClip();
    AudioType audioType() const { return type_; }
    // Why the body gave no clip (empty until audioClip() has refused it).
    const std::string& decodeError() const { return decodeError_; }

private:
    std::string url_;
    AudioType type_;
    bool decoded_ = false;
    std::string decodeError_;
    std::shared_ptr<engine::AudioClip> clip_;
};

}  // namespace http
