// What it costs to make verified downloads durable in the package cache. Partial files already
// written (and verified: their digests are handed over, as the downloader does) enter the cache on
// 10 threads, as the downloader's workers take them, and are then made durable:
//   BM_EnterAndSync/N        PackageCache::EnterVerified for each file, then PackageCache::SyncToDisk
//                            when the last one has entered: what a download does (the files renamed
//                            at once behind the cache's marker, the file system flushed after the
//                            last one, then the marker removed)
//   BM_FsyncEachThenRename/N each file flushed (open, fsync, close) before its rename on its worker
//                            thread: the per-file way, for comparison
//   BM_RenameOnly/N          the renames alone, nothing flushed: the floor
// N = 0: 2,000 files of 8 KiB; N = 1: 10 files of 32 MiB, written just before (their data not yet on
// the disk, as a download leaves them). Wall time per batch; worker_cpu_ms is the
// CPU time the 10 threads spent (their own, from getrusage). The files live on the temporary
// folder's disk, so the numbers are that disk's; other writers of the same file system add to what
// a syncfs waits for.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/bundles/PackageCache.h"
#include "platform/crypto/Sha256.h"

namespace {

constexpr int kThreads = 10;

struct Shape {
    int files;
    size_t size;
};
constexpr Shape kShapes[] = {{2000, size_t{8} << 10}, {10, size_t{32} << 20}};

enum class Way { EnterAndSync, FsyncEachThenRename, RenameOnly };

std::filesystem::path TempFolder() {
    std::random_device rd;
    auto folder = std::filesystem::temp_directory_path() / ("halcyra-bench-cache-" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    return folder;
}

double ThreadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Run(benchmark::State& state, Way way) {
    const Shape shape = kShapes[state.range(0)];
    auto root = TempFolder();
    bundles::PackageCache cache(root, "Bench");
    cache.EnsureFolder();
    // The files' content, one per file (the digests are computed once, outside the measurement).
    std::vector<bundles::ManifestBundle> bundles;
    std::vector<std::string> contents;
    std::mt19937_64 rng(11);
    for (int i = 0; i < shape.files; ++i) {
        std::string bytes(shape.size, '\0');
        for (size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            uint64_t w = rng();
            std::memcpy(bytes.data() + j, &w, 8);
        }
        bundles.push_back({"f" + std::to_string(i) + ".bytes", bytes.size(), crypto::Sha256Hex(bytes), true, {}});
        contents.push_back(std::move(bytes));
    }
    double workerCpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < shape.files; ++i) std::filesystem::remove(cache.PathOf(bundles[i].name));
        ::sync();  // nothing left over from the iteration before
        // The partial files as a download leaves them: written, not yet on the disk.
        for (int i = 0; i < shape.files; ++i) {
            std::FILE* f = std::fopen(cache.PartialPathOf(bundles[i].name).c_str(), "wb");
            if (!f || std::fwrite(contents[i].data(), 1, contents[i].size(), f) != contents[i].size()) throw std::runtime_error("write");
            std::fclose(f);
        }
        state.ResumeTiming();

        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<double> cpu(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                double start = ThreadCpuMs();
                for (int i; (i = next++) < shape.files;) {
                    const auto& b = bundles[i];
                    if (way == Way::EnterAndSync) {
                        if (!cache.EnterVerified(b, b.sha256)) ++failures;
                        continue;
                    }
                    auto partial = cache.PartialPathOf(b.name);
                    if (way == Way::FsyncEachThenRename) {
                        int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd < 0 || ::fsync(fd) != 0) ++failures;
                        if (fd >= 0) ::close(fd);
                    }
                    if (::rename(partial.c_str(), cache.PathOf(b.name).c_str()) != 0) ++failures;
                }
                cpu[t] = ThreadCpuMs() - start;
            });
        }
        for (auto& t : threads) t.join();
        if (way == Way::EnterAndSync && !cache.SyncToDisk()) ++failures;

        state.PauseTiming();
        for (double c : cpu) workerCpuMs += c;
        state.ResumeTiming();
        if (failures > 0) {
            state.SkipWithError("a file did not enter the cache");
            break;
        }
    }
    state.counters["worker_cpu_ms"] = benchmark::Counter(workerCpuMs, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * shape.files);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void BM_EnterAndSync(benchmark::State& state) { Run(state, Way::EnterAndSync); }
void BM_FsyncEachThenRename(benchmark::State& state) { Run(state, Way::FsyncEachThenRename); }
void BM_RenameOnly(benchmark::State& state) { Run(state, Way::RenameOnly); }
BENCHMARK(BM_EnterAndSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsyncEachThenRename)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenameOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
