// Decrypting a 64 MiB module: through the decrypting stream the way the loader copies it, against one
// AES-128-ECB call over the same bytes. Both report bytes processed, so bytes_per_second compare.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <random>

#include "hotload/DllMgr.h"
#include "hotload/HStream.h"
#include "platform/io/Stream.h"

namespace {

constexpr size_t kModuleSize = 64u << 20;
const std::string kKey = "0123456789abcdef";

const std::vector<uint8_t>& EncryptedModule() {
    static const std::vector<uint8_t> module = [] {
        std::vector<uint8_t> bytes(kModuleSize);
        std::mt19937 rng(12345);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        Halcyra::Core::DllMgr::SimulateEncryption(bytes, kKey);
        return bytes;
    }();
    return module;
}

void BM_HStreamCopy(benchmark::State& state) {
    const auto& module = EncryptedModule();
    for (auto _ : state) {
        // The loader's steps: wrap the downloaded bytes, copy the whole stream into a memory stream
        // (sized for the stream up front) and take its bytes as the module image.
        Halcyra::Core::HStream stream(module, kKey);
        io::MemoryStream memory(static_cast<int>(stream.Length()));
        stream.CopyTo(memory);
        io::MemoryStream::Buffer image = memory.ReleaseBytes();
        memory.Dispose();
        benchmark::DoNotOptimize(image.data());
        if (image.size() != module.size()) state.SkipWithError("wrong image size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
}

// One EVP AES-128-ECB call over the whole module into `out`; false when it did not produce every byte.
bool DecryptOnce(const std::vector<uint8_t>& module, std::vector<uint8_t>& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const uint8_t*>(kKey.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0, f = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, module.data(), static_cast<int>(module.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    return static_cast<size_t>(n + f) == module.size();
}

void BM_RawDecrypt(benchmark::State& state) {
    const auto& module = EncryptedModule();
    for (auto _ : state) {
        // Like the stream's copy, the call yields a new image of the module.
        std::vector<uint8_t> out(module.size());
        if (!DecryptOnce(module, out)) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
}

// For reference only: the same call into an output buffer reused (and so already paged in) across
// iterations, which leaves out the cost of producing a fresh image.
void BM_RawDecryptWarmOutput(benchmark::State& state) {
    const auto& module = EncryptedModule();
    std::vector<uint8_t> out(module.size());
    for (auto _ : state) {
        if (!DecryptOnce(module, out)) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(module.size()));
}

}  // namespace

BENCHMARK(BM_HStreamCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDecryptWarmOutput)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
