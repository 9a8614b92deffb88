// The desktop host's resource update as a process: killed at random moments of a download and run
// again, and two hosts on one data folder. The demo package plus files of the test's own is served
// by the loopback server, paced so that a download lasts long enough to be cut; the host runs the
// update screen's scene (update, then the game scene and the module's entry).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "platform/bundles/PackageBuilder.h"
#include "platform/crypto/Sha256.h"
#include "support/DemoContent.h"
#include "support/Process.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using testing_support::ChildProcess;
using testing_support::ContentCopy;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;

namespace {

const char* kDownloadStarts = "UpdatePackage: downloader.TotalDownloadCount: ";
const char* kEntryReached = "DemoGame: Main.Run started";

// Version 2.0.0 of the demo package with `extras` (name, size) as raw files of pseudo-random bytes,
// served at /files/Main/, the extras in chunks of `chunk` bytes `ms` apart (their names hold
// `paced`); a content copy whose update screen fetches from there.
struct ServedPackage {
    TestHttpServer server;
    TempDir source;
    TempDir built;
    bundles::Manifest manifest;
    std::map<std::string, std::string> bytes;  // file name -> content
    ContentCopy content;

    ServedPackage(const std::vector<std::pair<std::string, size_t>>& extras, uint64_t chunk, int ms, const std::string& paced) {
        const auto stage = std::filesystem::path(HALCYRA_BIN_DIR).parent_path() / "demo-package-stage" / "Main";
        EXPECT_TRUE(std::filesystem::is_directory(stage)) << stage;
        std::filesystem::copy(stage, source.path(), std::filesystem::copy_options::recursive);
        std::mt19937_64 rng(5);
        for (auto& [name, size] : extras) {
            std::string data(size, '\0');
            for (auto& c : data) c = static_cast<char>(rng());
            source.Write("Assets/HotUpdateResources/Main/Extra/" + name, data);
        }
        bundles::BuildOptions o;
        o.sourceFolder = source.path();
        o.package = "Main";
        o.version = "2.0.0";
        o.rules = bundles::GroupingRules::Parse(
            ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT).parent_path() / "packages" / "Main.rules") +
                "\nraw Assets/HotUpdateResources/Main/Extra\n",
            "rules");
        o.outputRoot = built.path();
        auto result = bundles::BuildPackage(o);
        manifest = result.manifest;
        for (auto& entry : std::filesystem::directory_iterator(result.packageFolder)) {
            std::string name = entry.path().filename().string();
            bytes[name] = ReadFile(entry.path());
            server.Serve("Main/" + name, bytes[name]);
        }
        server.PaceFiles(chunk, ms, paced);
        for (int i = 0; i < 2; ++i)
            content.Replace("Scenes/UpdateScreen.scene.json", "http://127.0.0.1:7888/1/Android", server.Url("/files"));
    }

    std::vector<std::string> HostArgs(const std::filesystem::path& data) const {
        return {"run", "--scene", "UpdateScreen", "--exit-after-entry", "1", "--time-limit", "90",
                "--content", content.path(), "--data", data.string()};
    }

    // What a cache folder may hold at any moment: the package's own files (its version file,
    // manifests, hash files and the marker of files not yet flushed, or a write of one cut short,
    // under a temporary name), bundles with their whole verified bytes, and partial files
    // holding the beginning of their bundle. Returns the bundles present.
    size_t ExpectOnlyVerifiedFiles(const std::filesystem::path& folder) const {
        size_t cached = 0;
        if (!std::filesystem::exists(folder)) return 0;
        for (auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(name);
            EXPECT_TRUE(entry.is_regular_file());
            std::string stem = name.ends_with(".part") ? name.substr(0, name.size() - 5) : name;
            const bundles::ManifestBundle* b = manifest.FindBundle(stem);
            if (!b) {
                bool own = name == "Main.version" || name == "Main.unflushed" || name.starts_with("Main_");
                EXPECT_TRUE(own || name.find(".tmp-") != std::string::npos) << "an unknown file in the cache";
                continue;
            }
            std::string data = ReadFile(entry.path());
            const std::string& whole = bytes.at(stem);
            if (stem == name) {
                EXPECT_EQ(crypto::Sha256Hex(data), b->sha256) << "a cached file that is not verified";
                ++cached;
            } else {
                EXPECT_LE(data.size(), whole.size());
                EXPECT_TRUE(whole.compare(0, data.size(), data) == 0) << "a partial file that is not a prefix of its file";
            }
        }
        return cached;
    }
};

// True once a partial file in `folder` holds bytes; false after `timeoutMs`.
bool WaitForPartialBytes(const std::filesystem::path& folder, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            std::error_code sizeError;
            if (it->path().extension() == ".part" && it->file_size(sizeError) > 0 && !sizeError) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs the host, kills it at a random moment after its download has begun, 20 times, checking the
// cache after each kill; then a run that is left alone must resume the rest and reach the entry.
// With `expectRanges`, every other run is killed at a random moment after its first bytes reached a
// partial file (on a slow host, such as a sanitizer build, the first bytes may come later than the
// longest delay), so that some run has a prefix to resume.
void KillDuringDownloads(ServedPackage& p, int maxDelayMs, bool expectRanges) {
    TempDir data;
    const auto cache = data.path() / "Bundles" / "Main";
    std::random_device rd;
    const unsigned seed = rd();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int kills = 0;
    for (int run = 0; run < 20; ++run) {
        ChildProcess host("launcher", p.HostArgs(data.path()));
        ASSERT_TRUE(host.started());
        if (!host.WaitForOutput(kDownloadStarts, 60000)) {
            // Nothing was left to fetch: the earlier runs got every file.
            host.Wait();
            break;
        }
        if (expectRanges && run % 2 == 1) WaitForPartialBytes(cache, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, maxDelayMs)(rng)));
        host.Kill();
        host.Wait();
        ++kills;
        p.ExpectOnlyVerifiedFiles(cache);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(kills, 20) << "the download ended before the 20th kill";
    ChildProcess last("launcher", p.HostArgs(data.path()));
    int code = last.Wait();
    std::string out = last.output();
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(kEntryReached), std::string::npos) << out;
    EXPECT_EQ(p.ExpectOnlyVerifiedFiles(cache), p.manifest.bundles.size());
    for (auto& b : p.manifest.bundles) EXPECT_FALSE(std::filesystem::exists(cache / (b.name + ".part"))) << b.name;
    if (expectRanges) {
        size_t resumed = 0;
        for (auto& r : p.server.requests()) resumed += r.headers.count("range") && r.headers.at("range") != "bytes=0-";
        EXPECT_GT(resumed, 0u) << "later runs resume partial files with a range";
    }
}

}  // namespace

TEST(HostDownloadTest, KilledAtRandomMomentsOfALargeDownloadEachRunResumesAndTheLastEndsVerified) {
    // Two files of 24 MiB at about 12 MB/s each: 2 s of download however fast the host, more than
    // 20 runs of at most 100 ms each fetch.
    ServedPackage p({{"Large1.bytes", size_t{24} << 20}, {"Large2.bytes", size_t{24} << 20}}, 64 << 10, 5, "Large");
    KillDuringDownloads(p, 100, true);
}

TEST(HostDownloadTest, KilledAtRandomMomentsOfAManyFileDownloadEachRunResumesAndTheLastEndsVerified) {
    // 400 files of 8 KiB, each taking at least 60 ms: 2.4 s of download 10 at a time however fast
    // the host, more than 20 runs of at most 100 ms each fetch.
    std::vector<std::pair<std::string, size_t>> extras;
    for (int i = 0; i < 400; ++i) extras.push_back({"Small" + std::to_string(i) + ".bytes", 8 << 10});
    ServedPackage p(extras, 4 << 10, 60, "Small");
    KillDuringDownloads(p, 100, false);
}

// Two hosts on one data folder: the second waits for the first's update (one log line), then finds
// every file verified and fetches none again; both reach the module's entry.
TEST(HostDownloadTest, TwoHostsOnOneDataFolderUpdateItOnceAndBothStart) {
    std::vector<std::pair<std::string, size_t>> extras;
    for (int i = 0; i < 40; ++i) extras.push_back({"Small" + std::to_string(i) + ".bytes", 8 << 10});
    // The first host's download crawls (4 s a file) until the second is waiting for it, however long
    // the second takes to start (a sanitizer build starts slowly), then the rest goes quickly.
    ServedPackage p(extras, 2 << 10, 1000, "Small");
    TempDir data;
    ChildProcess first("launcher", p.HostArgs(data.path()));
    ASSERT_TRUE(first.WaitForOutput(kDownloadStarts, 60000)) << first.output();
    ChildProcess second("launcher", p.HostArgs(data.path()));
    EXPECT_TRUE(second.WaitForOutput("another process is updating the cache", 60000)) << second.output();
    p.server.PaceFiles(2 << 10, 5, "Small");
    int firstCode = first.Wait();
    int secondCode = second.Wait();
    std::string out1 = first.output(), out2 = second.output();
    EXPECT_EQ(firstCode, 0) << out1;
    EXPECT_EQ(secondCode, 0) << out2;
    EXPECT_NE(out1.find(kEntryReached), std::string::npos) << out1;
    EXPECT_NE(out2.find(kEntryReached), std::string::npos) << out2;
    size_t waits = 0;
    for (size_t at = out2.find("another process is updating the cache"); at != std::string::npos;
         at = out2.find("another process is updating the cache", at + 1))
        ++waits;
    EXPECT_EQ(waits, 1u) << out2;
    std::map<std::string, int> fetched;
    for (auto& r : p.server.requests()) ++fetched[r.path];
    for (auto& b : p.manifest.bundles) EXPECT_EQ(fetched["/files/Main/" + b.name], 1) << b.name;
    EXPECT_EQ(p.ExpectOnlyVerifiedFiles(data.path() / "Bundles" / "Main"), p.manifest.bundles.size());
}
