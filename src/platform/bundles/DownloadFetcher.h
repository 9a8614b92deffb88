#pragma once
// The network-thread half of a package's download; BundleDownloader.cpp holds the main-thread half,
// BundleDownloadOperation.
//
// It keeps up to `maxParallel` files in flight (http::TransferSlots), makes one PartialFileFetch per
// attempt (the body goes into the partial file as it arrives), waits before retries on the network
// thread's timers (exponential from DownloadOptions::retryWait, with jitter), and hands hashing,
// verification, the move into the cache and the flush after the end to the manager's workers, whose results
// come back to the network thread. It holds state only for the files in play; the others are an
// index into the manifest.
//
// Outcomes reach the main side through DownloadEvents: each call runs on the main thread, from the
// HTTP layer's queue at the frame's network step, and only while the events object lives.
//
// Raises nothing: a failure is an event. Threads: made on the main thread; Begin on the main thread;
// bytes() and Cancel from any thread; the rest runs on the network thread, or on a worker where the
// definition says so.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/Status.h"
#include "platform/bundles/BundleWorkers.h"
#include "platform/bundles/CacheWriterLock.h"
#include "platform/bundles/Manifest.h"
#include "platform/bundles/PackageCache.h"
#include "platform/bundles/PartialFileFetch.h"
#include "platform/bundles/PartialFileHasher.h"
#include "platform/bundles/PlayModes.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/http/NetworkThread.h"
#include "platform/http/TransferSlots.h"

namespace bundles {

// What a download's fetcher tells its main side, on the main thread.
class DownloadEvents {
public:
    virtual ~DownloadEvents() = default;
    // The download fails before any file: the cache folder or the free-space check.
    virtual void FetchFailed(std::string error) = 0;
    // The manifest's bundle `bundle` is in the cache, verified (also one another writer verified).
    virtual void FileVerified(uint32_t bundle) = 0;
    // The file's tries are spent; `error` is the last one's.
    virtual void FileFailed(std::string file, std::string error) = 0;
    // Every file has ended: `removedOtherFiles` files of other versions went (only after a download
    // without failures). The flush of what entered follows on a worker (PackageCache.h).
    virtual void AllEnded(int removedOtherFiles) = 0;
};

class DownloadFetcher : public std::enable_shared_from_this<DownloadFetcher> {
public:
    struct Settings {
        std::shared_ptr<const Manifest> manifest;
        std::vector<uint32_t> files;  // indices into the manifest's bundles
        std::shared_ptr<IRemoteServices> remote;
        PackageCache cache;
        int maxParallel = 1;
        int retries = 0;
        int timeout = 0;  // seconds without a byte before an attempt fails
        DownloadOptions options;
        std::weak_ptr<http::NetworkThread> network;
        std::shared_ptr<BundleWorkers> workers;
        std::weak_ptr<DownloadEvents> events;
        // Logs an error line; called on a worker (the end's flush failed).
        std::function<void(const std::string&)> logError;
    };

    explicit DownloadFetcher(Settings s);

    // Bytes received so far, each file counted up to its size (any thread).
    int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

    // Main thread, once `writer` holds the cache's writer lock: the files cached meanwhile and the
    // free-space check on a pool thread, then the first files. The fetcher keeps the lock until the
    // flush after its end is done, or, when it is cancelled, until no file of it is in play any more (no
    // transfer, verification or move into the cache left that could write).
    void Begin(std::shared_ptr<CacheWriterLock> writer);

    // Any thread: stops the transfers in flight; nothing starts afterwards.
    static void Cancel(const std::weak_ptr<DownloadFetcher>& weak, const std::weak_ptr<http::NetworkThread>& network);

private:
    struct FileJob;
    const ManifestBundle& BundleOf(const FileJob& job) const;
    void ToMain(std::function<void(DownloadEvents&)> event);
    void OnNetwork(std::function<void()> work);
    void CheckRoom();
    void CancelNow();
    void ReleaseWriterWhenIdle();
    void Drop(const std::shared_ptr<FileJob>& job);
    bool StartNext();
    void ReleaseSlot(FileJob& job);
    void Credit(FileJob& job, uint64_t written);
    void StartAttempt(const std::shared_ptr<FileJob>& job);
    void FetchEnded(const std::shared_ptr<FileJob>& job, PartialFileFetch::Result r);
    std::chrono::milliseconds RetryWait(int retry);
    void AttemptFailed(const std::shared_ptr<FileJob>& job, std::string error);
    void Verify(const std::shared_ptr<FileJob>& job, std::shared_ptr<PartialFileHasher> hasher);
    void Verified(const std::shared_ptr<FileJob>& job, const engine::Status& r);
    void CheckEnd();

    Settings s_;
    // Set by Begin before any other thread sees the fetcher; then the network thread's (after a cancel)
    // or the end's pool job's, which never both run.
    std::shared_ptr<CacheWriterLock> writer_;
    std::atomic<int64_t> bytes_{0};
    // Network thread only.
    http::TransferSlots slots_;
    std::minstd_rand random_;
    size_t next_ = 0;
    size_t ended_ = 0;
    size_t failed_ = 0;
    bool ending_ = false;
    int verifying_ = 0;
    bool cancelled_ = false;
    std::unordered_set<std::shared_ptr<FileJob>> jobs_;
    std::deque<std::shared_ptr<FileJob>> requeued_;
};

}  // namespace bundles
