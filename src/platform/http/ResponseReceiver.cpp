/*
 * Stores a response body in memory, in a file or through callbacks, reporting each failure as a
 * Status instead of an exception. Begin may refuse the body before any chunk, Receive takes the
 * chunks in order, and Complete settles the outcome from the two error flags. The buffer keeps an
 * HTTP error's body but not one cut off by a network error, while the file receiver commits only
 * after full success.
 */
#include "platform/http/ResponseReceiver.h"

#include <algorithm>
#include <string_view>

#include "platform/engine/Engine.h"

namespace http {

// Copies the bytes unchanged: no character set is applied, and zero bytes are kept.
std::string ResponseReceiver::text() const {
    auto d = data();
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// ------------------------------------------------------------------ buffer

using engine::Status;

Status BufferReceiver::Overflow() {
    // clear() alone would keep the capacity, so the memory is given back explicitly.
    bytes_.clear();
    bytes_.shrink_to_fit();
    return Status::Error(Status::Kind::InvalidData,
                         "Response body is larger than the buffer limit of " + std::to_string(maxBytes_) + " bytes");
}

Status BufferReceiver::Begin(long, int64_t contentLength) {
    // Without a Content-Length nothing is reserved, and the limit is enforced by Receive alone.
    if (contentLength < 0) return {};
    if (maxBytes_ > 0 && static_cast<uint64_t>(contentLength) > maxBytes_) return Overflow();
    // Cap the up-front reservation: the length is the server's claim, the limit checks what arrives.
    constexpr uint64_t kMaxReserve = uint64_t{64} << 20;
    // With a 256 MiB limit and a claimed 200 MiB, 64 MiB is reserved and the string grows as data
    // arrives.
    bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(contentLength), kMaxReserve)));
    return {};
}

Status BufferReceiver::Receive(std::span<const uint8_t> chunk) {
    // Checked before appending, so the buffer never exceeds the limit: with a limit of 10 and 8
    // bytes held, a chunk of 2 fits and one of 3 is refused.
    if (maxBytes_ > 0 && bytes_.size() + chunk.size() > maxBytes_) return Overflow();
    bytes_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
}

Status BufferReceiver::Complete(bool networkError, bool httpError) {
    // Only a network error discards the bytes; after an HTTP error the server's message stays
    // readable, though succeeded_ keeps the decoding handlers from using it.
    if (networkError) {
        bytes_.clear();
        bytes_.shrink_to_fit();
    }
    succeeded_ = !networkError && !httpError;
    return {};
}

// ------------------------------------------------------------------ file

FileReceiver::FileReceiver(std::filesystem::path target) : FileReceiver(std::move(target), engine::CurrentFiles()) {}

// The file system is held by reference and must outlive this receiver.
FileReceiver::FileReceiver(std::filesystem::path target, files::FileSystem& files) : files_(files), target_(std::move(target)) {}

// An uncommitted writer removes its temporary file.
FileReceiver::~FileReceiver() = default;

// Each step's failure gives the temporary file up (PieceWriter) and becomes the request's error.
Status FileReceiver::Open() {
    // Opened on the first chunk and reused for the rest, so a request that ends in an error
    // without a body creates no temporary file.
    if (writer_) return {};
    try {
        writer_ = files_.WriteInPieces(target_);
    } catch (const std::exception& e) {
        return Status::Error(Status::Kind::Io, e.what());
    }
    return {};
}

Status FileReceiver::Receive(std::span<const uint8_t> chunk) {
    if (Status opened = Open(); !opened) return opened;
    try {
        writer_->Write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    } catch (const std::exception& e) {
        return Status::Error(Status::Kind::Io, e.what());
    }
    return {};
}

Status FileReceiver::Complete(bool networkError, bool httpError) {
    if (networkError || httpError) {
        // Dropping the writer without Commit is what removes the temporary file and leaves the
        // target as it was.
        writer_.reset();
        return {};
    }
    if (Status opened = Open(); !opened) return opened;  // an empty body still makes an (empty) file
    try {
        writer_->Commit();
    } catch (const std::exception& e) {
        writer_.reset();
        return Status::Error(Status::Kind::Io, e.what());
    }
    writer_.reset();
    return {};
}

// ------------------------------------------------------------------ sink

Status SinkReceiver::Begin(long status, int64_t contentLength) {
    // A missing callback accepts the response; only one that answers false refuses it.
    if (onBegin_ && !onBegin_(status, contentLength))
        return Status::Error(Status::Kind::Cancelled, "The receiver refused the response body");
    return {};
}

Status SinkReceiver::Receive(std::span<const uint8_t> chunk) {
    // Without a data callback the chunks are discarded and the transfer carries on.
    if (onData_ && !onData_(chunk)) return Status::Error(Status::Kind::Cancelled, "The receiver stopped the transfer");
    return {};
}

}  // namespace http
