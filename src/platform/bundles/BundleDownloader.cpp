// The downloader of a package's missing bundles (UpdateOperations.h): partial files in the cache,
// resumed with Range requests, verified before they enter the cache, a few at a time, with retries
// over the main and fallback servers after a growing wait.
//
// Two halves. The fetcher works on the HTTP layer's network thread: it keeps the files in flight
// (TransferSlots), makes one PartialFileFetch per attempt (the body goes into the partial file as it
// arrives), waits before retries on the network thread's timers, and hands hashing and verification
// to the manager's pool threads, whose results come back to the network thread. It holds state only
// for the files in play; the others are an index into the manifest. The main side lives on the main
// thread: the fetcher's outcomes reach it through the HTTP layer's queue (the frame's network step)
// and its stepper reports them at the manager's step, so a step costs what changed since the last.
//
// One writer per cache (PackageCache.h): BundleDownloadOperation::BeginDownload takes the cache's
// writer lock on the main thread (while another process holds it, each manager step tries again)
// before the fetcher begins, and the download keeps it to its end: the main side until it reports
// the end, the fetcher, its transfers and its pool jobs as long as any of them may still write.
//
// Where each step runs:
//   main thread       BeginDownload, the writer lock, the callbacks, the status, the log lines
//   pool thread       the look for files another writer verified meanwhile and the free-space check
//                     (one pass over the files, before the first byte); the digests, verification and
//                     moves into the cache; once every file has ended, the flush of what entering the
//                     files left unflushed and, after a download without failures, the removal of
//                     other versions' files
//   network thread    the transfers and their slots, the waits before retries, the bookkeeping of
//                     the files in play
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <unordered_set>
#include <vector>

#include "platform/bundles/PartialFileFetch.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"
#include "platform/http/TransferSlots.h"

namespace bundles {

namespace {

// Files whose verification may wait on the pool for each file in flight before no new file starts.
constexpr int kVerifyingPerSlot = 4;

class Fetcher;

// The main-thread half: what the fetcher's outcomes left for the next manager step.
struct MainSide {
    std::weak_ptr<BundleDownloadOperation> owner;
    BundlePackage* package = nullptr;
    std::shared_ptr<bool> alive;
    std::string packageName;
    std::shared_ptr<const Manifest> manifest;
    std::optional<PackageCache> cache;
    std::shared_ptr<Fetcher> fetcher;  // none when there is nothing to fetch, and after the end
    std::weak_ptr<http::NetworkThread> network;
    std::vector<DownloadErrorData> pendingErrors;
    std::vector<std::pair<std::string, std::string>> failed;  // file, last error, in the order they failed
    std::optional<std::string> fatal;                         // the download failed before any file
    // The cache's writer lock, held from BeginDownload to the end; while another process holds it the
    // step tries again.
    std::shared_ptr<CacheWriterLock> writer;
    BundlePackage::CacheWriterWait writerWait;
    int verified = 0;
    bool allEnded = false;
    std::string syncError;     // the end flush failed (the download fails)
    int removedOtherFiles = 0;  // files of other versions removed after a whole download
    bool begun = false;
    bool finished = false;
    int64_t reportedBytes = -1;
    int reportedCount = -1;

    void FileFailed(std::string file, std::string error) {
        pendingErrors.push_back({packageName, file, error});
        failed.emplace_back(std::move(file), std::move(error));
    }
    void FileVerified(uint32_t bundle) {
        ++verified;
        if (*alive && package->ActiveManifest() == manifest) package->NoteCached(manifest->bundles[bundle].name);
    }
};

// One file in play on the network thread: in flight, waiting for a retry, or being verified.
struct FileJob {
    uint32_t bundle = 0;    // index into the manifest's bundles
    int attempts = 0;       // attempts started
    bool counted = false;   // `credited` holds what the partial file had when the download began
    uint64_t credited = 0;  // bytes counted for this file (only grows, at most its size)
    bool holdsSlot = false;
    std::string url;
    std::shared_ptr<PartialFileFetch> fetch;
};

// The network-thread half. Made on the main thread; Begin queues the free-space check on a pool
// thread, and everything after runs on the network thread unless said otherwise.
class Fetcher : public std::enable_shared_from_this<Fetcher> {
public:
    struct Settings {
        std::shared_ptr<const Manifest> manifest;
        std::vector<uint32_t> files;
        std::shared_ptr<IRemoteServices> remote;
        PackageCache cache;
        int maxParallel = 1;
        int retries = 0;
        int timeout = 0;
        DownloadOptions options;
        std::weak_ptr<http::NetworkThread> network;
        std::shared_ptr<BundleManager::Workers> workers;
        std::weak_ptr<MainSide> main;
    };
    // What the end on a pool thread did.
    struct Ending {
        std::string syncError;
        int removed = 0;
    };

    explicit Fetcher(Settings s)
        : s_(std::move(s)), slots_(s_.maxParallel, [this] { return StartNext(); }), random_(std::random_device{}()) {}

    // Bytes received so far, each file counted up to its size (any thread).
    int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

    // Main thread, once `writer` holds the cache's writer lock: the files cached meanwhile and the
    // free-space check on a pool thread, then the first files. The fetcher keeps the lock until its
    // end has been flushed, or, when it is cancelled, until no file of it is in play any more (no
    // transfer, verification or move into the cache left that could write).
    void Begin(std::shared_ptr<CacheWriterLock> writer) {
        writer_ = std::move(writer);
        std::weak_ptr<Fetcher> weak = weak_from_this();
        s_.workers->Run(1, [weak]() -> std::function<void()> {
            if (auto self = weak.lock()) self->CheckRoom();
            return {};
        });
    }

    // Any thread: stops the transfers in flight; nothing starts afterwards.
    static void Cancel(const std::weak_ptr<Fetcher>& weak, const std::weak_ptr<http::NetworkThread>& network) {
        auto net = network.lock();
        auto self = weak.lock();
        if (net && self) net->Post([self] { self->CancelNow(); });
    }

private:
    const ManifestBundle& BundleOf(const FileJob& job) const { return s_.manifest->bundles[job.bundle]; }

    void ToMain(std::function<void(MainSide&)> event) {
        auto net = s_.network.lock();
        if (!net) return;
        net->PostToMain([main = s_.main, event = std::move(event)] {
            if (auto m = main.lock()) event(*m);
        });
    }

    void OnNetwork(std::function<void()> work) {
        if (auto net = s_.network.lock()) net->Post(std::move(work));
    }

    // Pool thread, before the network thread sees the files. Files that another writer verified into
    // the cache before this one took the lock count as finished and leave the list; the bytes still to
    // fetch (sizes minus what partial files hold) must fit the free space.
    void CheckRoom() {
        std::vector<uint32_t> cached;
        try {
            uint64_t have = 0, still = 0;
            std::vector<uint32_t> left;
            left.reserve(s_.files.size());
            for (uint32_t index : s_.files) {
                const auto& b = s_.manifest->bundles[index];
                uint64_t partial = std::min<uint64_t>(s_.cache.PartialSize(b.name), b.size);
                if (partial == 0 && s_.cache.Has(b)) {
                    cached.push_back(index);
                    have += b.size;
                    continue;
                }
                left.push_back(index);
                have += partial;
                still += b.size - partial;
            }
            s_.cache.EnsureFolder();
            s_.cache.CheckRoomFor(still);
            bytes_.store(static_cast<int64_t>(have), std::memory_order_relaxed);
            s_.files = std::move(left);
        } catch (const std::exception& e) {
            ToMain([error = std::string(e.what())](MainSide& m) { m.fatal = error; });
            return;
        }
        if (!cached.empty())
            ToMain([cached = std::move(cached)](MainSide& m) {
                for (uint32_t bundle : cached) m.FileVerified(bundle);
            });
        OnNetwork([self = shared_from_this()] {
            self->slots_.Fill();
            self->CheckEnd();
        });
    }

    void CancelNow() {
        cancelled_ = true;
        auto net = s_.network.lock();
        for (auto& job : jobs_)
            if (job->fetch && net) net->Cancel(job->fetch);
        // Files waiting for a place in flight start no more.
        for (auto& job : requeued_) jobs_.erase(job);
        requeued_.clear();
        ReleaseWriterWhenIdle();
    }

    // After a cancel: the writer lock goes once no file is in play. The end's pool job lets go of it
    // itself.
    void ReleaseWriterWhenIdle() {
        if (cancelled_ && !ending_ && jobs_.empty()) writer_.reset();
    }

    void Drop(const std::shared_ptr<FileJob>& job) {
        jobs_.erase(job);
        ReleaseWriterWhenIdle();
    }

    bool StartNext() {
        if (cancelled_ || verifying_ >= kVerifyingPerSlot * s_.maxParallel) return false;
        std::shared_ptr<FileJob> job;
        if (!requeued_.empty()) {
            job = std::move(requeued_.front());
            requeued_.pop_front();
        } else if (next_ < s_.files.size()) {
            job = std::make_shared<FileJob>();
            job->bundle = s_.files[next_++];
            jobs_.insert(job);
        } else {
            return false;
        }
        job->holdsSlot = true;
        StartAttempt(job);
        return true;
    }

    void ReleaseSlot(FileJob& job) {
        if (!job.holdsSlot) return;
        job.holdsSlot = false;
        slots_.Release();
    }

    void Credit(FileJob& job, uint64_t written) {
        written = std::min<uint64_t>(written, BundleOf(job).size);
        if (written <= job.credited) return;
        bytes_.fetch_add(static_cast<int64_t>(written - job.credited), std::memory_order_relaxed);
        job.credited = written;
    }

    void StartAttempt(const std::shared_ptr<FileJob>& job) {
        if (cancelled_) {
            Drop(job);
            return;
        }
        const auto& b = BundleOf(*job);
        bool main = job->attempts % 2 == 0;
        ++job->attempts;
        job->url.clear();
        try {
            job->url = main ? s_.remote->GetRemoteMainURL(b.name) : s_.remote->GetRemoteFallbackURL(b.name);
            auto partial = s_.cache.PartialPathOf(b.name);
            uint64_t offset = s_.cache.PartialSize(b.name);
            if (!job->counted) {
                // What an earlier run left was counted by the free-space check already.
                job->counted = true;
                job->credited = std::min<uint64_t>(offset, b.size);
            }
            if (offset > b.size) {
                std::error_code ec;
                std::filesystem::remove(partial, ec);
                offset = 0;
            }
            // An earlier run fetched it whole. A file without bytes has no partial file to show for
            // that: it is fetched (its answer creates the empty partial file).
            if (offset > 0 && offset == b.size) {
                ReleaseSlot(*job);
                Verify(job, nullptr);
                return;
            }
            std::weak_ptr<Fetcher> weak = weak_from_this();
            std::weak_ptr<FileJob> weakJob = job;
            PartialFileFetch::Hooks hooks;
            hooks.progress = [weak, weakJob](uint64_t written) {
                auto self = weak.lock();
                auto j = weakJob.lock();
                if (self && j) self->Credit(*j, written);
            };
            // The digest follows the bytes written, and so does their way to the disk (a large file
            // is flushed before its rename).
            hooks.hashAhead = [workers = s_.workers, cache = s_.cache, b](const std::shared_ptr<PartialFileHasher>& hasher, uint64_t bound) {
                workers->Run(1, [hasher, bound, cache, b]() -> std::function<void()> {
                    hasher->HashUpTo(bound);
                    cache.StartFlushOfPartial(b, bound);
                    return {};
                });
            };
            hooks.done = [weak, weakJob](PartialFileFetch::Result r) {
                auto self = weak.lock();
                auto j = weakJob.lock();
                if (self && j) self->FetchEnded(j, std::move(r));
            };
            job->fetch = PartialFileFetch::Open(job->url, partial, offset, b.size, s_.timeout, std::move(hooks));
            auto net = s_.network.lock();
            if (!net) throw engine::InvalidOperationException("the HTTP driver is gone");
            net->Start(job->fetch);
        } catch (const std::exception& e) {
            job->fetch.reset();
            AttemptFailed(job, job->url + ": " + e.what());
        }
    }

    void FetchEnded(const std::shared_ptr<FileJob>& job, PartialFileFetch::Result r) {
        job->fetch.reset();
        if (r.aborted) {  // cancelled, or the HTTP driver is going away: nothing more for this file
            Drop(job);
            return;
        }
        Credit(*job, r.written);
        if (!r.status) {
            AttemptFailed(job, job->url + ": " + r.status.message());
            return;
        }
        // The next file starts now; the verification goes on beside it.
        ReleaseSlot(*job);
        Verify(job, std::move(r.hasher));
    }

    std::chrono::milliseconds RetryWait(int retry) {
        double wait = static_cast<double>(s_.options.retryWait.count()) * std::pow(2.0, retry - 1);
        wait = std::min(wait, static_cast<double>(s_.options.maxRetryWait.count()));
        wait *= std::uniform_real_distribution<double>(0.75, 1.25)(random_);
        return std::chrono::milliseconds(static_cast<int64_t>(wait));
    }

    void AttemptFailed(const std::shared_ptr<FileJob>& job, std::string error) {
        if (job->attempts <= s_.retries && !cancelled_) {
            auto net = s_.network.lock();
            if (!net) return;
            std::weak_ptr<Fetcher> weak = weak_from_this();
            bool holds = job->holdsSlot;
            net->After(RetryWait(job->attempts), [weak, job, holds] {
                auto self = weak.lock();
                if (!self) return;
                if (holds || self->cancelled_) {
                    self->StartAttempt(job);
                } else {
                    // A file that failed its verification waits for a free place in flight.
                    self->requeued_.push_back(job);
                    self->slots_.Fill();
                }
            });
            return;
        }
        Drop(job);
        ++ended_;
        ++failed_;
        ToMain([file = BundleOf(*job).name, error = std::move(error)](MainSide& m) mutable {
            m.FileFailed(std::move(file), std::move(error));
        });
        ReleaseSlot(*job);
        CheckEnd();
    }

    void Verify(const std::shared_ptr<FileJob>& job, std::shared_ptr<PartialFileHasher> hasher) {
        ++verifying_;
        s_.workers->Run(1, [self = shared_from_this(), job, hasher = std::move(hasher)]() -> std::function<void()> {
            const auto& info = self->BundleOf(*job);
            // Without a digest of its own (a file an earlier run fetched whole, or a failed read) the
            // cache hashes the file itself.
            std::optional<std::string> known;
            if (hasher) known = hasher->Finish(info.size);
            engine::Status r = self->s_.cache.EnterVerified(info, known);
            self->OnNetwork([self, job, r] { self->Verified(job, r); });
            return {};
        });
    }

    void Verified(const std::shared_ptr<FileJob>& job, const engine::Status& r) {
        --verifying_;
        if (cancelled_) {
            Drop(job);
            return;
        }
        if (!r) {
            AttemptFailed(job, "verification failed: " + r.message());
            slots_.Fill();
            return;
        }
        Credit(*job, BundleOf(*job).size);
        jobs_.erase(job);
        ++ended_;
        ToMain([bundle = job->bundle](MainSide& m) { m.FileVerified(bundle); });
        CheckEnd();
        slots_.Fill();
    }

    // Once every file has ended: on a pool thread, what entering the files left unflushed goes to the
    // disk, and after a download without failures the files of other versions go; then the main side
    // hears of the end. Nothing of it waits for a frame.
    void CheckEnd() {
        if (ending_ || ended_ != s_.files.size()) return;
        ending_ = true;
        s_.workers->Run(1, [self = shared_from_this(), failed = failed_]() -> std::function<void()> {
            Ending e;
            e.syncError = self->s_.cache.SyncToDisk().message();
            if (e.syncError.empty() && failed == 0) {
                // Only now do older versions' files go: the new version is whole, and on the disk.
                try {
                    if (self->s_.cache.ActiveVersion() == self->s_.manifest->version) e.removed = self->s_.cache.RemoveFilesNotIn(*self->s_.manifest);
                } catch (const std::exception&) {
                    // Files of other versions that cannot be listed stay for a later run.
                }
            }
            self->writer_.reset();  // nothing of this download writes any more
            self->ToMain([e](MainSide& m) {
                m.allEnded = true;
                m.syncError = e.syncError;
                m.removedOtherFiles = e.removed;
            });
            return {};
        });
    }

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

// Stops the fetcher when the stepper that reports it goes away: the download ended, or the manager
// (and with it the engine) is going away.
struct CancelOnDrop {
    std::weak_ptr<Fetcher> fetcher;
    std::weak_ptr<http::NetworkThread> network;
    ~CancelOnDrop() { Fetcher::Cancel(fetcher, network); }
};

void Report(MainSide& m, BundleDownloadOperation& op, bool force) {
    int count = op.CurrentDownloadCount();
    int64_t bytes = op.CurrentDownloadBytes();
    if (!force && count == m.reportedCount && bytes == m.reportedBytes) return;
    m.reportedCount = count;
    m.reportedBytes = bytes;
    if (!op.DownloadUpdateCallback) return;
    DownloadUpdateData d;
    d.packageName = m.packageName;
    d.totalDownloadCount = op.TotalDownloadCount();
    d.currentDownloadCount = count;
    d.totalDownloadBytes = op.TotalDownloadBytes();
    d.currentDownloadBytes = bytes;
    d.progress = d.totalDownloadBytes > 0 ? static_cast<float>(double(bytes) / double(d.totalDownloadBytes)) : 1.0f;
    op.DownloadUpdateCallback(d);
}

}  // namespace

struct BundleDownloadOperation::Impl {
    std::shared_ptr<MainSide> main = std::make_shared<MainSide>();
    std::weak_ptr<http::NetworkThread> network;
};

// The manager's step: reports what the fetcher's outcomes changed, and ends the download.
struct DownloaderSteps {
    static bool Step(MainSide& m) {
        auto op = m.owner.lock();
        if (!op || m.finished) return false;
        if (!*m.alive) {
            End(m, *op, "Package was destroyed during the download");
            return false;
        }
        if (m.fatal) {
            End(m, *op, *m.fatal);
            return false;
        }
        if (m.fetcher && !m.writer) {
            // Another process writes the cache: one more try at each step, within the bound.
            try {
                m.writer = m.package->TakeCacheWriter(m.writerWait);
            } catch (const std::exception& e) {
                End(m, *op, e.what());
                return false;
            }
            if (!m.writer) return true;
            m.fetcher->Begin(m.writer);
        }
        auto errors = std::move(m.pendingErrors);
        m.pendingErrors.clear();
        for (auto& e : errors) {
            m.package->manager().LogError("Download of " + e.fileName + " failed: " + e.errorInfo);
            if (op->DownloadErrorCallback) op->DownloadErrorCallback(e);
        }
        op->currentCount_ = m.verified;
        if (m.fetcher) op->currentBytes_ = std::max(op->currentBytes_, m.fetcher->bytes());
        if (!m.allEnded) {
            Report(m, *op, false);
            return true;
        }
        if (!m.fetcher && m.failed.empty()) RemoveOtherFiles(m);
        if (m.removedOtherFiles > 0)
            m.package->manager().Log("Package " + m.packageName + ": removed " + std::to_string(m.removedOtherFiles) +
                                     " cached files of other versions");
        if (m.failed.empty() && m.syncError.empty()) {
            End(m, *op, {});
        } else {
            std::string text;
            if (!m.failed.empty()) {
                text = "Failed to download " + std::to_string(m.failed.size()) + " of " + std::to_string(op->TotalDownloadCount()) +
                       " files of package " + m.packageName + ":";
                for (size_t i = 0; i < m.failed.size(); ++i) text += (i ? "; " : " ") + m.failed[i].first + " (" + m.failed[i].second + ")";
            }
            if (!m.syncError.empty()) text += (text.empty() ? "Package " + m.packageName + ": " : "; ") + m.syncError;
            End(m, *op, text);
        }
        return false;
    }

    // Nothing to fetch: the files of other versions go, on this thread (nothing was entered, so
    // nothing is owed to the disk), when the writer lock is free at once; while another process
    // writes the cache they stay for a later run.
    static void RemoveOtherFiles(MainSide& m) {
        if (!m.cache || !m.manifest || !*m.alive) return;
        try {
            auto writer = m.package->TryCacheWriter();
            if (!writer || m.cache->ActiveVersion() != m.manifest->version) return;
            m.removedOtherFiles = m.cache->RemoveFilesNotIn(*m.manifest);
        } catch (const std::exception& e) {
            m.package->manager().LogWarning("Package " + m.packageName + ": files of other versions stay in the cache: " + e.what());
        }
    }

    static void End(MainSide& m, BundleDownloadOperation& op, std::string error) {
        m.finished = true;
        // A fetcher that has not ended stops; it and its transfers keep the writer lock until they
        // can no longer write.
        if (m.fetcher && !m.allEnded) Fetcher::Cancel(m.fetcher, m.network);
        m.fetcher.reset();
        m.writer.reset();
        Report(m, op, true);
        bool ok = error.empty();
        if (!ok && *m.alive) m.package->manager().LogError("Download of package " + m.packageName + " failed: " + error);
        op.Finish(ok ? OperationStatus::Succeeded : OperationStatus::Failed, std::move(error));
        if (op.DownloadFinishCallback) op.DownloadFinishCallback(ok);
    }
};

BundleDownloadOperation::~BundleDownloadOperation() {
    if (impl_ && impl_->main->fetcher) Fetcher::Cancel(impl_->main->fetcher, impl_->network);
}

void BundleDownloadOperation::BeginDownload() {
    auto& m = *impl_->main;
    if (m.begun) return;
    m.begun = true;
    SetProcessing();
    if (!m.package || !*m.alive) {
        Finish(OperationStatus::Failed, "The package of this downloader is gone");
        return;
    }
    if (m.fetcher) {
        // The writer lock before the first byte; while another process holds it the manager's steps
        // try again (the first refused try writes the waiting line).
        try {
            m.writer = m.package->TakeCacheWriter(m.writerWait);
            if (m.writer) m.fetcher->Begin(m.writer);
        } catch (const std::exception& e) {
            m.fatal = e.what();
        }
    } else if (TotalDownloadCount() > 0) {
        m.fatal = "Package " + m.packageName + " has no remote services to download from";
    } else {
        m.allEnded = true;
    }
    auto guard = std::make_shared<CancelOnDrop>();
    guard->fetcher = m.fetcher;
    guard->network = impl_->network;
    std::weak_ptr<MainSide> weak = impl_->main;
    m.package->manager().AddStepper([weak, guard] {
        auto main = weak.lock();
        return main && DownloaderSteps::Step(*main);
    });
}

std::shared_ptr<BundleDownloadOperation> BundlePackage::CreateBundleDownloader(int downloadingMaxNumber, int failedTryAgain,
                                                                                       int timeout) {
    auto op = std::shared_ptr<BundleDownloadOperation>(new BundleDownloadOperation());
    op->impl_ = std::make_unique<BundleDownloadOperation::Impl>();
    auto& m = *op->impl_->main;
    m.owner = op;
    m.package = this;
    m.alive = alive_;
    m.packageName = name_;
    m.manifest = manifest_;
    if (cache_) m.cache = *cache_;
    std::vector<uint32_t> files;
    if (initStatus_ == OperationStatus::Succeeded && cache_ && manifest_) {
        for (size_t i = 0; i < manifest_->bundles.size(); ++i) {
            const auto& b = manifest_->bundles[i];
            if (LocationOf(b.name) != BundleLocation::Missing) continue;
            files.push_back(static_cast<uint32_t>(i));
            op->totalBytes_ += static_cast<int64_t>(b.size);
        }
    }
    op->totalCount_ = static_cast<int>(files.size());
    std::shared_ptr<IRemoteServices> remote;
    if (parameters_) {
        if (auto* h = std::get_if<HostPlayModeParameters>(&*parameters_)) remote = h->remoteServices;
        if (auto* w = std::get_if<WebPlayModeParameters>(&*parameters_)) remote = w->remoteServices;
    }
    if (!files.empty() && remote) {
        op->impl_->network = manager_.engine().GetService<http::HttpDriver>().network();
        m.network = op->impl_->network;
        m.fetcher = std::make_shared<Fetcher>(Fetcher::Settings{
            .manifest = manifest_,
            .files = std::move(files),
            .remote = std::move(remote),
            .cache = *cache_,
            .maxParallel = std::max(downloadingMaxNumber, 1),
            .retries = std::max(failedTryAgain, 0),
            .timeout = std::max(timeout, 0),
            .options = manager_.downloadOptions(),
            .network = op->impl_->network,
            .workers = manager_.workers(),
            .main = op->impl_->main,
        });
    }
    return op;
}

}  // namespace bundles
