#include "platform/bundles/CacheWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"

namespace bundles {

std::shared_ptr<CacheWriterLock> CacheWriterLock::TryTake(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw engine::IOException("Cannot open the cache folder '" + folder.string() + "' to lock it: " + std::strerror(errno));
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        throw engine::IOException("Cannot lock the cache folder '" + folder.string() + "': " + std::strerror(err));
    }
    return std::shared_ptr<CacheWriterLock>(new CacheWriterLock(folder, fd));
}

CacheWriterLock::~CacheWriterLock() {
    // Closing the only descriptor of this open file description releases the lock.
    ::close(fd_);
}

}  // namespace bundles
