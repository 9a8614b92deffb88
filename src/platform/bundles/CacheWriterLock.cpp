/*
 * Ties a folder's lock to shared ownership: it is held until the last copy goes.
 */
#include "platform/bundles/CacheWriterLock.h"

namespace bundles {

std::shared_ptr<CacheWriterLock> CacheWriterLock::TryTake(files::FileSystem& fs, const std::filesystem::path& folder) {
    auto lock = fs.TryLockFolder(folder);
    if (!lock) return nullptr;
    // The private constructor rules out make_shared.
    return std::shared_ptr<CacheWriterLock>(new CacheWriterLock(folder, std::move(lock)));
}

}  // namespace bundles
