#include "platform/http/ResponseReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace http {

std::string ResponseReceiver::text() const {
    auto d = data();
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// ------------------------------------------------------------------ buffer

using engine::Status;

Status BufferReceiver::Overflow() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    return Status::Error(Status::Kind::InvalidData,
                         "Response body is larger than the buffer limit of " + std::to_string(maxBytes_) + " bytes");
}

Status BufferReceiver::Begin(long, int64_t contentLength) {
    if (contentLength < 0) return {};
    if (maxBytes_ > 0 && static_cast<uint64_t>(contentLength) > maxBytes_) return Overflow();
    // Cap the up-front reservation: the length is the server's claim, the limit checks what arrives.
    constexpr uint64_t kMaxReserve = uint64_t{64} << 20;
    bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(contentLength), kMaxReserve)));
    return {};
}

Status BufferReceiver::Receive(std::span<const uint8_t> chunk) {
    if (maxBytes_ > 0 && bytes_.size() + chunk.size() > maxBytes_) return Overflow();
    bytes_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
}

Status BufferReceiver::Complete(bool networkError, bool httpError) {
    if (networkError) {
        bytes_.clear();
        bytes_.shrink_to_fit();
    }
    succeeded_ = !networkError && !httpError;
    return {};
}

// ------------------------------------------------------------------ file

FileReceiver::FileReceiver(std::filesystem::path target) : target_(std::move(target)) {}

FileReceiver::~FileReceiver() { Discard(); }

Status FileReceiver::Open() {
    if (file_) return {};
    auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    // The temporary file becomes the target, so it is made as any new file is (0666 less the umask,
    // which open() applies) rather than private as mkstemp() makes it; a target that is there already
    // keeps its permission bits.
    static std::atomic<unsigned> counter{0};
    const std::string stem = (folder / ("." + target_.filename().string() + ".part-" + std::to_string(::getpid()) + "-")).string();
    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = stem + std::to_string(counter.fetch_add(1));
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Status::Error(Status::Kind::Io, "Cannot create a file beside " + target_.string() + ": " + std::strerror(errno));
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        Status failed = Status::Error(Status::Kind::Io, "Cannot set the permissions of " + name + ": " + std::strerror(errno));
        ::close(fd);
        ::unlink(name.c_str());
        return failed;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        Status failed = Status::Error(Status::Kind::Io, "Cannot open " + name + ": " + std::strerror(errno));
        ::close(fd);
        ::unlink(name.c_str());
        return failed;
    }
    temp_ = name;
    return {};
}

void FileReceiver::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

Status FileReceiver::Receive(std::span<const uint8_t> chunk) {
    if (Status opened = Open(); !opened) return opened;
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size())
        return Status::Error(Status::Kind::Io, "Cannot write " + temp_.string() + ": " + std::strerror(errno));
    return {};
}

Status FileReceiver::Complete(bool networkError, bool httpError) {
    if (networkError || httpError) {
        Discard();
        return {};
    }
    if (Status opened = Open(); !opened) return opened;  // an empty body still makes an (empty) file
    bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    int err = errno;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) {
        Status failed = Status::Error(Status::Kind::Io, "Cannot write " + temp_.string() + ": " + std::strerror(err ? err : errno));
        Discard();
        return failed;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        Status failed =
            Status::Error(Status::Kind::Io, "Cannot rename " + temp_.string() + " to " + target_.string() + ": " + std::strerror(errno));
        Discard();
        return failed;
    }
    temp_.clear();
    return {};
}

// ------------------------------------------------------------------ sink

Status SinkReceiver::Begin(long status, int64_t contentLength) {
    if (onBegin_ && !onBegin_(status, contentLength))
        return Status::Error(Status::Kind::Cancelled, "The receiver refused the response body");
    return {};
}

Status SinkReceiver::Receive(std::span<const uint8_t> chunk) {
    if (onData_ && !onData_(chunk)) return Status::Error(Status::Kind::Cancelled, "The receiver stopped the transfer");
    return {};
}

}  // namespace http
