#include "platform/bundles/PartialFileHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>

namespace bundles {
namespace {

constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

bool PartialFileHasher::ReadInto(uint64_t bound) {
    if (failed_ || finished_) return false;
    if (bound <= hashed_) return true;
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failed_ = true;
        return false;
    }
    // One block per thread: hashing runs on the few pool threads, and a block per call would be
    // allocated and freed every few milliseconds.
    thread_local std::unique_ptr<uint8_t[]> block;
    if (!block) block = std::make_unique_for_overwrite<uint8_t[]>(kBlock);  // pages are touched as reads fill them
    try {
        while (hashed_ < bound) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(bound - hashed_, kBlock));
            ssize_t n = ::pread(fd, block.get(), want, static_cast<off_t>(hashed_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // a read error, or the file is shorter than the bound
                failed_ = true;
                break;
            }
            sha_.Update(std::span<const uint8_t>(block.get(), static_cast<size_t>(n)));
            hashed_ += static_cast<uint64_t>(n);
        }
    } catch (const std::exception&) {
        failed_ = true;
    }
    ::close(fd);
    return !failed_;
}

void PartialFileHasher::HashUpTo(uint64_t bound) {
    {
        std::lock_guard lock(mutex_);
        ReadInto(bound);
    }
    queued = false;
}

std::optional<std::string> PartialFileHasher::Finish(uint64_t size) {
    std::lock_guard lock(mutex_);
    if (!ReadInto(size) || hashed_ != size) return std::nullopt;
    finished_ = true;
    try {
        return sha_.FinishHex();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace bundles
