#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LoadProbe.h"
#include "RuntimeTestUtil.h"
#include "support/ChildProcess.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Every block, except in a sanitizer build: there a fork takes some 50 ms, and since the dynamic loader
// is not instrumented, every 16th block (the survey of every block runs in the plain build) checks the
// checks' own memory handling.
size_t BlockStep() { return kSanitized ? 16 : 1; }

// What one damaged AES block does to a decrypted module: 16 bytes of it are random.
std::vector<uint8_t> WithRandomBlock(std::vector<uint8_t> image, size_t block) {
    std::mt19937 random(static_cast<unsigned>(block) * 2654435761u + 1);
    const size_t end = std::min(image.size(), block * 16 + 16);
    for (size_t i = block * 16; i < end; ++i) image[i] = static_cast<uint8_t>(random());
    return image;
}

// Every 16-byte block of the good test module in turn replaced by random bytes, each load in a child
// process: the checks refuse the image, or the loader loads it or refuses it with a clear error. No
// damaged block may end the process inside the dynamic loader; a fault inside the module's own code
// (its static initialisers run while it loads) is code running, not the loader trusting a table.
TEST(ImageSurveyTest, NoDamagedBlockOfAGoodModuleEndsTheProcessInTheLoader) {
    const std::vector<uint8_t> good = runtime_test::TestModule("good");
    const size_t blocks = (good.size() + 15) / 16;
    size_t surveyed = 0;
    size_t loaded = 0, refused = 0;
    std::vector<std::string> codeFaults, failures;
    const auto started = std::chrono::steady_clock::now();
    {
        const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        testing_support::ChildProcesses children(parallel, 60, [&](uint64_t block, const testing_support::ChildEnd& end) {
            const std::string where = "block " + std::to_string(block) + " (offset " + std::to_string(block * 16) + "): ";
            if (end.exited && end.code == runtime_test::kLoaded) {
                ++loaded;
            } else if (end.exited && end.code == runtime_test::kRefused) {
                ++refused;
            } else if (end.exited && end.code == runtime_test::kModuleCodeFault) {
                codeFaults.push_back(where + end.output);
            } else {
                failures.push_back(where + (end.exited ? "exit code " + std::to_string(end.code) : "signal " + std::to_string(end.signal)) +
                                   ": " + end.output);
            }
        });
        for (size_t block = 0; block < blocks; block += BlockStep()) {
            children.Start(block, [&good, block] { return runtime_test::ProbeLoad(WithRandomBlock(good, block)); });
            ++surveyed;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string listed;
    for (const std::string& f : failures) listed += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << surveyed << " damaged images ended the process:" << listed;
    EXPECT_EQ(loaded + refused + codeFaults.size() + failures.size(), surveyed);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(loaded, 0u);  // damage in bytes the load never reads (code, debug information)
    std::printf("%zu of %zu blocks in %.1f s: %zu loaded, %zu refused, %zu faulted in the module's own code\n", surveyed, blocks,
                seconds, loaded, refused, codeFaults.size());
    for (const std::string& f : codeFaults) std::printf("  %s", f.c_str());
}

}  // namespace
