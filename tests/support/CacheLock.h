#pragma once
// The writer lock of a package's cache folder, taken for a test once the engine's own writers let go
// of it. A download, or a web play mode fetch, keeps the lock until the flush after its end is done:
// on a worker, a moment after the operation reported its end.
#include <filesystem>
#include <memory>

#include "platform/bundles/CacheWriterLock.h"
#include "platform/files/FileSystem.h"
#include "support/TestEngine.h"

namespace testing_support {

// Tries at each frame for up to `maxMs`; none when the lock stayed held.
inline std::shared_ptr<bundles::CacheWriterLock> TakeCacheLockOnceFree(TestEngine& t, const std::filesystem::path& folder,
                                                                        int maxMs = 10000) {
    std::shared_ptr<bundles::CacheWriterLock> lock;
    // Asked more than once a frame: once taken, the lock is kept (a second try would meet it).
    t.RunUntil(
        [&] {
            if (!lock) lock = bundles::CacheWriterLock::TryTake(files::Disk(), folder);
            return lock != nullptr;
        },
        maxMs);
    return lock;
}

}  // namespace testing_support
