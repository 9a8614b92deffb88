// The web play mode: loads fetch the bundles they need into the web cache, once, from the main and
// then the fallback server, verified before they count; a synchronous load never fetches.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/bundles/ServedPackages.h"
#include "support/CacheLock.h"

using namespace bundles_test;

namespace {

const std::string kText = "Assets/Main/Config/b.txt";
const std::string kJson = "Assets/Main/Config/a.json";
const std::string kCode = "Assets/Main/Dll/Code.dll.bytes";
const std::string kScene = "Assets/Main/Scene/Game.scene";

// A web package over `userData`'s cache, as a run of the program makes it; the server outlives runs.
struct WebRun {
    TestHttpServer& server;
    std::filesystem::path cacheRoot;
    TestEngine t;
    BundlePackage& pkg = t->GetService<BundleManager>().CreatePackage("Main");

    WebRun(TestHttpServer& s, const TempDir& userData, CacheOptions options = {})
        : server(s), cacheRoot(userData.path() / "__GAME_FILE_CACHE" / BundleManager::kCacheFolderName) {
        t->GetService<BundleManager>().set_cacheOptions(options);
        WebPlayModeParameters p;
        p.cacheRoot = cacheRoot;
        p.remoteServices = std::make_shared<ServedRoots>(server);
        Initialise(t, pkg, p);
    }

    std::filesystem::path CacheFile(const std::string& name) const { return cacheRoot / "Main" / name; }

    template <class H>
    void Finish(const std::shared_ptr<H>& h) {
        RunFramesUntil(t, [&] { return h->IsDone(); });
    }
};

struct Served {
    TestHttpServer server;
    TempDir userData;
    Builds builds;
    BuildResult v1 = builds.Build("1.0.0", SourceFiles("bee", "module bytes", "extra"));
    Served() { Publish(server, v1); }
    std::string Content(const std::string& address) const {
        return testing_support::ReadFile(v1.packageFolder / FileOf(v1, address));
    }
};

}  // namespace

TEST(WebPlayModeTest, LoadsFetchTheirBundlesOnceIntoTheWebCacheAndTheNextRunFetchesNothing) {
    Served s;
    const std::string config = FileOf(s.v1, kText), code = FileOf(s.v1, kCode), scene = FileOf(s.v1, kScene);
    {
        WebRun run(s.server, s.userData);
        UpdateManifest(run.t, run.pkg);
        EXPECT_EQ(run.pkg.BundlesToFetch().size(), s.v1.manifest.bundles.size());

        // Asked for before anything is local: a synchronous load fails at once and fetches nothing.
        auto early = run.pkg.LoadAssetSync(kText, TextType());
        EXPECT_EQ(early->Status(), OperationStatus::Failed);
        EXPECT_NE(early->LastError().find("Bundle " + config + " of package Main is not in the web cache yet"), std::string::npos)
            << early->LastError();
        EXPECT_NE(early->LastError().find("load \"" + kText + "\" asynchronously first"), std::string::npos) << early->LastError();

        // Two loads from one bundle and a raw file: one request each; a load that comes while its
        // bundle is being fetched waits for that fetch, and a synchronous one says so.
        auto text = run.pkg.LoadAssetAsync(kText, TextType());
        auto json = run.pkg.LoadAssetAsync(kJson);
        auto raw = run.pkg.LoadRawFileAsync(kCode);
        auto during = run.pkg.LoadAssetSync(kJson);
        EXPECT_NE(during->LastError().find("is not in the web cache yet (it is being fetched)"), std::string::npos)
            << during->LastError();
        EXPECT_FALSE(text->IsDone());
        run.Finish(text);
        run.Finish(json);
        run.Finish(raw);
        EXPECT_EQ(TextOf(*text), "bee");
        EXPECT_TRUE(json->AssetObject()) << json->LastError();
        EXPECT_EQ(raw->GetRawFileText(), "module bytes");
        EXPECT_EQ(raw->GetRawFilePath(), run.CacheFile(code).string());
        EXPECT_EQ(RequestsFor(s.server, config), 1u);
        EXPECT_EQ(RequestsFor(s.server, code), 1u);
        EXPECT_EQ(testing_support::ReadFile(run.CacheFile(config)), s.Content(kText));
        EXPECT_FALSE(std::filesystem::exists(run.CacheFile(config + ".part")));
        EXPECT_EQ(run.pkg.LocationOf(config), BundleLocation::Cache);

        // Once fetched, synchronous loads of any asset of the bundle succeed; a scene load fetches its
        // own bundle and finds its dependency in the cache.
        EXPECT_TRUE(run.pkg.LoadAssetSync(kJson)->AssetObject());
        auto sceneLoad = run.pkg.LoadSceneAsync(kScene);
        run.Finish(sceneLoad);
        EXPECT_EQ(sceneLoad->Status(), OperationStatus::Succeeded) << sceneLoad->LastError();
        EXPECT_EQ(RequestsFor(s.server, scene), 1u);
        EXPECT_EQ(RequestsFor(s.server, config), 1u);
    }

    // The next run: the manifest and the bundles come from the web cache; nothing is fetched.
    const size_t before = s.server.requestCount();
    {
        WebRun next(s.server, s.userData);
        EXPECT_EQ(next.pkg.GetPackageVersion(), "1.0.0");
        auto text = next.pkg.LoadAssetAsync(kText, TextType());
        auto raw = next.pkg.LoadRawFileSync(kCode);
        auto sceneLoad = next.pkg.LoadSceneAsync(kScene);
        next.Finish(text);
        next.Finish(sceneLoad);
        EXPECT_EQ(TextOf(*text), "bee");
        EXPECT_EQ(raw->GetRawFileText(), "module bytes");
        EXPECT_EQ(sceneLoad->Status(), OperationStatus::Succeeded) << sceneLoad->LastError();
        EXPECT_EQ(s.server.requestCount(), before);
    }

    // A cached file found damaged when read is dropped, and the next load fetches it again.
    WebRun third(s.server, s.userData);
    std::string damaged = s.Content(kCode);
    damaged[0] = static_cast<char>(damaged[0] ^ 1);
    std::ofstream(third.CacheFile(code), std::ios::binary | std::ios::trunc) << damaged;
    auto bad = third.pkg.LoadRawFileAsync(kCode);
    third.Finish(bad);
    EXPECT_EQ(bad->Status(), OperationStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(third.CacheFile(code)));
    auto again = third.pkg.LoadRawFileAsync(kCode);
    third.Finish(again);
    EXPECT_EQ(again->GetRawFileText(), "module bytes");
    EXPECT_EQ(RequestsFor(s.server, code), 2u);
}

// Each bundle file is fetched from the main server, else from the fallback one; only an answer of the
// manifest's size and SHA-256 enters the cache, and a load whose fetch failed fails with its reasons.
TEST(WebPlayModeTest, AFetchTriesTheFallbackAndOnlyAVerifiedFileCounts) {
    const struct {
        const char* name;
        const char* main;      // "good", "damaged" (same size, other bytes), "long" (one byte more), "404"
        const char* fallback;
        std::vector<std::string> errorParts;  // empty: the load succeeds
    } cases[] = {
        {"main missing, fallback good", "404", "good", {}},
        {"main damaged, fallback missing", "damaged", "404", {"verification failed", "SHA-256", "404"}},
        {"main too long, fallback damaged", "long", "damaged", {"more than the manifest's", "SHA-256"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served s;
        const std::string code = FileOf(s.v1, kCode);
        const std::string good = s.Content(kCode);
        auto serve = [&](const std::string& root, const std::string& how) {
            if (how == "404") s.server.Serve(root + code, "no", "text/plain", 404);
            if (how == "damaged") s.server.Serve(root + code, std::string(good.size(), 'x'));
            if (how == "long") s.server.Serve(root + code, good + "!");
            if (how == "good") s.server.Serve(root + code, good);
        };
        serve("Main/", c.main);
        serve("fb/Main/", c.fallback);
        WebRun run(s.server, s.userData);
        UpdateManifest(run.t, run.pkg);
        auto raw = run.pkg.LoadRawFileAsync(kCode);
        run.Finish(raw);
        EXPECT_EQ(RequestsFor(s.server, code), 2u);
        EXPECT_FALSE(std::filesystem::exists(run.CacheFile(code + ".part")));
        if (c.errorParts.empty()) {
            EXPECT_EQ(raw->GetRawFileText(), "module bytes") << raw->LastError();
            continue;
        }
        EXPECT_EQ(raw->Status(), OperationStatus::Failed);
        EXPECT_FALSE(std::filesystem::exists(run.CacheFile(code)));
        EXPECT_NE(raw->LastError().find("Bundle " + code + " of package Main could not be fetched: "), std::string::npos)
            << raw->LastError();
        EXPECT_NE(raw->LastError().find(s.server.Url("/files/Main/" + code)), std::string::npos) << raw->LastError();
        EXPECT_NE(raw->LastError().find(s.server.Url("/files/fb/Main/" + code)), std::string::npos) << raw->LastError();
        for (auto& part : c.errorParts) EXPECT_NE(raw->LastError().find(part), std::string::npos) << part << ": " << raw->LastError();
        // The failure is not kept: once the main server has the file, the next load fetches it.
        serve("Main/", "good");
        auto again = run.pkg.LoadRawFileAsync(kCode);
        run.Finish(again);
        EXPECT_EQ(again->GetRawFileText(), "module bytes") << again->LastError();
    }
}

// A fetch writes the web cache, so it holds the cache's writer lock: while another process holds it
// the load waits (one log line) and nothing is requested or written; once it lets go the load goes on.
// Past the bound the load fails naming the folder, and a later load fetches the file.
TEST(WebPlayModeTest, AFetchWaitsForAnotherWriterOfTheWebCache) {
    Served s;
    const std::string code = FileOf(s.v1, kCode), config = FileOf(s.v1, kText);
    CacheOptions options;
    options.writerLockWait = std::chrono::milliseconds(400);
    WebRun run(s.server, s.userData, options);
    UpdateManifest(run.t, run.pkg);
    const auto folder = run.cacheRoot / "Main";
    auto waitLines = [&] {
        size_t n = 0;
        for (auto& line : run.t.Lines()) n += line.find("another process is updating the cache") != std::string::npos;
        return n;
    };

    auto other = CacheWriterLock::TryTake(files::Disk(), folder);
    ASSERT_TRUE(other);
    auto raw = run.pkg.LoadRawFileAsync(kCode);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        run.t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(raw->IsDone());
    EXPECT_EQ(RequestsFor(s.server, code), 0u);
    EXPECT_FALSE(std::filesystem::exists(run.CacheFile(code + ".part")));
    EXPECT_EQ(waitLines(), 1u);
    other.reset();
    run.Finish(raw);
    EXPECT_EQ(raw->GetRawFileText(), "module bytes") << raw->LastError();
    other = testing_support::TakeCacheLockOnceFree(run.t, folder);
    ASSERT_TRUE(other) << "the fetch let go of the lock once its flush was done";
    auto text = run.pkg.LoadAssetAsync(kText, TextType());
    run.Finish(text);
    EXPECT_EQ(text->Status(), OperationStatus::Failed);
    EXPECT_NE(text->LastError().find("Bundle " + config + " of package Main could not be fetched: Package Main: the cache '" +
                                     folder.string() + "' is being updated by another process; gave up after "),
              std::string::npos)
        << text->LastError();
    EXPECT_EQ(RequestsFor(s.server, config), 0u);
    other.reset();
    auto again = run.pkg.LoadAssetAsync(kText, TextType());
    run.Finish(again);
    EXPECT_EQ(TextOf(*again), "bee");
}
