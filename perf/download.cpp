// Package downloads from nginx on loopback (so the server is not what is measured), against a plain
// libcurl multi loop. The set-up packs a package of 10 bundles of 32 MiB each (incompressible
// content) with the package builder into a temporary folder that nginx serves; nginx runs with its
// own configuration under a temporary prefix on a free loopback port and stops at the end.
//   BM_PackageDownload    the package's downloader fetching the 10 bundles, 10 at once, frames back to
//                         back, each verified (size, SHA-256) into an empty cache, as a game runs it:
//                         partial files, the digest computed on workers while the files arrive, its
//                         own receive buffer size, the rename into the cache; bytes_per_second,
//                         and peak_rss_delta_mib: the resident high-water mark during the download
//                         above the resident size before it (the mark is reset before each iteration
//                         by writing "5" to /proc/self/clear_refs); the largest over the iterations
//   BM_RawCurlMultiFiles  the same 10 files from the same server with a plain libcurl multi loop
//                         (libcurl's default buffer, waiting in curl_multi_poll) writing them to
//                         disk: no hashing, no partial files, no rename
// Neither flushes files to disk. Goals: BM_PackageDownload at 0.85x BM_RawCurlMultiFiles or better,
// and peak_rss_delta_mib under 64, since bodies stream to disk.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/engine/Engine.h"
#include "support/FolderServices.h"
#include "support/NginxServer.h"

namespace {

constexpr size_t kBundleSize = size_t{32} << 20;
constexpr int kBundles = 10;
constexpr int kParallel = 10;

using testing_support::FolderServices;

std::filesystem::path TempFolder(const std::string& what) {
    std::random_device rd;
    auto folder = std::filesystem::temp_directory_path() / ("halcyra-bench-download-" + what + "-" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The packed package "Bench" served by nginx; one for the whole run.
struct Served {
    std::filesystem::path folder;
    bundles::Manifest manifest;
    std::unique_ptr<testing_support::NginxServer> nginx;

    Served() : folder(TempFolder("served")) {
        auto source = folder / "source";
        std::string rules;
        std::mt19937_64 rng(7);
        for (int i = 0; i < kBundles; ++i) {
            // Random bytes: zstd stores them as they are, so each bundle is 32 MiB and a little.
            std::string dir = "Assets/Bench/B" + std::to_string(i);
            std::filesystem::create_directories(source / dir);
            std::vector<uint64_t> words(kBundleSize / sizeof(uint64_t));
            for (auto& w : words) w = rng();
            std::ofstream out(source / dir / "Data.bytes", std::ios::binary);
            out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kBundleSize));
            if (!out) throw std::runtime_error("cannot write the source folder");
            rules += "bundle b" + std::to_string(i) + " " + dir + "\n";
        }
        bundles::BuildOptions build;
        build.sourceFolder = source;
        build.package = "Bench";
        build.version = "1.0.0";
        build.rules = bundles::GroupingRules::Parse(rules, "bench rules");
        build.outputRoot = folder / "served";
        build.level = 1;
        manifest = bundles::BuildPackage(build).manifest;
        std::filesystem::remove_all(source);
        if (static_cast<int>(manifest.bundles.size()) != kBundles) throw std::runtime_error("unexpected bundle count");
        nginx = std::make_unique<testing_support::NginxServer>(folder / "served");
    }
    ~Served() {
        nginx.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    int64_t TotalBytes() const {
        int64_t total = 0;
        for (auto& b : manifest.bundles) total += static_cast<int64_t>(b.size);
        return total;
    }
};

Served& Server() {
    static Served served;
    return served;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A fresh engine whose package "Bench" is initialised in host mode over an empty cache, with the
// served manifest active, so that its downloader covers every bundle.
struct Updater {
    std::filesystem::path folder;
    std::unique_ptr<engine::Engine> engine;
    bundles::BundlePackage* package = nullptr;
    std::string error;

    explicit Updater(const Served& served) : folder(TempFolder("client")) {
        engine::EngineOptions opt;
        opt.contentFolder = folder;
        opt.dataFolder = folder;
        opt.clock = std::make_shared<engine::ManualClock>();
        engine = std::make_unique<engine::Engine>(std::move(opt));
        auto& manager = engine->GetService<bundles::BundleManager>();
        auto options = manager.cacheOptions();
        options.syncToDisk = false;
        manager.set_cacheOptions(options);
        package = &manager.CreatePackage("Bench");
        bundles::HostPlayModeParameters p;
        p.builtinRoot = folder / "builtin";
        p.cacheRoot = folder / "cache";
        p.remoteServices = std::make_shared<FolderServices>(served.nginx->Url("/Bench"));
        auto init = package->InitializeAsync(p);
        Run([&] { return init.IsCompleted(); });
        auto v = package->RequestPackageVersion(true, 10);
        Run([&] { return v->IsDone(); });
        if (v->Status() != bundles::OperationStatus::Succeeded) {
            error = "version request: " + v->Error();
            return;
        }
        auto m = package->UpdatePackageManifest(v->PackageVersion(), 10);
        Run([&] { return m->IsDone(); });
        if (m->Status() != bundles::OperationStatus::Succeeded) error = "manifest update: " + m->Error();
    }
    ~Updater() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    template <class Done>
    void Run(Done done) {
        for (long i = 0; i < 100000000 && !done(); ++i) engine->Step(1.0 / 60.0);
    }
};

void BM_PackageDownload(benchmark::State& state) {
    auto& served = Server();
    double peakDeltaMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto updater = std::make_unique<Updater>(served);
        if (!updater->error.empty()) {
            state.SkipWithError(updater->error.c_str());
            break;
        }
        auto downloader = updater->package->CreateBundleDownloader(kParallel, 3, 60);
        if (downloader->TotalDownloadCount() != kBundles) {
            state.SkipWithError("the downloader does not cover every bundle");
            break;
        }
        if (!ResetPeakRss()) {
            state.SkipWithError("cannot write /proc/self/clear_refs");
            break;
        }
        long before = StatusKiB("VmRSS");
        state.ResumeTiming();

        downloader->BeginDownload();
        updater->Run([&] { return downloader->IsDone(); });

        state.PauseTiming();
        long peak = StatusKiB("VmHWM");
        peakDeltaMiB = std::max(peakDeltaMiB, static_cast<double>(peak - before) / 1024.0);
        bool ok = downloader->Status() == bundles::OperationStatus::Succeeded;
        for (auto& b : served.manifest.bundles)
            ok = ok && updater->package->LocationOf(b.name) == bundles::BundleLocation::Cache;
        std::string error = downloader->Error();
        updater.reset();
        state.ResumeTiming();
        if (!ok) {
            error = "download failed: " + error;
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * served.TotalBytes());
    state.counters["peak_rss_delta_mib"] = peakDeltaMiB;
}
BENCHMARK(BM_PackageDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, 1, size * count, static_cast<std::FILE*>(user));
}

void BM_RawCurlMultiFiles(benchmark::State& state) {
    auto& served = Server();
    CURLM* multi = curl_multi_init();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = TempFolder("raw");
        state.ResumeTiming();

        std::vector<CURL*> easies;
        std::vector<std::FILE*> files;
        for (auto& b : served.manifest.bundles) {
            std::string url = served.nginx->Url("/Bench/" + b.name);
            std::FILE* file = std::fopen((folder / b.name).c_str(), "wb");
            if (!file) throw std::runtime_error("cannot write " + (folder / b.name).string());
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteToFile);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, file);
            curl_multi_add_handle(multi, e);
            easies.push_back(e);
            files.push_back(file);
        }
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            int left = 0;
            while (curl_multi_info_read(multi, &left)) {
            }
        }
        for (auto* e : easies) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
        for (auto* f : files) std::fclose(f);

        state.PauseTiming();
        bool ok = true;
        std::error_code ec;
        for (auto& b : served.manifest.bundles) ok = ok && std::filesystem::file_size(folder / b.name, ec) == b.size;
        std::filesystem::remove_all(folder, ec);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * served.TotalBytes());
}
BENCHMARK(BM_RawCurlMultiFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
