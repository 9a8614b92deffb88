/*
 * Checks that a digest built up in steps while a file grows equals the SHA-256 of its content
 * taken in one go. Each test writes a file in a temporary folder, hands HashUpTo the bounds up to
 * which it may read, and then asks Finish for the digest of a given size. Finish gives no digest
 * when the file holds too few bytes, when an earlier bound reached past its end, or when the
 * digest was already given out.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/bundles/PartialFileHasher.h"
#include "platform/crypto/Sha256.h"
#include "support/TestEngine.h"

using namespace bundles;
using testing_support::TempDir;

namespace {

// The fixed seed gives the same bytes on each run, so a failing case can be repeated.
std::string Content(size_t size) {
    std::mt19937 rng(3);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

void Append(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(PartialFileHasherTest, DigestOfAGrowingFileMatchesTheWholeFile) {
    // Bounds handed over as the file grows, some late and out of order (as queued work may run),
    // some past a block, some repeated.
    const std::string content = Content((size_t{3} << 20) + 12345);
    struct Case {
        const char* what;
        std::vector<size_t> appendEnds;  // the file's size after each append
        std::vector<size_t> bounds;      // HashUpTo calls once the whole file is there
    };
    const size_t n = content.size();
    const std::vector<Case> cases = {
        {"no bound before the end", {n}, {}},
        {"in order", {1000, 1 << 20, n}, {1000, 1 << 20, n}},
        {"out of order and repeated", {n}, {2 << 20, 1000, 2 << 20, 5, n - 1}},
        {"empty file", {0}, {0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto file = dir.path() / "x.part";
        PartialFileHasher hasher(files::Disk(), file);
        size_t at = 0;
        for (size_t end : c.appendEnds) {
            Append(file, std::string_view(content).substr(at, end - at));
            hasher.HashUpTo(end);  // the bytes written so far
            at = end;
        }
        // These bounds all lie at or below the last end handed over in the loop above, so they
        // must leave the digest as it is: a 5 after 2 MiB must not feed early bytes in a second
        // time.
        for (size_t b : c.bounds) hasher.HashUpTo(b);
        auto digest = hasher.Finish(at);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(*digest, crypto::Sha256Hex(std::string_view(content).substr(0, at)));
        EXPECT_EQ(*digest, crypto::Sha256OfFile(file));
    }
}

TEST(PartialFileHasherTest, HashesFromAnotherThreadWhileTheFileGrows) {
    const std::string content = Content(size_t{6} << 20);
    TempDir dir;
    auto file = dir.path() / "x.part";
    PartialFileHasher hasher(files::Disk(), file);
    std::vector<std::thread> workers;
    const size_t step = content.size() / 8;
    for (size_t end = step; end <= content.size(); end += step) {
        Append(file, std::string_view(content).substr(end - step, step));
        // Set before the worker starts, since HashUpTo clears it: set afterwards, it could be
        // raised again behind a worker that had already finished, and stay true.
        hasher.queued = true;
        workers.emplace_back([&hasher, end] { hasher.HashUpTo(end); });
    }
    for (auto& w : workers) w.join();
    EXPECT_FALSE(hasher.queued);
    auto digest = hasher.Finish(content.size());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, crypto::Sha256Hex(content));
}

TEST(PartialFileHasherTest, AShortOrMissingFileGivesNoDigest) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;  // nothing written when empty
        uint64_t bound;       // handed to HashUpTo first (0: none)
        uint64_t size;        // asked of Finish
    };
    const std::vector<Case> cases = {
        {"no file", "", 0, 10},
        {"file shorter than the size asked", "abc", 0, 10},
        {"file shorter than an earlier bound", "abc", 10, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = dir.path() / (std::string(c.what) + ".part");
        if (!c.content.empty()) Append(file, c.content);
        PartialFileHasher hasher(files::Disk(), file);
        // A bound of 10 on a 3-byte file spoils the hasher for good: Finish(3) then gives no
        // digest either, though those 3 bytes are there.
        if (c.bound > 0) hasher.HashUpTo(c.bound);
        EXPECT_FALSE(hasher.Finish(c.size).has_value());
    }
}

TEST(PartialFileHasherTest, NothingChangesTheDigestAfterFinish) {
    TempDir dir;
    auto file = dir.path() / "x.part";
    Append(file, "abc");
    PartialFileHasher hasher(files::Disk(), file);
    auto digest = hasher.Finish(3);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, crypto::Sha256Hex(std::string_view("abc")));
    Append(file, "def");
    hasher.HashUpTo(6);  // a late call still queued when the file was finished
    // The file does hold 6 bytes by now, but the hasher was used up by the first Finish.
    EXPECT_FALSE(hasher.Finish(6).has_value());
}
