#pragma once
// The loading queue behind AssetMgr's queued load: queued requests in FIFO order, the set of paths
// whose load is running, and the single consumer that takes one request at a time.
//
//   Enqueue(request)         puts the request at the tail, starts the consumer (it runs at once,
//                            inside the call, up to its first wait) and gives the request's task,
//                            which only the consumer completes;
//   ProcessLoadingQueue()    the consumer: returns at once when one is running; else, while requests
//                            wait: with MaxConcurrentLoading (10) or more paths in flight it waits one
//                            frame; a request whose path is in flight goes back to the tail; otherwise
//                            the path goes in flight, the load step runs and is awaited, the request
//                            is completed with its object (none when the step raised: the error is
//                            logged "Load asset error: <message> <stack>"), and the path leaves the
//                            in-flight set. When the loop ends it restarts itself if requests remain.
// The load step (AssetMgr's: log, package, load, cache) is given at construction.
//
// One queue per engine (part of AssetMgr's state). Main thread only; the two containers are
// thread-safe, as the queue's contract asks, but the consumer's flag rests on a single caller thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/bundles/Handles.h"
#include "platform/engine/Resources.h"
#include "platform/tasks/ConcurrentQueue.h"
#include "platform/tasks/Task.h"

namespace Halcyra::Core {

// One queued load.
struct LoadingRequest {
    std::string Path;
    std::optional<std::string> Package;  // nullopt: the main package
    bundles::AssetType AssetType;
    tasks::CompletionSource<std::shared_ptr<engine::Asset>> TaskSource;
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

class LoadingQueue {
public:
    using AssetPtr = std::shared_ptr<engine::Asset>;
    // Loads one request; raises when no load can be started.
    using LoadStep = std::function<tasks::Task<AssetPtr>(std::shared_ptr<LoadingRequest>)>;
    static constexpr int MaxConcurrentLoading = 10;

    explicit LoadingQueue(LoadStep load) : load_(std::move(load)) {}

    tasks::Task<AssetPtr> Enqueue(std::shared_ptr<LoadingRequest> request);
    tasks::Task<void> ProcessLoadingQueue();
    bool InFlight(const std::string& path) const { return currentlyLoadingPaths.ContainsKey(path); }

private:
    LoadStep load_;
    LoadingPaths currentlyLoadingPaths;
    tasks::ConcurrentQueue<std::shared_ptr<LoadingRequest>> loadingQueue;
    bool isProcessingQueue = false;
};

}  // namespace Halcyra::Core
