// The downloader of a package's missing bundles (UpdateOperations.h): partial files in the cache,
// resumed with Range requests, verified before they enter the cache, a few at a time, with retries
// over the main and fallback servers. Transfers run at the HTTP step and the bookkeeping at the
// manager's step, both on the main thread, which only receives and writes; the SHA-256 of each
// partial file is computed on a worker while the file grows (PartialFileHasher.h), a few MiB behind
// the bytes written, and the final verification and rename run on a worker too. The download holds
// the cache's writer lock from its first step to its end and, once every file has ended, flushes
// to disk what entering the files left unflushed (PackageCache.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bundles/BundleManager.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/PartialFileHasher.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/WebRequest.h"

namespace bundles {

namespace {

// A partial file's digest is brought forward on a worker whenever this much was written since.
constexpr uint64_t kHashStep = uint64_t{4} << 20;

// libcurl's receive buffer per transfer: bundles are large, and a larger buffer means fewer reads,
// writes and handler calls for the same bytes.
constexpr long kReceiveBuffer = 512 * 1024;

struct FileState {
    ManifestBundle info;
    int attempts = 0;        // attempts started
    bool ended = false;      // verified into the cache, or failed its last attempt
    bool failed = false;
    bool active = false;     // a transfer is in flight
    bool verifying = false;  // a worker verifies the partial file
    uint64_t credited = 0;   // progress counted for this file (only grows, at most its size)
    std::string lastError;
    std::string url;
    std::filesystem::path partialPath;

    // The attempt in flight.
    std::shared_ptr<http::WebRequest> request;
    int out = -1;          // the partial file, opened for appending
    uint64_t written = 0;  // bytes in the partial file
    std::shared_ptr<PartialFileHasher> hasher;  // the digest of the partial file, from its first byte
    std::string attemptError;
    bool removePartial = false;
    bool ignoreBody = false;

    void Close() {
        if (out >= 0) {
            if (::close(out) != 0 && attemptError.empty()) attemptError = std::string("cannot write the partial file: ") + std::strerror(errno);
            out = -1;
        }
    }

    // Opens the partial file, emptied (`restart`) or for appending; errno tells why it failed.
    bool Open(bool restart) {
        Close();
        out = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (restart ? O_TRUNC : O_APPEND), 0644);
        if (out < 0) return false;
        hasher = std::make_shared<PartialFileHasher>(partialPath);
        return true;
    }
};

}  // namespace

struct BundleDownloadOperation::Impl {
    struct State {
        std::weak_ptr<BundleDownloadOperation> owner;
        BundlePackage* package = nullptr;
        std::shared_ptr<bool> alive;
        std::shared_ptr<const Manifest> manifest;
        std::shared_ptr<IRemoteServices> remote;
        std::optional<PackageCache> cache;
        int maxParallel = 1;
        int retries = 0;
        int timeout = 0;
        std::vector<FileState> files;
        std::vector<DownloadErrorData> pendingErrors;
        bool begun = false;
        bool checked = false;
        bool finished = false;
        // The cache's writer lock, held from the first step until the end (PackageCache.h).
        std::shared_ptr<CacheWriterLock> writer;
        BundlePackage::CacheWriterWait writerWait;
        // The flush of what entering the files left unflushed, once every file has ended.
        bool syncing = false;
        bool synced = false;
        std::string syncError;
        int64_t reportedBytes = -1;
        int reportedCount = -1;

        ~State() {
            for (auto& f : files) {
                if (f.request) f.request->Dispose();
                f.Close();
            }
        }
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

namespace {

using State = BundleDownloadOperation::Impl::State;

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

void AttemptFailed(State& s, FileState& f, std::string error) {
    f.lastError = std::move(error);
    if (f.attempts <= s.retries) return;  // tried again at a later step
    f.ended = true;
    f.failed = true;
    s.pendingErrors.push_back({s.package ? s.package->PackageName() : std::string(), f.info.name, f.lastError});
}

// Brings the digest of a file in flight forward on a worker when enough was written since the last
// time and the last call is done.
void HashAhead(State& s, FileState& f) {
    auto hasher = f.hasher;
    if (!hasher || hasher->queued || f.written < hasher->queuedUpTo + kHashStep) return;
    hasher->queued = true;
    hasher->queuedUpTo = f.written;
    uint64_t bound = f.written;
    s.package->manager().RunOnWorker(1, [hasher, bound]() -> std::function<void()> {
        hasher->HashUpTo(bound);
        return {};
    });
}

void Verify(const std::shared_ptr<State>& s, size_t index) {
    auto& f = s->files[index];
    f.verifying = true;
    auto hasher = std::move(f.hasher);
    f.hasher.reset();
    PackageCache cache = *s->cache;
    ManifestBundle info = f.info;
    std::weak_ptr<State> weak = s;
    s->package->manager().RunOnWorker(1, [cache, info, hasher, weak, index]() -> std::function<void()> {
        // Without a digest of its own (a file an earlier run fetched whole, or a failed read) the
        // cache hashes the file itself.
        std::optional<std::string> known;
        if (hasher) known = hasher->Finish(info.size);
        EnterResult r = cache.EnterVerified(info, known);
        return [r, weak, index] {
            auto st = weak.lock();
            if (!st) return;
            auto& file = st->files[index];
            file.verifying = false;
            if (r.ok) {
                file.ended = true;
                file.credited = file.info.size;
                if (*st->alive && st->package->ActiveManifest() == st->manifest) st->package->NoteCached(file.info.name);
            } else {
                AttemptFailed(*st, file, "verification failed: " + r.error);
            }
        };
    });
}

// Called by the body's first chunk: decides how the answer fits the partial file.
bool OnBegin(State& s, FileState& f, int64_t contentLength) {
    long code = f.request ? f.request->responseCode() : 0;
    if (code >= 400 || (code != 200 && code != 206)) {
        f.ignoreBody = true;  // the request ends with its HTTP error, or is refused below when it is not one
        if (code < 400) f.attemptError = "unexpected answer " + std::to_string(code);
        return code >= 400;
    }
    if (code == 206) {
        // Content-Range: bytes <first>-<last>/<total>; the first byte must be the next one missing.
        auto range = f.request->GetResponseHeader("Content-Range");
        std::string expect = "bytes " + std::to_string(f.written) + "-";
        if (!range || range->rfind(expect, 0) != 0) {
            f.attemptError = "the server answered the range request from byte " + std::to_string(f.written) + " with \"" +
                             (range ? *range : std::string()) + "\"";
            return false;
        }
    } else if (f.written > 0) {
        // The server ignored the range: the whole body comes again, the partial file starts over.
        if (!f.Open(true)) {
            f.attemptError = std::string("cannot restart the partial file: ") + std::strerror(errno);
            return false;
        }
        f.written = 0;
    }
    if (contentLength >= 0 && f.written + static_cast<uint64_t>(contentLength) > f.info.size) {
        f.attemptError = "the server announces " + Bytes(static_cast<uint64_t>(contentLength)) + " from byte " +
                         std::to_string(f.written) + ", more than the manifest's " + Bytes(f.info.size);
        f.removePartial = true;
        return false;
    }
    (void)s;
    return true;
}

bool OnData(FileState& f, std::span<const uint8_t> chunk) {
    if (f.ignoreBody) return true;
    if (f.written + chunk.size() > f.info.size) {
        f.attemptError = "the body is longer than the manifest's " + Bytes(f.info.size);
        f.removePartial = true;
        return false;
    }
    const uint8_t* data = chunk.data();
    size_t left = chunk.size();
    while (left > 0) {
        ssize_t n = f.out >= 0 ? ::write(f.out, data, left) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f.attemptError = std::string("cannot write the partial file: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    f.written += chunk.size();
    f.credited = std::max(f.credited, f.written);
    return true;
}

void StartAttempt(const std::shared_ptr<State>& s, size_t index) {
    auto& f = s->files[index];
    bool main = f.attempts % 2 == 0;
    ++f.attempts;
    f.attemptError.clear();
    f.removePartial = false;
    f.ignoreBody = false;
    f.hasher.reset();
    try {
        f.url = main ? s->remote->GetRemoteMainURL(f.info.name) : s->remote->GetRemoteFallbackURL(f.info.name);
        s->cache->EnsureFolder();
        auto partial = s->cache->PartialPathOf(f.info.name);
        f.partialPath = partial;
        uint64_t offset = s->cache->PartialSize(f.info.name);
        if (offset > f.info.size) {
            std::error_code ec;
            std::filesystem::remove(partial, ec);
            offset = 0;
        }
        f.written = offset;
        f.credited = std::max(f.credited, offset);
        // An earlier run fetched it whole. A file without bytes has no partial file to show for
        // that: it is fetched (its answer creates the empty partial file).
        if (offset > 0 && offset == f.info.size) {
            Verify(s, index);
            return;
        }
        // Appending: the bytes already there stay, and the new hasher reads them back as well.
        if (!f.Open(offset == 0)) throw engine::IOException("cannot open '" + partial.string() + "': " + std::strerror(errno));
        std::weak_ptr<State> weak = s;
        auto sink = std::make_shared<http::SinkReceiver>(
            [weak, index](std::span<const uint8_t> chunk) {
                auto st = weak.lock();
                return st && OnData(st->files[index], chunk);
            },
            [weak, index](int64_t length) {
                auto st = weak.lock();
                return st && OnBegin(*st, st->files[index], length);
            });
        f.request = http::WebRequest::Create(f.url, "GET", sink);
        f.request->set_receiveBufferBytes(kReceiveBuffer);
        if (offset > 0) f.request->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-");
        if (s->timeout > 0) {
            f.request->set_connectTimeoutMs(static_cast<long>(s->timeout) * 1000);
            f.request->SetLowSpeedLimit(1, s->timeout);
        }
        f.request->SendWebRequest();
        f.active = true;
    } catch (const std::exception& e) {
        f.request.reset();
        f.Close();
        AttemptFailed(*s, f, f.url + ": " + e.what());
    }
}

void EndAttempt(const std::shared_ptr<State>& s, size_t index) {
    auto& f = s->files[index];
    auto request = std::move(f.request);
    f.request.reset();
    f.active = false;
    f.Close();
    std::string error = f.attemptError;
    if (error.empty() && (request->isNetworkError() || request->isHttpError())) error = request->error();
    if (error.empty() && f.written != f.info.size)
        error = "the body ended after " + Bytes(f.written) + " of " + Bytes(f.info.size);
    request->Dispose();
    if (f.removePartial) {
        std::error_code ec;
        std::filesystem::remove(s->cache->PartialPathOf(f.info.name), ec);
    }
    if (!error.empty()) {
        AttemptFailed(*s, f, f.url + ": " + error);
        return;
    }
    Verify(s, index);
}

void Report(State& s, BundleDownloadOperation& op, int count, int64_t bytes, bool force) {
    if (!force && count == s.reportedCount && bytes == s.reportedBytes) return;
    s.reportedCount = count;
    s.reportedBytes = bytes;
    if (!op.DownloadUpdateCallback) return;
    DownloadUpdateData d;
    d.packageName = s.package ? s.package->PackageName() : std::string();
    d.totalDownloadCount = op.TotalDownloadCount();
    d.currentDownloadCount = count;
    d.totalDownloadBytes = op.TotalDownloadBytes();
    d.currentDownloadBytes = bytes;
    d.progress = d.totalDownloadBytes > 0 ? static_cast<float>(double(bytes) / double(d.totalDownloadBytes)) : 1.0f;
    op.DownloadUpdateCallback(d);
}

}  // namespace

// The manager's step: ends finished transfers, starts new ones, then reports.
struct DownloaderSteps {
    static bool Step(const std::shared_ptr<State>& s) {
        auto op = s->owner.lock();
        if (!op || s->finished) return false;
        if (!*s->alive) {
            End(*s, *op, "Package was destroyed during the download");
            return false;
        }
        if (!s->writer && !s->files.empty()) {
            try {
                s->writer = s->package->TakeCacheWriter(s->writerWait);
            } catch (const std::exception& e) {
                End(*s, *op, e.what());
                return false;
            }
            if (!s->writer) return true;  // another process writes the cache: tried again at the next step
            TakeFilesCachedMeanwhile(*s);
        }
        if (!s->checked) {
            s->checked = true;
            if (!s->files.empty()) {
                if (!s->remote) {
                    End(*s, *op, "Package " + s->package->PackageName() + " has no remote services to download from");
                    return false;
                }
                try {
                    uint64_t still = 0;
                    for (auto& f : s->files) {
                        if (f.ended) continue;
                        uint64_t have = std::min<uint64_t>(s->cache->PartialSize(f.info.name), f.info.size);
                        f.credited = have;
                        still += f.info.size - have;
                    }
                    s->cache->EnsureFolder();
                    s->cache->CheckRoomFor(still);
                } catch (const std::exception& e) {
                    End(*s, *op, e.what());
                    return false;
                }
            }
        }
        for (size_t i = 0; i < s->files.size(); ++i) {
            auto& f = s->files[i];
            if (!f.active || !f.request) continue;
            if (f.request->isDone()) {
                EndAttempt(s, i);
            } else {
                HashAhead(*s, f);
            }
        }
        int running = 0;
        for (auto& f : s->files) running += (f.active || f.verifying) ? 1 : 0;
        for (size_t i = 0; i < s->files.size() && running < s->maxParallel; ++i) {
            auto& f = s->files[i];
            if (f.ended || f.active || f.verifying) continue;
            StartAttempt(s, i);
            if (f.active || f.verifying) ++running;
        }
        auto errors = std::move(s->pendingErrors);
        s->pendingErrors.clear();
        for (auto& e : errors) {
            if (s->package && *s->alive) s->package->manager().LogError("Download of " + e.fileName + " failed: " + e.errorInfo);
            if (op->DownloadErrorCallback) op->DownloadErrorCallback(e);
        }
        int count = 0;
        int64_t bytes = 0;
        bool allEnded = true;
        for (auto& f : s->files) {
            bytes += static_cast<int64_t>(std::min(f.credited, f.info.size));
            if (f.ended && !f.failed) ++count;
            allEnded = allEnded && f.ended;
        }
        op->currentCount_ = count;
        op->currentBytes_ = std::max(op->currentBytes_, bytes);
        if (!allEnded) {
            Report(*s, *op, count, op->currentBytes_, false);
            return true;
        }
        if (!s->synced && count > 0) {
            SyncCache(s);
            return true;
        }
        std::vector<const FileState*> failed;
        for (auto& f : s->files)
            if (f.failed) failed.push_back(&f);
        if (failed.empty() && s->syncError.empty()) {
            // Only now do older versions' files go: the new version is whole.
            if (s->cache && s->manifest && s->cache->ActiveVersion() == s->manifest->version) {
                int removed = s->cache->RemoveFilesNotIn(*s->manifest);
                if (removed > 0)
                    s->package->manager().Log("Package " + s->package->PackageName() + ": removed " + std::to_string(removed) +
                                              " cached files of other versions");
            }
            End(*s, *op, {});
        } else {
            std::string text;
            if (!failed.empty()) {
                text = "Failed to download " + std::to_string(failed.size()) + " of " + std::to_string(s->files.size()) + " files of package " +
                       s->package->PackageName() + ":";
                for (size_t i = 0; i < failed.size(); ++i) text += (i ? "; " : " ") + failed[i]->info.name + " (" + failed[i]->lastError + ")";
            }
            if (!s->syncError.empty()) text += (text.empty() ? "Package " + s->package->PackageName() + ": " : "; ") + s->syncError;
            End(*s, *op, text);
        }
        return false;
    }

    // Flushes the cache on a worker, once, after every file has ended (PackageCache::SyncToDisk).
    static void SyncCache(const std::shared_ptr<State>& s) {
        if (s->syncing) return;
        s->syncing = true;
        PackageCache cache = *s->cache;
        std::weak_ptr<State> weak = s;
        s->package->manager().RunOnWorker(1, [cache, weak]() -> std::function<void()> {
            std::string error = cache.SyncToDisk();
            return [weak, error] {
                if (auto st = weak.lock()) {
                    st->synced = true;
                    st->syncError = error;
                }
            };
        });
    }

    // Files that another writer verified into the cache while this one waited for the lock count as
    // finished.
    static void TakeFilesCachedMeanwhile(State& s) {
        for (auto& f : s.files) {
            if (f.ended || !s.cache->Has(f.info)) continue;
            f.ended = true;
            f.credited = f.info.size;
            if (*s.alive && s.package->ActiveManifest() == s.manifest) s.package->NoteCached(f.info.name);
        }
    }

    static void End(State& s, BundleDownloadOperation& op, std::string error) {
        s.finished = true;
        s.writer.reset();
        for (auto& f : s.files) {
            if (f.request) f.request->Dispose();
            f.request.reset();
            f.Close();
            f.active = false;
        }
        Report(s, op, op.currentCount_, op.currentBytes_, true);
        bool ok = error.empty();
        op.Finish(ok ? OperationStatus::Succeeded : OperationStatus::Failed, std::move(error));
        if (op.DownloadFinishCallback) op.DownloadFinishCallback(ok);
    }
};

BundleDownloadOperation::~BundleDownloadOperation() = default;

void BundleDownloadOperation::BeginDownload() {
    auto& s = impl_->state;
    if (s->begun) return;
    s->begun = true;
    SetProcessing();
    if (!s->package || !*s->alive) {
        Finish(OperationStatus::Failed, "The package of this downloader is gone");
        return;
    }
    std::weak_ptr<State> weak = s;
    s->package->manager().AddStepper([weak] {
        auto st = weak.lock();
        return st && DownloaderSteps::Step(st);
    });
}

std::shared_ptr<BundleDownloadOperation> BundlePackage::CreateBundleDownloader(int downloadingMaxNumber, int failedTryAgain,
                                                                                       int timeout) {
    auto op = std::shared_ptr<BundleDownloadOperation>(new BundleDownloadOperation());
    op->impl_ = std::make_unique<BundleDownloadOperation::Impl>();
    auto& s = *op->impl_->state;
    s.owner = op;
    s.package = this;
    s.alive = alive_;
    s.manifest = manifest_;
    s.maxParallel = std::max(downloadingMaxNumber, 1);
    s.retries = std::max(failedTryAgain, 0);
    s.timeout = std::max(timeout, 0);
    if (parameters_) {
        if (auto* h = std::get_if<HostPlayModeParameters>(&*parameters_)) s.remote = h->remoteServices;
        if (auto* w = std::get_if<WebPlayModeParameters>(&*parameters_)) s.remote = w->remoteServices;
    }
    if (cache_) s.cache = *cache_;
    if (initStatus_ == OperationStatus::Succeeded && cache_) {
        for (auto& b : BundlesToFetch()) {
            FileState f;
            f.info = b;
            s.files.push_back(std::move(f));
            op->totalBytes_ += static_cast<int64_t>(b.size);
        }
    }
    op->totalCount_ = static_cast<int>(s.files.size());
    return op;
}


}  // namespace bundles
