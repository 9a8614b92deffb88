#include "platform/bundles/DownloadFetcher.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/base/Exception.h"

namespace bundles {

namespace {

// Files whose verification may wait on the pool for each file in flight before no new file starts.
constexpr int kVerifyingPerSlot = 4;

}  // namespace

// One file in play on the network thread: in flight, waiting for a retry, or being verified.
struct DownloadFetcher::FileJob {
    uint32_t bundle = 0;    // index into the manifest's bundles
    int attempts = 0;       // attempts started
    bool counted = false;   // `credited` holds what the partial file had when the download began
    uint64_t credited = 0;  // bytes counted for this file (only grows, at most its size)
    bool holdsSlot = false;
    std::string url;
    std::shared_ptr<PartialFileFetch> fetch;
};

DownloadFetcher::DownloadFetcher(Settings s)
    : s_(std::move(s)), slots_(s_.maxParallel, [this] { return StartNext(); }), random_(std::random_device{}()) {}

void DownloadFetcher::Begin(std::shared_ptr<CacheWriterLock> writer) {
    writer_ = std::move(writer);
    std::weak_ptr<DownloadFetcher> weak = weak_from_this();
    s_.workers->Run(1, [weak]() -> std::function<void()> {
        if (auto self = weak.lock()) self->CheckRoom();
        return {};
    });
}

void DownloadFetcher::Cancel(const std::weak_ptr<DownloadFetcher>& weak, const std::weak_ptr<http::NetworkThread>& network) {
    auto net = network.lock();
    auto self = weak.lock();
    if (net && self) net->Post([self] { self->CancelNow(); });
}

const ManifestBundle& DownloadFetcher::BundleOf(const FileJob& job) const { return s_.manifest->bundles[job.bundle]; }

void DownloadFetcher::ToMain(std::function<void(DownloadEvents&)> event) {
    auto net = s_.network.lock();
    if (!net) return;
    net->PostToMain([events = s_.events, event = std::move(event)] {
        if (auto e = events.lock()) event(*e);
    });
}

void DownloadFetcher::OnNetwork(std::function<void()> work) {
    if (auto net = s_.network.lock()) net->Post(std::move(work));
}

// Pool thread, before the network thread sees the files. Files that another writer verified into
// the cache before this one took the lock count as finished and leave the list; the bytes still to
// fetch (sizes minus what partial files hold) must fit the free space.
void DownloadFetcher::CheckRoom() {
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
        ToMain([error = std::string(e.what())](DownloadEvents& m) { m.FetchFailed(error); });
        return;
    }
    if (!cached.empty())
        ToMain([cached = std::move(cached)](DownloadEvents& m) {
            for (uint32_t bundle : cached) m.FileVerified(bundle);
        });
    OnNetwork([self = shared_from_this()] {
        self->slots_.Fill();
        self->CheckEnd();
    });
}

void DownloadFetcher::CancelNow() {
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
void DownloadFetcher::ReleaseWriterWhenIdle() {
    if (cancelled_ && !ending_ && jobs_.empty()) writer_.reset();
}

void DownloadFetcher::Drop(const std::shared_ptr<FileJob>& job) {
    jobs_.erase(job);
    ReleaseWriterWhenIdle();
}

bool DownloadFetcher::StartNext() {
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

void DownloadFetcher::ReleaseSlot(FileJob& job) {
    if (!job.holdsSlot) return;
    job.holdsSlot = false;
    slots_.Release();
}

void DownloadFetcher::Credit(FileJob& job, uint64_t written) {
    written = std::min<uint64_t>(written, BundleOf(job).size);
    if (written <= job.credited) return;
    bytes_.fetch_add(static_cast<int64_t>(written - job.credited), std::memory_order_relaxed);
    job.credited = written;
}

void DownloadFetcher::StartAttempt(const std::shared_ptr<FileJob>& job) {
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
        if (offset > b.size) offset = 0;  // longer than the file: it starts over (the fetch empties it)
        // An earlier run fetched it whole. A file without bytes has no partial file to show for
        // that: it is fetched (its answer creates the empty partial file).
        if (offset > 0 && offset == b.size) {
            ReleaseSlot(*job);
            Verify(job, nullptr);
            return;
        }
        std::weak_ptr<DownloadFetcher> weak = weak_from_this();
        std::weak_ptr<FileJob> weakJob = job;
        PartialFileFetch::Hooks hooks;
        hooks.progress = [weak, weakJob](uint64_t written) {
            auto self = weak.lock();
            auto j = weakJob.lock();
            if (self && j) self->Credit(*j, written);
        };
        // The digest follows the bytes written.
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
        job->fetch = PartialFileFetch::Open(s_.cache.files(), job->url, partial, offset, b.size, s_.timeout, std::move(hooks));
        auto net = s_.network.lock();
        if (!net) throw engine::InvalidOperationException("the HTTP driver is gone");
        net->Start(job->fetch);
    } catch (const std::exception& e) {
        job->fetch.reset();
        AttemptFailed(job, job->url + ": " + e.what());
    }
}

void DownloadFetcher::FetchEnded(const std::shared_ptr<FileJob>& job, PartialFileFetch::Result r) {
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

std::chrono::milliseconds DownloadFetcher::RetryWait(int retry) {
    double wait = static_cast<double>(s_.options.retryWait.count()) * std::pow(2.0, retry - 1);
    wait = std::min(wait, static_cast<double>(s_.options.maxRetryWait.count()));
    wait *= std::uniform_real_distribution<double>(0.75, 1.25)(random_);
    return std::chrono::milliseconds(static_cast<int64_t>(wait));
}

void DownloadFetcher::AttemptFailed(const std::shared_ptr<FileJob>& job, std::string error) {
    if (job->attempts <= s_.retries && !cancelled_) {
        auto net = s_.network.lock();
        if (!net) return;
        std::weak_ptr<DownloadFetcher> weak = weak_from_this();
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
    ToMain([file = BundleOf(*job).name, error = std::move(error)](DownloadEvents& m) mutable {
        m.FileFailed(std::move(file), std::move(error));
    });
    ReleaseSlot(*job);
    CheckEnd();
}

void DownloadFetcher::Verify(const std::shared_ptr<FileJob>& job, std::shared_ptr<PartialFileHasher> hasher) {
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

void DownloadFetcher::Verified(const std::shared_ptr<FileJob>& job, const engine::Status& r) {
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
    ToMain([bundle = job->bundle](DownloadEvents& m) { m.FileVerified(bundle); });
    CheckEnd();
    slots_.Fill();
}

// Once every file has ended: on a pool thread, after a download without failures the files of other
// versions go (the new version needs none of them), and the main side hears of the end; then what
// entered goes to the disk, and the marker of files not yet there with it. Nothing of it waits for a
// frame, and the end does not wait for the disk.
void DownloadFetcher::CheckEnd() {
    if (ending_ || ended_ != s_.files.size()) return;
    ending_ = true;
    s_.workers->Run(1, [self = shared_from_this(), failed = failed_, verified = ended_ - failed_]() -> std::function<void()> {
        if (verified == 0) {
            // Nothing of this download entered the cache: nothing to flush, and the lock goes first.
            self->writer_.reset();
            self->ToMain([](DownloadEvents& m) { m.AllEnded(0); });
            return {};
        }
        int removed = 0;
        if (failed == 0) {
            try {
                if (self->s_.cache.ActiveVersion() == self->s_.manifest->version) removed = self->s_.cache.RemoveFilesNotIn(*self->s_.manifest);
            } catch (const std::exception&) {
                // Files of other versions that cannot be listed stay for a later run.
            }
        }
        self->ToMain([removed](DownloadEvents& m) { m.AllEnded(removed); });
        const engine::Status flushed = self->s_.cache.SyncToDisk();
        if (!flushed && self->s_.logError) self->s_.logError("Package " + self->s_.cache.package() + ": " + flushed.message());
        self->writer_.reset();  // nothing of this download writes any more
        return {};
    });
}

}  // namespace bundles
