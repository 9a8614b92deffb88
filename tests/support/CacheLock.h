#pragma once
// The writer lock of a package's cache folder, taken for a test once the engine's own writers let go
// of it. A download, or a web play mode fetch, keeps the lock until the flush after its end is done:
// on a worker, a moment after the operation reported its end.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/bundles/CacheWriterLock.h"
#include "platform/files/FileSystem.h"
#include "support/TestEngine.h"

namespace testing_support {

// Tries at each frame for up to `maxMs`; none when the lock stayed held.
inline std::shared_ptr<bundles::CacheWriterLock> TakeCacheLockOnceFree(TestEngine& t, const std::filesystem::path& folder,
                                                                        int maxMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        if (auto lock = bundles::CacheWriterLock::TryTake(files::Disk(), folder)) return lock;
        if (std::chrono::steady_clock::now() >= until) return nullptr;
        t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testing_support
