#pragma once
// The operations that bring a package up to date from the resource servers: the version request, the
// manifest update and the downloader. A package starts them (BundlePackage.h):
//
//   auto v = package.RequestPackageVersion(/*appendTimeTicks*/ true, /*timeout*/ 60);
//   co_await v;                                   // or poll v->IsDone() / v->Status()
//   auto m = package.UpdatePackageManifest(v->PackageVersion(), 60);
//   co_await m;
//   auto d = package.CreateBundleDownloader(/*downloadingMaxNumber*/ 10, /*failedTryAgain*/ 3, /*timeout*/ 60);
//   d->DownloadUpdateCallback = [](const DownloadUpdateData& p) { ... };
//   d->DownloadErrorCallback = [](const DownloadErrorData& e) { ... };
//   d->BeginDownload();
//   co_await d;
//
// Every operation has a status (OperationStatus: None, Processing, Succeeded, Failed) readable at any
// time, and an error text (empty unless Failed). It finishes once, on the main loop, and never inside
// the call that started it: an outcome known at once (offline answers, refusals, a manifest that is
// active already) comes at the manager's step of the next frame at the earliest, like one that waits
// for the network. Task() (and `co_await op`) completes then, in either outcome; an operation never
// raises through its task.
//
// RequestPackageVersionOperation (host and web play modes)
//   - Fetches the version file "<Package>.version" through the package's remote services: from
//     GetRemoteVersionURL when the number of earlier failed version requests of this package is even,
//     from GetRemoteFallbackVersionURL when it is odd. It logs
//     "CheckVersion RequestRemotePackageVersionOperation url: " + the chosen URL to the engine log.
//     With `appendTimeTicks` the URL requested is that URL + "?" + the current UTC time as a decimal
//     count of 100-nanosecond ticks since 0001-01-01 00:00.
//   - `timeout` (seconds) is a connect limit and an inactivity limit, as for the downloader below.
//     Succeeded: PackageVersion() is the version text
//     (checked like a version file, Manifest.h). A failure (package not initialised, no remote
//     services, network or HTTP error, malformed text) counts as a failed version request.
//   - Editor simulation and offline: succeeds (at the next frame) with the version of the package's
//     manifest.
//
// UpdatePackageManifestOperation
//   - Makes the manifest of `packageVersion` the package's active manifest. When it is active already
//     nothing is fetched. Otherwise it fetches the hash file "<Package>_<version>.hash" and the
//     manifest "<Package>_<version>.manifest" from the main server (main URLs), then both from the
//     fallback server when that failed or did not verify; `timeout` (seconds) is a connect limit and
//     an inactivity limit of each request (a manifest that keeps arriving, however slowly, is not cut
//     off; one that stalls for `timeout` fails, naming the bytes received). Before it fetches it
//     takes the cache's writer lock (PackageCache.h), waiting for another process that holds it;
//     when that process made this version active meanwhile, its verified manifest is taken from the
//     cache. Only a manifest fetched whole, matching its hash file and naming this package and
//     version enters the cache (PackageCache::SetActiveManifest); then it becomes active and the
//     package's bundle locations are worked out again (cache, built-in copy, or to fetch); loads
//     from then on resolve against it (BundlePackage.h).
//   - A failure leaves the previous manifest active and the cache as it was.
//   - Editor simulation and offline: succeeds when `packageVersion` is the manifest's version, fails
//     otherwise (nothing can be fetched).
//
// BundleDownloadOperation (made by CreateBundleDownloader; status None until BeginDownload)
//   - Covers the active manifest's bundles that are neither cached nor in the built-in copy, at the
//     moment it is made: TotalDownloadCount() files, TotalDownloadBytes() bytes (the manifest's sizes).
//   - BeginDownload() starts it (later calls do nothing). With nothing to fetch it succeeds at the
//     next manager step. Otherwise BeginDownload takes the cache's writer lock, and the download holds
//     it to its end (PackageCache.h); while another process holds it, the downloader waits (one log
//     line; each manager step tries again), at most the cache options' writerLockWait, then fails
//     with "... is being updated by another process ...". Files that process verified into the cache
//     meanwhile count as finished. Before the first byte it compares the bytes still to fetch (sizes
//     minus what partial files already hold) with the free space of the cache's disk and fails with
//     "Not enough free space ..." when they do not fit.
//   - The files are fetched on the HTTP layer's network thread (http/NetworkThread.h), between frames:
//     at most `downloadingMaxNumber` at once, and when one has arrived the next one starts at once,
//     without waiting for a frame. Each file's bytes go into its partial file in the cache
//     ("<name>.part") as they arrive (PartialFileFetch.h); a partial file left by an earlier run is resumed
//     with "Range: bytes=N-": a 206 answer whose Content-Range starts at byte N appends, a 200 answer
//     starts the file over. A 206 whose range does not start where the partial file ends, or that
//     cannot be read, and a 416 answer, fail the attempt and drop the partial file, so the next
//     attempt fetches the whole file. A body that grows past the manifest's size is cut off at once.
//   - A file enters the cache only after its size and SHA-256 match the manifest
//     (PackageCache::EnterVerified). The digest is that of the partial file as written, read back and
//     hashed on pool threads while the file grows; the verification and the move into the cache run
//     on a pool thread too. The main thread neither receives, writes nor verifies.
//   - `timeout` (seconds) is an inactivity limit: a transfer fails when no byte arrives for that long
//     (and a connection not made within it fails), however long a moving transfer takes.
//   - Durability (PackageCache.h): a verified file is renamed into the cache at once, behind the
//     cache's marker of files not yet on the disk ("<Package>.unflushed", created before the first
//     rename); when every file has ended, the end is reported, and then a worker flushes
//     the cache's file system and removes the marker, holding the writer lock until it is done. A
//     flush that fails then writes an error line and leaves the marker. A process killed at any
//     moment leaves verified files under their names and partial files that the next run resumes;
//     after a power loss before the flush, the next start finds the marker, checks every cached
//     file's SHA-256, removes those whose bytes did not reach the disk, and the update fetches them
//     again.
//   - A failed attempt is tried again up to `failedTryAgain` times, alternating the main and the
//     fallback URL (first attempt main, then fallback, main, ...). Each retry first waits, so that
//     retries outlast a short outage: the k-th retry of a file waits retryWait x 2^(k-1), at most
//     maxRetryWait, each wait drawn between 0.75x and 1.25x of that (DownloadOptions; the manager's
//     options at the moment the downloader is made). A file waiting for its retry keeps its place
//     among the files in flight. A file that failed its last try is reported once through
//     DownloadErrorCallback; the other files go on. When every file has ended, the downloader
//     succeeds when none failed, else fails with an error text naming the failed files.
//   - What the main thread sees comes once a frame: outcomes travel through the HTTP layer's queue
//     to the main thread (the frame's network step) and the callbacks run at the manager's step
//     (FrameStep::SecondContinuation) of the same frame, never inside BeginDownload. At each step, in this
//     order: for each file that failed since the last step, the error line "[bundles] Download of
//     <file> failed: <reason>" then DownloadErrorCallback; then DownloadUpdateCallback when something
//     changed. At the end: the last DownloadUpdateCallback, then the status (Succeeded or Failed; an
//     awaiting task resumes here), then DownloadFinishCallback (true on success). A failed download
//     also writes the error line "[bundles] Download of package <name> failed: <error>" (a failure
//     before any file, "Not enough free space ..." say, has no file line).
//   - DownloadUpdateCallback reports files finished and bytes received so far (each file's bytes
//     counted at most up to its size, never going back: bytes received again after a restart are not
//     counted twice). The work of a step is proportional to what changed since the last one, not to
//     the number of files, and the downloader keeps state only for the files in flight.
//   - After a download that ended in success, cached files no longer used by the active manifest
//     (older versions' bundles, manifests, partial files) are removed, under the writer lock, before
//     the end is reported; a failed one removes nothing. With nothing to fetch they are removed when the
//     writer lock is free at once, else left for a later run.
//   - Where each step runs: BeginDownload, the writer lock and its waits, the callbacks, the status
//     and the log lines on the main thread; the look for files cached meanwhile with the free-space
//     check, the digests, the verification, the move into the cache, the removal of other versions'
//     files and the flush after the end on pool threads; the transfers, their slots and the waits before
//     retries on the network thread.
//   - Dropping the operation, the package going away or the engine going away stops the transfers in
//     flight; their partial files stay for a later run to resume.
//
// The package's remote services are called on the network thread for the bundles' URLs (PlayModes.h).
//
// Time-outs and retry counts below 0 are taken as 0 (a timeout of 0: no limit).
//
// Threads: main thread only (operations, callbacks).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/bundles/PackageUpdateSite.h"
#include "platform/bundles/Status.h"
#include "platform/tasks/Task.h"

namespace bundles {

class PackageHost;
class BundlePackage;
class IRemoteServices;

// Settings of the downloaders a manager makes (BundleManager::set_downloadOptions).
struct DownloadOptions {
    // The wait before a file's first retry; each further retry of that file waits twice as long.
    std::chrono::milliseconds retryWait{500};
    std::chrono::milliseconds maxRetryWait{30000};
};

// `time` as 100-nanosecond ticks since 0001-01-01 00:00 UTC (the version request's suffix).
int64_t TicksSinceYearOne(std::chrono::system_clock::time_point time);

// What every operation offers.
class AsyncOperationBase {
public:
    virtual ~AsyncOperationBase() = default;
    AsyncOperationBase(const AsyncOperationBase&) = delete;
    AsyncOperationBase& operator=(const AsyncOperationBase&) = delete;

    OperationStatus Status() const { return status_; }
    const std::string& Error() const { return error_; }
    bool IsDone() const { return status_ == OperationStatus::Succeeded || status_ == OperationStatus::Failed; }
    // Completes when the operation has finished, in either outcome.
    tasks::Task<void> Task() const { return done_.task(); }

protected:
    AsyncOperationBase() = default;
    void SetProcessing() { status_ = OperationStatus::Processing; }
    // Finishes once; later calls do nothing.
    void Finish(OperationStatus status, std::string error);
    // Finishes `op` at the manager's step of a later frame, so that nobody awaiting it is resumed from
    // inside the call that started it.
    static void FinishNextFrame(PackageHost& host, std::shared_ptr<AsyncOperationBase> op, OperationStatus status,
                                std::string error);

private:
    OperationStatus status_ = OperationStatus::None;
    std::string error_;
    tasks::CompletionSource<void> done_;
};

// Lets a task write `co_await operation`.
template <class Op, class = std::enable_if_t<std::is_base_of_v<AsyncOperationBase, Op>>>
tasks::Task<void> operator co_await(const std::shared_ptr<Op>& op) {
    return op->Task();
}

class RequestPackageVersionOperation : public AsyncOperationBase {
public:
    // The version the server announced (after success).
    const std::string& PackageVersion() const { return version_; }

private:
    friend class BundlePackage;
    static std::shared_ptr<RequestPackageVersionOperation> Start(const PackageUpdateSite& site, bool appendTimeTicks, int timeout);
    static tasks::Task<void> Run(std::shared_ptr<RequestPackageVersionOperation> op, PackageUpdateSite site, std::string url,
                                 int timeout);
    std::string version_;
};

class UpdatePackageManifestOperation : public AsyncOperationBase {
private:
    friend class BundlePackage;
    static std::shared_ptr<UpdatePackageManifestOperation> Start(const PackageUpdateSite& site, const std::string& packageVersion,
                                                                 int timeout);
    static tasks::Task<void> Run(std::shared_ptr<UpdatePackageManifestOperation> op, PackageUpdateSite site,
                                 std::shared_ptr<IRemoteServices> remote, std::string version, int timeout);
};

struct DownloadUpdateData {
    std::string packageName;
    float progress = 0;  // bytes received / total bytes (1 when there are no bytes to fetch)
    int totalDownloadCount = 0;
    int currentDownloadCount = 0;  // files finished (verified into the cache)
    int64_t totalDownloadBytes = 0;
    int64_t currentDownloadBytes = 0;  // bytes received, each file counted up to its size
};

struct DownloadErrorData {
    std::string packageName;
    std::string fileName;
    std::string errorInfo;
};

class BundleDownloadOperation : public AsyncOperationBase {
public:
    ~BundleDownloadOperation() override;

    int TotalDownloadCount() const { return totalCount_; }
    int64_t TotalDownloadBytes() const { return totalBytes_; }
    int CurrentDownloadCount() const { return currentCount_; }
    int64_t CurrentDownloadBytes() const { return currentBytes_; }

    std::function<void(const DownloadUpdateData&)> DownloadUpdateCallback;
    std::function<void(const DownloadErrorData&)> DownloadErrorCallback;
    std::function<void(bool succeeded)> DownloadFinishCallback;

    void BeginDownload();

    struct Impl;

private:
    friend class BundlePackage;
    BundleDownloadOperation() = default;
    static std::shared_ptr<BundleDownloadOperation> Create(const PackageUpdateSite& site, int downloadingMaxNumber,
                                                           int failedTryAgain, int timeout);
    std::unique_ptr<Impl> impl_;
    int totalCount_ = 0;
    int64_t totalBytes_ = 0;
    int currentCount_ = 0;
    int64_t currentBytes_ = 0;
};

}  // namespace bundles
