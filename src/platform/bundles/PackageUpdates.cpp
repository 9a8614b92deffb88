// The operations of UpdateOperations.h but the downloader (BundleDownloader.cpp): what every operation
// shares, the version request and the manifest update. They start on their package's public side and
// its update site (PackageUpdateSite.h).
#include "platform/bundles/UpdateOperations.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/base/LogEscape.h"
#include "platform/bundles/PackageHost.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/WebRequest.h"

namespace bundles {

// The first result wins: a later call finds the operation done and changes nothing. Status and
// error are set before `done_` completes, so that whoever it wakes reads final values. An error
// text passed with any status but Failed is discarded.
void AsyncOperationBase::Finish(OperationStatus status, std::string error) {
    if (IsDone()) return;
    status_ = status;
    error_ = status == OperationStatus::Failed ? std::move(error) : std::string();
    done_.TrySetResult();
}

// Finishes an operation whose outcome is already known, but not within the caller's own call: the
// caller first gets the operation back and can start waiting on it.
void AsyncOperationBase::FinishNextFrame(PackageHost& host, std::shared_ptr<AsyncOperationBase> op, OperationStatus status,
                                         std::string error) {
    engine::Engine& engine = host.engine();
    const int64_t started = engine.frameCount();
    // The stepper holds a share of `op`, so the operation survives until it is finished even when
    // the caller drops it. Returning true keeps the stepper for another round, false ends it.
    // Queued in frame 10, it waits while the count reads 10 and finishes at 11 or later.
    host.AddStepper([&engine, started, op = std::move(op), status, error = std::move(error)]() mutable {
        if (engine.frameCount() <= started) return true;
        op->Finish(status, std::move(error));
        return false;
    });
}

namespace {

// Moved, never copied: a manifest's text may take megabytes.
struct Fetched {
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
        // A timeout of 30 gives 30000 ms to connect and ends the request when it stays below 1
        // byte per second for 30 seconds. With 0 neither limit is set here.
        if (timeout > 0) {
            request->set_connectTimeoutMs(static_cast<long>(timeout) * 1000);
            request->SetLowSpeedLimit(1, timeout);
        }
        co_await request->SendWebRequest();
    } catch (const std::exception& e) {
        out.status = engine::Status::Error(engine::Status::Kind::Failed, url + ": " + e.what());
        co_return std::move(out);
    }
    // A server's error answer is kept apart from a broken connection by its kind. For the latter
    // the message also tells how far the body got.
    if (request->isHttpError()) {
        out.status = engine::Status::Error(engine::Status::Kind::Http, url + ": " + request->error());
        co_return std::move(out);
    }
    if (request->isNetworkError()) {
        out.status = engine::Status::Error(engine::Status::Kind::Network, url + ": " + request->error() + " (after " +
                                                                              std::to_string(request->downloadedBytes()) + " bytes of the body)");
        co_return std::move(out);
    }
    out.text = body->TakeText();
    co_return std::move(out);
}

// True only for the host and web play modes. A package without parameters, or in the simulate or
// offline mode, has nothing to ask a server, and both Start methods then settle the matter from
// the package's own version.
bool FetchesFromServers(const std::optional<InitializeParameters>& parameters) {
    return parameters && (std::holds_alternative<HostPlayModeParameters>(*parameters) ||
                          std::holds_alternative<WebPlayModeParameters>(*parameters));
}

}  // namespace

// The clock counts from 1970, so the ticks up to then are added. One tick is 100 nanoseconds: one
// second past the epoch is 1000000000 ns, or 10000000 ticks, giving 621355968010000000. This
// relies on system_clock's epoch being 1970 in UTC.
int64_t TicksSinceYearOne(std::chrono::system_clock::time_point time) {
    // 100-nanosecond ticks between 0001-01-01 00:00 and 1970-01-01 00:00 (UTC).
    constexpr int64_t kTicksAtUnixEpoch = 621355968000000000LL;
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return kTicksAtUnixEpoch + since / 100;
}

// Outcomes that need no request are finished on a later frame, and the rest is left to Run. The
// version is stored in the operation only; the package's active manifest is not touched here.
std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionOperation::Start(const PackageUpdateSite& site,
                                                                                     bool appendTimeTicks, int timeout) {
    auto op = std::shared_ptr<RequestPackageVersionOperation>(new RequestPackageVersionOperation());
    op->SetProcessing();
    const BundlePackage& package = site.package;
    const std::string& name = package.PackageName();
    // Used only while Start runs, so its references stay valid and the site can be told without
    // looking at `alive`. Run reports its own failures and has to check first.
    auto fail = [&](std::string why) {
        site.versionRequestFailed();
        FinishNextFrame(site.host, op, OperationStatus::Failed, std::move(why));
        return op;
    };
    if (package.InitializeStatus() != OperationStatus::Succeeded) {
        const std::string& error = package.InitializeError();
        return fail("Package " + name + " is not initialised (status " + StatusName(package.InitializeStatus()) + ")" +
                    (error.empty() ? std::string() : ": " + error));
    }
    // Without servers the version in use is the answer, and the request succeeds without any
    // traffic.
    if (!FetchesFromServers(package.parameters())) {
        op->version_ = package.GetPackageVersion();
        FinishNextFrame(site.host, op, OperationStatus::Succeeded, {});
        return op;
    }
    auto remote = RemoteServicesOf(package.parameters());
    if (!remote) return fail("Package " + name + " has no remote services");
    std::string file = VersionFileName(name);
    // An even count of failed requests picks the main server and an odd one the fallback: 0 main,
    // 1 fallback, 2 main again. A single request tries one server only; changing over is left to
    // the next request.
    std::string url = package.failedVersionRequests() % 2 == 0 ? remote->GetRemoteVersionURL(file)
                                                               : remote->GetRemoteFallbackVersionURL(file);
    engine::Debug::Log("CheckVersion RequestRemotePackageVersionOperation url: " + engine::EscapeForLog(url));
    // The ticks make the URL differ from request to request, so a cache that goes by the full URL
    // does not answer with an old version. They are added after the log line, which therefore
    // shows the plain URL.
    if (appendTimeTicks) url += "?" + std::to_string(TicksSinceYearOne(std::chrono::system_clock::now()));
    // A negative timeout becomes 0, which FetchText takes as no limit.
    tasks::Forget(Run(op, site, url, std::max(timeout, 0)));
    return op;
}

// `op` and `site` are held by value, as Start's references do not outlast the first suspension.
// The share in `op` also lets the request end properly when nobody else keeps the operation.
tasks::Task<void> RequestPackageVersionOperation::Run(std::shared_ptr<RequestPackageVersionOperation> op, PackageUpdateSite site,
                                                      std::string url, int timeout) {
    // Copied before the wait: the package may be destroyed during the fetch, and the failure
    // message still needs its name.
    std::string name = site.package.PackageName();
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
        // The version must be in place before Finish, which wakes those who wait and read it.
        op->version_ = version;
        op->Finish(OperationStatus::Succeeded, {});
    } else {
        // The package may have gone during the fetch, and then there is no site to tell. The
        // operation does not depend on it and is finished either way.
        if (*site.alive) site.versionRequestFailed();
        op->Finish(OperationStatus::Failed, "Version request of package " + name + " failed: " + error);
    }
}

// Checks what can be decided without a server and leaves the fetch to Run. As in the version
// request, early outcomes are finished on a later frame; failures here are not reported through
// `versionRequestFailed`.
std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestOperation::Start(const PackageUpdateSite& site,
                                                                                      const std::string& packageVersion,
                                                                                      int timeout) {
    auto op = std::shared_ptr<UpdatePackageManifestOperation>(new UpdatePackageManifestOperation());
    op->SetProcessing();
    const BundlePackage& package = site.package;
    auto fail = [&](std::string why) {
        FinishNextFrame(site.host, op, OperationStatus::Failed, "Manifest update of package " + package.PackageName() + " failed: " + why);
        return op;
    };
    if (package.InitializeStatus() != OperationStatus::Succeeded)
        return fail("the package is not initialised (status " + std::string(StatusName(package.InitializeStatus())) + ")");
    if (packageVersion.empty()) return fail("no version given");
    // The wanted version is already active, so nothing is fetched or written. This comes before
    // the play mode check, which lets the modes without servers succeed with their own version.
    if (package.GetPackageVersion() == packageVersion) {
        FinishNextFrame(site.host, op, OperationStatus::Succeeded, {});
        return op;
    }
    if (!FetchesFromServers(package.parameters()))
        return fail("version " + Printable(packageVersion) + " is not the package's version " + package.GetPackageVersion() +
                    " in the " + ParametersName(*package.parameters()) + " play mode");
    auto remote = RemoteServicesOf(package.parameters());
    if (!remote) return fail("the package has no remote services");
    tasks::Forget(Run(op, site, remote, packageVersion, std::max(timeout, 0)));
    return op;
}

// Takes the cache's writer lock, then gets hash file and manifest and activates the result.
// `remote` is a share of its own, so URLs can still be built if the package goes away between
// fetches; the package itself is used after a wait only once `alive` has been checked.
tasks::Task<void> UpdatePackageManifestOperation::Run(std::shared_ptr<UpdatePackageManifestOperation> op, PackageUpdateSite site,
                                                      std::shared_ptr<IRemoteServices> remote, std::string version, int timeout) {
    BundlePackage* package = &site.package;
    const std::shared_ptr<bool>& alive = site.alive;
    std::string name = package->PackageName();
    std::string hashName, manifestName;
    try {
        hashName = ManifestHashFileName(name, version);
        manifestName = ManifestFileName(name, version);
    } catch (const std::exception& e) {
        // No wait has happened yet and Start may not have returned, so this failure is put off to
        // a later frame like those found in Start.
        FinishNextFrame(site.host, op, OperationStatus::Failed, "Manifest update of package " + name + " failed: " + e.what());
        co_return;
    }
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
    if (writer.waited && package->cache()->ActiveVersion() == version) {
        try {
            if (auto m = package->cache()->ReadActiveManifest()) {
                site.activate(std::make_shared<Manifest>(std::move(*m)));
                op->Finish(OperationStatus::Succeeded, {});
                co_return;
            }
        } catch (const std::exception& e) {
            site.host.LogWarning("Package " + name + ": the cached manifest " + version + " is not usable, fetching it: " + e.what());
        }
    }
    std::vector<std::string> errors;
    // Hash file and manifest come from the same server: the main one, then the fallback one.
    for (int server = 0; server < 2; ++server) {
        std::string hashUrl = server == 0 ? remote->GetRemoteMainURL(hashName) : remote->GetRemoteFallbackURL(hashName);
        std::string manifestUrl = server == 0 ? remote->GetRemoteMainURL(manifestName) : remote->GetRemoteFallbackURL(manifestName);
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
        // Two fetches lie behind this point, so the package is checked again before its cache or
        // `activate` is used. The `continue` paths above need no check, as they touch only local
        // values and `remote`.
        if (!*alive) {
            op->Finish(OperationStatus::Failed, "Package " + name + " was destroyed");
            co_return;
        }
        if (!package->cache()) {
            op->Finish(OperationStatus::Failed, "Package " + name + " has no cache");
            co_return;
        }
        try {
            // The manifest is stored in the cache first and becomes the package's active one only
            // when that succeeded. If either step throws, the error is noted and the next server
            // gets its turn.
            site.activate(std::make_shared<Manifest>(package->cache()->SetActiveManifest(version, manifest.text, hash.text)));
            op->Finish(OperationStatus::Succeeded, {});
            co_return;
        } catch (const std::exception& e) {
            errors.push_back(manifestUrl + ": " + e.what());
        }
    }
    std::string text;
    // Reached when no server gave a usable pair. There is one entry per server, so the message
    // tells why each failed, as in "main error; fallback error".
    for (size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
    failed(text);
}

}  // namespace bundles
