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
    std::shared_ptr<Fetcher> fetcher;  // none when there is nothing to fetch
    std::vector<DownloadErrorData> pendingErrors;
    std::vector<std::pair<std::string, std::string>> failed;  // file, last error, in the order they failed
    std::optional<std::string> fatal;                         // the download failed before any file
    int verified = 0;
    bool allEnded = false;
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

    explicit Fetcher(Settings s)
        : s_(std::move(s)), slots_(s_.maxParallel, [this] { return StartNext(); }), random_(std::random_device{}()) {}

    // Bytes received so far, each file counted up to its size (any thread).
    int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

    // Main thread: the free-space check on a pool thread, then the first files.
    void Begin() {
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

    // Pool thread.
    void CheckRoom() {
        try {
            uint64_t have = 0, still = 0;
            for (uint32_t index : s_.files) {
                const auto& b = s_.manifest->bundles[index];
                uint64_t partial = std::min<uint64_t>(s_.cache.PartialSize(b.name), b.size);
                have += partial;
                still += b.size - partial;
            }
            s_.cache.EnsureFolder();
            s_.cache.CheckRoomFor(still);
            bytes_.store(static_cast<int64_t>(have), std::memory_order_relaxed);
        } catch (const std::exception& e) {
            ToMain([error = std::string(e.what())](MainSide& m) { m.fatal = error; });
            return;
        }
        OnNetwork([self = shared_from_this()] { self->slots_.Fill(); });
    }

    void CancelNow() {
        cancelled_ = true;
        auto net = s_.network.lock();
        for (auto& job : jobs_)
            if (job->fetch && net) net->Cancel(job->fetch);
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
            jobs_.erase(job);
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
            hooks.hashAhead = [workers = s_.workers](const std::shared_ptr<PartialFileHasher>& hasher, uint64_t bound) {
                workers->Run(1, [hasher, bound]() -> std::function<void()> {
                    hasher->HashUpTo(bound);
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
            jobs_.erase(job);
            return;
        }
        Credit(*job, r.written);
        if (!r.error.empty()) {
            AttemptFailed(job, job->url + ": " + r.error);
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
                if (holds) {
                    self->StartAttempt(job);
                } else {
                    // A file that failed its verification waits for a free place in flight.
                    self->requeued_.push_back(job);
                    self->slots_.Fill();
                }
            });
            return;
        }
        jobs_.erase(job);
        ++ended_;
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
            EnterResult r = self->s_.cache.EnterVerified(info, known);
            self->OnNetwork([self, job, r] { self->Verified(job, r); });
            return {};
        });
    }

    void Verified(const std::shared_ptr<FileJob>& job, const EnterResult& r) {
        --verifying_;
        if (cancelled_) {
            jobs_.erase(job);
            return;
        }
        if (!r.ok) {
            AttemptFailed(job, "verification failed: " + r.error);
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

    void CheckEnd() {
        if (ended_ == s_.files.size()) ToMain([](MainSide& m) { m.allEnded = true; });
    }

    Settings s_;
    std::atomic<int64_t> bytes_{0};
    // Network thread only.
    http::TransferSlots slots_;
    std::minstd_rand random_;
    size_t next_ = 0;
    size_t ended_ = 0;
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
        if (m.failed.empty()) {
            // Only now do older versions' files go: the new version is whole.
            if (m.cache && m.manifest && m.cache->ActiveVersion() == m.manifest->version) {
                int removed = m.cache->RemoveFilesNotIn(*m.manifest);
                if (removed > 0)
                    m.package->manager().Log("Package " + m.packageName + ": removed " + std::to_string(removed) +
                                             " cached files of other versions");
            }
            End(m, *op, {});
        } else {
            std::string text = "Failed to download " + std::to_string(m.failed.size()) + " of " +
                               std::to_string(op->TotalDownloadCount()) + " files of package " + m.packageName + ":";
            for (size_t i = 0; i < m.failed.size(); ++i) text += (i ? "; " : " ") + m.failed[i].first + " (" + m.failed[i].second + ")";
            End(m, *op, text);
        }
        return false;
    }

    static void End(MainSide& m, BundleDownloadOperation& op, std::string error) {
        m.finished = true;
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
        m.fetcher->Begin();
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
