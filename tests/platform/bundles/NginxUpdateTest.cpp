// A full host-mode update of the packed demo package served by nginx, then loads from the cache,
// and a resumed download of a partial file left by an interrupted run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/bundles/BundleManager.h"
#include "support/FolderServices.h"
#include "support/NginxServer.h"
#include "support/TestEngine.h"

using namespace bundles;
using testing_support::NginxServer;
using testing_support::TempDir;
using testing_support::TestEngine;

namespace {

// The package folder is expected beside the build's binary folder; the test asserts that its
// version file exists before it starts the server.
const std::filesystem::path kServed = std::filesystem::path(HALCYRA_BIN_DIR) / ".." / "demo-packages";

using testing_support::FolderServices;

// Runs one frame, then sleeps a real millisecond, since the server and the downloads need wall
// time and not just frames. The 30 second limit is on the steady clock, so a change of the system
// time cannot cut it short. The condition is asked once more at the end, so it must have no side
// effects, and one that came true in the last frame still passes.
template <class Done>
void RunFrames(TestEngine& t, Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
        t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done());
}

// One run of the update in a fresh engine over the shared cache folder; returns the downloader's
// file count and leaves the package for loads.
struct Run1 {
    // The package belongs to this engine's manager, so `pkg` may be used only while the Run1
    // object lives.
    TestEngine t;
    BundlePackage* pkg = nullptr;
    // Stays -1 when the run stops before it has a downloader, so a failed run cannot pass for one
    // with 0 files to fetch.
    int downloaded = -1;
    std::string error;

    // The order is fixed: the version names the manifest, and the downloader compares that
    // manifest with the cache. A failed version or manifest step leaves its text in `error` and
    // ends the run there.
    Run1(const NginxServer& server, const std::filesystem::path& cacheRoot) {
        auto& mgr = t->GetService<BundleManager>();
        pkg = &mgr.CreatePackage("Main");
        HostPlayModeParameters p;
        p.cacheRoot = cacheRoot;
        p.remoteServices = std::make_shared<FolderServices>(server.Url("/Main"));
        auto init = pkg->InitializeAsync(p);
        RunFrames(t, [&] { return init.IsCompleted(); });
        auto v = pkg->RequestPackageVersion(true, 10);
        RunFrames(t, [&] { return v->IsDone(); });
        if (v->Status() != OperationStatus::Succeeded) {
            error = v->Error();
            return;
        }
        auto m = pkg->UpdatePackageManifest(v->PackageVersion(), 10);
        RunFrames(t, [&] { return m->IsDone(); });
        if (m->Status() != OperationStatus::Succeeded) {
            error = m->Error();
            return;
        }
        auto d = pkg->CreateBundleDownloader(10, 3, 10);
        // Taken before the download starts, so it is the number of files found missing, not the
        // number that arrived.
        downloaded = d->TotalDownloadCount();
        d->BeginDownload();
        RunFrames(t, [&] { return d->IsDone(); });
        error = d->Error();
    }
};

}  // namespace

TEST(NginxUpdateTest, DemoPackageUpdatesLoadsAndResumes) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(std::filesystem::exists(kServed / "Main" / "Main.version")) << kServed;
    NginxServer server(kServed);
    TempDir cacheRoot;
    // Read straight from the served folder, without the package under test, to give independent
    // expected values.
    auto manifest = ReadVerifiedManifest(files::Disk(), kServed / "Main", "Main", ReadVersionFile(files::Disk(), kServed / "Main" / "Main.version"));
    ASSERT_FALSE(manifest.bundles.empty());
    {
        // The block ends this engine before the cache is altered below, so the next run learns its
        // state from the disk alone.
        Run1 run(server, cacheRoot.path());
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.downloaded, static_cast<int>(manifest.bundles.size()));
        for (auto& b : manifest.bundles) EXPECT_EQ(run.pkg->LocationOf(b.name), BundleLocation::Cache) << b.name;
        auto scene = run.pkg->LoadSceneAsync("Assets/HotUpdateResources/Main/Scene/Game.scene");
        RunFrames(run.t, [&] { return scene->IsDone(); });
        EXPECT_EQ(scene->Status(), OperationStatus::Succeeded) << scene->LastError();
        auto raw = run.pkg->LoadRawFileSync("Assets/HotUpdateResources/Main/Dll/Demo.notes.bytes");
        EXPECT_EQ(raw->Status(), OperationStatus::Succeeded) << raw->LastError();
        EXPECT_FALSE(raw->GetRawFileData().empty());
        auto text = run.pkg->LoadAssetSync("Assets/HotUpdateResources/Main/Config/Readme.txt");
        EXPECT_EQ(text->Status(), OperationStatus::Succeeded) << text->LastError();
    }
    // An interrupted run left half of the largest bundle as a partial file and lost the whole one.
    const ManifestBundle* largest = &manifest.bundles[0];
    for (auto& b : manifest.bundles)
        if (b.size > largest->size) largest = &b;
    auto cached = cacheRoot.path() / "Main" / largest->name;
    // Kept in memory before the file is removed: it supplies the half to write and the content to
    // compare with later.
    std::string whole = testing_support::ReadFile(cached);
    std::filesystem::remove(cached);
    {
        std::ofstream part(cacheRoot.path() / "Main" / (largest->name + ".part"), std::ios::binary);
        part << whole.substr(0, whole.size() / 2);
    }
    {
        Run1 run(server, cacheRoot.path());
        ASSERT_EQ(run.error, "");
        // The partial file does not count as the bundle, and the other bundles are still cached,
        // so exactly one is left to fetch.
        EXPECT_EQ(run.downloaded, 1);
        EXPECT_EQ(testing_support::ReadFile(cached), whole);
        EXPECT_FALSE(std::filesystem::exists(cacheRoot.path() / "Main" / (largest->name + ".part")));
    }
    // Everything is there: the next run fetches nothing.
    Run1 run(server, cacheRoot.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.downloaded, 0);
}
