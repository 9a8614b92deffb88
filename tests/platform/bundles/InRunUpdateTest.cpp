// A package brought from one version to the next inside one run: the loads that come after the new
// manifest is active read its files, the handles taken before keep what they hold.
#include <gtest/gtest.h>

#include "platform/bundles/ServedPackages.h"

using namespace bundles_test;

namespace {

// Host mode over an empty cache, served from the loopback server.
struct HostRun {
    TestHttpServer server;
    TempDir cacheRoot;
    TestEngine t;
    BundlePackage& pkg = t->GetService<BundleManager>().CreatePackage("Main");
    Builds builds;

    void Init() {
        HostPlayModeParameters p;
        p.cacheRoot = cacheRoot.path();
        p.remoteServices = std::make_shared<ServedRoots>(server);
        Initialise(t, pkg, p);
    }

    // Version, manifest and downloader; `downloaded` is whether every file came.
    void Update(bool downloaded) {
        UpdateManifest(t, pkg);
        auto d = pkg.CreateBundleDownloader(10, 0, 5);
        d->BeginDownload();
        Await(t, d);
        EXPECT_EQ(d->Status() == OperationStatus::Succeeded, downloaded) << d->Error();
    }

    std::shared_ptr<AssetHandle> LoadAsync(const std::string& address) {
        auto h = pkg.LoadAssetAsync(address, TextType());
        RunFramesUntil(t, [&] { return h->IsDone(); });
        return h;
    }
    std::shared_ptr<RawFileHandle> LoadRawAsync(const std::string& address) {
        auto h = pkg.LoadRawFileAsync(address);
        RunFramesUntil(t, [&] { return h->IsDone(); });
        return h;
    }
};

const std::string kText = "Assets/Main/Config/b.txt";
const std::string kCode = "Assets/Main/Dll/Code.dll.bytes";
const std::string kSame = "Assets/Main/Dll/Same.dll.bytes";
const std::string kExtra = "Assets/Main/Extra/e.txt";

}  // namespace

TEST(InRunUpdateTest, LoadsAfterAManifestUpdateReadTheNewVersionAndEarlierHandlesKeepTheirs) {
    HostRun r;
    auto v1 = r.builds.Build("1.0.0", SourceFiles("bee", "code 1", "extra 1"));
    auto v2 = r.builds.Build("2.0.0", SourceFiles("bee 2", "code 2", "extra 2"));
    ASSERT_EQ(FileOf(v1, kSame), FileOf(v2, kSame));
    ASSERT_NE(FileOf(v1, kExtra), FileOf(v2, kExtra));
    // Version 1.0.0 arrives without its "extra" bundle: a load from it fails.
    Publish(r.server, v1);
    r.server.Serve("Main/" + FileOf(v1, kExtra), "gone", "text/plain", 404);
    r.Init();
    r.Update(false);

    auto text1 = r.pkg.LoadAssetSync(kText, TextType());
    auto code1 = r.pkg.LoadRawFileSync(kCode);
    auto same1 = r.pkg.LoadRawFileSync(kSame);
    ASSERT_EQ(TextOf(*text1), "bee");
    ASSERT_EQ(code1->GetRawFileText(), "code 1");
    auto extra1 = r.LoadAsync(kExtra);
    ASSERT_EQ(extra1->Status(), OperationStatus::Failed);
    std::weak_ptr<LoadRecord> oldText = text1->record();

    Publish(r.server, v2);
    r.Update(true);
    ASSERT_EQ(r.pkg.GetPackageVersion(), "2.0.0");

    // Every way of loading a changed path reads 2.0.0, and the path that failed before now loads.
    EXPECT_EQ(TextOf(*r.pkg.LoadAssetSync(kText, TextType())), "bee 2");
    EXPECT_EQ(TextOf(*r.LoadAsync(kText)), "bee 2");
    EXPECT_EQ(r.pkg.LoadRawFileSync(kCode)->GetRawFileText(), "code 2");
    EXPECT_EQ(r.LoadRawAsync(kCode)->GetRawFileText(), "code 2");
    auto extra2 = r.LoadAsync(kExtra);
    EXPECT_EQ(TextOf(*extra2), "extra 2");
    EXPECT_EQ(TextOf(*r.pkg.LoadAssetSync(kExtra, TextType())), "extra 2");
    // A file both versions share stays loaded as it was: the same record, not read again.
    auto same2 = r.pkg.LoadRawFileSync(kSame);
    EXPECT_EQ(same2->record(), same1->record());
    EXPECT_EQ(same2->GetRawFileText(), "unchanged in every version");

    // The handles of 1.0.0 still hold their content, and their record goes with its last handle.
    EXPECT_EQ(TextOf(*text1), "bee");
    EXPECT_EQ(code1->GetRawFileText(), "code 1");
    EXPECT_EQ(extra1->Status(), OperationStatus::Failed);
    EXPECT_EQ(r.pkg.AssetRefCount(kText), 2);  // the two handles of 2.0.0 above, not text1
    text1->Release();
    EXPECT_TRUE(oldText.expired());
    EXPECT_TRUE(r.pkg.IsAssetLoaded(kText));
}
