// Asset loads from bundles, against zstd used directly on the same bytes. The set-up packs a package
// with the package builder into a temporary folder and opens it in offline play mode.
//   BM_LoadLargeAsset        synchronous load of one 64 MiB text asset through the package
//                            (record, bundle opened and its index checked, the entry's bounds and
//                            frame header checked, zstd with its content checksum, the asset object
//                            holding the bytes, handle, release, unloading pass); bytes_per_second
//                            of the asset's size
//   BM_ZstdReadDecompress    reading the same entry's stored bytes from the bundle file and
//                            decompressing them with zstd into a buffer (zstd checks the content
//                            checksum; no other checks, no asset object)
//   BM_LoadSmallAssetsAsync  1000 assets of 4 KiB loaded asynchronously, frames run back to back
//                            until all handles have finished; items_per_second
// Goal: BM_LoadLargeAsset at 0.8x BM_ZstdReadDecompress or better.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bundles/BundleFile.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/engine/Engine.h"

namespace {

constexpr size_t kLargeSize = size_t{64} << 20;
constexpr int kSmallCount = 1000;
constexpr size_t kSmallSize = 4096;
const std::string kLargeAddress = "Assets/Bench/Large/Large.bytes";

// Text-like content that zstd shrinks to about a third, so that both reading and decompressing count.
std::string Content(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"asset ", "bundle ", "frame ", "texture ", "scene ", "handle ",
                                         "load ",  "cache ",  "zstd ",  "engine ",  "00",     "17 "};
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += kWords[rng() % std::size(kWords)];
        if (rng() % 4 == 0) out += static_cast<char>('a' + rng() % 26);
    }
    out.resize(size);
    return out;
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string SmallAddress(int i) { return "Assets/Bench/Small/Item" + std::to_string(i) + ".txt"; }

// The packed package "Bench" (bundle "large" with the one large asset, bundle "small" with the small
// ones) and an engine whose manager has it initialised in offline play mode; one for the whole run.
struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<engine::Engine> engine;
    bundles::BundlePackage* package = nullptr;
    std::filesystem::path largeBundle;

    Fixture() {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("halcyra-bench-bundles-" + std::to_string(rd()));
        auto source = folder / "source";
        WriteFile(source / kLargeAddress, Content(kLargeSize, 1));
        for (int i = 0; i < kSmallCount; ++i) WriteFile(source / SmallAddress(i), Content(kSmallSize, 100 + static_cast<uint32_t>(i)));

        bundles::BuildOptions build;
        build.sourceFolder = source;
        build.package = "Bench";
        build.version = "1.0.0";
        build.rules = bundles::GroupingRules::Parse("bundle large Assets/Bench/Large\nbundle small Assets/Bench/Small\n", "bench rules");
        build.outputRoot = folder / "built";
        auto result = bundles::BuildPackage(build);
        for (auto& b : result.manifest.bundles)
            if (b.name.rfind("large_", 0) == 0) largeBundle = result.packageFolder / b.name;
        if (largeBundle.empty()) throw std::runtime_error("the large bundle was not built");

        std::filesystem::create_directories(folder / "data");
        engine::EngineOptions opt;
        opt.contentFolder = folder / "data";
        opt.dataFolder = folder / "data";
        opt.clock = std::make_shared<engine::ManualClock>();
        engine = std::make_unique<engine::Engine>(std::move(opt));
        auto& manager = engine->GetService<bundles::BundleManager>();
        package = &manager.CreatePackage("Bench");
        auto init = package->InitializeAsync(bundles::OfflinePlayModeParameters{folder / "built"});
        for (int i = 0; i < 100000 && !init.IsCompleted(); ++i) engine->Step(1.0 / 60.0);
        if (package->InitializeStatus() != bundles::OperationStatus::Succeeded)
            throw std::runtime_error("package did not initialise: " + package->InitializeError());
    }
    ~Fixture() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& Bench() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadLargeAsset(benchmark::State& state) {
    auto& f = Bench();
    for (auto _ : state) {
        auto handle = f.package->LoadAssetSync(kLargeAddress);
        auto text = handle->GetAssetObject<engine::TextAsset>();
        if (!text || text->bytes().size() != kLargeSize) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(text->bytes().data());
        text.reset();
        handle->Release();
        f.package->UnloadUnusedAssets(2);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeSize));
}
BENCHMARK(BM_LoadLargeAsset)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZstdReadDecompress(benchmark::State& state) {
    auto& f = Bench();
    // Only where the entry lies is taken from the bundle's index; the loop is plain reads and zstd.
    bundles::BundleEntryInfo entry;
    {
        auto reader = bundles::BundleReader::OpenFile(files::Disk(), f.largeBundle);
        const auto* e = reader->Find(kLargeAddress);
        if (!e) {
            state.SkipWithError("entry not found");
            return;
        }
        entry = *e;
    }
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    for (auto _ : state) {
        int fd = ::open(f.largeBundle.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<uint8_t> stored(entry.storedSize);
        size_t got = 0;
        while (fd >= 0 && got < stored.size()) {
            ssize_t n = ::pread(fd, stored.data() + got, stored.size() - got, static_cast<off_t>(entry.offset + got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (fd >= 0) ::close(fd);
        std::vector<uint8_t> out(entry.size);
        size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), stored.data(), got);
        if (got != stored.size() || ZSTD_isError(n) || n != kLargeSize) {
            state.SkipWithError("read or decompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeDCtx(dctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeSize));
}
BENCHMARK(BM_ZstdReadDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSmallAssetsAsync(benchmark::State& state) {
    auto& f = Bench();
    std::vector<std::string> addresses;
    for (int i = 0; i < kSmallCount; ++i) addresses.push_back(SmallAddress(i));
    for (auto _ : state) {
        std::vector<std::shared_ptr<bundles::AssetHandle>> handles;
        handles.reserve(addresses.size());
        for (auto& a : addresses) handles.push_back(f.package->LoadAssetAsync(a));
        size_t done = 0;
        for (long frame = 0; done < handles.size() && frame < 10000000; ++frame) {
            f.engine->Step(1.0 / 60.0);
            done = 0;
            for (auto& h : handles) done += h->IsDone() ? 1 : 0;
        }
        bool ok = done == handles.size();
        for (auto& h : handles) {
            ok = ok && h->Status() == bundles::OperationStatus::Succeeded;
            h->Release();
        }
        if (!ok) {
            state.SkipWithError("async loads failed");
            break;
        }
        f.package->UnloadUnusedAssets(2);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallCount);
}
BENCHMARK(BM_LoadSmallAssetsAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
