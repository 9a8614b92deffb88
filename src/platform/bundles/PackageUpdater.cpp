// The version request and the manifest update of a package (UpdateOperations.h); the downloader is
// BundleDownloader.cpp.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/base/LogEscape.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/crypto/Sha256.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/WebRequest.h"

namespace bundles {

namespace {


// Moved, never copied: a manifest's text may take megabytes.
struct Fetched {
    // Deleting or defaulting the other constructors suppresses the implicit default one, which the
    // coroutines need to start from an empty result.
    Fetched() = default;
    Fetched(Fetched&&) = default;
    Fetched& operator=(Fetched&&) = default;
    Fetched(const Fetched&) = delete;
    Fetched& operator=(const Fetched&) = delete;

    engine::Status status;  // the message names the URL
    std::string text;
};

// GET of `url` into memory (at most `maxBytes`). `timeout` seconds bound the connection set-up and
// any stretch without a byte (an inactivity limit): a body that keeps moving may take as long as it
// needs.
tasks::Task<Fetched> FetchText(std::string url, int timeout, size_t maxBytes) {
    Fetched out;
    std::shared_ptr<http::WebRequest> request;
    auto body = std::make_shared<http::BufferReceiver>(maxBytes);
    try {
        request = http::WebRequest::Create(url, "GET", body);
        // With 0 the request keeps its own limits. With 30, connecting may take 30000 ms, and a
        // transfer below 1 byte per second for 30 seconds is given up.
        if (timeout > 0) {
            request->set_connectTimeoutMs(static_cast<long>(timeout) * 1000);
            request->SetLowSpeedLimit(1, timeout);
        }
        co_await request->SendWebRequest();
    } catch (const std::exception& e) {
        out.status = engine::Status::Error(engine::Status::Kind::Failed, url + ": " + e.what());
        co_return std::move(out);
    }
    if (request->isHttpError()) {
        out.status = engine::Status::Error(engine::Status::Kind::Http, url + ": " + request->error());
        co_return std::move(out);
    }
    if (request->isNetworkError()) {
        // The byte count tells a server that never delivered anything from a body that broke off
        // midway.
        out.status = engine::Status::Error(engine::Status::Kind::Network, url + ": " + request->error() + " (after " +
                                                                              std::to_string(request->downloadedBytes()) + " bytes of the body)");
        co_return std::move(out);
    }
    // Taken only after both error checks, so a partial body or the body of an error response never
    // reaches a parser.
    out.text = body->TakeText();
    co_return std::move(out);
}

// Null has two meanings: a play mode without servers, or a host or web mode set up with null
// services. Callers ask FetchesFromServers first to tell them apart.
std::shared_ptr<IRemoteServices> RemoteOf(const std::optional<InitializeParameters>& parameters) {
    if (!parameters) return nullptr;
    if (auto* h = std::get_if<HostPlayModeParameters>(&*parameters)) return h->remoteServices;
    if (auto* w = std::get_if<WebPlayModeParameters>(&*parameters)) return w->remoteServices;
    return nullptr;
}

bool FetchesFromServers(const std::optional<InitializeParameters>& parameters) {
    return parameters && (std::holds_alternative<HostPlayModeParameters>(*parameters) ||
                          std::holds_alternative<WebPlayModeParameters>(*parameters));
}

}  // namespace

// Converts by whole ticks, dropping the remainder below 100 ns. One second after the Unix epoch is
// 1000000000 ns, so 10000000 ticks are added and the result is 621355968010000000.
int64_t TicksSinceYearOne(std::chrono::system_clock::time_point time) {
    // 100-nanosecond ticks between 0001-01-01 00:00 and 1970-01-01 00:00 (UTC).
    constexpr int64_t kTicksAtUnixEpoch = 621355968000000000LL;
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return kTicksAtUnixEpoch + since / 100;
}

// Called before any check, so even a request refused at once is handed back as running and gets
// its outcome a frame later from FinishNextFrame.
template <class Op>
void BundlePackage::SetProcessing(Op& op) {
    op.SetProcessing();
}

// Nobody awaiting the operation is resumed from inside the call that started it.
template <class Op>
void BundlePackage::FinishNextFrame(std::shared_ptr<Op> op, OperationStatus status, std::string error) {
    // The stepper captures the engine and the operation but not the package, so the operation
    // still finishes when the package is destroyed before the next frame.
    engine::Engine& engine = manager_.engine();
    const int64_t started = engine.frameCount();
    manager_.AddStepper([&engine, started, op = std::move(op), status, error = std::move(error)]() mutable {
        // The host may step again within the starting frame. Started in frame 100, the stepper
        // stays registered through frame 100 and finishes the operation in frame 101; answering
        // false then removes it, so the moved error is used once.
        if (engine.frameCount() <= started) return true;
        op->Finish(status, std::move(error));
        return false;
    });
}

// `package` is a plain pointer that may dangle after the await; `alive` is shared and tells
// whether it may still be used. The operation is finished in either case, so its awaiters are not
// left hanging.
tasks::Task<void> BundlePackage::RunVersionRequest(std::shared_ptr<RequestPackageVersionOperation> op, BundlePackage* package,
                                                   std::shared_ptr<bool> alive, std::string url, int timeout) {
    // Copied before the await because the failure message needs it even when the package is gone.
    std::string name = package->PackageName();
    Fetched f = co_await FetchText(url, timeout, 4096);
    std::string version, error;
    if (f.status) {
        try {
            version = ParseVersionText(f.text, url);
        } catch (const std::exception& e) {
            error = e.what();
        }
    } else {
        error = f.status.message();
    }
    if (error.empty()) {
        // Set before Finish, so whoever Finish resumes already finds the version.
        op->version_ = version;
        op->Finish(OperationStatus::Succeeded, {});
    } else {
        if (*alive) ++package->failedVersionRequests_;
        op->Finish(OperationStatus::Failed, "Version request of package " + name + " failed: " + error);
    }
}

// The manifest is activated before the log line is built, because BundlesToFetch must count
// against the new manifest, not the previous one.
void BundlePackage::ActivateUpdated(std::shared_ptr<const Manifest> active) {
    ActivateManifest(active);
    manager_.Log("Package " + PackageName() + ": manifest " + active->version + " is active (" +
                 std::to_string(active->bundles.size()) + " bundles, " + std::to_string(BundlesToFetch().size()) + " to fetch)");
}

// Runs in a fixed order: file names, writer lock, then hash file and manifest from one server
// after the other until SetActiveManifest accepts a pair. `writer` lives until the coroutine ends,
// so the lock covers both the fetches and the write. After each await that precedes a use of
// `package`, `alive` is checked first.
tasks::Task<void> BundlePackage::RunManifestUpdate(std::shared_ptr<UpdatePackageManifestOperation> op, BundlePackage* package,
                                                   std::shared_ptr<bool> alive, std::shared_ptr<IRemoteServices> remote,
                                                   std::string version, int timeout) {
    std::string name = package->PackageName();
    std::string hashName, manifestName;
    try {
        hashName = ManifestHashFileName(name, version);
        manifestName = ManifestFileName(name, version);
    } catch (const std::exception& e) {
        package->FinishNextFrame(op, OperationStatus::Failed, "Manifest update of package " + name + " failed: " + e.what());
        co_return;
    }
    // Uses only the coroutine's own variables, so it works after the package is destroyed.
    auto failed = [&](const std::string& why) {
        op->Finish(OperationStatus::Failed, "Manifest update of package " + name + " to " + version + " failed: " + why);
    };
    // The writer lock first: nothing is fetched to be written while another process writes.
    BundlePackage::CacheWriterTaken writer = co_await package->AwaitCacheWriter();
    if (!*alive) {
        op->Finish(OperationStatus::Failed, "Package " + name + " was destroyed");
        co_return;
    }
    if (!writer.lock) {
        failed(writer.status.message());
        co_return;
    }
    // Another process may have made this version active meanwhile: its verified manifest counts.
    if (writer.waited && package->cache_->ActiveVersion() == version) {
        // A manifest that is absent or fails its checks does not end the update: control falls
        // through to the servers.
        try {
            if (auto m = package->cache_->ReadActiveManifest()) {
                package->ActivateUpdated(std::make_shared<Manifest>(std::move(*m)));
                op->Finish(OperationStatus::Succeeded, {});
                co_return;
            }
        } catch (const std::exception& e) {
            package->manager_.LogWarning("Package " + name + ": the cached manifest " + version + " is not usable, fetching it: " + e.what());
        }
    }
    // Gets at most one entry per server, since each failure moves on to the next one.
    std::vector<std::string> errors;
    // Hash file and manifest come from the same server: the main one, then the fallback one.
    for (int server = 0; server < 2; ++server) {
        std::string hashUrl = server == 0 ? remote->GetRemoteMainURL(hashName) : remote->GetRemoteFallbackURL(hashName);
        std::string manifestUrl = server == 0 ? remote->GetRemoteMainURL(manifestName) : remote->GetRemoteFallbackURL(manifestName);
        // The small hash file goes first: a server that cannot deliver it is not asked for the
        // manifest, which may be megabytes.
        Fetched hash = co_await FetchText(hashUrl, timeout, 1024);
        if (!hash.status) {
            errors.push_back(hash.status.message());
            continue;
        }
        Fetched manifest = co_await FetchText(manifestUrl, timeout, Manifest::kMaxFileSize);
        if (!manifest.status) {
            errors.push_back(manifest.status.message());
            continue;
        }
        // Two fetches have passed since the last check, and the package is touched again only from
        // here on.
        if (!*alive) {
            op->Finish(OperationStatus::Failed, "Package " + name + " was destroyed");
            co_return;
        }
        if (!package->cache_) {
            op->Finish(OperationStatus::Failed, "Package " + name + " has no cache");
            co_return;
        }
        // SetActiveManifest raises when text and hash disagree or the version is another one. The
        // previous manifest then stays active, and a bad pair from the main server still leaves
        // the fallback server to try.
        try {
            package->ActivateUpdated(std::make_shared<Manifest>(package->cache_->SetActiveManifest(version, manifest.text, hash.text)));
            op->Finish(OperationStatus::Succeeded, {});
            co_return;
        } catch (const std::exception& e) {
            // Messages from FetchText already name their URL; those of the manifest checks get it
            // here.
            errors.push_back(manifestUrl + ": " + e.what());
        }
    }
    std::string text;
    for (size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
    failed(text);
}

std::shared_ptr<RequestPackageVersionOperation> BundlePackage::RequestPackageVersion(bool appendTimeTicks, int timeout) {
    auto op = std::shared_ptr<RequestPackageVersionOperation>(new RequestPackageVersionOperation());
    SetProcessing(*op);
    if (initStatus_ != OperationStatus::Succeeded) {
        // Refusals that never reach the network count as well, so they too switch the server the
        // next request asks.
        ++failedVersionRequests_;
        std::string why = initError_.empty() ? std::string() : ": " + initError_;
        FinishNextFrame(op, OperationStatus::Failed,
                        "Package " + name_ + " is not initialised (status " + StatusName(initStatus_) + ")" + why);
        return op;
    }
    if (!FetchesFromServers(parameters_)) {
        // Play modes without servers answer with the version the package already has.
        op->version_ = GetPackageVersion();
        FinishNextFrame(op, OperationStatus::Succeeded, {});
        return op;
    }
    auto remote = RemoteOf(parameters_);
    if (!remote) {
        ++failedVersionRequests_;
        FinishNextFrame(op, OperationStatus::Failed, "Package " + name_ + " has no remote services");
        return op;
    }
    std::string file = VersionFileName(name_);
    // The parity of the failure count picks the server: 0 asks the main one, 1 the fallback one, 2
    // the main one again. A success leaves the count alone, so requests stay with the server that
    // answered.
    std::string url = failedVersionRequests_ % 2 == 0 ? remote->GetRemoteVersionURL(file) : remote->GetRemoteFallbackVersionURL(file);
    engine::Debug::Log("CheckVersion RequestRemotePackageVersionOperation url: " + engine::EscapeForLog(url));
    // The changing query makes each URL differ, so an HTTP cache on the way does not answer with
    // an old version file. It is added after the log line, which shows the plain URL.
    if (appendTimeTicks) url += "?" + std::to_string(TicksSinceYearOne(std::chrono::system_clock::now()));
    tasks::Forget(RunVersionRequest(op, this, alive_, url, std::max(timeout, 0)));
    return op;
}

std::shared_ptr<UpdatePackageManifestOperation> BundlePackage::UpdatePackageManifest(const std::string& packageVersion, int timeout) {
    auto op = std::shared_ptr<UpdatePackageManifestOperation>(new UpdatePackageManifestOperation());
    SetProcessing(*op);
    auto fail = [&](std::string why) {
        FinishNextFrame(op, OperationStatus::Failed, "Manifest update of package " + name_ + " failed: " + why);
        return op;
    };
    if (initStatus_ != OperationStatus::Succeeded)
        return fail("the package is not initialised (status " + std::string(StatusName(initStatus_)) + ")");
    if (packageVersion.empty()) return fail("no version given");
    // Tested before the play mode, so asking for the active version succeeds even without servers,
    // and takes neither the lock nor a fetch.
    if (manifest_ && manifest_->version == packageVersion) {
        FinishNextFrame(op, OperationStatus::Succeeded, {});
        return op;
    }
    if (!FetchesFromServers(parameters_))
        return fail("version " + Printable(packageVersion) + " is not the package's version " + GetPackageVersion() + " in the " +
                    ParametersName(*parameters_) + " play mode");
    auto remote = RemoteOf(parameters_);
    if (!remote) return fail("the package has no remote services");
    // The coroutine holds its own reference to the remote services and can go on building URLs
    // without the package. A negative timeout becomes 0, which sets no limits.
    tasks::Forget(RunManifestUpdate(op, this, alive_, remote, packageVersion, std::max(timeout, 0)));
    return op;
}

void BundlePackage::NoteCached(const std::string& bundleName) {
    // A name the active manifest does not hold is ignored, for example when a download ends after
    // another version became active.
    if (!cache_ || !manifest_ || !manifest_->FindBundle(bundleName)) return;
    locations_[bundleName] = BundleLocation::Cache;
    // An open bundle carries its own path, so it is switched together with `locations_`; otherwise
    // the two would name different places for the same bundle.
    auto it = openBundles_.find(bundleName);
    if (it != openBundles_.end()) {
        it->second->path = cache_->PathOf(bundleName);
        it->second->fromCache = true;
    }
}

}  // namespace bundles
