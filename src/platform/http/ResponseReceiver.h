#pragma once
// Download handlers: where a request's response body goes as it arrives.
//
// A request (WebRequest.h) hands the body of its final response (redirect bodies are skipped) to its
// handler chunk by chunk. A handler that cannot take a chunk answers an error status: the transfer
// stops and the request ends with the network-error flag and the status's message. When the transfer
// has ended the request calls Complete() once; a request aborted or disposed in flight calls Abort()
// instead.
//
//   BufferReceiver  keeps the body in memory (data(), text()), up to a limit: a larger body ends
//                          the request as a network error and leaves the buffer empty. The limit is
//                          the handler's own, else the client's (HttpDriver::maxBufferedBodyBytes).
//                          A body that did not arrive whole (network error) is not kept either.
//   FileReceiver    writes the body, through the file system it is given (the engine's by
//                          default, engine::CurrentFiles), to a temporary file beside the target and
//                          renames it over the target only when the request ended with neither error
//                          flag (files::FileSystem::WriteInPieces); otherwise the temporary file is
//                          removed and an existing target stays as it was. A failed write or rename
//                          ends the request with the network-error flag. A new target gets the mode of
//                          any new file (0666 less the umask), a replaced one keeps its permission bits.
//   SinkReceiver    passes each chunk to a callback (streaming into the caller's own storage);
//                          the callback answers false to stop the transfer.
// Texture, audio-clip and asset-bundle handlers buffer the body and decode it on demand
// (TextureReceiver.h, AudioClipReceiver.h, BundleReceiver.h).
//
// Threads: the body arrives on the engine's network thread (NetworkThread.h), between frames:
//   - Begin and Receive run on the network thread while the transfer runs.
//   - Complete runs on the main thread, at the frame's network step, just before the request
//     completes; Abort runs on the main thread inside the request's Abort or Dispose. Either comes
//     after the last Receive has returned, and nothing calls the handler afterwards.
//   - UseDefaultBufferLimit runs on the main thread when the request is sent; the results (data(),
//     text(), decoded assets) are read on the main thread once the request is done.
// What that means for a custom handler (a SinkReceiver's callbacks included): Begin and Receive must
// not touch engine objects, scenes or other main-thread state, and whatever they share with the main
// thread needs its own lock or atomics; they should be short, since they hold up every other transfer
// of the engine (and a main-thread Abort waits for a Receive in progress).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Status.h"
#include "platform/files/FileSystem.h"

namespace http {

class ResponseReceiver {
public:
    ResponseReceiver() = default;
    ResponseReceiver(const ResponseReceiver&) = delete;
    ResponseReceiver& operator=(const ResponseReceiver&) = delete;
    virtual ~ResponseReceiver() = default;

    // --- called by the request
    // Before the first chunk: the final response's status (libcurl's reading) and Content-Length (-1
    // when the server sent none). A handler that depends on the status reads it here: the request
    // itself is a main-thread object that a handler must not reach.
    virtual engine::Status Begin(long status, int64_t contentLength) { return {}; }
    virtual engine::Status Receive(std::span<const uint8_t> chunk) = 0;
    // The transfer ended with these flags. An error status turns the request into a network error
    // with the status's message: the handler's own last step failed.
    virtual engine::Status Complete(bool networkError, bool httpError) { return {}; }
    virtual void Abort() {}
    // The client's default limit for buffering handlers (0: no limit); others ignore it.
    virtual void UseDefaultBufferLimit(size_t bytes) {}

    // --- results
    // The buffered body (empty for handlers that do not buffer).
    virtual std::span<const uint8_t> data() const { return {}; }
    std::string text() const;
    bool isDone() const { return done_; }

protected:
    friend class WebRequest;
    bool done_ = false;
};

class BufferReceiver : public ResponseReceiver {
public:
    // `maxBytes` 0: the client's limit applies.
    explicit BufferReceiver(size_t maxBytes = 0) : maxBytes_(maxBytes) {}
    engine::Status Begin(long status, int64_t contentLength) override;
    engine::Status Receive(std::span<const uint8_t> chunk) override;
    engine::Status Complete(bool networkError, bool httpError) override;
    void Abort() override { bytes_.clear(); }
    void UseDefaultBufferLimit(size_t bytes) override {
        if (maxBytes_ == 0) maxBytes_ = bytes;
    }
    std::span<const uint8_t> data() const override {
        return {reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()};
    }
    // The buffered body moved out as text, without a copy (a large one need not be held twice); the
    // buffer is empty afterwards. Main thread, once the request is done.
    std::string TakeText() { return std::exchange(bytes_, {}); }
    size_t maxBytes() const { return maxBytes_; }

protected:
    // True when the request ended with neither error flag (decoding handlers read only then).
    bool succeeded() const { return succeeded_; }

private:
    engine::Status Overflow();
    size_t maxBytes_;
    std::string bytes_;
    bool succeeded_ = false;
};

class FileReceiver : public ResponseReceiver {
public:
    explicit FileReceiver(std::filesystem::path target);
    FileReceiver(std::filesystem::path target, files::FileSystem& files);
    ~FileReceiver() override;
    engine::Status Receive(std::span<const uint8_t> chunk) override;
    engine::Status Complete(bool networkError, bool httpError) override;
    void Abort() override { writer_.reset(); }
    const std::filesystem::path& target() const { return target_; }

private:
    engine::Status Open();
    files::FileSystem& files_;
    std::filesystem::path target_;
    std::unique_ptr<files::PieceWriter> writer_;
};

class SinkReceiver : public ResponseReceiver {
public:
    using OnData = std::function<bool(std::span<const uint8_t>)>;
    using OnBegin = std::function<bool(long status, int64_t contentLength)>;
    // `onBegin` (optional) sees the status and the Content-Length before the first chunk and may
    // refuse the body.
    explicit SinkReceiver(OnData onData, OnBegin onBegin = {}) : onData_(std::move(onData)), onBegin_(std::move(onBegin)) {}
    engine::Status Begin(long status, int64_t contentLength) override;
    engine::Status Receive(std::span<const uint8_t> chunk) override;

private:
    OnData onData_;
    OnBegin onBegin_;
};

}  // namespace http
