// HTTP client throughput and per-frame cost, against nginx on loopback (so the server is not what is
// measured). The benchmark starts nginx through the integration tests' helper (its own configuration
// under a temporary prefix, a free loopback port) and stops it at the end.
//   BM_Download10Parallel  10 bodies of 32 MiB at once through the client (frames back to back,
//                          buffered handlers); bytes_per_second
//   BM_RawCurlMulti        the same 10 downloads with a plain libcurl multi loop into buffers
//   BM_FramePoll/N         one engine HTTP step of a frame with N requests in flight on the network
//                          thread (0: idle; 100: transfers that nginx paces at 1 KiB/s, none
//                          completing during the run)
// Goal: BM_Download10Parallel at 0.9x BM_RawCurlMulti or better; BM_FramePoll/0 under 1 us and
// BM_FramePoll/100 under 5 us.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/WebRequest.h"
#include "support/NginxServer.h"
#include "perf/BenchEngine.h"

namespace {

constexpr size_t kBodySize = size_t{32} << 20;
constexpr int kParallel = 10;

// The served folder (one body of kBodySize bytes) and nginx over it, with /slow/ paced at 1 KiB a
// second; one for the whole run.
class BodyServer {
public:
    BodyServer() : folder_(MakeBodyFolder()), nginx_(std::make_unique<testing_support::NginxServer>(folder_, "/slow/")) {}
    ~BodyServer() {
        nginx_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string Url(const std::string& path) const { return nginx_->Url(path); }

private:
    static std::filesystem::path MakeBodyFolder() {
        std::random_device rd;
        auto folder = std::filesystem::temp_directory_path() / ("halcyra-bench-http-body-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
        std::ofstream body(folder / "body.bin", std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
        for (size_t i = 0; i < kBodySize / chunk.size(); ++i) body.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return folder;
    }
    std::filesystem::path folder_;
    std::unique_ptr<testing_support::NginxServer> nginx_;
};

BodyServer& Server() {
    static BodyServer server;
    return server;
}

void BM_Download10Parallel(benchmark::State& state) {
    std::string url = Server().Url("/body.bin");
    BenchEngine be;
    for (auto _ : state) {
        std::vector<std::shared_ptr<http::WebRequest>> requests;
        for (int i = 0; i < kParallel; ++i) {
            requests.push_back(http::WebRequest::Get(http::Uri::Parse(url)));
            requests.back()->SendWebRequest();
        }
        for (;;) {
            be.engine->Step(1.0 / 60.0);
            bool all = true;
            for (auto& r : requests) all = all && r->isDone();
            if (all) break;
        }
        for (auto& r : requests)
            if (r->isNetworkError() || r->data().size() != kBodySize) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kParallel * static_cast<int64_t>(kBodySize));
}
BENCHMARK(BM_Download10Parallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<std::vector<uint8_t>*>(user);
    buffer->insert(buffer->end(), data, data + size * count);
    return size * count;
}

void BM_RawCurlMulti(benchmark::State& state) {
    std::string url = Server().Url("/body.bin");
    CURLM* multi = curl_multi_init();
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> buffers(kParallel);
        std::vector<CURL*> easies;
        for (int i = 0; i < kParallel; ++i) {
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &AppendBody);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &buffers[i]);
            curl_multi_add_handle(multi, e);
            easies.push_back(e);
        }
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (curl_multi_info_read(multi, &left)) {
            }
        }
        for (auto* e : easies) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
        for (auto& b : buffers)
            if (b.size() != kBodySize) state.SkipWithError("download failed");
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kParallel * static_cast<int64_t>(kBodySize));
}
BENCHMARK(BM_RawCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePoll(benchmark::State& state) {
    int inFlight = static_cast<int>(state.range(0));
    BenchEngine be;
    auto& driver = be.engine->GetService<http::HttpDriver>();
    // Requests that stay in flight: nginx sends /slow/ bodies at 1 KiB a second.
    std::vector<std::shared_ptr<http::WebRequest>> requests;
    for (int i = 0; i < inFlight; ++i) {
        auto sink = std::make_shared<http::SinkReceiver>([](std::span<const uint8_t>) { return true; });
        requests.push_back(http::WebRequest::Create(Server().Url("/slow/body.bin"), "GET", sink));
        requests.back()->SendWebRequest();
    }
    for (auto _ : state) driver.Step();
    state.counters["in_flight_at_end"] = static_cast<double>(driver.inFlight());
    for (auto& r : requests) r->Dispose();
}
BENCHMARK(BM_FramePoll)->Arg(0)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
