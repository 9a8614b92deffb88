#pragma once
// The state of AssetMgr in one engine (engine-owned service; see AssetMgr.h). Internal to the assets
// layer. Main-thread use, except the two thread-safe containers.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "assets/AssetMgr.h"
#include "platform/engine/Service.h"
#include "platform/tasks/ConcurrentQueue.h"

namespace engine {
class Engine;
}

namespace Halcyra::Core {

// One queued load.
struct LoadingRequest {
    std::string Path;
    std::optional<std::string> Package;
    bundles::AssetType AssetType;
    tasks::CompletionSource<AssetMgr::AssetPtr> TaskSource;
};

// The set of paths whose queued load is running; any thread may use it.
class LoadingPaths {
public:
    bool TryAdd(const std::string& path) {
        std::lock_guard lock(mutex_);
        return paths_.emplace(path, true).second;
    }
    bool ContainsKey(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return paths_.count(path) != 0;
    }
    void TryRemove(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return paths_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, bool> paths_;
};

struct AssetMgr::State : engine::Service {
    explicit State(engine::Engine& engine);

    std::map<std::string, Handle> assetInfoDict;
    const int MaxConcurrentLoading = 10;
    LoadingPaths currentlyLoadingPaths;
    tasks::ConcurrentQueue<std::shared_ptr<LoadingRequest>> loadingQueue;
    bool isProcessingQueue = false;
    InsertionOrderedSet assetWhitelist;
    InsertionOrderedSet preloadFirst;
    InsertionOrderedSet preloadList;
    std::string mVersion;
    engine::Engine& engine;
};

}  // namespace Halcyra::Core
