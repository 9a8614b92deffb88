#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/base/Exception.h"

namespace files {
namespace {

std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int err) {
    throw engine::IOException("Could not write '" + path + "': " + what + ": " + std::strerror(err));
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
    if (path.empty()) throw engine::IOException("Could not write a file with an empty path");
    const std::string temp = TempNameFor(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(path, "cannot create temporary file", errno);

    auto abandon = [&](const char* what) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        Fail(path, what, err);
    };

    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("write failed");
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("flush failed");
    int closeResult = ::close(fd);
    fd = -1;
    if (closeResult != 0) abandon("close failed");
    if (::rename(temp.c_str(), path.c_str()) != 0) abandon("rename failed");
}

}  // namespace files
