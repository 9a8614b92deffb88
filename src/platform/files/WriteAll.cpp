/*
 * Loops on write until no bytes are left, so a size of 0 answers 0 without a call on the
 * descriptor.
 */
#include "platform/files/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace files {

int WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace files
