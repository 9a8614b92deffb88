/*
 * Drives the bundle manager and its packages through a real engine, over small packages built on
 * the spot in temporary folders. A fixed set of source files is packed by fixed rules, and the
 * result is laid out as a built-in copy, a cache or both before the package is initialised in
 * offline, simulation or host mode. That order matters, because initialisation decides from the
 * disk where a bundle is read from and what is still to be fetched. Work finishes while frames
 * run, so the tests pump the engine until a task completes and then read its status. Tests of
 * damage alter the files between the build and the start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/crypto/Sha256.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Templates.h"
#include "support/TestEngine.h"

using namespace bundles;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestEngine;

namespace {

// Files under Dll stay raw and keep a path of their own, while Scene and Config become bundles.
// All the Config files share one bundle, so a new text in b.txt also gives a.json a new bundle.
// The `depends` line is what makes a scene load hold the config bundle too.
const char* kRules = R"(raw Assets/Main/Dll
bundle scene Assets/Main/Scene
bundle config Assets/Main/Config
depends scene config
)";

// `root` is put in front of the path as plain text, so it must be empty or end in a slash: "Main/"
// gives "Main/Assets/Main/...". `textValue` changes b.txt alone, and a second call over the same
// folder therefore makes a version in which just the config bundle differs.
void WriteSource(const TempDir& dir, const std::string& root, const std::string& textValue = "bee") {
    dir.Write(root + "Assets/Main/Scene/Game.scene", R"({"objects":[{"name":"FromBundle"}]})");
    dir.Write(root + "Assets/Main/Config/a.json", R"({"a":1})");
    dir.Write(root + "Assets/Main/Config/b.txt", textValue);
    dir.Write(root + "Assets/Main/Config/d.asset", R"({"rows":[1,2,3]})");
    dir.Write(root + "Assets/Main/Config/Box.template", R"({"name":"Box","components":[{"type":"TextLabel"}]})");
    dir.Write(root + "Assets/Main/Dll/Code.dll.bytes", "code bytes");
}

// With `builtin` set, the builder also writes the copy that offline and host mode find under the
// engine's streaming folder. Without it, a built-in copy from an earlier build stays as it was.
BuildResult Build(const std::filesystem::path& source, const std::filesystem::path& out, const std::string& version,
                  std::optional<std::filesystem::path> builtin = std::nullopt) {
    BuildOptions o;
    o.sourceFolder = source;
    o.package = "Main";
    o.version = version;
    o.rules = GroupingRules::Parse(kRules, "rules");
    o.outputRoot = out;
    o.builtinRoot = std::move(builtin);
    return BuildPackage(o);
}

// Worker threads do the reading: frames run with a short real pause until the task has completed.
template <class T>
void RunUntil(TestEngine& t, const tasks::Task<T>& task) {
    // The limit counts frames: 20000 of them with a pause of at least 1 ms come to 20 seconds or
    // more before the assertion fails. A task that is already complete runs no frame, so this may
    // also be called for synchronous loads.
    for (int i = 0; i < 20000 && !task.IsCompleted(); ++i) {
        t.Frames(1);
        if (!task.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(task.IsCompleted());
}

// An offline package over a built-in copy written by the builder.
struct OfflineFixture {
    TestEngine t;
    TempDir src;
    TempDir out;
    // Initialised from `t`, which must therefore be declared above it.
    BundleManager& mgr = t->GetService<BundleManager>();
    BundlePackage* pkg = nullptr;
    Manifest manifest;

    // The built-in copy is written before the package starts, because an offline package has no
    // other source. The result is left for the test to check, since the fixture asserts no
    // success.
    OfflineFixture() {
        WriteSource(src, "");
        manifest = Build(src.path(), out.path(), "1.0.0", t->streamingFolder() / "Bundles").manifest;
        pkg = &mgr.CreatePackage("Main");
        auto init = pkg->InitializeAsync(OfflinePlayModeParameters{});
        // The call returns with the work still under way; the frames run below bring it to its
        // end.
        EXPECT_EQ(pkg->InitializeStatus(), OperationStatus::Processing);
        RunUntil(t, init);
    }
};

}  // namespace

// A lookup that finds nothing gives null and a log line, while creating a package under a taken or
// malformed name throws.
TEST(BundleManagerTest, RegistryLooksUpCreatesAndLogsMissingPackages) {
    TestEngine t;
    auto& mgr = t->GetService<BundleManager>();
    EXPECT_EQ(mgr.GetPackage("Main"), nullptr);
    EXPECT_TRUE(t.log().Contains("[bundles] GetPackage: no package named \"Main\""));
    auto& p = mgr.CreatePackage("Main");
    EXPECT_EQ(mgr.GetPackage("Main"), &p);
    EXPECT_EQ(p.InitializeStatus(), OperationStatus::None);
    EXPECT_THROW(mgr.CreatePackage("Main"), engine::InvalidOperationException);
    // The name becomes a folder name under the bundle roots, so one that climbs out of its folder
    // is refused.
    EXPECT_THROW(mgr.CreatePackage("../x"), PackageFormatException);
    // Creating a package does not make it the default; that takes the explicit call below.
    EXPECT_EQ(mgr.GetDefaultPackage(), nullptr);
    mgr.SetDefaultPackage(p);
    EXPECT_EQ(mgr.GetDefaultPackage(), &p);
}

TEST(BundleManagerTest, OfflineLoadsAssetsOfEveryKindSyncAndAsync) {
    OfflineFixture f;
    ASSERT_EQ(f.pkg->InitializeStatus(), OperationStatus::Succeeded) << f.pkg->InitializeError();
    EXPECT_EQ(f.pkg->GetPackageVersion(), "1.0.0");
    EXPECT_TRUE(f.pkg->BundlesToFetch().empty());

    auto text = f.pkg->LoadAssetSync("Assets/Main/Config/b.txt", AssetType::Of<engine::TextAsset>("engine::TextAsset"));
    // No frame has run since the call: a synchronous load is finished when it returns.
    ASSERT_TRUE(text->IsDone());
    ASSERT_EQ(text->Status(), OperationStatus::Succeeded) << text->LastError();
    EXPECT_EQ(text->GetAssetObject<engine::TextAsset>()->text(), "bee");

    auto data = f.pkg->LoadAssetAsync("Assets/Main/Config/d.asset", AssetType::Any(), 5);
    auto tpl = f.pkg->LoadAssetAsync("Assets/Main/Config/Box.template");
    // The config bundle was opened by the text load above, yet an asset not loaded before still
    // needs frames to arrive.
    EXPECT_FALSE(data->IsDone());
    RunUntil(f.t, data->Task());
    RunUntil(f.t, tpl->Task());
    ASSERT_EQ(data->Status(), OperationStatus::Succeeded) << data->LastError();
    // The three entries are those of `"rows":[1,2,3]` in the source, so the tree was really
    // parsed.
    EXPECT_EQ(data->GetAssetObject<engine::DataAsset>()->tree().Item("rows").Count(), 3u);
    EXPECT_TRUE(tpl->GetAssetObject<engine::ObjectTemplate>());

    // The raw file: bytes, text and its own path; also loadable as a text asset.
    auto raw = f.pkg->LoadRawFileSync("Assets/Main/Dll/Code.dll.bytes");
    ASSERT_EQ(raw->Status(), OperationStatus::Succeeded) << raw->LastError();
    EXPECT_EQ(raw->GetRawFileText(), "code bytes");
    EXPECT_EQ(ReadFile(raw->GetRawFilePath()), "code bytes");
    auto rawAsync = f.pkg->LoadRawFileAsync("Assets/Main/Config/a.json");
    RunUntil(f.t, rawAsync->Task());
    EXPECT_EQ(rawAsync->GetRawFileText(), R"({"a":1})");
    EXPECT_EQ(rawAsync->GetRawFilePath(), "");  // inside a bundle, no file of its own
    auto code = f.pkg->LoadAssetSync("Assets/Main/Dll/Code.dll.bytes");
    EXPECT_EQ(code->GetAssetObject<engine::TextAsset>()->text(), "code bytes");
}

TEST(BundleManagerTest, MissingAssetsAndWrongTypesFinishWithoutAnObject) {
    OfflineFixture f;
    for (bool async : {false, true}) {
        SCOPED_TRACE(async);
        auto h = async ? f.pkg->LoadAssetAsync("Assets/none.txt") : f.pkg->LoadAssetSync("Assets/none.txt");
        // No frame has run here either: a path the manifest does not know is settled inside the
        // call, even for an asynchronous load, so a waiting caller cannot hang.
        EXPECT_TRUE(h->IsDone());
        EXPECT_TRUE(h->Task().IsCompleted());
        EXPECT_EQ(h->Status(), OperationStatus::Failed);
        EXPECT_EQ(h->AssetObject(), nullptr);
        EXPECT_NE(h->LastError().find("is not in package Main"), std::string::npos);
    }
    // The asset exists but is a text asset. The handle fails and gives no object, so a caller
    // never receives one of the wrong type.
    auto wrong = f.pkg->LoadAssetSync("Assets/Main/Config/b.txt", AssetType::Of<engine::DataAsset>("engine::DataAsset"));
    EXPECT_EQ(wrong->Status(), OperationStatus::Failed);
    EXPECT_EQ(wrong->AssetObject(), nullptr);
    EXPECT_NE(wrong->LastError().find("not a engine::DataAsset"), std::string::npos);
    auto scene = f.pkg->LoadAssetSync("Assets/Main/Scene/Game.scene");
    EXPECT_EQ(scene->Status(), OperationStatus::Failed);  // scenes load through scene loads
}

// Follows the counts on two levels: handles count on their asset, and loaded assets and running
// scene loads count on bundles. A count of zero unloads nothing by itself; the unloading pass does
// that.
TEST(BundleManagerTest, ReferenceCountsDependenciesAndTheUnloadingPass) {
    OfflineFixture f;
    const auto* sceneBundle = f.manifest.FindBundle(f.manifest.FindAsset("Assets/Main/Scene/Game.scene")->bundle);
    const std::string configBundle = f.manifest.FindAsset("Assets/Main/Config/a.json")->bundle;
    ASSERT_EQ(sceneBundle->dependencies, std::vector<std::string>{configBundle});

    auto a1 = f.pkg->LoadAssetSync("Assets/Main/Config/a.json");
    auto a2 = f.pkg->LoadAssetAsync("Assets/Main/Config/a.json");
    EXPECT_TRUE(a2->IsDone());  // loaded already
    EXPECT_EQ(f.pkg->AssetRefCount("Assets/Main/Config/a.json"), 2);
    // The bundle is counted once for the loaded asset and not once per handle, so two handles on
    // a.json give 2 on the asset and 1 here.
    EXPECT_EQ(f.pkg->BundleRefCount(configBundle), 1);

    // A scene load opens its bundle's dependency first and gives both back when it has ended.
    f.mgr.SetSceneLoader([](const std::string& name, std::span<const uint8_t> bytes, engine::LoadSceneMode) {
        return engine::Scene{7, name, true};
    });
    auto scene = f.pkg->LoadSceneAsync("Assets/Main/Scene/Game.scene");
    // One count comes from the loaded a.json and one from the scene bundle, which depends on this
    // bundle.
    EXPECT_EQ(f.pkg->BundleRefCount(configBundle), 2);
    EXPECT_EQ(f.pkg->BundleRefCount(sceneBundle->name), 1);
    RunUntil(f.t, scene->Task());
    ASSERT_EQ(scene->Status(), OperationStatus::Succeeded) << scene->LastError();
    EXPECT_EQ(scene->SceneObject().name, "Game");
    // Back to the count of a.json, although the `scene` handle is still alive: the load holds the
    // bundles, not its handle.
    EXPECT_EQ(f.pkg->BundleRefCount(configBundle), 1);

    a1->Release();
    // A second release must not take away the count that belongs to a2, which the next checks
    // would show as 0 instead of 1.
    a1->Release();  // once only
    EXPECT_FALSE(a1->IsValid());
    EXPECT_EQ(a1->AssetObject(), nullptr);
    EXPECT_EQ(f.pkg->AssetRefCount("Assets/Main/Config/a.json"), 1);
    EXPECT_FALSE(f.pkg->TryUnloadUnusedAsset("Assets/Main/Config/a.json"));  // a2 still holds it
    // The result counts assets, so it is 0 even though this same pass closes the scene's bundle.
    EXPECT_EQ(f.pkg->UnloadUnusedAssets(20), 0);
    EXPECT_TRUE(f.pkg->IsAssetLoaded("Assets/Main/Config/a.json"));
    EXPECT_TRUE(f.pkg->IsBundleOpen(configBundle));
    EXPECT_FALSE(f.pkg->IsBundleOpen(sceneBundle->name));  // the scene load's bundle closed in the pass
    EXPECT_TRUE(a2->AssetObject() != nullptr);

    a2->Release();
    // The one asset is a.json. Its bundle loses its last count with it and closes in the same
    // pass, with no second call needed.
    EXPECT_EQ(f.pkg->UnloadUnusedAssets(20), 1);
    EXPECT_FALSE(f.pkg->IsAssetLoaded("Assets/Main/Config/a.json"));
    EXPECT_FALSE(f.pkg->IsBundleOpen(configBundle));
    // Loads again after unloading.
    EXPECT_EQ(f.pkg->LoadAssetSync("Assets/Main/Config/a.json")->Status(), OperationStatus::Succeeded);
    // A handle dropped without Release keeps its asset loaded.
    f.pkg->LoadAssetSync("Assets/Main/Config/b.txt");
    // The handle above was a temporary and is gone by now, but its count on the asset remains, so
    // the pass must leave b.txt alone.
    f.pkg->UnloadUnusedAssets(20);
    EXPECT_TRUE(f.pkg->IsAssetLoaded("Assets/Main/Config/b.txt"));
}

TEST(BundleManagerTest, SceneLoadsCompleteAlsoWhenTheyFail) {
    OfflineFixture f;
    // An empty loader replaces the engine's own, so the load finds nothing to hand the scene to.
    // It must end as failed and not stay pending.
    f.mgr.SetSceneLoader({});
    auto noLoader = f.pkg->LoadSceneAsync("Assets/Main/Scene/Game.scene");
    RunUntil(f.t, noLoader->Task());
    EXPECT_EQ(noLoader->Status(), OperationStatus::Failed);
    f.mgr.SetSceneLoader([](const std::string&, std::span<const uint8_t>, engine::LoadSceneMode) -> engine::Scene {
        // The exception is caught and turned into the handle's error text; it does not escape from
        // the frame that runs the loader.
        throw engine::FormatException("bad scene");
    });
    auto failing = f.pkg->LoadSceneAsync("Assets/Main/Scene/Game.scene", engine::LoadSceneMode::Additive);
    RunUntil(f.t, failing->Task());
    EXPECT_NE(failing->LastError().find("bad scene"), std::string::npos);
    auto notScene = f.pkg->LoadSceneAsync("Assets/Main/Config/a.json");
    // An asset that is no scene is refused inside the call, before any frame runs.
    EXPECT_TRUE(notScene->IsDone());
    EXPECT_EQ(notScene->Status(), OperationStatus::Failed);
}

// No scene loader is set here, so the load goes through the default one and its result becomes the
// engine's active scene.
TEST(BundleManagerTest, SceneLoadsBuildTheSceneWithTheEngineByDefault) {
    OfflineFixture f;
    auto scene = f.pkg->LoadSceneAsync("Assets/Main/Scene/Game.scene");
    RunUntil(f.t, scene->Task());
    ASSERT_EQ(scene->Status(), OperationStatus::Succeeded) << scene->LastError();
    EXPECT_EQ(scene->SceneObject().name, "Game");
    EXPECT_EQ(f.t->activeScene().name, "Game");
    bool found = false;
    // This name occurs in the bundled Game.scene, so finding it shows that the scene was built
    // from the package's bytes.
    for (auto& o : f.t->rootObjects()) found = found || o->name() == "FromBundle";
    EXPECT_TRUE(found);
}

TEST(BundleManagerTest, OfflineWithoutOrWithDamagedBuiltinCopyFails) {
    {
        TestEngine t;
        auto& p = t->GetService<BundleManager>().CreatePackage("Main");
        auto init = p.InitializeAsync(OfflinePlayModeParameters{});
        RunUntil(t, init);
        EXPECT_EQ(p.InitializeStatus(), OperationStatus::Failed);
        EXPECT_NE(p.InitializeError().find("Main.version"), std::string::npos) << p.InitializeError();
        // A load from a package that failed to start gives a failed handle with a reason; it does
        // not throw.
        auto h = p.LoadAssetSync("Assets/Main/Config/a.json");
        EXPECT_NE(h->LastError().find("not initialised"), std::string::npos);
    }
    {
        TestEngine t;
        TempDir src;
        WriteSource(src, "");
        auto r = Build(src.path(), src.path() / "out", "1", t->streamingFolder() / "Bundles");
        // The name stays and the length drops to 3 bytes, so the file is found but disagrees with
        // the size in the manifest. The start fails on that, before any load.
        std::filesystem::resize_file(t->streamingFolder() / "Bundles" / "Main" / r.manifest.bundles[0].name, 3);
        auto& p = t->GetService<BundleManager>().CreatePackage("Main");
        auto init = p.InitializeAsync(OfflinePlayModeParameters{});
        RunUntil(t, init);
        EXPECT_EQ(p.InitializeStatus(), OperationStatus::Failed);
        EXPECT_NE(p.InitializeError().find("the manifest says"), std::string::npos) << p.InitializeError();
    }
    // A link to the bundle's file counts as the file; a folder at its name is a missing bundle.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder at the name" : "a link at the name");
        TestEngine t;
        TempDir src;
        WriteSource(src, "");
        auto r = Build(src.path(), src.path() / "out", "1", t->streamingFolder() / "Bundles");
        const auto bundle = t->streamingFolder() / "Bundles" / "Main" / r.manifest.bundles[0].name;
        // The real file is kept under another name so that the link made below has something to
        // point to.
        std::filesystem::rename(bundle, src.path() / "moved");
        // Creating the inner folder turns the bundle's own name into a folder. The path then
        // exists without being a file, which a plain test for existence would accept.
        if (folder) std::filesystem::create_directories(bundle / "inside");
        else std::filesystem::create_symlink(src.path() / "moved", bundle);
        auto& p = t->GetService<BundleManager>().CreatePackage("Main");
        auto init = p.InitializeAsync(OfflinePlayModeParameters{});
        RunUntil(t, init);
        EXPECT_EQ(p.InitializeStatus(), folder ? OperationStatus::Failed : OperationStatus::Succeeded) << p.InitializeError();
        if (folder) {
            EXPECT_NE(p.InitializeError().find("is missing"), std::string::npos) << p.InitializeError();
        }
    }
}

TEST(BundleManagerTest, EditorSimulationBuildsTheSourceFolder) {
    TestEngine t;
    TempDir src;
    // Simulation expects a folder named after the package under the source root, with the rules
    // file beside it as Main.rules. Asset paths still start at "Assets/", without the package
    // folder.
    WriteSource(src, "Main/", "simulated");
    src.Write("Main.rules", kRules);
    auto& mgr = t->GetService<BundleManager>();
    // Must be set before the package is initialised, as the sources are built during that step.
    mgr.set_simulateSourceRoot(src.path());
    auto& p = mgr.CreatePackage("Main");
    auto init = p.InitializeAsync(EditorSimulateModeParameters{});
    RunUntil(t, init);
    ASSERT_EQ(p.InitializeStatus(), OperationStatus::Succeeded) << p.InitializeError();
    // A simulated package has no version of its own and reports this fixed word.
    EXPECT_EQ(p.GetPackageVersion(), "Simulate");
    EXPECT_EQ(p.LoadAssetSync("Assets/Main/Config/b.txt")->GetAssetObject<engine::TextAsset>()->text(), "simulated");
    // Bundles of a simulated package have a location of their own, neither cache nor built-in.
    EXPECT_EQ(p.LocationOf(p.ActiveManifest()->bundles[0].name), BundleLocation::Editor);
}

TEST(BundleManagerTest, SimulationBuildsFromTheSourceFolderTheHostSets) {
    {
        // None set: the package does not initialise, and says why.
        TestEngine t;
        auto& p = t->GetService<BundleManager>().CreatePackage("Main");
        auto init = p.InitializeAsync(EditorSimulateModeParameters{});
        RunUntil(t, init);
        EXPECT_EQ(p.InitializeStatus(), OperationStatus::Failed);
        EXPECT_NE(p.InitializeError().find("no folder of package sources is set"), std::string::npos) << p.InitializeError();
    }
    // A second engine with the demo package sources as its root, to show that the folder set by
    // the host is the one that is built.
    TestEngine t;
    t->GetService<BundleManager>().set_simulateSourceRoot(HALCYRA_DEMO_PACKAGES);
    auto& p = t->GetService<BundleManager>().CreatePackage("Main");
    auto init = p.InitializeAsync(EditorSimulateModeParameters{});
    RunUntil(t, init);
    ASSERT_EQ(p.InitializeStatus(), OperationStatus::Succeeded) << p.InitializeError();
    EXPECT_TRUE(p.CheckLocationValid("Assets/HotUpdateResources/Main/Scene/Game.scene"));
    EXPECT_TRUE(p.CheckLocationValid("Assets/HotUpdateResources/Main/UIRes/Hot_Art_Main_atlas0.png"));
}

namespace {

// A host package: the built-in copy holds version 1; the cache holds version 2's manifest, with the
// bundles that changed fetched and verified (or not, as a test wants).
struct HostFixture {
    TestEngine t;
    TempDir src;
    TempDir out;
    BundleManager& mgr = t->GetService<BundleManager>();
    Manifest v1, v2;
    // Plays the part of the server's folder: it holds the files of both builds, and Fetch copies
    // bundles from here.
    std::filesystem::path served;
    std::filesystem::path cacheFolder;

    // Leaves the disk as an update that stopped after its manifest step would: version 2 is active
    // in the cache and its changed bundle is absent. The package is not created yet, so a test can
    // still add or damage files before it calls Init.
    HostFixture() {
        WriteSource(src, "");
        v1 = Build(src.path(), out.path(), "1", t->streamingFolder() / "Bundles").manifest;
        WriteSource(src, "", "bee 2");  // only the config bundle changes
        // No built-in folder is given, so the copy in the streaming folder stays at version 1.
        v2 = Build(src.path(), out.path(), "2").manifest;
        served = out.path() / "Main";
        // A cache object local to the constructor writes the folder, as an earlier run would have.
        // The package opens the same folder later with its own.
        PackageCache cache(mgr.DefaultCacheRoot(), "Main");
        std::string text = ReadFile(served / ManifestFileName("Main", "2"));
        // The manifest text is handed over together with its hash file, and it must stay byte for
        // byte the same to remain usable at the next start.
        cache.SetActiveManifest("2", text, ReadFile(served / ManifestHashFileName("Main", "2")));
        cacheFolder = cache.folder();
    }

    // Fetches a served bundle into the cache the way a download ends: partial file, then verify.
    // Enters `bundle` into the cache, and flushes it as a download does after its end unless
    // `flush` is off (a writer that stopped first).
    void Fetch(const std::string& bundle, bool flush = true) {
        PackageCache cache(mgr.DefaultCacheRoot(), "Main");
        // The bytes go to the partial name first, and the file gets its final name when it is
        // entered as verified.
        std::filesystem::copy_file(served / bundle, cache.PartialPathOf(bundle));
        // The bundle is looked up in version 2, so the name must be one of that manifest; the
        // result is used without a null check.
        ASSERT_TRUE(cache.EnterVerified(*v2.FindBundle(bundle)));
        if (flush) {
            // Without this step the next start treats the cached files as possibly damaged and
            // checks them all.
            ASSERT_TRUE(cache.SyncToDisk());
        }
    }

    // Call it last, after the cache has its final content, because the start examines the files.
    // The parameters name no cache root, so the package uses the default one, which is where the
    // fixture wrote. They name no server either, so nothing can be downloaded.
    BundlePackage& Init() {
        auto& p = mgr.CreatePackage("Main");
        auto init = p.InitializeAsync(HostPlayModeParameters{});
        RunUntil(t, init);
        EXPECT_EQ(p.InitializeStatus(), OperationStatus::Succeeded) << p.InitializeError();
        return p;
    }

    // Looked up by asset because a bundle's name changes with its content: version 1 and version 2
    // name this bundle differently.
    std::string ConfigBundle() const { return v2.FindAsset("Assets/Main/Config/b.txt")->bundle; }
};

}  // namespace

TEST(BundleManagerTest, HostModeUsesCacheThenBuiltinAndListsWhatToFetch) {
    HostFixture f;
    // The test depends on this: if both versions used one name, the built-in copy would serve and
    // there would be nothing to fetch.
    ASSERT_NE(f.ConfigBundle(), f.v1.FindAsset("Assets/Main/Config/b.txt")->bundle);
    auto& p = f.Init();
    EXPECT_EQ(p.GetPackageVersion(), "2");
    auto fetch = p.BundlesToFetch();
    // Version 2 did not change the scene and raw bundles, so the built-in copy still supplies them
    // and the config bundle alone is missing.
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0].name, f.ConfigBundle());
    const std::string sceneBundle = f.v2.FindAsset("Assets/Main/Scene/Game.scene")->bundle;
    EXPECT_EQ(p.LocationOf(sceneBundle), BundleLocation::Builtin);
    auto h = p.LoadAssetSync("Assets/Main/Config/b.txt");
    // A load does not start a download. It fails with a reason until the bundle has been fetched.
    EXPECT_EQ(h->Status(), OperationStatus::Failed);
    EXPECT_NE(h->LastError().find("not available locally"), std::string::npos) << h->LastError();
}

TEST(BundleManagerTest, HostModeLoadsFromTheCacheAndDropsAWrongSizedFileAtStart) {
    {
        HostFixture f;
        f.Fetch(f.ConfigBundle());
        auto& p = f.Init();
        EXPECT_TRUE(p.BundlesToFetch().empty());
        EXPECT_EQ(p.LocationOf(f.ConfigBundle()), BundleLocation::Cache);
        EXPECT_EQ(p.LoadAssetSync("Assets/Main/Config/b.txt")->GetAssetObject<engine::TextAsset>()->text(), "bee 2");
    }
    {
        HostFixture f;
        f.Fetch(f.ConfigBundle());
        // The file was verified and flushed, so the start does not read its content; the wrong
        // length of 10 bytes is enough to give it away.
        std::filesystem::resize_file(f.cacheFolder / f.ConfigBundle(), 10);
        auto& p = f.Init();
        ASSERT_EQ(p.BundlesToFetch().size(), 1u);
        // The file is already gone after the start, so a later download finds its name free.
        EXPECT_FALSE(std::filesystem::exists(f.cacheFolder / f.ConfigBundle()));
    }
}

// A start that finds the cache's files not known to be on the disk checks them all: one damaged since
// (a power loss before the flush) is removed at once, listed to fetch, and the start says so.
TEST(BundleManagerTest, AStartAfterAnUnflushedWriterChecksTheCachedFiles) {
    HostFixture f;
    // `false` leaves out the flush, which is what sends the start down the path that checks
    // contents.
    f.Fetch(f.ConfigBundle(), false);
    {
        // Opening for both reading and writing keeps the existing content, so one byte can be
        // replaced in place. The length does not change, and a check of sizes alone would miss the
        // damage.
        std::fstream io(f.cacheFolder / f.ConfigBundle(), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(40);
        io.put('\x55');
    }
    auto& p = f.Init();
    EXPECT_FALSE(std::filesystem::exists(f.cacheFolder / f.ConfigBundle()));
    ASSERT_EQ(p.BundlesToFetch().size(), 1u);
    EXPECT_EQ(p.BundlesToFetch()[0].name, f.ConfigBundle());
    // The 1 checked file is the single bundle fetched above, and it is also the 1 removed.
    EXPECT_TRUE(f.t.log().ContainsSubstring(
        "the cache of Main was last written by an update that did not flush it to disk: checked 1 cached files, removed 1 damaged"));
    // The marker is cleared once the files have been checked, so the next start need not check
    // them again.
    EXPECT_FALSE(std::filesystem::exists(f.cacheFolder / "Main.unflushed"));
}

// Here the cache was flushed and the file has the right length, so the start accepts it. The
// damage comes to light when the entry is read, and that load must remove the file.
TEST(BundleManagerTest, DamagedCachedBundleIsRemovedAndTheLoadFails) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async);
        HostFixture f;
        f.Fetch(f.ConfigBundle());
        // Damage one entry's bytes on disk after the file was verified.
        auto reader = BundleReader::OpenFile(files::Disk(), f.cacheFolder / f.ConfigBundle());
        // Copied by value, because the pointer returned by Find refers to the reader's data and
        // the reader is closed on the next line.
        const BundleEntryInfo e = *reader->Find("Assets/Main/Config/b.txt");
        reader.reset();
        {
            std::fstream io(f.cacheFolder / f.ConfigBundle(), std::ios::in | std::ios::out | std::ios::binary);
            // The last stored byte of the entry: with offset 100 and a stored size of 20 this is
            // byte 119. It lies inside the entry's data, so the bundle still opens and its index
            // still finds the entry.
            io.seekp(static_cast<std::streamoff>(e.offset + e.storedSize - 1));
            io.put('\x55');
        }
        auto& p = f.Init();
        auto h = async ? p.LoadAssetAsync("Assets/Main/Config/b.txt") : p.LoadAssetSync("Assets/Main/Config/b.txt");
        // The synchronous handle is complete already and passes through without a frame.
        RunUntil(f.t, h->Task());
        EXPECT_EQ(h->Status(), OperationStatus::Failed);
        EXPECT_EQ(h->AssetObject(), nullptr);
        EXPECT_NE(h->LastError().find("Damaged entry"), std::string::npos) << h->LastError();
        EXPECT_NE(h->LastError().find("removed from the cache"), std::string::npos) << h->LastError();
        EXPECT_FALSE(std::filesystem::exists(f.cacheFolder / f.ConfigBundle()));
        // Removing the file puts the bundle back on the list to fetch in the same run, so a new
        // download can repair it without a restart.
        ASSERT_EQ(p.BundlesToFetch().size(), 1u);
        EXPECT_EQ(p.BundlesToFetch()[0].name, f.ConfigBundle());
        EXPECT_TRUE(f.t.log().ContainsSubstring("[bundles] Load of \"Assets/Main/Config/b.txt\""));
        // Another asset of the same bundle now fails cleanly instead of reading the removed file.
        EXPECT_EQ(p.LoadAssetSync("Assets/Main/Config/a.json")->Status(), OperationStatus::Failed);
    }
}

TEST(BundleManagerTest, HostModeFallsBackToTheBuiltinManifestWhenTheCachedOneIsDamaged) {
    HostFixture f;
    // One added newline leaves the manifest readable, but it no longer matches the hash stored
    // with it.
    std::ofstream(f.cacheFolder / ManifestFileName("Main", "2"), std::ios::app) << "\n";
    auto& p = f.Init();
    // The package falls back as a whole: it takes the version 1 manifest together with the version
    // 1 bundles, so nothing is left to fetch and b.txt reads "bee".
    EXPECT_EQ(p.GetPackageVersion(), "1");
    EXPECT_TRUE(p.BundlesToFetch().empty());
    EXPECT_TRUE(f.t.log().ContainsSubstring("cached manifest of Main is not usable"));
    EXPECT_EQ(p.LoadAssetSync("Assets/Main/Config/b.txt")->GetAssetObject<engine::TextAsset>()->text(), "bee");
}

// Starts 150 loads of three assets without running a frame, so many of them join a load that is
// still under way, and runs unloading passes in between.
TEST(BundleManagerTest, ManyAsyncLoadsCompleteOnTheMainLoop) {
    OfflineFixture f;
    std::vector<std::shared_ptr<AssetHandle>> handles;
    for (int i = 0; i < 50; ++i)
        for (const char* a : {"Assets/Main/Config/a.json", "Assets/Main/Config/b.txt", "Assets/Main/Config/d.asset"}) {
            // The handles are kept in the vector and never released, so a pass here must not drop
            // an asset that is still loading or already held.
            f.pkg->UnloadUnusedAssets(1);
            // The last argument cycles through 0, 1 and 2, mixing the loads instead of giving them
            // one value.
            handles.push_back(f.pkg->LoadAssetAsync(a, AssetType::Any(), i % 3));
        }
    // Waits for the manager's whole backlog and not for single handles; the limit on frames keeps
    // a stuck job from hanging the test.
    for (int i = 0; i < 20000 && f.mgr.pendingWork() > 0; ++i) {
        f.t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more frame lets completions that are due at the manager's step reach their handles
    // before these are checked.
    f.t.Frames(1);
    for (auto& h : handles) {
        ASSERT_TRUE(h->IsDone());
        EXPECT_EQ(h->Status(), OperationStatus::Succeeded) << h->LastError();
    }
}
