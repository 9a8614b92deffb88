// Package downloads from nginx on loopback (so the server is not what is measured), against a plain
// libcurl multi loop fetching the same files. The set-up packs two packages with the package builder
// into a temporary folder that one nginx serves (its own configuration under a temporary prefix on a
// free loopback port, stopped at the end): "Large", 10 bundles of 32 MiB each (incompressible
// content), and "Small", 2,000 raw files of 8 KiB each.
//
// The package's downloader runs in an engine on the real clock at the desktop host's frame pacing
// (60 frames a second, sleeping until each frame is due, BenchEngine::RunPaced), 10 files at once,
// each file verified (size, SHA-256) into an empty cache as a game runs it: partial files, the digest
// computed on workers while the files arrive, the rename into the cache. Its cache is not flushed to
// disk, and neither are the raw loop's files: both measure the network and the file writes.
//   BM_PackageDownload            the 10 large bundles; bytes_per_second
//   BM_RawCurlMultiFiles          the same 10 files, all at once, libcurl's default buffer, waiting
//                                 in curl_multi_poll, written with fwrite; no hashing, no partial
//                                 files, no rename
//   BM_PackageDownloadSmallFiles  the 2,000 small files; files_per_second
//   BM_RawCurlMultiSmallFiles     the same 2,000 files with a plain libcurl multi loop, 10 at a time
//                                 (a finished transfer's slot takes the next file at once)
// Each also reports peak_rss_delta_mib: the resident high-water mark during the download above the
// resident size before it (the mark is reset before each iteration by writing "5" to
// /proc/self/clear_refs), the largest over the iterations.
// Goals (README): BM_PackageDownloadSmallFiles at least 0.5x BM_RawCurlMultiSmallFiles's
// files_per_second, BM_PackageDownload at least 1.0x BM_RawCurlMultiFiles's bytes_per_second, and the
// package benchmarks' peak_rss_delta_mib under 64.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "perf/BenchEngine.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"
#include "support/FolderServices.h"
#include "support/NginxServer.h"

namespace {

constexpr int kParallel = 10;

struct PackageShape {
    const char* name;
    int files;
    size_t size;
    bool raw;  // each file its own raw bundle, else one bundle per file
};
constexpr PackageShape kLarge{"Large", 10, size_t{32} << 20, false};
constexpr PackageShape kSmall{"Small", 2000, size_t{8} << 10, true};

using testing_support::FolderServices;

std::filesystem::path TempFolder(const std::string& what) {
    std::random_device rd;
    auto folder = std::filesystem::temp_directory_path() / ("halcyra-bench-download-" + what + "-" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The two packed packages served by nginx; one for the whole run.
struct Served {
    std::filesystem::path folder;
    bundles::Manifest large;
    bundles::Manifest small;
    std::unique_ptr<testing_support::NginxServer> nginx;

    Served() : folder(TempFolder("served")) {
        large = Pack(kLarge);
        small = Pack(kSmall);
        nginx = std::make_unique<testing_support::NginxServer>(folder / "served");
    }
    ~Served() {
        nginx.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    const bundles::Manifest& Of(const PackageShape& shape) const { return std::string(shape.name) == kLarge.name ? large : small; }

    bundles::Manifest Pack(const PackageShape& shape) {
        auto source = folder / "source" / shape.name;
        std::string rules = shape.raw ? "raw Assets/Bench\n" : "";
        std::mt19937_64 rng(7);
        std::vector<uint64_t> words(shape.size / sizeof(uint64_t));
        for (int i = 0; i < shape.files; ++i) {
            // Random bytes: zstd stores them as they are, so each bundle holds its size and a little.
            std::string dir = "Assets/Bench/B" + std::to_string(i);
            std::filesystem::create_directories(source / dir);
            for (auto& w : words) w = rng();
            std::ofstream out(source / dir / "Data.bytes", std::ios::binary);
            out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(shape.size));
            if (!out) throw std::runtime_error("cannot write the source folder");
            if (!shape.raw) rules += "bundle b" + std::to_string(i) + " " + dir + "\n";
        }
        bundles::BuildOptions build;
        build.sourceFolder = source;
        build.package = shape.name;
        build.version = "1.0.0";
        build.rules = bundles::GroupingRules::Parse(rules, "bench rules");
        build.outputRoot = folder / "served";
        build.level = 1;
        auto manifest = bundles::BuildPackage(build).manifest;
        std::filesystem::remove_all(source);
        if (static_cast<int>(manifest.bundles.size()) != shape.files) throw std::runtime_error("unexpected bundle count");
        return manifest;
    }
};

Served& Server() {
    static Served served;
    return served;
}

int64_t TotalBytes(const bundles::Manifest& m) { return static_cast<int64_t>(m.TotalBundleBytes()); }

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The resident high-water mark above the resident size at Start().
struct PeakRss {
    long before = 0;
    bool Start() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        before = StatusKiB("VmRSS");
        return static_cast<bool>(clear);
    }
    double DeltaMiB() const { return static_cast<double>(StatusKiB("VmHWM") - before) / 1024.0; }
};

// A fresh engine on the real clock whose package is initialised in host mode over an empty cache,
// with the served manifest active, so that its downloader covers every bundle.
struct Client {
    BenchEngine bench{BenchEngine::Clock::Real};
    bundles::BundlePackage* package = nullptr;
    std::string error;

    Client(const Served& served, const PackageShape& shape) {
        auto& manager = bench.engine->GetService<bundles::BundleManager>();
        auto options = manager.cacheOptions();
        options.syncToDisk = false;
        manager.set_cacheOptions(options);
        package = &manager.CreatePackage(shape.name);
        bundles::HostPlayModeParameters p;
        p.builtinRoot = bench.folder / "builtin";
        p.cacheRoot = bench.folder / "cache";
        p.remoteServices = std::make_shared<FolderServices>(served.nginx->Url(std::string("/") + shape.name));
        auto init = package->InitializeAsync(p);
        bench.RunUntil([&] { return init.IsCompleted(); });
        auto v = package->RequestPackageVersion(true, 10);
        bench.RunUntil([&] { return v->IsDone(); });
        if (v->Status() != bundles::OperationStatus::Succeeded) {
            error = "version request: " + v->Error();
            return;
        }
        auto m = package->UpdatePackageManifest(v->PackageVersion(), 10);
        bench.RunUntil([&] { return m->IsDone(); });
        if (m->Status() != bundles::OperationStatus::Succeeded) error = "manifest update: " + m->Error();
    }
};

// Downloads `shape`'s package into an empty cache in each iteration (a failed download skips the rest).
void PackageDownload(benchmark::State& state, const PackageShape& shape) {
    auto& served = Server();
    const auto& manifest = served.Of(shape);
    double peakDeltaMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<Client>(served, shape);
        if (!client->error.empty()) {
            state.SkipWithError(client->error.c_str());
            break;
        }
        auto downloader = client->package->CreateBundleDownloader(kParallel, 3, 60);
        if (downloader->TotalDownloadCount() != shape.files) {
            state.SkipWithError("the downloader does not cover every bundle");
            break;
        }
        PeakRss rss;
        if (!rss.Start()) {
            state.SkipWithError("cannot write /proc/self/clear_refs");
            break;
        }
        state.ResumeTiming();

        downloader->BeginDownload();
        client->bench.RunPaced([&] { return downloader->IsDone(); });

        state.PauseTiming();
        peakDeltaMiB = std::max(peakDeltaMiB, rss.DeltaMiB());
        bool ok = downloader->Status() == bundles::OperationStatus::Succeeded;
        for (auto& b : manifest.bundles) ok = ok && client->package->LocationOf(b.name) == bundles::BundleLocation::Cache;
        std::string error = downloader->Error();
        client.reset();
        state.ResumeTiming();
        if (!ok) {
            error = "download failed: " + error;
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes(manifest));
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * shape.files, benchmark::Counter::kIsRate);
    state.counters["peak_rss_delta_mib"] = peakDeltaMiB;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, 1, size * count, static_cast<std::FILE*>(user));
}

// Fetches every bundle of `shape`'s package with one libcurl multi handle, at most `parallel` at
// once, into a fresh folder per iteration.
void RawCurlMulti(benchmark::State& state, const PackageShape& shape, int parallel) {
    auto& served = Server();
    const auto& manifest = served.Of(shape);
    CURLM* multi = curl_multi_init();
    double peakDeltaMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = TempFolder("raw");
        PeakRss rss;
        rss.Start();
        state.ResumeTiming();

        struct Transfer {
            CURL* easy;
            std::FILE* file;
        };
        std::deque<const bundles::ManifestBundle*> waiting;
        for (auto& b : manifest.bundles) waiting.push_back(&b);
        int inFlight = 0;
        auto startNext = [&] {
            const auto& b = *waiting.front();
            waiting.pop_front();
            std::string url = served.nginx->Url(std::string("/") + shape.name + "/" + b.name);
            std::FILE* file = std::fopen((folder / b.name).c_str(), "wb");
            if (!file) throw std::runtime_error("cannot write " + (folder / b.name).string());
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteToFile);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, file);
            curl_easy_setopt(e, CURLOPT_PRIVATE, file);
            curl_multi_add_handle(multi, e);
            ++inFlight;
        };
        while (!waiting.empty() && inFlight < parallel) startNext();
        while (inFlight > 0) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            bool ended = false;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                std::FILE* file = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &file);
                std::fclose(file);
                curl_multi_remove_handle(multi, msg->easy_handle);
                curl_easy_cleanup(msg->easy_handle);
                --inFlight;
                ended = true;
            }
            while (!waiting.empty() && inFlight < parallel) startNext();
            if (!ended && inFlight > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }

        state.PauseTiming();
        peakDeltaMiB = std::max(peakDeltaMiB, rss.DeltaMiB());
        bool ok = true;
        std::error_code ec;
        for (auto& b : manifest.bundles) ok = ok && std::filesystem::file_size(folder / b.name, ec) == b.size;
        std::filesystem::remove_all(folder, ec);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes(manifest));
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * shape.files, benchmark::Counter::kIsRate);
    state.counters["peak_rss_delta_mib"] = peakDeltaMiB;
}

void BM_PackageDownload(benchmark::State& state) { PackageDownload(state, kLarge); }
BENCHMARK(BM_PackageDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawCurlMultiFiles(benchmark::State& state) { RawCurlMulti(state, kLarge, kLarge.files); }
BENCHMARK(BM_RawCurlMultiFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackageDownloadSmallFiles(benchmark::State& state) { PackageDownload(state, kSmall); }
BENCHMARK(BM_PackageDownloadSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawCurlMultiSmallFiles(benchmark::State& state) { RawCurlMulti(state, kSmall, kParallel); }
BENCHMARK(BM_RawCurlMultiSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
