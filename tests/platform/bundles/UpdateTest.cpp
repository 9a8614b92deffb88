// Version request, manifest update and downloader against the loopback server with faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/bundles/BundleManager.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/MemoryFileSystem.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"
#include "support/CacheLock.h"
#include "support/HttpTestSupport.h"
#include "support/Process.h"
#include "support/RawHttpServer.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using namespace bundles;
using testing_support::RawHttpServer;
using testing_support::TakeCacheLockOnceFree;
using testing_support::TempDir;
using testing_support::TestEngine;
using testing_support::TestHttpServer;
using testing_support::WaitWithoutFrames;

namespace {

// Remote services whose URLs a test chooses per file: `route(file, fallback)` gives the path on the
// server ("/files/Main.version", "/close?size=...") or a whole URL; the version URLs are the main/fallback ones with
// a "version/" or "fallback-version/" marker so a test can tell them apart.
class RoutedServices : public IRemoteServices {
public:
    using Route = std::function<std::string(const std::string& file, bool fallback)>;
    // Holds the server by reference, so the server has to outlive these services and the package
    // they are given to.
    RoutedServices(TestHttpServer& server, Route route) : server_(server), route_(std::move(route)) {}
    std::string GetRemoteMainURL(const std::string& f) override { return UrlOf(route_(f, false)); }
    std::string GetRemoteFallbackURL(const std::string& f) override { return UrlOf(route_(f, true)); }
    // Version files go through the same route as the rest; a route that treats them differently
    // tells them by their file name, "Main.version".
    std::string GetRemoteVersionURL(const std::string& f) override { return UrlOf(route_(f, false)); }
    std::string GetRemoteFallbackVersionURL(const std::string& f) override { return UrlOf(route_(f, true)); }

private:
    // A route naming a whole URL (another loopback server) is taken as it is.
    std::string UrlOf(const std::string& route) const { return route.rfind("http://", 0) == 0 ? route : server_.Url(route); }
    TestHttpServer& server_;
    Route route_;
};

// A package version whose bundles are raw files of the server's pattern bytes, so that the
// generated routes (/bytes, /stall, /close ...) serve their true content.
struct Version {
    Manifest manifest;
    // The JSON exactly as served. The hash is taken over these bytes, so a single blank added
    // later no longer matches it.
    std::string text;
    std::string hash;
};

// Each bundle gets one text asset that names it, at "Assets/" + name + ".bytes", so "b.bin" is
// loaded as "Assets/b.bin.bytes". Size and digest are those of the pattern's first `size` bytes,
// which is why a route such as "/bytes?size=70000" serves a 70000-byte bundle that passes
// verification. A size of 0 gives an empty file.
Version MakeVersion(const std::string& version, const std::vector<std::pair<std::string, uint64_t>>& bundles) {
    Version v;
    v.manifest.package = "Main";
    v.manifest.version = version;
    for (auto& [name, size] : bundles) {
        ManifestBundle b;
        b.name = name;
        b.size = size;
        b.sha256 = crypto::Sha256Hex(TestHttpServer::Pattern(0, size));
        b.raw = true;
        v.manifest.bundles.push_back(b);
        v.manifest.assets.push_back({"Assets/" + name + ".bytes", AssetKind::Text, name});
    }
    v.manifest.Validate("test manifest");
    v.text = v.manifest.ToJson();
    v.hash = HashFileText(v.text);
    return v;
}

// Announces this version and serves its hash and manifest. "Main.version" is one name for all
// versions, so the last call decides what is announced, while the other two names carry the
// version and stay apart. The bundles themselves are left to the test's route or to further Serve
// calls.
void ServeVersion(TestHttpServer& server, const Version& v) {
    server.Serve("Main.version", VersionFileText(v.manifest.version), "text/plain");
    server.Serve(ManifestHashFileName("Main", v.manifest.version), v.hash, "text/plain");
    server.Serve(ManifestFileName("Main", v.manifest.version), v.text, "application/json");
}

std::string Files(const std::string& f) { return "/files/" + f; }

// Runs frames until the operation ends, with a short real pause after each so that network and
// worker threads get time to answer. The bound is on real time and keeps a stuck operation from
// hanging the test. The ASSERT leaves only this helper, so the test goes on after a time-out and
// has to check the status itself.
template <class Op>
void RunUntilDone(TestEngine& t, const std::shared_ptr<Op>& op, int maxMs = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!op->IsDone() && std::chrono::steady_clock::now() < until) {
        t.Frames(1);
        if (!op->IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(op->IsDone());
}

// A server, a cache folder and an engine for one package. Members are destroyed in reverse order,
// so the engine goes before the cache folder it writes to and the server it talks to. `mgr` is a
// reference into the engine and therefore has to be declared after it.
struct HostFixture {
    TestHttpServer server;
    TempDir cacheRoot;
    TestEngine t;
    BundleManager& mgr = t->GetService<BundleManager>();
    BundlePackage* pkg = nullptr;
    // By default both roots give the file served under its own name. A test may assign another
    // route before or after Init.
    RoutedServices::Route route = [](const std::string& f, bool) { return Files(f); };

    void Init() {
        // Retries wait little here; the waits themselves have tests of their own.
        mgr.set_downloadOptions({std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
        pkg = &mgr.CreatePackage("Main");
        HostPlayModeParameters p;
        p.cacheRoot = cacheRoot.path();
        // The lambda looks up `route` at each call instead of copying it, which lets a test change
        // the URLs of a package that is already running. It holds `this`, so the fixture has to
        // stay where it is in memory.
        p.remoteServices = std::make_shared<RoutedServices>(server, [this](const std::string& f, bool fb) { return route(f, fb); });
        auto init = pkg->InitializeAsync(p);
        // InitializeAsync returns a task, not an operation, so RunUntilDone does not fit. With at
        // least 1 ms a turn, the loop gives it 20 s or more.
        for (int i = 0; i < 20000 && !init.IsCompleted(); ++i) {
            t.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(pkg->InitializeStatus(), OperationStatus::Succeeded) << pkg->InitializeError();
    }

    // Version request and manifest update of whatever the server announces.
    void UpdateManifest() {
        auto v = pkg->RequestPackageVersion(true, 5);
        RunUntilDone(t, v);
        // On a failure the ASSERT returns here, so no manifest update is started with a version
        // that was not received. The 5 in both calls is the time-out in seconds.
        ASSERT_EQ(v->Status(), OperationStatus::Succeeded) << v->Error();
        auto m = pkg->UpdatePackageManifest(v->PackageVersion(), 5);
        RunUntilDone(t, m);
        ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
    }

    // The package keeps its files in a folder of its own name below the cache root.
    std::filesystem::path CacheFile(const std::string& name) const { return cacheRoot.path() / "Main" / name; }

    // Serves version 1.0.0 of raw files of these sizes (the server's pattern bytes).
    void ServeRawFiles(const std::vector<std::pair<std::string, uint64_t>>& files) {
        ServeVersion(server, MakeVersion("1.0.0", files));
        // `files` is copied into the lambda, because the route lives on after this call and its
        // argument.
        route = [files](const std::string& file, bool) {
            for (auto& [name, size] : files)
                if (name == file) return "/bytes?size=" + std::to_string(size);
            return Files(file);
        };
    }
    // The cache goes to `fs` instead of the disk.
    void CacheIn(files::FileSystem& fs) {
        CacheOptions o;
        o.fileSystem = &fs;
        // Only a pointer goes into the options; the caller keeps ownership of `fs`. Call this
        // before Init, so that the package is created with these options.
        mgr.set_cacheOptions(o);
    }

    // A downloader (10 at once, no retries, 5 s), run until it has ended.
    std::shared_ptr<BundleDownloadOperation> Download() {
        auto d = pkg->CreateBundleDownloader(10, 0, 5);
        d->BeginDownload();
        RunUntilDone(t, d);
        return d;
    }
};

// Records what a downloader reports. Finishes are counted rather than flagged, so that a second
// finish callback would show up.
struct DownloadLog {
    std::vector<DownloadUpdateData> progress;
    std::vector<DownloadErrorData> errors;
    int finishes = 0;
    bool finishedOk = false;

    void Attach(BundleDownloadOperation& d) {
        // The callbacks hold `this`: the log must not be moved, or go away, while frames can still
        // run them.
        d.DownloadUpdateCallback = [this](const DownloadUpdateData& p) { progress.push_back(p); };
        d.DownloadErrorCallback = [this](const DownloadErrorData& e) { errors.push_back(e); };
        d.DownloadFinishCallback = [this](bool ok) {
            ++finishes;
            finishedOk = ok;
        };
    }
    // Bytes and files never go back and stay within the totals.
    void ExpectMonotonic(const BundleDownloadOperation& d) const {
        // Each report is compared with the one before it, so 15000 bytes followed by 0 after a
        // restarted attempt would fail. With no reports at all this passes; a test has to check
        // separately that some came.
        int64_t bytes = 0;
        int files = 0;
        for (auto& p : progress) {
            EXPECT_GE(p.currentDownloadBytes, bytes);
            EXPECT_GE(p.currentDownloadCount, files);
            EXPECT_LE(p.currentDownloadBytes, d.TotalDownloadBytes());
            EXPECT_LE(p.currentDownloadCount, d.TotalDownloadCount());
            bytes = p.currentDownloadBytes;
            files = p.currentDownloadCount;
        }
    }
};

}  // namespace

TEST(PackageUpdateTest, VersionManifestAndDownloadFillTheCacheAndLoadsReadIt) {
    HostFixture f;
    // 300000 + 70000 + 1 = 370001 bytes in 3 files, the totals the downloader has to show below.
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 300000}, {"b.bin", 70000}, {"c.bin", 1}});
    ServeVersion(f.server, v1);
    f.route = [](const std::string& file, bool) {
        if (file.ends_with(".bin")) return "/bytes?size=" + std::to_string(file == "a.bin" ? 300000 : file == "b.bin" ? 70000 : 1);
        return Files(file);
    };
    f.Init();

    auto v = f.pkg->RequestPackageVersion(true, 5);
    // The call only starts the request; its result arrives in a later frame.
    EXPECT_EQ(v->Status(), OperationStatus::Processing);
    RunUntilDone(f.t, v);
    ASSERT_EQ(v->Status(), OperationStatus::Succeeded) << v->Error();
    EXPECT_EQ(v->PackageVersion(), "1.0.0");
    bool logged = false;
    // The log line names the URL without the tick suffix, while the request itself carries one, as
    // the "?" in its target shows further down.
    for (auto& line : f.t.Lines())
        logged = logged || line.find("CheckVersion RequestRemotePackageVersionOperation url: " + f.server.Url("/files/Main.version")) !=
                               std::string::npos;
    EXPECT_TRUE(logged);
    auto reqs = f.server.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().path, "/files/Main.version");
    EXPECT_NE(reqs.back().target.find("/files/Main.version?"), std::string::npos) << reqs.back().target;

    auto m = f.pkg->UpdatePackageManifest("1.0.0", 5);
    RunUntilDone(f.t, m);
    ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "1.0.0");
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile(ManifestFileName("Main", "1.0.0"))));

    auto d = f.pkg->CreateBundleDownloader(10, 3, 5);
    EXPECT_EQ(d->TotalDownloadCount(), 3);
    EXPECT_EQ(d->TotalDownloadBytes(), 370001);
    // Creating a downloader only works out what has to be fetched. It stays at None until
    // BeginDownload, so callbacks can be attached in between without losing a report.
    EXPECT_EQ(d->Status(), OperationStatus::None);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    EXPECT_TRUE(log.progress.empty()) << "callbacks come at the manager's step, not inside BeginDownload";
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(log.finishes, 1);
    EXPECT_TRUE(log.finishedOk);
    log.ExpectMonotonic(*d);
    ASSERT_FALSE(log.progress.empty());
    // The last report has to stand at the totals: all 3 files, all 370001 bytes and a progress of
    // 1. A display fed by these reports would otherwise stop short of the end.
    EXPECT_EQ(log.progress.back().currentDownloadCount, 3);
    EXPECT_EQ(log.progress.back().currentDownloadBytes, 370001);
    EXPECT_FLOAT_EQ(log.progress.back().progress, 1.0f);
    EXPECT_EQ(testing_support::ReadFile(f.CacheFile("a.bin")), TestHttpServer::Pattern(0, 300000));
    // The bytes were collected under the .part name. Once verified, the file carries its final
    // name and the partial one is gone.
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("a.bin.part")));
    EXPECT_EQ(f.pkg->LocationOf("a.bin"), BundleLocation::Cache);
    auto h = f.pkg->LoadRawFileSync("Assets/b.bin.bytes");
    ASSERT_EQ(h->Status(), OperationStatus::Succeeded) << h->LastError();
    EXPECT_EQ(h->GetRawFileText(), TestHttpServer::Pattern(0, 70000));

    // Nothing left to fetch: a new downloader has no files and succeeds at once.
    auto again = f.pkg->CreateBundleDownloader(10, 3, 5);
    EXPECT_EQ(again->TotalDownloadCount(), 0);
    again->BeginDownload();
    RunUntilDone(f.t, again);
    EXPECT_EQ(again->Status(), OperationStatus::Succeeded);

    // Version 2 keeps b.bin and c.bin, drops a.bin, adds d.bin: only d.bin is fetched, and a.bin and the
    // old manifest go only after the download succeeded.
    auto v2 = MakeVersion("2.0.0", {{"b.bin", 70000}, {"c.bin", 1}, {"d.bin", 5000}});
    ServeVersion(f.server, v2);
    // Only d.bin gets a route that delivers. A needless request for b.bin or c.bin would go to
    // /files/, where neither is served, and would fail the download.
    f.route = [](const std::string& file, bool) {
        if (file == "d.bin") return std::string("/bytes?size=5000");
        return Files(file);
    };
    f.UpdateManifest();
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile("a.bin"))) << "nothing is removed before the download";
    auto d2 = f.pkg->CreateBundleDownloader(10, 3, 5);
    EXPECT_EQ(d2->TotalDownloadCount(), 1);
    d2->BeginDownload();
    RunUntilDone(f.t, d2);
    ASSERT_EQ(d2->Status(), OperationStatus::Succeeded) << d2->Error();
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("a.bin")));
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile(ManifestFileName("Main", "1.0.0"))));
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile("d.bin")));
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile("b.bin")));
}

TEST(PackageUpdateTest, VersionRequestAlternatesUrlsAfterFailuresAndAppendsTicks) {
    HostFixture f;
    // The two roots fail with different codes, so the error text tells which one was asked.
    f.route = [](const std::string&, bool fallback) { return std::string(fallback ? "/status/500" : "/status/404"); };
    f.Init();
    std::vector<std::string> expected = {"main", "fb", "main"};
    // The number of failed requests so far picks the root: 0 gives main (404), 1 the fallback
    // (500), 2 main again.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.pkg->failedVersionRequests(), static_cast<int>(i));
        // Ticks are asked for on the first and third request; the second goes without them, which
        // its bare target shows further down.
        auto v = f.pkg->RequestPackageVersion(i != 1, 5);
        RunUntilDone(f.t, v);
        EXPECT_EQ(v->Status(), OperationStatus::Failed);
        EXPECT_NE(v->Error().find(i == 1 ? "HTTP/1.1 500" : "HTTP/1.1 404"), std::string::npos) << v->Error();
    }
    EXPECT_EQ(f.pkg->failedVersionRequests(), 3);
    // A good answer does not count as a failure; the next one still goes to the fallback URL (3 is odd).
    f.server.Serve("Main.version", "7.1\n");
    // Main still answers 404, so a success can only have come from the fallback.
    f.route = [](const std::string& file, bool fallback) { return fallback ? Files(file) : std::string("/status/404"); };
    auto v = f.pkg->RequestPackageVersion(true, 5);
    RunUntilDone(f.t, v);
    EXPECT_EQ(v->Status(), OperationStatus::Succeeded) << v->Error();
    EXPECT_EQ(v->PackageVersion(), "7.1");
    EXPECT_EQ(f.pkg->failedVersionRequests(), 3);

    // The tick suffix: 100 ns ticks since 0001-01-01, between the times before and after the request.
    auto reqs = f.server.requests();
    ASSERT_GE(reqs.size(), 4u);
    // "/status/404?" is 12 characters long, so this compares up to and including the question mark
    // and leaves out the ticks, which differ on each run.
    EXPECT_EQ(reqs[0].target.substr(0, 12), "/status/404?");
    EXPECT_EQ(reqs[1].target, "/status/500") << "no ticks asked";
    EXPECT_EQ(reqs[2].target.substr(0, 12), "/status/404?");
    const auto& last = reqs.back().target;
    auto q = last.find('?');
    ASSERT_NE(q, std::string::npos) << last;
    int64_t ticks = std::stoll(last.substr(q + 1));
    // Read after the request was made, so the ticks in the request cannot be larger. The lower
    // bound is 600,000,000 ticks of 100 ns, or 60 s, before it.
    auto now = TicksSinceYearOne(std::chrono::system_clock::now());
    EXPECT_LE(ticks, now);
    EXPECT_GT(ticks, now - 600'000'000LL);  // within the last minute
    for (auto& line : f.t.Lines()) {
        if (line.find("CheckVersion RequestRemotePackageVersionOperation url: ") != std::string::npos) {
            // Present-day tick counts begin with a 6 (the start of 2020 is 637134336000000000), so
            // "?6" would give away a suffix in the line.
            EXPECT_EQ(line.find("?6"), std::string::npos) << "the log line names the URL without the ticks: " << line;
        }
    }
}

TEST(PackageUpdateTest, TicksCountFromTheStartOfYearOne) {
    using namespace std::chrono;
    // The default time point is 1970-01-01, which lies 719162 days after 0001-01-01. At
    // 864,000,000,000 ticks a day that makes 621355968000000000.
    EXPECT_EQ(TicksSinceYearOne(system_clock::time_point{}), 621355968000000000LL);
    // The start of 2020 is 1577836800 s after 1970, which adds 15778368000000000 ticks to the
    // value above.
    EXPECT_EQ(TicksSinceYearOne(sys_days{year{2020} / 1 / 1}), 637134336000000000LL);
    // One microsecond is 10 ticks; the part below a second must not be cut off.
    EXPECT_EQ(TicksSinceYearOne(sys_days{year{2020} / 1 / 1} + microseconds(1)), 637134336000000010LL);
}

TEST(PackageUpdateTest, ManifestUpdateVerifiesAndKeepsThePreviousManifestOnFailure) {
    HostFixture f;
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v1);
    f.Init();
    f.UpdateManifest();
    ASSERT_EQ(f.pkg->GetPackageVersion(), "1.0.0");

    auto v2 = MakeVersion("2.0.0", {{"a.bin", 100}, {"b.bin", 200}});
    struct Case {
        const char* name;
        std::string hash;        // served hash file text
        std::string manifest;    // served manifest text
        const char* errorPart;
    };
    // Each case leaves a different check to catch it. The added blank keeps the JSON valid, so
    // only the digest tells. The cut manifest comes with a hash that matches it, so reading it has
    // to fail. The garbled hash file stands beside a good manifest. The last case serves 1.0.0,
    // complete and consistent, under the names of 2.0.0, so only the version inside gives it away.
    std::vector<Case> cases = {
        {"hash mismatch", v2.hash, v2.text + " ", "SHA-256"},
        {"truncated manifest", HashFileText(v2.text.substr(0, 20)), v2.text.substr(0, 20), "Manifest"},
        {"garbled hash file", "not a hash\n", v2.text, "hash"},
        {"manifest of another version", v1.hash, v1.text, "expected Main 2.0.0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are overwritten for each case, so no case sees the files of the one before.
        f.server.Serve(ManifestHashFileName("Main", "2.0.0"), c.hash);
        f.server.Serve(ManifestFileName("Main", "2.0.0"), c.manifest);
        auto m = f.pkg->UpdatePackageManifest("2.0.0", 5);
        RunUntilDone(f.t, m);
        EXPECT_EQ(m->Status(), OperationStatus::Failed);
        EXPECT_NE(m->Error().find(c.errorPart), std::string::npos) << m->Error();
        // The old version has to survive both in the running package and in the cache's own
        // record, and no manifest of the refused version may be left in the folder, where a later
        // start could find it.
        EXPECT_EQ(f.pkg->GetPackageVersion(), "1.0.0");
        EXPECT_EQ(f.pkg->cache()->ActiveVersion(), "1.0.0");
        EXPECT_FALSE(std::filesystem::exists(f.CacheFile(ManifestFileName("Main", "2.0.0"))));
    }
    // Both servers missing the files: the error names both URLs.
    f.route = [](const std::string& file, bool fallback) { return std::string(fallback ? "/status/500?" : "/status/404?") + file; };
    auto m = f.pkg->UpdatePackageManifest("2.0.0", 5);
    RunUntilDone(f.t, m);
    EXPECT_EQ(m->Status(), OperationStatus::Failed);
    EXPECT_NE(m->Error().find("404"), std::string::npos) << m->Error();
    EXPECT_NE(m->Error().find("500"), std::string::npos) << m->Error();
    // An unsafe version text never reaches a path.
    auto bad = f.pkg->UpdatePackageManifest("../x", 5);
    RunUntilDone(f.t, bad);
    EXPECT_EQ(bad->Status(), OperationStatus::Failed);
    // The main server broken, the fallback good: the update succeeds from the fallback.
    ServeVersion(f.server, v2);
    // Main breaks the connection after 10 of the 100 bytes it announced: a failure in mid-body,
    // not an error status.
    f.route = [](const std::string& file, bool fallback) { return fallback ? Files(file) : std::string("/close?size=100&after=10"); };
    auto ok = f.pkg->UpdatePackageManifest("2.0.0", 5);
    RunUntilDone(f.t, ok);
    EXPECT_EQ(ok->Status(), OperationStatus::Succeeded) << ok->Error();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "2.0.0");
}

// One bundle behind faults on the main and fallback URLs; a second good bundle goes on regardless.
TEST(PackageUpdateTest, DownloaderFaultsRetriesAndErrors) {
    constexpr uint64_t kSize = 40000;
    const std::string size = std::to_string(kSize);
    const std::string good = "/bytes?size=" + size;
    struct Case {
        const char* name;
        std::string main;
        std::string fallback;
        int retries;
        bool ok;
        std::string errorPart;  // in the error callback's text when it fails
    };
    // Attempts alternate between the roots, beginning with main, so one retry is enough to reach a
    // good fallback. After a close at 15000 of 40000 bytes, 25000 are left for the next attempt.
    // The wrong content has the right length, so the digest has to catch it. The oversized bodies,
    // 40007 and 80000 bytes, are caught by their size. In the last case the fallback sends the
    // whole file although only the rest was asked for.
    std::vector<Case> cases = {
        {"main 404, fallback good", "/status/404", good, 3, true, ""},
        {"main 500, fallback good", "/status/500", good, 1, true, ""},
        {"both 404", "/status/404", "/status/404", 3, false, "404"},
        {"both 500, no retries", "/status/500", "/status/500", 0, false, "500"},
        {"close mid-body, then resumed", "/close?size=" + size + "&after=15000", good, 3, true, ""},
        {"always closes mid-body", "/close?size=" + size + "&after=15000", "/close?size=" + size + "&after=15000", 2, false, "closed"},
        {"stall past the time-out, fallback good", "/stall?size=" + size + "&after=1000", good, 1, true, ""},
        {"wrong content of the right size", "/files/garbage", "/files/garbage", 1, false, "SHA-256"},
        {"oversized body", "/bytes?size=" + std::to_string(kSize + 7), "/bytes-norange?size=" + std::to_string(kSize * 2), 1, false,
         "more than the manifest's " + size},
        {"server ignores Range", "/close?size=" + size + "&after=20000", "/bytes-norange?size=" + size, 1, true, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixture f;
        auto v = MakeVersion("1.0.0", {{"x.bin", kSize}, {"good.bin", 3000}});
        ServeVersion(f.server, v);
        f.server.Serve("garbage", std::string(kSize, 'g'));
        f.server.Serve("good", TestHttpServer::Pattern(0, 3000));
        f.route = [&](const std::string& file, bool fallback) {
            if (file == "x.bin") return fallback ? c.fallback : c.main;
            // good.bin does not use the URLs of the case, so if it failed, the trouble with x.bin
            // would have spread to it.
            if (file == "good.bin") return std::string("/files/good");
            return Files(file);
        };
        f.Init();
        f.UpdateManifest();
        // The time-out of 1 s makes the stalled body fail soon; the frames below get 30 s for all
        // attempts together.
        auto d = f.pkg->CreateBundleDownloader(10, c.retries, 1);
        ASSERT_EQ(d->TotalDownloadCount(), 2);
        DownloadLog log;
        log.Attach(*d);
        d->BeginDownload();
        RunUntilDone(f.t, d, 30000);
        log.ExpectMonotonic(*d);
        EXPECT_EQ(log.finishes, 1);
        EXPECT_TRUE(std::filesystem::exists(f.CacheFile("good.bin"))) << "the other file goes on";
        if (c.ok) {
            EXPECT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
            EXPECT_TRUE(log.errors.empty());
            EXPECT_EQ(testing_support::ReadFile(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, kSize));
            // 40000 + 3000 = 43000: bytes that arrived again in a later attempt must not be
            // counted twice.
            EXPECT_EQ(log.progress.back().currentDownloadBytes, static_cast<int64_t>(kSize + 3000));
        } else {
            EXPECT_EQ(d->Status(), OperationStatus::Failed);
            ASSERT_EQ(log.errors.size(), 1u) << "one error callback per failed file";
            EXPECT_EQ(log.errors[0].fileName, "x.bin");
            EXPECT_NE(log.errors[0].errorInfo.find(c.errorPart), std::string::npos) << log.errors[0].errorInfo;
            EXPECT_NE(d->Error().find("x.bin"), std::string::npos) << d->Error();
            EXPECT_EQ(d->Error().find("good.bin"), std::string::npos) << d->Error();
            EXPECT_FALSE(std::filesystem::exists(f.CacheFile("x.bin"))) << "nothing unverified enters the cache";
            EXPECT_EQ(f.pkg->LocationOf("x.bin"), BundleLocation::Missing);
            // Attempts: the first plus the retries, alternating main and fallback.
            int mainHits = 0, fallbackHits = 0;
            // The server records paths without the query, so the query is cut off here too. A URL
            // without a '?' stays whole, since find gives npos and substr takes that as "up to the
            // end".
            std::string mainPath = c.main.substr(0, c.main.find('?'));
            std::string fbPath = c.fallback.substr(0, c.fallback.find('?'));
            for (auto& r : f.server.requests()) {
                if (r.path == mainPath) ++mainHits;
                if (r.path == fbPath) ++fallbackHits;
            }
            if (mainPath != fbPath) {
                // Integer division deals out the retries + 1 attempts with main first: 1 retry
                // gives 3 / 2 = 1 for main and 2 / 2 = 1 for the fallback, 2 retries would give 2
                // and 1.
                EXPECT_EQ(mainHits, (c.retries + 2) / 2);
                EXPECT_EQ(fallbackHits, (c.retries + 1) / 2);
            } else {
                // With one path for both roots the hits cannot be told apart, so their sum is
                // checked: 3 retries make 4 requests.
                EXPECT_EQ(mainHits, c.retries + 1);
            }
        }
    }
}

TEST(PackageUpdateTest, LargeFilesAreHashedWhileTheyArriveAndStillVerified) {
    // Files of several MiB: their digest is brought forward while they arrive, also across a
    // resumed or restarted attempt, and must still be the digest of the whole file.
    constexpr uint64_t kSize = uint64_t{10} << 20;
    const std::string size = std::to_string(kSize);
    std::string damaged = TestHttpServer::Pattern(0, kSize);
    // Flips one bit at offset 7340035. The length stays right and the 7 MiB before it are good, so
    // only a digest that covers the later bytes as well can refuse the file.
    damaged[(7 << 20) + 3] ^= 0x40;
    struct Case {
        const char* name;
        std::string main;
        std::string fallback;
        bool ok;
    };
    // 6291456 bytes are 6 MiB. After the close, the second attempt goes to the fallback. In one
    // case it answers with the remaining 4 MiB, which have to continue the digest; in the other it
    // sends all 10 MiB again, and the first 6 must not enter the digest twice. The damaged file
    // comes from both roots, so the retry cannot save it.
    const std::vector<Case> cases = {
        {"whole body", "/bytes?size=" + size, "/bytes?size=" + size, true},
        {"closed after 6 MiB, resumed with a range", "/close?size=" + size + "&after=6291456", "/bytes?size=" + size, true},
        {"closed after 6 MiB, the server ignores the range", "/close?size=" + size + "&after=6291456",
         "/bytes-norange?size=" + size, true},
        {"one byte wrong past 7 MiB", "/files/damaged", "/files/damaged", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixture f;
        auto v = MakeVersion("1.0.0", {{"big.bin", kSize}});
        ServeVersion(f.server, v);
        f.server.Serve("damaged", damaged);
        f.route = [&](const std::string& file, bool fallback) {
            if (file == "big.bin") return fallback ? c.fallback : c.main;
            return Files(file);
        };
        f.Init();
        f.UpdateManifest();
        auto d = f.pkg->CreateBundleDownloader(10, 1, 5);
        DownloadLog log;
        log.Attach(*d);
        d->BeginDownload();
        RunUntilDone(f.t, d, 60000);
        log.ExpectMonotonic(*d);
        if (c.ok) {
            ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
            // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 10
            // MiB.
            EXPECT_TRUE(testing_support::ReadFile(f.CacheFile("big.bin")) == TestHttpServer::Pattern(0, kSize));
            EXPECT_EQ(log.progress.back().currentDownloadBytes, static_cast<int64_t>(kSize));
        } else {
            EXPECT_EQ(d->Status(), OperationStatus::Failed);
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_NE(log.errors[0].errorInfo.find("SHA-256"), std::string::npos) << log.errors[0].errorInfo;
            EXPECT_FALSE(std::filesystem::exists(f.CacheFile("big.bin")));
            // The refused partial file has to go as well: left in place, a later run would resume
            // behind wrong bytes and fail again.
            EXPECT_FALSE(std::filesystem::exists(f.CacheFile("big.bin.part")));
        }
    }
}

TEST(PackageUpdateTest, ResumesAPartialFileWithARangeRequest) {
    constexpr uint64_t kSize = 50000;
    // A server that honours ranges sends the missing 37655 bytes (206), the other one all 50000
    // (200). The Range header goes out either way, so the answer decides whether the bytes are
    // added to the partial file or replace it.
    for (bool honoursRange : {true, false}) {
        SCOPED_TRACE(honoursRange ? "206" : "200");
        HostFixture f;
        auto v = MakeVersion("1.0.0", {{"x.bin", kSize}});
        ServeVersion(f.server, v);
        f.route = [&](const std::string& file, bool) {
            if (file == "x.bin") return std::string(honoursRange ? "/bytes" : "/bytes-norange") + "?size=" + std::to_string(kSize);
            return Files(file);
        };
        f.Init();
        f.UpdateManifest();
        // A run that ended early left the first 12345 bytes.
        {
            // Written after the manifest update, when the package's folder is there to hold it.
            std::ofstream part(f.CacheFile("x.bin.part"), std::ios::binary);
            part << TestHttpServer::Pattern(0, 12345);
        }
        // There are no retries, so the first attempt alone has to make the file whole from
        // whichever answer it gets.
        auto d = f.pkg->CreateBundleDownloader(10, 0, 5);
        DownloadLog log;
        log.Attach(*d);
        d->BeginDownload();
        RunUntilDone(f.t, d);
        ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
        EXPECT_EQ(testing_support::ReadFile(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, kSize));
        log.ExpectMonotonic(*d);
        EXPECT_EQ(log.progress.back().currentDownloadBytes, static_cast<int64_t>(kSize));
        auto reqs = f.server.requests();
        ASSERT_FALSE(reqs.empty());
        // The partial file holds offsets 0 to 12344, so the request begins at 12345.
        EXPECT_EQ(reqs.back().headers["range"], "bytes=12345-");
    }
}

TEST(PackageUpdateTest, InterruptedRunResumesInTheNextRun) {
    constexpr uint64_t kSize = 60000;
    // Server and cache folder live outside `run` and span both runs. Whatever else the first run
    // knew is lost with its engine, so the second can only go by the files in the folder.
    TestHttpServer server;
    TempDir cacheRoot;
    auto v = MakeVersion("1.0.0", {{"x.bin", kSize}});
    ServeVersion(server, v);
    // Captured by reference and switched between the runs: the same file stalls in the first run
    // and is delivered in the second.
    bool stall = true;
    auto route = [&](const std::string& file, bool) {
        if (file == "x.bin") return stall ? "/stall?size=" + std::to_string(kSize) + "&after=25000" : "/bytes?size=" + std::to_string(kSize);
        return Files(file);
    };
    auto run = [&](bool stop) {
        TestEngine t;
        auto& mgr = t->GetService<BundleManager>();
        auto& pkg = mgr.CreatePackage("Main");
        HostPlayModeParameters p;
        p.cacheRoot = cacheRoot.path();
        p.remoteServices = std::make_shared<RoutedServices>(server, route);
        auto init = pkg.InitializeAsync(p);
        for (int i = 0; i < 20000 && !init.IsCompleted(); ++i) {
            t.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto ver = pkg.RequestPackageVersion(true, 5);
        RunUntilDone(t, ver);
        auto m = pkg.UpdatePackageManifest(ver->PackageVersion(), 5);
        RunUntilDone(t, m);
        // The time-out of 30 s is long enough that the stall does not count as a failure before
        // the run is dropped.
        auto d = pkg.CreateBundleDownloader(10, 3, 30);
        d->BeginDownload();
        if (stop) {
            // The process goes away while the body stalls half-way: engine and downloader are dropped.
            auto part = cacheRoot.path() / "Main" / "x.bin.part";
            for (int i = 0; i < 5000; ++i) {
                t.Frames(1);
                std::error_code ec;
                // On an error file_size returns the largest value of its type, which passes the
                // comparison. Without the look at `ec`, a file that is not there yet would end the
                // loop at once.
                if (std::filesystem::file_size(part, ec) >= 25000 && !ec) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return std::string();
        }
        RunUntilDone(t, d);
        // A success has an empty error, so the result is the status name with a trailing blank,
        // which is the text compared below.
        return std::string(StatusName(d->Status())) + " " + d->Error();
    };
    run(true);
    std::error_code ec;
    // All 25000 bytes that arrived are kept, but only under the .part name, as the file has not
    // been verified.
    EXPECT_EQ(std::filesystem::file_size(cacheRoot.path() / "Main" / "x.bin.part", ec), 25000u);
    EXPECT_FALSE(std::filesystem::exists(cacheRoot.path() / "Main" / "x.bin"));
    stall = false;
    EXPECT_EQ(run(false), "Succeeded ");
    EXPECT_EQ(testing_support::ReadFile(cacheRoot.path() / "Main" / "x.bin"), TestHttpServer::Pattern(0, kSize));
    auto reqs = server.requests();
    EXPECT_EQ(reqs.back().headers["range"], "bytes=25000-");
    server.Stop();
}

TEST(PackageUpdateTest, DownloaderChecksFreeSpaceBeforeTheFirstByte) {
    HostFixture f;
    f.ServeRawFiles({{"x.bin", 10000}, {"y.bin", 5000}});
    files::MemoryFileSystem fs;
    // The two files need 15000 bytes, 3000 more than are free.
    fs.SetFreeSpace(12000);
    f.CacheIn(fs);
    f.Init();
    f.UpdateManifest();
    // Read after the manifest update, because the version and manifest requests count as well.
    size_t before = f.server.requestCount();
    auto d = f.pkg->CreateBundleDownloader(10, 3, 5);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    EXPECT_NE(d->Error().find("Not enough free space"), std::string::npos) << d->Error();
    bool logged = false;
    for (auto& line : f.t.Lines())
        logged = logged || line.find("[bundles] Download of package Main failed: Not enough free space") != std::string::npos;
    EXPECT_TRUE(logged) << "a failed download writes an error line";
    EXPECT_EQ(f.server.requestCount(), before) << "no byte fetched";
    EXPECT_EQ(log.finishes, 1);
    // A partial file already holding 4000 bytes makes it fit (11000 still to fetch).
    fs.Write(f.CacheFile("x.bin.part"), TestHttpServer::Pattern(0, 4000));
    // Set again after the write, so that 12000 bytes are free whatever the partial file took. 6000
    // + 5000 = 11000 bytes now fit.
    fs.SetFreeSpace(12000);
    auto d2 = f.pkg->CreateBundleDownloader(10, 3, 5);
    d2->BeginDownload();
    RunUntilDone(f.t, d2);
    EXPECT_EQ(d2->Status(), OperationStatus::Succeeded) << d2->Error();
    // The cache is wholly in the file system it was given: the partial file resumed there, and
    // nothing reached the disk.
    EXPECT_EQ(fs.ReadText(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, 10000));
    bool resumed = false;
    // Target and range together single out the resumed x.bin; y.bin has another size in its
    // target, and a fresh request for x.bin would have no range.
    for (auto& r : f.server.requests()) resumed = resumed || (r.target == "/bytes?size=10000" && r.headers["range"] == "bytes=4000-");
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("x.bin")));
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("x.bin.part")));
}

// A cache whose disk fails (a partial file that cannot be written or read back, a cache that cannot
// be flushed) fails the download with an error naming what failed, logs it, and leaves nothing
// unverified under a bundle's name; once the disk works again, the next download finishes.
namespace {

// Serves x.bin (20,000 bytes) and y.bin (3,000), with the cache in `fs`, and makes their manifest
// active.
void StartInMemory(HostFixture& f, files::MemoryFileSystem& fs) {
    f.ServeRawFiles({{"x.bin", 20000}, {"y.bin", 3000}});
    // Done before Init, so that the active manifest, written by the update below, goes to `fs` as
    // well.
    f.CacheIn(fs);
    f.Init();
    f.UpdateManifest();
}

}  // namespace

TEST(PackageUpdateTest, CacheFaultsFailTheDownloadClearlyAndTheNextHealthyRunFinishes) {
    struct Case {
        const char* name;
        std::function<void(files::MemoryFileSystem&, const HostFixture&)> inject;
        const char* error;
    };
    // The first two faults hit the partial file of x.bin alone, so y.bin can still be completed.
    // The marker belongs to the cache as a whole: its name comes from the package and not from a
    // bundle. Each error text has to name the step that failed.
    const Case cases[] = {
        {"partial file cannot be written", [](auto& fs, const auto& f) { fs.FailWrites(f.CacheFile("x.bin.part")); },
         "injected write failure"},
        {"partial file cannot be read back", [](auto& fs, const auto& f) { fs.FailReads(f.CacheFile("x.bin.part")); },
         "injected read failure"},
        {"marker of files not yet flushed cannot be written", [](auto& fs, const auto& f) { fs.FailWrites(f.CacheFile("Main.unflushed")); },
         "cannot write the marker of files not yet on the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixture f;
        files::MemoryFileSystem fs;
        StartInMemory(f, fs);
        c.inject(fs, f);
        auto d = f.pkg->CreateBundleDownloader(10, 1, 5);
        d->BeginDownload();
        RunUntilDone(f.t, d);
        EXPECT_EQ(d->Status(), OperationStatus::Failed);
        EXPECT_NE(d->Error().find(c.error), std::string::npos) << d->Error();
        bool logged = false;
        for (auto& line : f.t.Lines()) logged = logged || line.find("[bundles] Download of package Main failed") != std::string::npos;
        EXPECT_TRUE(logged);
        for (const char* name : {"x.bin", "y.bin"}) {
            // Whether a file got through depends on the fault, so its absence is accepted. If it
            // is there under its final name, it has to be complete.
            if (fs.Exists(f.CacheFile(name))) {
                EXPECT_EQ(fs.ReadText(f.CacheFile(name)), TestHttpServer::Pattern(0, name[0] == 'x' ? 20000 : 3000)) << name;
            }
        }

        // The same package goes on without a new start, so the failed run must not have left it in
        // a state that blocks another download.
        fs.ClearFaults();
        auto again = f.pkg->CreateBundleDownloader(10, 1, 5);
        again->BeginDownload();
        RunUntilDone(f.t, again);
        EXPECT_EQ(again->Status(), OperationStatus::Succeeded) << again->Error();
        EXPECT_EQ(fs.ReadText(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, 20000));
        EXPECT_FALSE(fs.Exists(f.CacheFile("x.bin.part")));
    }
}

// The download reports its end before its files are flushed; a flush that then fails cannot fail it
// any more: it writes an error line, and the marker stays for the next start, whose scan checks the
// files. Once the disk works again the next flush removes the marker.
TEST(PackageUpdateTest, AFlushThatFailsAfterTheEndIsLoggedAndLeavesTheMarker) {
    HostFixture f;
    files::MemoryFileSystem fs;
    StartInMemory(f, fs);
    fs.FailWrites(f.CacheFile("x.bin").parent_path());  // the folder: its flush fails
    auto d = f.Download();
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    // The text stops where the reason begins, since that part comes from the failed flush.
    const std::string line = "[bundles] Package Main: cannot flush the cache '" + f.CacheFile("x.bin").parent_path().string() +
                             "' to disk: ";
    // Frames go on after the download has ended, because the flush and its error line may come
    // later than the status.
    EXPECT_TRUE(f.t.RunUntil([&] { return f.t.log().ContainsSubstring(line); }, 5000));
    EXPECT_TRUE(f.t.log().ContainsSubstring("; the next start checks its cached files"));
    EXPECT_TRUE(fs.Exists(f.CacheFile("Main.unflushed")));
    EXPECT_EQ(fs.ReadText(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, 20000));

    // The next start, on the same disk: it checks the files and clears the marker.
    fs.ClearFaults();
    // A second cache object on the same folder and file system stands for the next start. The
    // lambda is called on the spot to fill in the options.
    PackageCache next(f.cacheRoot.path(), "Main", [&] {
        CacheOptions o;
        o.fileSystem = &fs;
        return o;
    }());
    PackageCache::ScanCheck check;
    // The result has one entry for each of the two bundles, both good. The marker is what makes
    // this scan check the files; since both are whole, it is removed and `cleared` is set.
    EXPECT_EQ(next.Scan(*next.ReadActiveManifest(), &check), (std::vector<bool>{true, true}));
    EXPECT_TRUE(check.checked);
    EXPECT_EQ(check.files, 2);
    EXPECT_TRUE(check.cleared);
    EXPECT_FALSE(fs.Exists(f.CacheFile("Main.unflushed")));
}

TEST(PackageUpdateTest, DamagedCachedFileIsFetchedAgainByTheNextUpdate) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"x.bin", 8000}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) { return file == "x.bin" ? std::string("/bytes?size=8000") : Files(file); };
    f.Init();
    f.UpdateManifest();
    auto d = f.pkg->CreateBundleDownloader(10, 3, 5);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    // Damaged on disk after it was verified (same size, other bytes).
    {
        // Opened for reading and writing, because opening for writing alone would empty the file,
        // and its size would then give the damage away.
        std::fstream file(f.CacheFile("x.bin"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x7f');
    }
    auto h = f.pkg->LoadRawFileSync("Assets/x.bin.bytes");
    // The load verifies the bytes, fails, and takes the file out of the cache. That is why the
    // next downloader counts it as one to fetch, with no new manifest update in between.
    EXPECT_EQ(h->Status(), OperationStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("x.bin")));
    auto again = f.pkg->CreateBundleDownloader(10, 3, 5);
    EXPECT_EQ(again->TotalDownloadCount(), 1);
    again->BeginDownload();
    RunUntilDone(f.t, again);
    ASSERT_EQ(again->Status(), OperationStatus::Succeeded) << again->Error();
    auto h2 = f.pkg->LoadRawFileSync("Assets/x.bin.bytes");
    EXPECT_EQ(h2->Status(), OperationStatus::Succeeded) << h2->LastError();
    EXPECT_EQ(h2->GetRawFileText(), TestHttpServer::Pattern(0, 8000));
}

// Nothing to fetch in the editor simulation and offline: the answers come from the package's own
// manifest, yet like every operation they end at the manager's step of a later frame, never inside
// the call that started them, also when that call comes from the end of another operation.
TEST(PackageUpdateTest, OfflineModeAnswersFromItsOwnManifestOnTheNextFrame) {
    TestEngine t;
    auto& mgr = t->GetService<BundleManager>();
    mgr.set_simulateSourceRoot(HALCYRA_DEMO_PACKAGES);
    auto& pkg = mgr.CreatePackage("Main");
    // Not initialised: the version request fails and counts.
    auto early = pkg.RequestPackageVersion(true, 5);
    EXPECT_EQ(early->Status(), OperationStatus::Processing);
    // The failure is counted inside the call, while the status changes only in the next frame.
    EXPECT_EQ(pkg.failedVersionRequests(), 1);
    t.Frames(1);
    EXPECT_EQ(early->Status(), OperationStatus::Failed);
    EXPECT_NE(early->Error().find("not initialised"), std::string::npos);
    auto init = pkg.InitializeAsync(EditorSimulateModeParameters{});
    for (int i = 0; i < 20000 && !init.IsCompleted(); ++i) {
        t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(pkg.InitializeStatus(), OperationStatus::Succeeded) << pkg.InitializeError();

    auto v = pkg.RequestPackageVersion(true, 5);
    // Three operations are started with no frame in between. None may have ended yet, and a single
    // frame then ends them all. The one for "9.9" fails, as the package's own manifest has another
    // version.
    auto m = pkg.UpdatePackageManifest(BundleManager::kSimulatedVersion, 5);
    auto wrong = pkg.UpdatePackageManifest("9.9", 5);
    for (auto* op : std::initializer_list<AsyncOperationBase*>{v.get(), m.get(), wrong.get()}) {
        EXPECT_EQ(op->Status(), OperationStatus::Processing);
        EXPECT_FALSE(op->Task().IsCompleted());
    }
    t.Frames(1);
    EXPECT_EQ(v->Status(), OperationStatus::Succeeded);
    EXPECT_EQ(v->PackageVersion(), BundleManager::kSimulatedVersion);
    EXPECT_EQ(m->Status(), OperationStatus::Succeeded);
    EXPECT_EQ(wrong->Status(), OperationStatus::Failed);
    EXPECT_NE(wrong->Error().find("9.9"), std::string::npos) << wrong->Error();

    // Started where the version request ends (the manager's step): the manifest update ends a frame later.
    int64_t versionEnded = -1, manifestEnded = -1;
    // The lambda is kept in a variable because the coroutine reads its captures through the lambda
    // object, also after each co_await. A temporary would be gone by then.
    auto body = [&]() -> tasks::Task<void> {
        auto version = pkg.RequestPackageVersion(true, 5);
        co_await version;
        versionEnded = t->frameCount();
        auto manifest = pkg.UpdatePackageManifest(version->PackageVersion(), 5);
        co_await manifest;
        manifestEnded = t->frameCount();
    };
    auto chain = body();
    // The version request ends in the first frame and the manifest update, started from there, in
    // the second, so three frames leave one to spare.
    t.Frames(3);
    ASSERT_TRUE(chain.IsCompleted());
    EXPECT_EQ(manifestEnded, versionEnded + 1);

    auto d = pkg.CreateBundleDownloader(10, 3, 60);
    EXPECT_EQ(d->TotalDownloadCount(), 0);
}

// A file without bytes (an empty text asset) is fetched and enters the cache like any other; when the
// server lacks it, it fails like any other.
TEST(PackageUpdateTest, AnEmptyFileIsFetchedAndCached) {
    HostFixture f;
    // gone.bin is in the manifest, but the server does not have it. With a size of 0 it could be
    // taken for complete without a request; the 404 expected below shows that the server is really
    // asked.
    auto v1 = MakeVersion("1.0.0", {{"empty.bin", 0}, {"gone.bin", 0}, {"a.bin", 10}});
    ServeVersion(f.server, v1);
    f.server.Serve("empty.bin", "");
    f.route = [](const std::string& file, bool) { return file == "a.bin" ? std::string("/bytes?size=10") : Files(file); };
    f.Init();
    f.UpdateManifest();
    auto d = f.pkg->CreateBundleDownloader(10, 1, 5);
    // Three files, though only 10 bytes: empty files count as work, so the byte total alone does
    // not tell whether there is something to fetch.
    EXPECT_EQ(d->TotalDownloadCount(), 3);
    EXPECT_EQ(d->TotalDownloadBytes(), 10);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].fileName, "gone.bin");
    EXPECT_NE(log.errors[0].errorInfo.find("404"), std::string::npos) << log.errors[0].errorInfo;
    ASSERT_FALSE(log.progress.empty());
    // empty.bin and a.bin are done; the failed file does not count, so the last report stays below
    // the total of 3.
    EXPECT_EQ(log.progress.back().currentDownloadCount, 2);
    EXPECT_EQ(f.pkg->LocationOf("empty.bin"), BundleLocation::Cache);
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile("empty.bin")));
    EXPECT_EQ(std::filesystem::file_size(f.CacheFile("empty.bin")), 0u);
    auto h = f.pkg->LoadRawFileSync("Assets/empty.bin.bytes");
    ASSERT_EQ(h->Status(), OperationStatus::Succeeded) << h->LastError();
    EXPECT_EQ(h->GetRawFileText(), "");
}

// A bundle named like one of the package's own files would overwrite it (or be taken for it): the
// manifest is refused, naming the bundle, and the previous version stays whole.
TEST(PackageUpdateTest, AManifestWhoseBundleTakesAPackageFileNameIsRefused) {
    HostFixture f;
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v1);
    f.route = [](const std::string& file, bool) { return file.ends_with(".bin") ? std::string("/bytes?size=100") : Files(file); };
    f.Init();
    f.UpdateManifest();
    auto d = f.Download();
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    // Kept for comparison: each refused manifest has to leave this file byte for byte as it was.
    const std::string versionFile = testing_support::ReadFile(f.CacheFile("Main.version"));

    // The names stand for three kinds of package file: the version file, the hash file of a
    // manifest, and the partial file of another bundle in the same manifest.
    for (const std::string name : {"Main.version", "Main_2.0.0.hash", "a.bin.part"}) {
        SCOPED_TRACE(name);
        // Written by hand: the manifest's own checks would refuse it.
        Manifest m = MakeVersion("2.0.0", {{"a.bin", 100}}).manifest;
        // Size and digest are true for 7 bytes of the pattern, so the name is the only thing wrong
        // with this bundle.
        m.bundles.push_back({name, 7, crypto::Sha256Hex(TestHttpServer::Pattern(0, 7)), true, {}});
        m.assets.push_back({"Assets/x.bytes", AssetKind::Text, name});
        // The served hash is made from the changed text, so the digest check passes and the
        // refusal has to come from the names.
        std::string text = m.ToJson();
        f.server.Serve("Main.version", "2.0.0\n");
        f.server.Serve(ManifestHashFileName("Main", "2.0.0"), HashFileText(text));
        f.server.Serve(ManifestFileName("Main", "2.0.0"), text);
        auto u = f.pkg->UpdatePackageManifest("2.0.0", 5);
        RunUntilDone(f.t, u);
        EXPECT_EQ(u->Status(), OperationStatus::Failed);
        EXPECT_NE(u->Error().find("bundle \"" + name + "\""), std::string::npos) << u->Error();
        EXPECT_EQ(f.pkg->GetPackageVersion(), "1.0.0");
        EXPECT_EQ(testing_support::ReadFile(f.CacheFile("Main.version")), versionFile);
        EXPECT_FALSE(std::filesystem::exists(f.CacheFile(ManifestFileName("Main", "2.0.0"))));
        // 1.0.0 is still active and its only file is cached, so nothing is left to fetch.
        EXPECT_EQ(f.pkg->CreateBundleDownloader(10, 0, 5)->TotalDownloadCount(), 0);
    }
    // A healthy version after them goes through.
    auto v3 = MakeVersion("3.0.0", {{"a.bin", 100}, {"b.bin", 100}});
    ServeVersion(f.server, v3);
    f.UpdateManifest();
    auto d3 = f.Download();
    EXPECT_EQ(d3->Status(), OperationStatus::Succeeded) << d3->Error();
    EXPECT_EQ(f.pkg->cache()->ActiveVersion(), "3.0.0");
}

// A directory at a cache file's name (or at its partial file's name) is removed with what it holds,
// never what a link inside points to, and the file is fetched; without that every run failed.
TEST(PackageUpdateTest, ADirectoryAtACacheFileNameIsRemovedAndTheFileFetched) {
    HostFixture f;
    TempDir outside;
    const auto precious = outside.Write("precious.txt", "keep me");
    auto v = MakeVersion("1.0.0", {{"x.bin", 4000}, {"y.bin", 3000}, {"w.bin", 2000}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) {
        if (file == "x.bin") return std::string("/bytes?size=4000");
        if (file == "y.bin") return std::string("/bytes?size=3000");
        if (file == "w.bin") return std::string("/bytes?size=2000");
        return Files(file);
    };
    // Fills the directory so that removing it has to work through its content: a nested folder
    // with a file, a link to a folder and a link to a file. Both links lead out of the cache, and
    // following either while removing would delete precious.txt.
    auto makeDirectory = [&](const std::string& name) {
        std::filesystem::create_directories(f.CacheFile(name) / "sub");
        std::ofstream(f.CacheFile(name) / "sub" / "inner.txt") << "inner";
        std::filesystem::create_symlink(outside.path(), f.CacheFile(name) / "link");
        std::filesystem::create_symlink(precious, f.CacheFile(name) / "file-link");
    };
    // Found when the manifest becomes active ...
    makeDirectory("x.bin");
    // Here the partial file's name is taken, so the first byte of y.bin could not be written if
    // the directory stayed.
    makeDirectory("y.bin.part");
    f.Init();
    f.UpdateManifest();
    // ... or only when the file is renamed into the cache.
    makeDirectory("w.bin");
    // The first run has all three files to fetch, as a directory does not count as a cached file.
    // The second finds nothing left to do, which shows that the files now in their place are
    // accepted.
    for (int run = 0; run < 2; ++run) {
        auto d = f.pkg->CreateBundleDownloader(10, 0, 5);
        EXPECT_EQ(d->TotalDownloadCount(), run == 0 ? 3 : 0);
        d->BeginDownload();
        RunUntilDone(f.t, d);
        ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    }
    EXPECT_EQ(testing_support::ReadFile(f.CacheFile("x.bin")), TestHttpServer::Pattern(0, 4000));
    EXPECT_EQ(testing_support::ReadFile(f.CacheFile("y.bin")), TestHttpServer::Pattern(0, 3000));
    EXPECT_EQ(testing_support::ReadFile(f.CacheFile("w.bin")), TestHttpServer::Pattern(0, 2000));
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("y.bin.part")));
    EXPECT_EQ(testing_support::ReadFile(precious), "keep me");
    EXPECT_TRUE(std::filesystem::is_directory(outside.path()));
}

// The version and manifest requests' time-out is an inactivity limit (and a connect limit): a body
// that keeps arriving takes as long as it needs; one that stalls fails, the previous manifest stays.
TEST(PackageUpdateTest, SlowVersionAndManifestArriveAndAStallFailsOnlyItsUpdate) {
    HostFixture f;
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v1);
    f.Init();
    f.UpdateManifest();
    auto v2 = MakeVersion("2.0.0", {{"a.bin", 100}, {"b.bin", 200}, {"c.bin", 300}});
    ServeVersion(f.server, v2);
    const std::string manifestName = ManifestFileName("Main", "2.0.0");
    // The manifest has to be long enough to be split into about 20 chunks below. A very short one
    // would come in fewer chunks and arrive sooner than the test needs.
    ASSERT_GT(v2.text.size(), 600u);

    // About 1.5 s for the version file (trailing blanks are allowed) and 2 s for the manifest, with a
    // limit of 1 s: a byte every 50 ms, a chunk every 100 ms (libcurl measures speed per second).
    f.server.Serve("Main.version", "2.0.0" + std::string(24, ' ') + "\n", "text/plain");
    // 600 bytes, for example, give 600 / 20 + 1 = 31 bytes a chunk, so 20 chunks at 100 ms each.
    const std::string slowManifest = "?chunk=" + std::to_string(v2.text.size() / 20 + 1) + "&ms=100";
    f.route = [&](const std::string& file, bool) {
        // The text has 5 + 24 + 1 = 30 bytes; at one byte every 50 ms it takes 1.5 s.
        if (file == "Main.version") return Files(file) + "?chunk=1&ms=50";
        return Files(file) + (file == manifestName ? slowManifest : "");
    };
    auto started = std::chrono::steady_clock::now();
    // False leaves out the ticks, so the URL keeps just the query that slows the answer down. The
    // 1 is the limit in seconds.
    auto v = f.pkg->RequestPackageVersion(false, 1);
    RunUntilDone(f.t, v);
    ASSERT_EQ(v->Status(), OperationStatus::Succeeded) << v->Error();
    EXPECT_EQ(v->PackageVersion(), "2.0.0");
    auto m = f.pkg->UpdatePackageManifest("2.0.0", 1);
    RunUntilDone(f.t, m);
    ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "2.0.0");
    // 1.5 s and 2 s add up to about 3.5 s. Each body took longer than its limit of 1 s, so that
    // limit cannot be one on the total time.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000)) << "the bodies did move slowly";

    // A stall past the limit on both servers: a clear failure, and 2.0.0 stays active. (libcurl's
    // inactivity check averages over a few seconds: a body that never begins is seen as a stall soonest.)
    auto v3 = MakeVersion("3.0.0", {{"a.bin", 100}, {"d.bin", 400}});
    ServeVersion(f.server, v3);
    const std::string stalled = ManifestFileName("Main", "3.0.0");
    f.route = [&](const std::string& file, bool) { return Files(file) + (file == stalled ? "?stallAfter=0" : ""); };
    auto s = f.pkg->UpdatePackageManifest("3.0.0", 1);
    RunUntilDone(f.t, s);
    EXPECT_EQ(s->Status(), OperationStatus::Failed);
    // rfind starting at position 0 can only match there, so the result is 0 exactly when the error
    // begins with this text.
    EXPECT_EQ(s->Error().rfind("Manifest update of package Main to 3.0.0 failed: ", 0), 0u) << s->Error();
    EXPECT_NE(s->Error().find(stalled), std::string::npos) << s->Error();
    EXPECT_NE(s->Error().find("too slow"), std::string::npos) << s->Error();
    EXPECT_NE(s->Error().find("after 0 bytes of the body"), std::string::npos) << s->Error();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "2.0.0");
    EXPECT_EQ(f.pkg->cache()->ActiveVersion(), "2.0.0");
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile(stalled)));
    // A stalled version request fails the same way.
    f.route = [&](const std::string& file, bool) { return Files(file) + (file == "Main.version" ? "?stallAfter=0" : ""); };
    auto sv = f.pkg->RequestPackageVersion(false, 1);
    RunUntilDone(f.t, sv);
    EXPECT_EQ(sv->Status(), OperationStatus::Failed);
    EXPECT_NE(sv->Error().find("too slow"), std::string::npos) << sv->Error();

    // Once the server answers again, the update goes through.
    f.route = [](const std::string& file, bool) { return Files(file); };
    // "Main.version" has announced 3.0.0 since ServeVersion replaced the slow file, so this update
    // goes there.
    f.UpdateManifest();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "3.0.0");
}

namespace {

// Frames for about `ms` of real time.
void RunFor(TestEngine& t, int ms) {
    // Runs for the full time whatever happens, for checks that something does not happen
    // meanwhile. RunUntilDone would stop as soon as the operation ends.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
size_t LinesWith(TestEngine& t, const std::string& text) {
    size_t n = 0;
    for (auto& line : t.Lines()) n += line.find(text) != std::string::npos;
    return n;
}

// The path has no query and the target does, so both ".bin" and "size=5000" can be asked for. A
// request that matches in both ways still counts once.
size_t RequestsEndingIn(const TestHttpServer& server, const std::string& ending) {
    size_t n = 0;
    for (auto& r : server.requests()) n += r.target.ends_with(ending) || r.path.ends_with(ending);
    return n;
}

// Part of the line that a waiting operation logs. Counting it shows that a wait is reported once
// for each operation and not in every frame.
const char* kWaitLine = "another process is updating the cache";

}  // namespace

// flock locks belong to an open of the folder: a second open conflicts, also in one process, and
// the lock goes with its holder, also with a holder that is killed.
TEST(CacheWriterLockTest, OneHolderAtATimeAndTheLockGoesWithItsHolder) {
    TempDir folder;
    auto first = CacheWriterLock::TryTake(files::Disk(), folder.path());
    ASSERT_TRUE(first);
    // The lock is held, so the try gives an empty result; it is not an error and does not throw.
    EXPECT_FALSE(CacheWriterLock::TryTake(files::Disk(), folder.path()));
    first.reset();
    auto second = CacheWriterLock::TryTake(files::Disk(), folder.path());
    EXPECT_TRUE(second);
    second.reset();
    // An empty result means that someone else holds the lock. A folder that cannot be opened is a
    // different matter and throws, so that a caller does not wait for a lock it can never get.
    EXPECT_THROW(CacheWriterLock::TryTake(files::Disk(), folder.path() / "missing"), engine::IOException);

    // Another process holds it (util-linux flock on the folder, not passing it to the command it runs),
    // then is killed.
    testing_support::ChildProcess holder("/usr/bin/flock", {"--close", folder.path().string(), "sleep", "60"});
    // The child needs a moment to take the lock. Until then the probe succeeds, and it has to be
    // let go before the pause or it would keep the child out. 500 turns of 10 ms give the child
    // about 5 s.
    for (int i = 0; i < 500; ++i) {
        auto probe = CacheWriterLock::TryTake(files::Disk(), folder.path());
        if (!probe) break;
        probe.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(CacheWriterLock::TryTake(files::Disk(), folder.path())) << "the other process holds it";
    holder.Kill();
    // Waits until the process is really gone, since its lock lasts until then.
    holder.Wait();
    EXPECT_TRUE(CacheWriterLock::TryTake(files::Disk(), folder.path())) << "a killed holder releases it";
}

// Another writer holds the cache: the downloader waits (one log line), fetches nothing, and once the
// lock is free takes what that writer verified meanwhile as cached and fetches only the rest.
TEST(PackageUpdateTest, TheDownloaderWaitsForAnotherWriterAndKeepsWhatItVerified) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"a.bin", 5000}, {"b.bin", 6000}, {"c.bin", 7000}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) {
        return file.ends_with(".bin") ? "/bytes?size=" + std::to_string(file == "a.bin" ? 5000 : file == "b.bin" ? 6000 : 7000) : Files(file);
    };
    f.Init();
    f.UpdateManifest();
    // A separate open of the same folder, which conflicts with the package's own just as another
    // process would.
    auto other = CacheWriterLock::TryTake(files::Disk(), f.cacheRoot.path() / "Main");
    ASSERT_TRUE(other);
    auto d = f.pkg->CreateBundleDownloader(10, 0, 5);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    // 400 ms of frames while the lock is held by someone else: no request, no partial file, and
    // one log line for the whole time.
    RunFor(f.t, 400);
    EXPECT_EQ(d->Status(), OperationStatus::Processing);
    EXPECT_EQ(RequestsEndingIn(f.server, ".bin"), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("a.bin.part")));
    EXPECT_EQ(LinesWith(f.t, kWaitLine), 1u);
    // The other writer verified a.bin, then let go.
    std::ofstream(f.CacheFile("a.bin"), std::ios::binary) << TestHttpServer::Pattern(0, 5000);
    // Released only after a.bin is complete, because the downloader looks at the cache again once
    // it has the lock.
    other.reset();
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    EXPECT_EQ(LinesWith(f.t, kWaitLine), 1u);
    EXPECT_EQ(RequestsEndingIn(f.server, "size=5000"), 0u) << "a.bin was there";
    EXPECT_EQ(RequestsEndingIn(f.server, "size=6000"), 1u);
    ASSERT_FALSE(log.progress.empty());
    EXPECT_EQ(log.progress.back().currentDownloadCount, 3);
    // 5000 + 6000 + 7000 = 18000: the file brought by the other writer counts as done, so the
    // reports still reach the totals fixed when the downloader was created.
    EXPECT_EQ(log.progress.back().currentDownloadBytes, 18000);
    EXPECT_EQ(f.pkg->LocationOf("a.bin"), BundleLocation::Cache);
    EXPECT_EQ(testing_support::ReadFile(f.CacheFile("c.bin")), TestHttpServer::Pattern(0, 7000));
    // The download ends before its files are flushed, and the lock is kept until the flush is
    // over. It may therefore not be free right away, and frames have to run first.
    EXPECT_TRUE(TakeCacheLockOnceFree(f.t, f.cacheRoot.path() / "Main")) << "released once the end's flush is done";
}

// The manifest update waits for another writer before it fetches; when that writer made the wanted
// version active meanwhile, its verified manifest is taken from the cache and nothing is fetched.
TEST(PackageUpdateTest, TheManifestUpdateWaitsAndTakesTheManifestTheOtherWriterMadeActive) {
    HostFixture f;
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v1);
    f.Init();
    f.UpdateManifest();
    auto v2 = MakeVersion("2.0.0", {{"a.bin", 100}, {"b.bin", 200}});
    ServeVersion(f.server, v2);
    auto other = CacheWriterLock::TryTake(files::Disk(), f.cacheRoot.path() / "Main");
    ASSERT_TRUE(other);
    auto m = f.pkg->UpdatePackageManifest("2.0.0", 5);
    RunFor(f.t, 300);
    EXPECT_EQ(m->Status(), OperationStatus::Processing);
    EXPECT_EQ(LinesWith(f.t, kWaitLine), 1u);
    // The other writer brings the cache to 2.0.0 and lets go.
    PackageCache(f.cacheRoot.path(), "Main").SetActiveManifest("2.0.0", v2.text, v2.hash);
    // The lock is let go after 2.0.0 became active, so the waiting update finds that version when
    // its turn comes.
    other.reset();
    // Read before the next frame runs, so that a manifest request made for the update from here on
    // would raise the count.
    size_t before = f.server.requestCount();
    RunUntilDone(f.t, m);
    ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
    EXPECT_EQ(f.server.requestCount(), before) << "nothing fetched";
    EXPECT_EQ(f.pkg->GetPackageVersion(), "2.0.0");
    // No bundle has been downloaded in this test, so both files of 2.0.0 are still to fetch: only
    // the manifest was taken over.
    EXPECT_EQ(f.pkg->CreateBundleDownloader(10, 0, 5)->TotalDownloadCount(), 2);
}

// A writer that keeps the cache past the bound: the manifest update and the downloader fail with an
// error naming the folder, fetch and write nothing; once it is gone the same update finishes.
TEST(PackageUpdateTest, AWriterThatKeepsTheCachePastTheBoundFailsTheUpdateClearly) {
    HostFixture f;
    CacheOptions o;
    // The wait for the lock ends after 300 ms, so that the test does not have to sit out the
    // default one.
    o.writerLockWait = std::chrono::milliseconds(300);
    f.mgr.set_cacheOptions(o);
    auto v1 = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v1);
    f.route = [](const std::string& file, bool) { return file.ends_with(".bin") ? std::string("/bytes?size=100") : Files(file); };
    f.Init();
    f.UpdateManifest();
    auto v2 = MakeVersion("2.0.0", {{"a.bin", 100}, {"b.bin", 100}});
    ServeVersion(f.server, v2);
    auto other = CacheWriterLock::TryTake(files::Disk(), f.cacheRoot.path() / "Main");
    ASSERT_TRUE(other);
    const std::string folder = (f.cacheRoot.path() / "Main").string();

    size_t before = f.server.requestCount();
    auto m = f.pkg->UpdatePackageManifest("2.0.0", 5);
    RunUntilDone(f.t, m);
    EXPECT_EQ(m->Status(), OperationStatus::Failed);
    // The time waited differs from run to run, so the expected text takes its ending from the
    // message itself: 6 is the length of "after ", and what follows the last one is copied.
    // Everything before it is compared word for word, and the next check looks at the ending.
    EXPECT_EQ(m->Error(), "Manifest update of package Main to 2.0.0 failed: Package Main: the cache '" + folder +
                              "' is being updated by another process; gave up after " +
                              m->Error().substr(m->Error().rfind("after ") + 6));
    EXPECT_NE(m->Error().find(" s of waiting"), std::string::npos) << m->Error();
    EXPECT_EQ(f.server.requestCount(), before) << "nothing fetched";
    EXPECT_EQ(f.pkg->GetPackageVersion(), "1.0.0");
    EXPECT_EQ(f.pkg->cache()->ActiveVersion(), "1.0.0");

    auto d = f.pkg->CreateBundleDownloader(10, 0, 5);
    // 1.0.0 is still the active version, and a.bin is its only file; b.bin of the refused update
    // is not counted.
    ASSERT_EQ(d->TotalDownloadCount(), 1);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    EXPECT_NE(d->Error().find("the cache '" + folder + "' is being updated by another process"), std::string::npos) << d->Error();
    EXPECT_EQ(log.finishes, 1);
    EXPECT_FALSE(log.finishedOk);
    EXPECT_EQ(f.server.requestCount(), before);
    // The downloader has to give up before it opens a partial file, because the folder belongs to
    // the other writer for all that time.
    for (auto& entry : std::filesystem::directory_iterator(f.cacheRoot.path() / "Main"))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    EXPECT_EQ(LinesWith(f.t, kWaitLine), 2u) << "one line for each operation that waited";

    // The same package can update as soon as the lock is free; giving up twice left nothing behind
    // that stops it.
    other.reset();
    f.UpdateManifest();
    auto again = f.Download();
    EXPECT_EQ(again->Status(), OperationStatus::Succeeded) << again->Error();
    EXPECT_EQ(f.pkg->cache()->ActiveVersion(), "2.0.0");
}

// With nothing to fetch, the files of other versions go only under the writer lock: while another
// process holds it they stay (it may be making them its own) and nothing waits; once it is free, they
// go.
TEST(PackageUpdateTest, WithNothingToFetchOtherVersionsFilesGoOnlyUnderTheWriterLock) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"a.bin", 100}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) { return file.ends_with(".bin") ? std::string("/bytes?size=100") : Files(file); };
    f.Init();
    f.UpdateManifest();
    ASSERT_EQ(f.Download()->Status(), OperationStatus::Succeeded);
    // None of these names belongs to 1.0.0: an older manifest, a bundle and a partial file.
    const std::vector<std::string> others = {ManifestFileName("Main", "0.9.0"), "old.bin", "old.bin.part"};
    for (auto& name : others) std::ofstream(f.CacheFile(name)) << "other version";

    // The download above may still be flushing under the lock, so a single try could fail here.
    auto other = TakeCacheLockOnceFree(f.t, f.cacheRoot.path() / "Main");
    ASSERT_TRUE(other);
    auto d = f.Download();
    // With no file to fetch, the clean-up is the only step that needs the lock. It is skipped
    // while the lock is taken, and the download succeeds all the same.
    EXPECT_EQ(d->TotalDownloadCount(), 0);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    for (auto& name : others) EXPECT_TRUE(std::filesystem::exists(f.CacheFile(name))) << name;
    EXPECT_EQ(LinesWith(f.t, kWaitLine), 0u) << "nothing waits for the other writer";

    other.reset();
    ASSERT_EQ(f.Download()->Status(), OperationStatus::Succeeded);
    for (auto& name : others) EXPECT_FALSE(std::filesystem::exists(f.CacheFile(name))) << name;
    // Exactly the three files placed above are removed; a.bin belongs to the active version and
    // stays.
    EXPECT_EQ(LinesWith(f.t, "removed 3 cached files of other versions"), 1u);
    EXPECT_TRUE(std::filesystem::exists(f.CacheFile("a.bin")));
}

// Two engines of one process on one cache folder (each package opens the folder itself, so they
// conflict like two processes): the second one's downloader waits for the first, then finds every
// file cached and fetches none of them again.
TEST(PackageUpdateTest, TwoEnginesOnOneCacheDownloadEachFileOnce) {
    TestHttpServer server;
    TempDir cacheRoot;
    auto v = MakeVersion("1.0.0", {{"a.bin", 30000}, {"b.bin", 30000}, {"c.bin", 30000}});
    ServeVersion(server, v);
    // About half a second for each file.
    RoutedServices::Route route = [](const std::string& file, bool) {
        // 30000 bytes in chunks of 3000 make 10 chunks, one every 50 ms. That keeps the first
        // engine busy long enough for the second to run into its lock.
        return file.ends_with(".bin") ? std::string("/trickle?size=30000&chunk=3000&ms=50") : Files(file);
    };
    struct Side {
        // Held by pointer, so that the engines can be dropped in a chosen order at the end, before
        // the server stops.
        std::unique_ptr<TestEngine> t = std::make_unique<TestEngine>();
        BundlePackage* pkg = nullptr;
    };
    Side first, second;
    // Steps both engines in turn, so that neither stands still while the test waits for the other.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            first.t->Frames(1);
            second.t->Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto init = [&](Side& side) {
        side.pkg = &side.t->engine().GetService<BundleManager>().CreatePackage("Main");
        HostPlayModeParameters p;
        p.cacheRoot = cacheRoot.path();
        p.remoteServices = std::make_shared<RoutedServices>(server, route);
        auto task = side.pkg->InitializeAsync(p);
        for (int i = 0; i < 20000 && !task.IsCompleted(); ++i) frames(1);
        ASSERT_EQ(side.pkg->InitializeStatus(), OperationStatus::Succeeded) << side.pkg->InitializeError();
        auto m = side.pkg->UpdatePackageManifest("1.0.0", 5);
        for (int i = 0; i < 20000 && !m->IsDone(); ++i) frames(1);
        ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
    };
    init(first);
    init(second);
    auto d1 = first.pkg->CreateBundleDownloader(10, 0, 5);
    auto d2 = second.pkg->CreateBundleDownloader(10, 0, 5);
    ASSERT_EQ(d1->TotalDownloadCount(), 3);
    // Both downloaders were made while the cache held no bundle, so each lists all 3 files. The
    // second has to find out after its wait that they have arrived.
    ASSERT_EQ(d2->TotalDownloadCount(), 3);
    d1->BeginDownload();
    // A head start of three frames lets the first downloader take the lock.
    frames(3);
    d2->BeginDownload();
    for (int i = 0; i < 20000 && !(d1->IsDone() && d2->IsDone()); ++i) frames(1);
    ASSERT_EQ(d1->Status(), OperationStatus::Succeeded) << d1->Error();
    ASSERT_EQ(d2->Status(), OperationStatus::Succeeded) << d2->Error();
    // Only the bundle URLs end in "ms=50". Two engines that each fetched for themselves would make
    // 6 requests.
    EXPECT_EQ(RequestsEndingIn(server, "ms=50"), 3u) << "each file fetched once";
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        EXPECT_EQ(testing_support::ReadFile(cacheRoot.path() / "Main" / name), TestHttpServer::Pattern(0, 30000));
        EXPECT_EQ(second.pkg->LocationOf(name), BundleLocation::Cache);
    }
    // Both engines log into the capture of the one made last.
    EXPECT_EQ(LinesWith(*second.t, kWaitLine), 1u);
    // The engines go in the reverse order of their making, and both before the server they use is
    // stopped.
    second.t.reset();
    first.t.reset();
    server.Stop();
}

namespace {

// Stops at the first line that holds the text; LinesWith is there for checks that need the number.
bool Logged(TestEngine& t, const std::string& part) {
    for (auto& line : t.Lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The operation is taken by value: the copy lives in the coroutine's frame and keeps it alive
// across the co_await. `events` is a bare pointer, so the vector has to outlive the task.
tasks::Task<void> AwaitDownload(std::shared_ptr<BundleDownloadOperation> d, std::vector<std::string>* events) {
    co_await d;
    events->push_back(std::string("resumed ") + StatusName(d->Status()));
}

}  // namespace

// Every callback runs on the main thread inside a frame, in the documented order: a failed file's
// error line and callback, progress, then at the end the last progress, the status (an awaiting task
// resumes there) and the finish callback; the failure is logged for the package as well.
TEST(PackageUpdateTest, DownloaderCallbacksComeOnTheMainThreadAtAFrameInTheirOrder) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"a.bin", 200000}, {"b.bin", 3000}, {"x.bin", 100}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) {
        if (file == "x.bin") return std::string("/status/404");
        if (file.ends_with(".bin")) return "/bytes?size=" + std::string(file == "a.bin" ? "200000" : "3000");
        return Files(file);
    };
    f.Init();
    f.UpdateManifest();
    auto d = f.pkg->CreateBundleDownloader(10, 1, 5);
    const auto main = std::this_thread::get_id();
    // `inFrame` is true only while Frames runs. The other two start as true, and a single breach
    // turns them false for good.
    bool inFrame = false, allOnMainInFrame = true, errorLineFirst = true;
    std::vector<std::string> events;
    // Each event carries the status at the time of its callback. That is how the checks below tell
    // what came before the status changed and what came after.
    auto note = [&](std::string what) {
        allOnMainInFrame = allOnMainInFrame && inFrame && std::this_thread::get_id() == main;
        events.push_back(std::move(what) + " " + StatusName(d->Status()));
    };
    d->DownloadUpdateCallback = [&](const DownloadUpdateData&) { note("update"); };
    d->DownloadErrorCallback = [&](const DownloadErrorData& e) {
        auto lines = f.t.Lines();
        // The error line has to be the newest one when the callback runs: it was logged first, and
        // nothing came between.
        errorLineFirst = errorLineFirst && !lines.empty() &&
                         lines.back().find("[bundles] Download of " + e.fileName + " failed: ") != std::string::npos;
        note("error " + e.fileName);
    };
    d->DownloadFinishCallback = [&](bool ok) { note(ok ? "finish ok" : "finish failed"); };
    // Begins to wait before the download starts, so that the point where it resumes is recorded
    // among the callbacks.
    auto awaiting = AwaitDownload(d, &events);
    d->BeginDownload();
    EXPECT_TRUE(events.empty()) << "nothing inside BeginDownload";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!d->IsDone() && std::chrono::steady_clock::now() < until) {
        inFrame = true;
        f.t.Frames(1);
        inFrame = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(d->IsDone());
    EXPECT_TRUE(allOnMainInFrame);
    EXPECT_TRUE(errorLineFirst) << "the error line comes right before its callback";
    ASSERT_GE(events.size(), 4u);
    // The failed file is reported while the download is still Processing, and not saved up for the
    // end.
    auto error = std::find(events.begin(), events.end(), "error x.bin Processing");
    ASSERT_NE(error, events.end());
    // x.bin is tried twice, once at each root, yet reported once, when its retry is spent.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("error"); }), 1);
    size_t n = events.size();
    EXPECT_EQ(events[n - 3], "update Processing") << "the last progress report comes before the status";
    EXPECT_EQ(events[n - 2], "resumed Failed") << "the status, with the awaiting task resuming";
    EXPECT_EQ(events[n - 1], "finish failed Failed");
    // The error has to lie before the last progress report, which stands at n - 3.
    EXPECT_LT(error - events.begin(), static_cast<long>(n - 3));
    EXPECT_TRUE(Logged(f.t, "[bundles] Download of package Main failed: Failed to download 1 of 3 files of package Main: x.bin ("));
}

// Files start one after another as slots free up and are verified into the cache with no frame in
// between; the main thread sees it all at the next frame.
TEST(PackageUpdateTest, DownloaderFetchesEveryFileWithoutWaitingForFrames) {
    HostFixture f;
    std::vector<std::pair<std::string, uint64_t>> files;
    // The sizes run from 1000 to 1029, so each file has its own digest and a mix-up would fail
    // verification.
    for (int i = 0; i < 30; ++i) files.emplace_back("f" + std::to_string(i) + ".bin", 1000 + i);
    auto v = MakeVersion("1.0.0", files);
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) {
        if (!file.ends_with(".bin")) return Files(file);
        // "f12.bin" without its first letter is "12.bin"; stoi reads the 12 and stops at the dot,
        // which gives 1012 bytes.
        return "/bytes?size=" + std::to_string(1000 + std::stoi(file.substr(1)));
    };
    f.Init();
    f.UpdateManifest();
    // Only 3 files at once for 30 in all. If a freed slot had to wait for a frame to be filled
    // again, the wait without frames below would see just the first few arrive.
    auto d = f.pkg->CreateBundleDownloader(3, 0, 5);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    ASSERT_TRUE(WaitWithoutFrames([&] {
        for (auto& [name, size] : files)
            if (!std::filesystem::exists(f.CacheFile(name))) return false;
        return true;
    })) << "every file reached the cache while no frame ran";
    EXPECT_TRUE(log.progress.empty()) << "what the main thread sees waits for a frame";
    EXPECT_EQ(d->Status(), OperationStatus::Processing);
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    ASSERT_FALSE(log.progress.empty());
    EXPECT_EQ(log.progress.back().currentDownloadCount, 30);
    // 30 * 1000 + (0 + 1 + ... + 29) = 30435 bytes.
    EXPECT_EQ(log.progress.back().currentDownloadBytes, d->TotalDownloadBytes());
    EXPECT_EQ(f.pkg->LocationOf("f29.bin"), BundleLocation::Cache);
}

// A failed attempt waits before the next, twice as long each time (within 0.75x and 1.25x).
TEST(PackageUpdateTest, RetriesWaitLongerEachTime) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"x.bin", 100}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) { return file == "x.bin" ? std::string("/status/503") : Files(file); };
    f.Init();
    f.UpdateManifest();
    constexpr int kWaitMs = 80;
    // Replaces the short waits that Init set. The package exists already, but the downloader made
    // below still goes by the new ones.
    f.mgr.set_downloadOptions({std::chrono::milliseconds(kWaitMs), std::chrono::milliseconds(10000)});
    auto d = f.pkg->CreateBundleDownloader(10, 3, 5);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    EXPECT_EQ(d->Status(), OperationStatus::Failed);
    std::vector<std::chrono::steady_clock::time_point> times;
    for (auto& r : f.server.requests())
        if (r.path == "/status/503") times.push_back(r.time);
    ASSERT_EQ(times.size(), 4u) << "the first attempt and three retries";
    // The least waits are 60, 120 and 240 ms: 0.75 * 80, doubled each time. No upper bound is
    // checked, because a busy machine can stretch them.
    for (size_t k = 1; k < times.size(); ++k) {
        SCOPED_TRACE(k);
        auto least = std::chrono::milliseconds(static_cast<int>(0.75 * kWaitMs * (1 << (k - 1))));
        EXPECT_GE(times[k] - times[k - 1], least);
    }
}

// With the default waits, a file's tries span several seconds: a server down for a second fails no
// file.
TEST(PackageUpdateTest, AOneSecondOutageFailsNoFile) {
    HostFixture f;
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 0; i < 6; ++i) files.emplace_back("f" + std::to_string(i) + ".bin", 5000);
    auto v = MakeVersion("1.0.0", files);
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) { return file.ends_with(".bin") ? std::string("/bytes?size=5000") : Files(file); };
    f.Init();
    f.UpdateManifest();
    // Init set waits that start at 20 ms. Doubled each time, three of them (20 + 40 + 80 = 140 ms)
    // would be over long before the server is back.
    f.mgr.set_downloadOptions(DownloadOptions{});
    auto d = f.pkg->CreateBundleDownloader(10, 3, 5);
    DownloadLog log;
    log.Attach(*d);
    // Read before the outage starts, so a request served after its end lies at least 1000 ms
    // later.
    auto down = std::chrono::steady_clock::now();
    f.server.Outage(std::chrono::milliseconds(1000));
    d->BeginDownload();
    RunUntilDone(f.t, d, 30000);
    EXPECT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    EXPECT_TRUE(log.errors.empty());
    int fetched = 0;
    for (auto& r : f.server.requests()) {
        // The version and manifest requests were made before the outage and would fail the time
        // check.
        if (r.path != "/bytes") continue;
        ++fetched;
        EXPECT_GE(r.time - down, std::chrono::milliseconds(1000)) << "no file reached the server during the outage";
    }
    // Tries made during the outage leave no request with the server, so each of the 6 files shows
    // up once.
    EXPECT_EQ(fetched, 6);
    for (auto& [name, size] : files) EXPECT_TRUE(std::filesystem::exists(f.CacheFile(name))) << name;
}

TEST(PackageUpdateTest, AServerThatStaysDownFailsTheDownloadOnceRetriesAreSpent) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"a.bin", 1000}, {"b.bin", 2000}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) {
        return file.ends_with(".bin") ? "/bytes?size=" + std::string(file == "a.bin" ? "1000" : "2000") : Files(file);
    };
    f.Init();
    f.UpdateManifest();
    // Stopped after the manifest update, so that only the bundle requests find no server.
    f.server.Stop();
    auto d = f.pkg->CreateBundleDownloader(10, 2, 5);
    DownloadLog log;
    log.Attach(*d);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Failed);
    // One report for each file after its three attempts, not one for each attempt.
    EXPECT_EQ(log.errors.size(), 2u);
    EXPECT_NE(d->Error().find("Failed to download 2 of 2 files of package Main: "), std::string::npos) << d->Error();
    EXPECT_NE(d->Error().find("a.bin (http://127.0.0.1:"), std::string::npos) << d->Error();
    // Left without its first letter, so that it matches "Connect" as well as "connect".
    EXPECT_NE(d->Error().find("onnect"), std::string::npos) << "the reason: the connection failed: " << d->Error();
    EXPECT_TRUE(Logged(f.t, "[bundles] Download of a.bin failed: "));
    EXPECT_TRUE(Logged(f.t, "[bundles] Download of b.bin failed: "));
    EXPECT_TRUE(Logged(f.t, "[bundles] Download of package Main failed: Failed to download 2 of 2 files"));
    EXPECT_FALSE(std::filesystem::exists(f.CacheFile("a.bin")));
}

// A resumed file whose answer does not fit the partial file: the next attempt drops the partial file
// and fetches the whole file.
TEST(PackageUpdateTest, ARefusedContentRangeMakesTheNextAttemptFetchTheWholeFile) {
    constexpr uint64_t kSize = 50000;
    const std::string size = std::to_string(kSize);
    // In the first three cases both roots give the same unfitting range, so changing the root does
    // not help: only a request without a range can succeed. The partial file holds 12345 bytes of
    // 50000, so a total of 60000 speaks of another file even though the first byte fits. In the
    // last case main refuses the range with 416 and the fallback would serve any request.
    struct Case {
        const char* name;
        std::string main;
        std::string fallback;
    } cases[] = {
        {"a range from another byte", "/badrange?size=" + size, "/badrange?size=" + size},
        {"a malformed range", "/badrange?size=" + size + "&range=bytes%20garbage", "/badrange?size=" + size + "&range=bytes%20garbage"},
        {"a range of another total", "/badrange?size=" + size + "&range=bytes%2012345-49999/60000",
         "/badrange?size=" + size + "&range=bytes%2012345-49999/60000"},
        {"the range refused", "/status/416", "/bytes?size=" + size},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixture f;
        auto v = MakeVersion("1.0.0", {{"x.bin", kSize}});
        ServeVersion(f.server, v);
        f.route = [&](const std::string& file, bool fallback) { return file == "x.bin" ? (fallback ? c.fallback : c.main) : Files(file); };
        f.Init();
        f.UpdateManifest();
        {
            std::ofstream part(f.CacheFile("x.bin.part"), std::ios::binary);
            part << TestHttpServer::Pattern(0, 12345);
        }
        // One retry makes two attempts, the least that can recover: the first with the range, the
        // second without.
        auto d = f.pkg->CreateBundleDownloader(10, 1, 5);
        DownloadLog log;
        log.Attach(*d);
        d->BeginDownload();
        RunUntilDone(f.t, d);
        ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
        EXPECT_TRUE(testing_support::ReadFile(f.CacheFile("x.bin")) == TestHttpServer::Pattern(0, kSize));
        auto reqs = f.server.requests();
        ASSERT_GE(reqs.size(), 2u);
        // The last two requests are the two attempts, since version and manifest were fetched
        // before them.
        EXPECT_EQ(reqs[reqs.size() - 2].headers["range"], "bytes=12345-");
        EXPECT_EQ(reqs.back().headers.count("range"), 0u) << "the second attempt asks for the whole file";
        // The second attempt starts from byte 0, yet the reported bytes must not fall below what
        // was reported before.
        log.ExpectMonotonic(*d);
    }
}

// The downloader reads the status as libcurl does: "HTTP/1.1  206" (two blanks) is a 206.
TEST(PackageUpdateTest, TheDownloaderActsOnTheStatusLibcurlRead) {
    constexpr uint64_t kSize = 50000, kHave = 12345;
    // The body holds the 50000 - 12345 = 37655 bytes that the partial file lacks. If the answer
    // were not taken for a 206, these bytes would not be added to the partial file and the result
    // would fail verification.
    RawHttpServer raw("HTTP/1.1  206 Partial Content\r\nContent-Range: bytes 12345-49999/50000\r\nContent-Length: " +
                      std::to_string(kSize - kHave) + "\r\n\r\n" + TestHttpServer::Pattern(kHave, kSize - kHave));
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"x.bin", kSize}});
    ServeVersion(f.server, v);
    // The raw server is named by a whole URL, which UrlOf passes on unchanged; version and
    // manifest still come from the fixture's server.
    f.route = [&](const std::string& file, bool) { return file == "x.bin" ? raw.Url("/x.bin") : Files(file); };
    f.Init();
    f.UpdateManifest();
    {
        std::ofstream part(f.CacheFile("x.bin.part"), std::ios::binary);
        part << TestHttpServer::Pattern(0, kHave);
    }
    // There are no retries, so the one answer has to be read correctly.
    auto d = f.pkg->CreateBundleDownloader(10, 0, 5);
    d->BeginDownload();
    RunUntilDone(f.t, d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeeded) << d->Error();
    EXPECT_TRUE(testing_support::ReadFile(f.CacheFile("x.bin")) == TestHttpServer::Pattern(0, kSize));
    ASSERT_EQ(raw.requests().size(), 1u);
    EXPECT_NE(raw.requests()[0].find("Range: bytes=12345-"), std::string::npos);
}

TEST(PackageUpdateTest, DroppingTheDownloaderStopsItsTransfers) {
    HostFixture f;
    auto v = MakeVersion("1.0.0", {{"x.bin", 100000}});
    ServeVersion(f.server, v);
    f.route = [](const std::string& file, bool) { return file == "x.bin" ? std::string("/stall?size=100000&after=1000") : Files(file); };
    f.Init();
    f.UpdateManifest();
    // The 30 s keep the stalled transfer from timing out by itself while the checks run; its end
    // then has to come from dropping the downloader.
    auto d = f.pkg->CreateBundleDownloader(10, 3, 30);
    d->BeginDownload();
    // Held apart from the downloader, so that the transfers can still be counted once it is gone.
    auto net = f.t->GetService<http::HttpDriver>().network();
    std::error_code ec;
    // 1000 bytes on the disk show that the transfer is under way and has reached its stall.
    // file_size has to be called before `ec` is read, as the call sets it.
    ASSERT_TRUE(WaitWithoutFrames([&] { return std::filesystem::file_size(f.CacheFile("x.bin.part"), ec) == 1000 && !ec; }));
    EXPECT_EQ(net->transfers(), 1u);
    // Drops the test's only reference. No frame runs until the count is checked, so the transfer
    // has to be cancelled without the manager's step.
    d.reset();
    EXPECT_TRUE(WaitWithoutFrames([&] { return net->transfers() == 0; })) << "the transfer in flight was cancelled";
    // Frames after the drop give any late result a chance to arrive; it must not touch the partial
    // file.
    for (int i = 0; i < 5; ++i) f.t.Frames(1);
    EXPECT_EQ(std::filesystem::file_size(f.CacheFile("x.bin.part"), ec), 1000u) << "the partial file stays for a later run";
}
