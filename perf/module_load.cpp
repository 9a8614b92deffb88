// Loading a 16 MiB game module the way the loader does, against the floor of any load from memory and
// against decrypting the same bytes once.
//
// BM_ModuleLoad: the downloaded bytes (shared and unchanging, as the module's text asset holds them)
// are wrapped in the decrypting stream, which reads them in place, and the stream is copied whole into
// a new image file of the module runtime (CopyToImage, as the loader does: decrypted straight into the
// memory file), which is sealed, checked and handed to the dynamic loader; then the entry
// "Main"."Run" is looked up. The stream's decryption runs in parts on the shared thread pool, so the
// time is wall-clock time (UseRealTime). Nothing unloads a module,
// so every iteration leaves one more module mapped (about 16 MiB of memory file): the benchmark runs
// a fixed, small number of iterations instead of releasing modules through a path the launcher does
// not have.
// BM_MemoryFileFloor: what any load of the module from memory costs at least: one AES-128-ECB call
// (crypto::Aes, one thread) decrypting the same bytes straight into a fresh memory file of the module
// runtime, which is sealed and opened by the dynamic loader; no stream, no image checks, no look-up.
// Most of it is the kernel allocating and clearing the memory file's 16 MiB of fresh pages. Fixed
// iterations and wall-clock time as BM_ModuleLoad.
// BM_RawDecrypt: one AES-128-ECB call over the same encrypted bytes into a new array, on one thread
// (the freed array's pages are reused from one iteration to the next).
// All report the encrypted bytes processed. Goal: BM_ModuleLoad within 1.3x BM_MemoryFileFloor.
// The image checks read only the headers, and the dynamic loader maps the big constant segment
// without reading it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hotload/DllMgr.h"
#include "hotload/HStream.h"
#include "hotload/ModuleImage.h"
#include "platform/crypto/Aes.h"
#include "platform/runtime/MemoryMappedObject.h"
#include "platform/runtime/ModuleRuntime.h"

namespace {

const std::string kKey = "0123456789abcdef";
constexpr int kLoads = 12;

const std::shared_ptr<const std::vector<uint8_t>>& SharedModule() {
    static const std::shared_ptr<const std::vector<uint8_t>> module = [] {
        std::ifstream in(HALCYRA_BENCH_MODULE, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) Halcyra::Core::DllMgr::SimulateEncryption(bytes, kKey);
        return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }();
    return module;
}

const std::vector<uint8_t>& EncryptedModule() { return *SharedModule(); }

// True (and the benchmark skipped) when the module could not be read.
bool Missing(benchmark::State& state, const std::vector<uint8_t>& module) {
    if (!module.empty()) return false;
    state.SkipWithError("cannot read " HALCYRA_BENCH_MODULE);
    return true;
}

void BM_ModuleLoad(benchmark::State& state) {
    const auto& module = EncryptedModule();
    if (Missing(state, module)) return;
    runtime::ModuleRuntime rt;
    for (auto _ : state) {
        Halcyra::Core::HStream stream(SharedModule(), kKey);
        auto assembly = rt.LoadAssembly(Halcyra::Core::CopyToImage(stream, rt));
        const runtime::TypeInfo* main = assembly->GetType("Main");
        const runtime::MethodInfo* run = main ? main->GetMethod("Run") : nullptr;
        if (run == nullptr) state.SkipWithError("no entry");
        benchmark::DoNotOptimize(run);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
    state.counters["module_MiB"] = static_cast<double>(module.size()) / (1 << 20);
}

crypto::Aes ModuleCipher() {
    crypto::Aes aes;
    aes.SetKey(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kKey.data()), kKey.size()));
    aes.SetMode(crypto::CipherMode::ECB);
    aes.SetPadding(crypto::PaddingMode::None);
    return aes;
}

void BM_MemoryFileFloor(benchmark::State& state) {
    const auto& module = EncryptedModule();
    if (Missing(state, module)) return;
    runtime::ModuleRuntime rt;
    for (auto _ : state) {
        runtime::ImageFile image = rt.NewImage(module.size());
        ModuleCipher().DecryptInto(module, image.Bytes());
        image.Seal(module.size());
        runtime::MappedObject mapped = runtime::MapSharedObject(std::move(image));
        benchmark::DoNotOptimize(mapped.handle);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
}

void BM_RawDecrypt(benchmark::State& state) {
    const auto& module = EncryptedModule();
    if (Missing(state, module)) return;
    for (auto _ : state) {
        std::vector<uint8_t> out = ModuleCipher().Decrypt(module, 0, static_cast<int>(module.size()));
        if (out.size() != module.size()) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
}

}  // namespace

BENCHMARK(BM_ModuleLoad)->Unit(benchmark::kMillisecond)->Iterations(kLoads)->UseRealTime();
BENCHMARK(BM_MemoryFileFloor)->Unit(benchmark::kMillisecond)->Iterations(kLoads)->UseRealTime();
BENCHMARK(BM_RawDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
