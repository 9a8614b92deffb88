#pragma once
// The writer lock of one package's cache folder: an exclusive advisory lock on the folder itself
// (FileSystem::TryLockFolder), so that one writer at a time changes a cache (PackageCache.h says who
// takes it and when).
//
// The lock belongs to one open of the folder: two processes conflict, and so do two locks taken in
// one process (two engines of a test). The system drops the lock when its holder goes, also when the
// process is killed, so a crashed writer never blocks the next one. The lock file is the folder
// itself: no extra file appears in the cache.
//
// Raises engine::IOException when the folder cannot be opened or the lock call fails for another
// reason than a holder. Any thread may take or drop a lock; one object is not shared between
// threads. The file system must outlive the lock.
#include <filesystem>
#include <memory>

#include "platform/files/FileSystem.h"

namespace bundles {

class CacheWriterLock {
public:
    // Takes the lock of `folder` (which must exist) without waiting: the lock, or none while another
    // holder has it.
    static std::shared_ptr<CacheWriterLock> TryTake(files::FileSystem& fs, const std::filesystem::path& folder);
    CacheWriterLock(const CacheWriterLock&) = delete;
    CacheWriterLock& operator=(const CacheWriterLock&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    CacheWriterLock(std::filesystem::path folder, std::unique_ptr<files::FolderLock> lock)
        : folder_(std::move(folder)), lock_(std::move(lock)) {}
    std::filesystem::path folder_;
    std::unique_ptr<files::FolderLock> lock_;  // released when the object goes
};

}  // namespace bundles
