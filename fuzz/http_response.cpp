// HTTP answers: a loopback server answers every request with the input's bytes (status line, headers
// and body as they stand), read by the HTTP client through each of its download handlers (buffer,
// file, sink, texture, audio clip, asset bundle) and through the downloader's (PartialFileFetch, into a
// partial file, fresh or resumed).
//
// The first input byte chooses the handler (and, for the downloader, how much of the partial file an
// earlier run left); the rest is the answer.
//
// Only loopback is reached: the harness refuses to run unless its server is bound to 127.0.0.1, and
// it connects every request to that address whatever host or port a URL or a redirect in the input
// names (NetworkThread::set_connectTo: those names are never resolved); proxies from the environment
// are switched off. Before the first input it checks that a request for a name that cannot resolve
// ("fuzz.invalid") reaches the server, and stops with an error otherwise.
//
// Besides "no crash or foreign exception" it checks:
// - the request ends; never both flags; without the network-error flag the status is 100 to 599, the
//   HTTP-error flag is set exactly for 400 and above, and the error text is empty exactly when
//   neither flag is set; header names are not empty and no header holds a CR or LF;
// - buffer: a network error keeps no body, otherwise the body is every byte received; sink: it saw
//   every byte received; file: the target keeps its old content after any error and holds the bytes
//   received after a success, and no temporary file is left; texture, audio clip and bundle: nothing
//   is decoded after an error;
// - downloader: the partial file never holds more than the manifest's size, holds what the result
//   says (or is gone when it was dropped), and a success is a partial file of exactly that size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/bundles/PartialFileFetch.h"
#include "platform/bundles/BundleManager.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"
#include "platform/http/TextureReceiver.h"
#include "platform/http/WebRequest.h"
#include "support/FuzzSupport.h"
#include "support/RawHttpServer.h"
#include "support/TestEngine.h"

namespace {

// A URL whose host cannot resolve: only the connect-to setting brings it to the server.
const std::string kUrl = "http://fuzz.invalid/file.bin";
constexpr uint64_t kBundleSize = 8192;

struct Harness {
    testing_support::RawHttpServer server;
    testing_support::TestEngine t;
    testing_support::TempDir folder;
    std::shared_ptr<http::NetworkThread> network;

    Harness() {
        if (server.boundAddress() != "127.0.0.1") Refuse("the answering server is not bound to 127.0.0.1");
        t->GetService<bundles::BundleManager>();  // registers the asset-bundle loader
        network = t->GetService<http::HttpDriver>().network();
        network->set_connectTo("127.0.0.1:" + std::to_string(server.port()));
        server.SetAnswer("HTTP/1.1 204 No Content\r\n\r\n");
        auto probe = Send(http::WebRequest::Get(http::Uri::Parse("http://probe.fuzz.invalid:9/probe")));
        if (!probe || probe->isNetworkError() || probe->responseCode() != 204 || server.connections() != 1)
            Refuse("a request for an unresolvable name did not reach the loopback server");
    }

    [[noreturn]] static void Refuse(const std::string& why) {
        std::fprintf(stderr, "fuzz_http_response refuses to run: %s\n", why.c_str());
        std::exit(1);
    }

    // Sends and runs frames until the request is done (bounded).
    std::shared_ptr<http::WebRequest> Send(std::shared_ptr<http::WebRequest> request) {
        request->set_timeout(5);
        auto op = request->SendWebRequest();
        for (int i = 0; i < 80000 && !op->isDone(); ++i) {
            t.Frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        FUZZ_CHECK(op->isDone(), std::string("the request did not end"));
        return request;
    }
};

Harness& H() {
    static Harness h;
    return h;
}

void CheckFlags(const http::WebRequest& r) {
    FUZZ_CHECK(!(r.isNetworkError() && r.isHttpError()), "both flags: " + r.error());
    if (!r.isNetworkError()) {
        long s = r.responseCode();
        FUZZ_CHECK(s >= 100 && s <= 599, "a response with status " + std::to_string(s));
        FUZZ_CHECK(r.isHttpError() == (s >= 400),
                   "status " + std::to_string(s) + " with HTTP-error flag " + std::to_string(r.isHttpError()));
    }
    FUZZ_CHECK(r.error().empty() == (!r.isNetworkError() && !r.isHttpError()), "error text \"" + r.error() + "\"");
    for (auto& [name, value] : r.responseHeaders()) {
        FUZZ_CHECK(!name.empty(), "a header without a name");
        FUZZ_CHECK((name + value).find_first_of("\r\n") == std::string::npos, "a header holding a line break: " + name);
    }
}

bool Failed(const http::WebRequest& r) { return r.isNetworkError() || r.isHttpError(); }

void Buffer() {
    auto r = H().Send(http::WebRequest::Create(kUrl, "GET", std::make_shared<http::BufferReceiver>()));
    CheckFlags(*r);
    if (r->isNetworkError()) {
        FUZZ_CHECK(r->data().empty(), "a network error kept " + std::to_string(r->data().size()) + " bytes");
    } else {
        FUZZ_CHECK(r->data().size() == r->downloadedBytes(), "the buffer holds " + std::to_string(r->data().size()) + " of " +
                                                                 std::to_string(r->downloadedBytes()) + " bytes received");
    }
}

void File() {
    auto folder = H().folder.path() / "file";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto target = folder / "target.bin";
    H().folder.Write("file/target.bin", "old");
    auto r = H().Send(http::WebRequest::Create(kUrl, "GET", std::make_shared<http::FileReceiver>(target)));
    CheckFlags(*r);
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++files;
    FUZZ_CHECK(files == 1, std::to_string(files) + " files beside the target");
    auto content = testing_support::ReadFile(target);
    if (Failed(*r)) {
        FUZZ_CHECK(content == "old", "the target changed after an error: " + r->error());
    } else {
        FUZZ_CHECK(content.size() == r->downloadedBytes(), "the file holds " + std::to_string(content.size()) + " of " +
                                                               std::to_string(r->downloadedBytes()) + " bytes received");
    }
}

void Sink() {
    auto seen = std::make_shared<std::atomic<uint64_t>>(0);
    auto sink = std::make_shared<http::SinkReceiver>([seen](std::span<const uint8_t> chunk) {
        *seen += chunk.size();
        return true;
    });
    auto r = H().Send(http::WebRequest::Create(kUrl, "GET", sink));
    CheckFlags(*r);
    FUZZ_CHECK(*seen == r->downloadedBytes(), "the sink saw " + std::to_string(seen->load()) + " of " +
                                                  std::to_string(r->downloadedBytes()) + " bytes received");
}

template <class Receiver, class Read>
void Decoding(std::shared_ptr<Receiver> handler, Read read) {
    auto r = H().Send(http::WebRequest::Create(kUrl, "GET", handler));
    CheckFlags(*r);
    bool decoded = read(*handler);
    if (Failed(*r)) FUZZ_CHECK(!decoded, "decoded after an error: " + r->error());
}

void Fetch(uint8_t left) {
    static const uint64_t kOffsets[] = {0, 100, 4096};
    uint64_t offset = kOffsets[left % 3];
    auto partial = H().folder.path() / "file.bin.part";
    std::filesystem::remove(partial);
    if (offset > 0) H().folder.Write("file.bin.part", std::string(offset, 'p'));
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<bundles::PartialFileFetch::Result>();
    bundles::PartialFileFetch::Hooks hooks;
    hooks.done = [done, result](bundles::PartialFileFetch::Result r) {
        *result = std::move(r);
        done->store(true);
    };
    auto fetch = bundles::PartialFileFetch::Open(files::Disk(), kUrl, partial, offset, kBundleSize, 5, std::move(hooks));
    H().network->Start(fetch);
    for (int i = 0; i < 80000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    FUZZ_CHECK(done->load(), std::string("the fetch did not end"));
    const auto& r = *result;
    FUZZ_CHECK(!r.aborted, std::string("the fetch was aborted"));
    FUZZ_CHECK(r.written <= kBundleSize, std::to_string(r.written) + " bytes written");
    std::error_code ec;
    bool exists = std::filesystem::exists(partial, ec);
    if (r.dropped) {
        FUZZ_CHECK(!exists, std::string("a dropped partial file is still there"));
    } else {
        FUZZ_CHECK(exists && std::filesystem::file_size(partial) == r.written,
                   "the partial file does not hold the " + std::to_string(r.written) + " bytes written");
    }
    if (r.status.ok()) FUZZ_CHECK(r.written == kBundleSize, "a success with " + std::to_string(r.written) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    H();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t choice = data[0];
    H().server.SetAnswer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    fuzz_support::Accepts([&] {
        switch (choice % 7) {
            case 0: Buffer(); break;
            case 1: File(); break;
            case 2: Sink(); break;
            case 3:
                Decoding(std::make_shared<http::TextureReceiver>(true), [](http::TextureReceiver& h) { return h.texture() != nullptr; });
                break;
            case 4:
                Decoding(std::make_shared<http::AudioClipReceiver>(kUrl, http::AudioType::Unknown),
                         [](http::AudioClipReceiver& h) { return h.audioClip() != nullptr; });
                break;
            case 5:
                Decoding(std::make_shared<http::BundleReceiver>(kUrl, 0xFFFFFFFFu),
                         [](http::BundleReceiver& h) { return h.assetBundle() != nullptr; });
                break;
            default: Fetch(choice / 7); break;
        }
    });
    return 0;
}
