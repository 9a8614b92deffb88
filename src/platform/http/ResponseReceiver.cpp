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

bool BufferReceiver::Overflow(std::string& error) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    error = "Response body is larger than the buffer limit of " + std::to_string(maxBytes_) + " bytes";
    return false;
}

bool BufferReceiver::Begin(long, int64_t contentLength, std::string& error) {
    if (contentLength < 0) return true;
    if (maxBytes_ > 0 && static_cast<uint64_t>(contentLength) > maxBytes_) return Overflow(error);
    // Cap the up-front reservation: the length is the server's claim, the limit checks what arrives.
    constexpr uint64_t kMaxReserve = uint64_t{64} << 20;
    bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(contentLength), kMaxReserve)));
    return true;
}

bool BufferReceiver::Receive(std::span<const uint8_t> chunk, std::string& error) {
    if (maxBytes_ > 0 && bytes_.size() + chunk.size() > maxBytes_) return Overflow(error);
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return true;
}

bool BufferReceiver::Complete(bool networkError, bool httpError, std::string& error) {
    if (networkError) {
        bytes_.clear();
        bytes_.shrink_to_fit();
    }
    succeeded_ = !networkError && !httpError;
    return true;
}

// ------------------------------------------------------------------ file

FileReceiver::FileReceiver(std::filesystem::path target) : target_(std::move(target)) {}

FileReceiver::~FileReceiver() { Discard(); }

bool FileReceiver::Open(std::string& error) {
    if (file_) return true;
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
    if (fd < 0) {
        error = "Cannot create a file beside " + target_.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        error = "Cannot set the permissions of " + name + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        error = "Cannot open " + name + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    }
    temp_ = name;
    return true;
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

bool FileReceiver::Receive(std::span<const uint8_t> chunk, std::string& error) {
    if (!Open(error)) return false;
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) {
        error = "Cannot write " + temp_.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FileReceiver::Complete(bool networkError, bool httpError, std::string& error) {
    if (networkError || httpError) {
        Discard();
        return true;
    }
    if (!Open(error)) return false;  // an empty body still makes an (empty) file
    bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    int err = errno;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) {
        error = "Cannot write " + temp_.string() + ": " + std::strerror(err ? err : errno);
        Discard();
        return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = "Cannot rename " + temp_.string() + " to " + target_.string() + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

// ------------------------------------------------------------------ sink

bool SinkReceiver::Begin(long status, int64_t contentLength, std::string& error) {
    if (onBegin_ && !onBegin_(status, contentLength)) {
        error = "The receiver refused the response body";
        return false;
    }
    return true;
}

bool SinkReceiver::Receive(std::span<const uint8_t> chunk, std::string& error) {
    if (onData_ && !onData_(chunk)) {
        error = "The receiver stopped the transfer";
        return false;
    }
    return true;
}

}  // namespace http
