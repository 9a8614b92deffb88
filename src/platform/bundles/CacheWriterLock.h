#pragma once
// The writer lock of one package's cache folder: an exclusive advisory lock (flock) on the folder
// itself, so that one writer at a time changes a cache (PackageCache.h says who takes it and when).
//
// A flock lock belongs to an open file description: two processes conflict, and so do two opens of
// the folder in one process (two engines of a test). The kernel drops the lock when its holder's
// descriptor closes, also when the process is killed, so a crashed writer never blocks the next one.
// The lock file is the folder itself: no extra file appears in the cache.
//
// Raises engine::IOException when the folder cannot be opened or the lock call fails for another
// reason than a holder. Any thread may take or drop a lock; one object is not shared between
// threads.
#include <filesystem>
#include <memory>

namespace bundles {

class CacheWriterLock {
public:
    // Takes the lock of `folder` (which must exist) without waiting: the lock, or none while another
    // holder has it.
    static std::shared_ptr<CacheWriterLock> TryTake(const std::filesystem::path& folder);
    ~CacheWriterLock();  // releases the lock
    CacheWriterLock(const CacheWriterLock&) = delete;
    CacheWriterLock& operator=(const CacheWriterLock&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    CacheWriterLock(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    std::filesystem::path folder_;
    int fd_;
};

}  // namespace bundles
