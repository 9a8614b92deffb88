// One bundle fetched into a package's cache on demand (BundleFetch.h).
#include "platform/bundles/BundleFetch.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "platform/bundles/PackageHost.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/WebRequest.h"

namespace bundles {
namespace {

using engine::Status;

// The partial file of one attempt: the body written as it arrives, never past `limit` bytes. Begin
// and Write run on the network thread while the transfer lasts; the fetch reads the state on the
// main thread once the request has completed.
struct PartialFile {
    std::filesystem::path path;
    uint64_t limit = 0;
    std::unique_ptr<files::AppendableFile> out;
    uint64_t written = 0;
    bool ignoreBody = false;  // an error answer: its body is not the bundle
    std::string error;        // why the attempt stopped, when it was this side's doing
    Status::Kind errorKind = Status::Kind::InvalidData;

    ~PartialFile() { Close(); }

    void Close() {
        if (!out) return;
        if (auto ec = out->Close(); ec && error.empty()) Fail(Status::Kind::Io, "cannot write the partial file: " + ec.message());
        out.reset();
    }

    bool Fail(Status::Kind kind, std::string why) {
        error = std::move(why);
        errorKind = kind;
        return false;
    }

    bool Begin(long code, int64_t contentLength) {
        if (code != 200) {
            ignoreBody = true;
            // 400 and above end the request as an HTTP error; anything else is refused here.
            if (code < 400) return Fail(Status::Kind::Http, "unexpected answer " + std::to_string(code));
            return true;
        }
        if (contentLength >= 0 && static_cast<uint64_t>(contentLength) > limit)
            return Fail(Status::Kind::InvalidData, "the server announces " + std::to_string(contentLength) +
                                                       " bytes, more than the manifest's " + std::to_string(limit) + " bytes");
        return true;
    }

    bool Write(std::span<const uint8_t> chunk) {
        if (ignoreBody) return true;
        if (written + chunk.size() > limit)
            return Fail(Status::Kind::InvalidData, "the body is longer than the manifest's " + std::to_string(limit) + " bytes");
        if (auto ec = out->Append(chunk)) return Fail(Status::Kind::Io, "cannot write the partial file: " + ec.message());
        written += chunk.size();
        return true;
    }
};

// One attempt at `url`: the bundle in the cache, or why not.
tasks::Task<Status> FetchOnce(PackageHost* host, PackageCache cache, ManifestBundle bundle, std::string url,
                                   int timeoutSeconds) {
    auto file = std::make_shared<PartialFile>();
    file->limit = bundle.size;
    std::shared_ptr<http::WebRequest> request;
    std::shared_ptr<http::WebRequestAsyncOperation> sending;
    try {
        cache.EnsureFolder();
        file->path = cache.PartialPathOf(bundle.name);
        file->out = cache.files().OpenForAppending(file->path, true);
        auto sink = std::make_shared<http::SinkReceiver>([file](std::span<const uint8_t> chunk) { return file->Write(chunk); },
                                                         [file](long status, int64_t length) { return file->Begin(status, length); });
        request = http::WebRequest::Create(url, "GET", sink);
        if (timeoutSeconds > 0) {
            request->set_connectTimeoutMs(static_cast<long>(timeoutSeconds) * 1000);
            request->SetLowSpeedLimit(1, timeoutSeconds);
        }
        sending = request->SendWebRequest();
    } catch (const std::exception& e) {
        file->Close();
        if (!file->path.empty()) files::RemoveQuietly(cache.files(), file->path);  // else the next attempt empties it
        co_return Status::Error(Status::Kind::Failed, url + ": " + e.what());
    }
    co_await sending;
    file->Close();
    Status outcome;
    if (!file->error.empty()) {
        outcome = Status::Error(file->errorKind, url + ": " + file->error);
    } else if (request->isNetworkError() || request->isHttpError()) {
        outcome = Status::Error(request->isHttpError() ? Status::Kind::Http : Status::Kind::Network, url + ": " + request->error());
    } else if (file->written != bundle.size) {
        outcome = Status::Error(Status::Kind::Network, url + ": the body ended after " + std::to_string(file->written) + " of " +
                                                          std::to_string(bundle.size) + " bytes");
    }
    request->Dispose();
    if (!outcome) {
        files::RemoveQuietly(cache.files(), file->path);  // else the next attempt empties it
        co_return outcome;
    }
    // Hashing reads the whole file: a worker does it, and the rename into the cache with it.
    tasks::CompletionSource<engine::Status> entered;
    host->RunOnWorker(1, [cache, bundle, entered]() -> std::function<void()> {
        engine::Status r = cache.EnterVerified(bundle);
        return [entered, r] { entered.TrySetResult(r); };
    });
    engine::Status r = co_await entered.task();
    if (!r) co_return Status::Error(r.kind(), url + ": verification failed: " + r.message());
    co_return Status::Ok();
}

}  // namespace

tasks::Task<Status> FetchBundleIntoCache(PackageHost* host, PackageCache cache, ManifestBundle bundle,
                                         std::shared_ptr<IRemoteServices> remote, int timeoutSeconds) {
    std::string errors;
    Status::Kind kind = Status::Kind::Failed;
    for (int server = 0; server < 2; ++server) {
        std::string url;
        try {
            url = server == 0 ? remote->GetRemoteMainURL(bundle.name) : remote->GetRemoteFallbackURL(bundle.name);
        } catch (const std::exception& e) {
            errors += std::string(errors.empty() ? "" : "; ") + (server == 0 ? "main" : "fallback") + " URL: " + e.what();
            continue;
        }
        Status fetched = co_await FetchOnce(host, cache, bundle, url, timeoutSeconds);
        if (fetched) co_return fetched;
        errors += (errors.empty() ? "" : "; ") + fetched.message();
        kind = fetched.kind();
    }
    co_return Status::Error(kind, "Bundle " + bundle.name + " of package " + cache.package() + " could not be fetched: " + errors);
}

}  // namespace bundles
