/*
 * Feeds queued requests one at a time to the load step and completes each one's task with the
 * object. Every Enqueue starts a consumer, but isProcessingQueue lets a single one run and the
 * others return at once.
 */
#include "assets/LoadingQueue.h"

#include "core/Log.h"
#include "core/Tools.h"
#include "platform/base/Guarded.h"

namespace Halcyra::Core {

tasks::Task<LoadingQueue::AssetPtr> LoadingQueue::Enqueue(std::shared_ptr<LoadingRequest> request) {
    // Taken first, because the move below leaves the pointer empty.
    auto result = request->TaskSource.task();
    loadingQueue.Enqueue(std::move(request));
    tasks::Forget(ProcessLoadingQueue());
    return result;
}

tasks::Task<void> LoadingQueue::ProcessLoadingQueue() {
    if (isProcessingQueue) co_return;
    isProcessingQueue = true;
    try {
        while (loadingQueue.Count() > 0) {
            if (currentlyLoadingPaths.Count() >= static_cast<size_t>(MaxConcurrentLoading)) {
                co_await Tools::Delay(10);
                continue;
            }
            std::shared_ptr<LoadingRequest> request;
            if (!loadingQueue.TryDequeue(request)) continue;
            if (currentlyLoadingPaths.ContainsKey(request->Path)) {
                loadingQueue.Enqueue(request);
                continue;
            }
            currentlyLoadingPaths.TryAdd(request->Path);
            AssetPtr object;
            try {
                // An error is caught per request, so the task below still completes, with null,
                // and the loop goes on.
                object = co_await load_(request);
            } catch (...) {
                Log::PrintError("Load asset error: " + engine::DescribeCurrent());
            }
            request->TaskSource.TrySetResult(std::move(object));
            currentlyLoadingPaths.TryRemove(request->Path);
        }
    } catch (...) {
        // Nobody waits for the consumer: its own failure only ends this run of it.
    }
    isProcessingQueue = false;
    // Requests remain here only when an exception ended the loop. The flag is cleared before this,
    // or the new run would return at once.
    if (loadingQueue.Count() > 0) tasks::Forget(ProcessLoadingQueue());
}

}  // namespace Halcyra::Core
