// The downloader of a package's missing bundles (UpdateOperations.h): partial files in the cache,
// resumed with Range requests, verified before they enter the cache, a few at a time, with retries
// over the main and fallback servers after a growing wait.
//
// Two halves. The fetcher (DownloadFetcher.h) works on the HTTP layer's network thread and on the
// manager's workers. This file is the main side: the fetcher's outcomes reach it through the HTTP
// layer's queue (the frame's network step) and its stepper reports them at the manager's step, so a
// step costs what changed since the last.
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
#include <memory>
#include <optional>
#include <vector>

#include "platform/bundles/PackageHost.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/DownloadFetcher.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"

namespace bundles {

namespace {

// The main-thread half: what the fetcher's outcomes left for the next manager step.
struct MainSide final : DownloadEvents {
    explicit MainSide(PackageUpdateSite s) : site(std::move(s)), package(&site.package), alive(site.alive) {}

    std::weak_ptr<BundleDownloadOperation> owner;
    PackageUpdateSite site;
    BundlePackage* package;
    std::shared_ptr<bool> alive;
    std::string packageName;
    std::shared_ptr<const Manifest> manifest;
    std::optional<PackageCache> cache;
    std::shared_ptr<DownloadFetcher> fetcher;  // none when there is nothing to fetch, and after the end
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
    int removedOtherFiles = 0;  // files of other versions removed after a whole download
    bool begun = false;
    bool finished = false;
    int64_t reportedBytes = -1;
    int reportedCount = -1;

    void FetchFailed(std::string error) override { fatal = std::move(error); }
    void FileFailed(std::string file, std::string error) override {
        pendingErrors.push_back({packageName, file, error});
        failed.emplace_back(std::move(file), std::move(error));
    }
    void FileVerified(uint32_t bundle) override {
        ++verified;
        if (*alive && package->ActiveManifest() == manifest) site.cached(manifest->bundles[bundle].name);
    }
    void AllEnded(int removed) override {
        allEnded = true;
        removedOtherFiles = removed;
    }
};

// Stops the fetcher when the stepper that reports it goes away: the download ended, or the manager
// (and with it the engine) is going away.
struct CancelOnDrop {
    std::weak_ptr<DownloadFetcher> fetcher;
    std::weak_ptr<http::NetworkThread> network;
    ~CancelOnDrop() { DownloadFetcher::Cancel(fetcher, network); }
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
    explicit Impl(const PackageUpdateSite& site) : main(std::make_shared<MainSide>(site)) {}

    std::shared_ptr<MainSide> main;
    std::weak_ptr<http::NetworkThread> network;

    // The manager's step: reports what the fetcher's outcomes changed, and ends the download.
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
            m.site.host.LogError("Download of " + e.fileName + " failed: " + e.errorInfo);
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
            m.site.host.Log("Package " + m.packageName + ": removed " + std::to_string(m.removedOtherFiles) +
                            " cached files of other versions");
        if (m.failed.empty()) {
            End(m, *op, {});
        } else {
            std::string text = "Failed to download " + std::to_string(m.failed.size()) + " of " +
                               std::to_string(op->TotalDownloadCount()) + " files of package " + m.packageName + ":";
            for (size_t i = 0; i < m.failed.size(); ++i) text += (i ? "; " : " ") + m.failed[i].first + " (" + m.failed[i].second + ")";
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
            m.site.host.LogWarning("Package " + m.packageName + ": files of other versions stay in the cache: " + e.what());
        }
    }

    static void End(MainSide& m, BundleDownloadOperation& op, std::string error) {
        m.finished = true;
        // A fetcher that has not ended stops; it and its transfers keep the writer lock until they
        // can no longer write.
        if (m.fetcher && !m.allEnded) DownloadFetcher::Cancel(m.fetcher, m.network);
        m.fetcher.reset();
        m.writer.reset();
        Report(m, op, true);
        bool ok = error.empty();
        if (!ok && *m.alive) m.site.host.LogError("Download of package " + m.packageName + " failed: " + error);
        op.Finish(ok ? OperationStatus::Succeeded : OperationStatus::Failed, std::move(error));
        if (op.DownloadFinishCallback) op.DownloadFinishCallback(ok);
    }
};

BundleDownloadOperation::~BundleDownloadOperation() {
    if (impl_ && impl_->main->fetcher) DownloadFetcher::Cancel(impl_->main->fetcher, impl_->network);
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
    m.site.host.AddStepper([weak, guard] {
        auto main = weak.lock();
        return main && Impl::Step(*main);
    });
}

std::shared_ptr<BundleDownloadOperation> BundleDownloadOperation::Create(const PackageUpdateSite& site, int downloadingMaxNumber,
                                                                         int failedTryAgain, int timeout) {
    BundlePackage& package = site.package;
    PackageHost& host = site.host;
    auto op = std::shared_ptr<BundleDownloadOperation>(new BundleDownloadOperation());
    op->impl_ = std::make_unique<Impl>(site);
    auto& m = *op->impl_->main;
    m.owner = op;
    m.packageName = package.PackageName();
    m.manifest = package.ActiveManifest();
    PackageCache* cache = package.cache();
    if (cache) m.cache = *cache;
    std::vector<uint32_t> files;
    if (package.InitializeStatus() == OperationStatus::Succeeded && cache && m.manifest) {
        for (size_t i = 0; i < m.manifest->bundles.size(); ++i) {
            const auto& b = m.manifest->bundles[i];
            if (package.LocationOf(b.name) != BundleLocation::Missing) continue;
            files.push_back(static_cast<uint32_t>(i));
            op->totalBytes_ += static_cast<int64_t>(b.size);
        }
    }
    op->totalCount_ = static_cast<int>(files.size());
    std::shared_ptr<IRemoteServices> remote = RemoteServicesOf(package.parameters());
    if (!files.empty() && remote) {
        op->impl_->network = host.engine().GetService<http::HttpDriver>().network();
        m.network = op->impl_->network;
        m.fetcher = std::make_shared<DownloadFetcher>(DownloadFetcher::Settings{
            .manifest = m.manifest,
            .files = std::move(files),
            .remote = std::move(remote),
            .cache = *cache,
            .maxParallel = std::max(downloadingMaxNumber, 1),
            .retries = std::max(failedTryAgain, 0),
            .timeout = std::max(timeout, 0),
            .options = host.downloadOptions(),
            .network = op->impl_->network,
            .workers = host.workers(),
            .events = op->impl_->main,
            .logError = [h = &host](const std::string& line) { h->LogError(line); },
        });
    }
    return op;
}

}  // namespace bundles
