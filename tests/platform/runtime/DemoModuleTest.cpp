// The demo game module: decrypted and loaded as the loader does, its entry run on the launcher's
// services over the packed demo package, and the packed package's module files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RuntimeTestUtil.h"
#include "assets/AssetMgr.h"
#include "core/LifeCycleMgr.h"
#include "core/ThreadMgr.h"
#include "hotload/AotLibraries.h"
#include "hotload/HStream.h"
#include "platform/bundles/Manifest.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/gui/Root.h"
#include "platform/gui/Window.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime_test::CountContaining;

namespace {

namespace fs = std::filesystem;

// The paths below this folder are build results, so the demo packages must be packed before these
// tests run. kPackageSource is the unpacked input from which the edited packages are made.
const fs::path kBuild = fs::path(HALCYRA_BIN_DIR) / "..";
const fs::path kServedPackage = kBuild / "demo-packages" / "Main";
const fs::path kBuiltinPackage = kBuild / "demo-packages-builtin" / "Bundles" / "Main";
const fs::path kPackageSource = fs::path(HALCYRA_DEMO_CONTENT) / ".." / "packages" / "Main";
// A path inside the package, as the manifest lists it, not a folder on disk.
const std::string kDll = "Assets/HotUpdateResources/Main/Dll/";

std::vector<uint8_t> EncryptedDemoModule() {
    return runtime_test::ReadBytes(runtime_test::DemoModuleFile("HotUpdate.dll.bytes"));
}

// The module itself plus one metadata file per AOT library, ten names with the nine libraries
// configured.
std::vector<std::string> ModuleFileNames() {
    std::vector<std::string> names{"HotUpdate.dll.bytes"};
    for (const std::string& lib : Halcyra::Core::AotLibraries()) names.push_back(lib + ".dll.bytes");
    return names;
}

// Replaces the whole file, in binary mode so that the text is written unchanged. A failed ASSERT
// leaves only this helper: the test is marked as failed but its caller carries on.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << file;
}

// Position of the first matching line, or -1 when there is none. Tests compare these positions to
// prove the order of log lines.
int IndexContaining(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// An engine whose main package is the packed demo package's built-in copy (offline mode), with the
// life-cycle and thread services running and the demo module loaded.
struct DemoGame {
    testing_support::TestEngine t;
    // A bare pointer that outlives the LoadAssembly result it was taken from, so it relies on the
    // runtime in `t` keeping the assembly loaded.
    const runtime::TypeInfo* main = nullptr;

    // With `change`, the package is built anew from a copy of the demo package's source folder that
    // `change` edits; without it, the build's packed built-in copy is used.
    explicit DemoGame(const std::function<void(const fs::path& source)>& change = nullptr) {
        if (change) {
            // Both temporary folders end with this block. That is fine because the game reads the
            // copy that BuildPackage places under builtinRoot, in the engine's streaming folder.
            testing_support::TempDir src, out;
            fs::copy(kPackageSource, src.path() / "Main", fs::copy_options::recursive);
            change(src.path() / "Main");
            bundles::BuildOptions o;
            o.sourceFolder = src.path() / "Main";
            o.package = "Main";
            o.version = "1.0.0";
            // The rules file lies beside the Main folder, not in it, so it is not part of the copy
            // and is read from the original place.
            o.rules = bundles::GroupingRules::ReadFile(kPackageSource / ".." / "Main.rules");
            o.outputRoot = out.path();
            o.builtinRoot = t->streamingFolder() / "Bundles";
            bundles::BuildPackage(o);
        } else {
            // A recursive copy creates the target folder but not its missing parents, so Bundles
            // has to exist first.
            fs::create_directories(t->streamingFolder() / "Bundles");
            fs::copy(kBuiltinPackage, t->streamingFolder() / "Bundles" / "Main",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        // The Updater component carries the package name and the release mode, so the scene is
        // loaded before the package is set up.
        t->LoadSceneFromBytes("Start", R"({"objects":[{"name":"Updater","components":[{"type":"Updater",
            "fields":{"mainPackageName":"Main","releaseMode":"Standalone"}}]}]})");
        auto setUp = Halcyra::Core::AssetMgr::SetUpPackage("Main");
        // Set-up finishes over several frames, so the engine has to be stepped until the operation
        // reports completion.
        RunWhile([&] { return !setUp.IsCompleted(); });
        // Both services must run before Main.Run is invoked; without the life-cycle service the
        // entry throws.
        Halcyra::Core::LifeCycleMgr::Initialize();
        Halcyra::Core::ThreadMgr::Initialize();
        auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
        // Only looks the type up. Run is left to the test, which can then inspect the log and the
        // windows right after it returns.
        main = t->GetService<runtime::ModuleRuntime>().LoadAssembly(image)->GetType("Main");
    }

    // Worker threads read the bundles: frames run with a short real pause, bounded.
    void RunWhile(const std::function<bool()>& busy, int maxFrames = 5000) {
        // Stops quietly after maxFrames, at least five seconds of pauses by default, even if
        // `busy` still holds. The caller's own checks have to report the timeout.
        for (int i = 0; i < maxFrames && busy(); ++i) {
            t.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(DemoModuleTest, EntryStartsTheGameAndShowsTheGameWindowWithTheLoadedTexts) {
    // Checked before DemoGame is built, so that an unpacked demo package is reported by its path
    // rather than by an exception from the copy in the constructor.
    ASSERT_TRUE(fs::exists(kBuiltinPackage / "Main.version")) << kBuiltinPackage;
    // Expected texts come from the package source, so editing GameTexts.json does not break this
    // test.
    auto texts = nlohmann::json::parse(testing_support::ReadFile(kPackageSource / "Assets/HotUpdateResources/Main/Config/GameTexts.json"));
    const std::string title = texts.at("title").get<std::string>();
    const std::string welcome = texts.at("welcome").get<std::string>();
    // An empty text is found in any string, so the searches in the view at the end would pass
    // without proving anything.
    ASSERT_FALSE(title.empty());
    ASSERT_FALSE(welcome.empty());

    DemoGame game;
    ASSERT_NE(game.main, nullptr);
    game.main->GetMethod("Run")->Invoke();
    // Run returned before the asset load completed: nothing is shown yet.
    EXPECT_EQ(CountContaining(game.t.Lines(), "DemoGame: Main.Run started"), 1u);
    EXPECT_EQ(CountContaining(game.t.Lines(), "DemoGame: loaded"), 0u);
    EXPECT_TRUE(gui::Root::Inst().windows().empty());

    game.RunWhile([&] { return CountContaining(game.t.Lines(), "DemoGame: game window shown") == 0; });
    game.t.Frames(12);  // past the thread-service action's 0.1 s
    auto lines = game.t.Lines();
    const int started = IndexContaining(lines, "DemoGame: Main.Run started");
    const int firstFrame = IndexContaining(lines, "DemoGame: first frame");
    const int loaded = IndexContaining(lines, "DemoGame: loaded Assets/HotUpdateResources/Main/Config/GameTexts.json");
    const int shown = IndexContaining(lines, "DemoGame: game window shown: " + title);
    // A missing line has position -1, so once this holds the comparisons below also fail for lines
    // that were never logged. No order is asked between the first frame and the loaded texts,
    // because worker threads do the reading.
    ASSERT_GE(started, 0);
    EXPECT_GT(firstFrame, started);
    EXPECT_GT(loaded, started);
    EXPECT_GT(shown, loaded);
    EXPECT_EQ(CountContaining(lines, "DemoGame: main-thread action ran"), 1u);
    EXPECT_EQ(CountContaining(lines, "DemoGame: first frame"), 1u);
    EXPECT_EQ(CountContaining(lines, "DemoGame: game window shown"), 1u);
    EXPECT_EQ(CountContaining(lines, "DemoGame: cannot"), 0u);

    auto windows = gui::Root::Inst().windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->isShowing());
    EXPECT_EQ(windows[0]->name(), "GameWindow");
    // An open window does not prove that its fields were filled, so the texts and the package
    // version are looked for in the description of the view.
    const std::string view = gui::Root::Inst().DescribeView();
    EXPECT_NE(view.find("GameWindow"), std::string::npos) << view;
    EXPECT_NE(view.find(title), std::string::npos) << view;
    EXPECT_NE(view.find(welcome), std::string::npos) << view;
    EXPECT_NE(view.find(Halcyra::Core::AssetMgr::hotVersion()), std::string::npos) << view;
}

TEST(DemoModuleTest, WithoutAMainPackageTheEntryRunsAndReportsTheMissingTexts) {
    // A plain engine rather than DemoGame, whose constructor would install and set up a package.
    testing_support::TestEngine t;
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
    auto assembly = t->GetService<runtime::ModuleRuntime>().LoadAssembly(image);
    Halcyra::Core::LifeCycleMgr::Initialize();
    Halcyra::Core::ThreadMgr::Initialize();
    assembly->GetType("Main")->GetMethod("Run")->Invoke();
    t.Frames(15);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: first frame"), 1u);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: cannot load Assets/HotUpdateResources/Main/Config/GameTexts.json"), 1u);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: game window shown"), 0u);
    EXPECT_TRUE(gui::Root::Inst().windows().empty());
}

// A package whose texts or UI package the game cannot use: one error line, no window, and the rest of
// the entry (per-frame task, thread-service action) still runs.
TEST(DemoModuleTest, UnusableTextsOrWindowPackageGiveOneErrorAndNoWindow) {
    const std::string texts = "Assets/HotUpdateResources/Main/Config/GameTexts.json";
    const std::string ui = "Assets/HotUpdateResources/Main/UIRes/Hot_Com_Game.json";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* error;
    };
    // Three cases spoil the texts and three the UI package. The third one is valid JSON in which
    // the title is an object, so parsing succeeds and reading the string has to fail. Errors that
    // end in a colon leave the detail after it open. The lambdas hold `texts` and `ui` by
    // reference, which is fine as both last until the test ends.
    const std::vector<Case> cases = {
        {"texts missing", [&](const fs::path& src) { fs::remove(src / texts); },
         "DemoGame: cannot load Assets/HotUpdateResources/Main/Config/GameTexts.json"},
        {"texts not JSON", [&](const fs::path& src) { WriteText(src / texts, "{\"title\": "); },
         "DemoGame: Assets/HotUpdateResources/Main/Config/GameTexts.json is malformed: "},
        {"texts of the wrong type", [&](const fs::path& src) { WriteText(src / texts, R"({"title": {"text": "Halcyra"}})"); },
         "DemoGame: Assets/HotUpdateResources/Main/Config/GameTexts.json is malformed: "},
        {"UI package missing", [&](const fs::path& src) { fs::remove(src / ui); },
         "DemoGame: cannot add the UI package Assets/HotUpdateResources/Main/UIRes/Hot_Com_Game"},
        {"UI package malformed", [&](const fs::path& src) { WriteText(src / ui, "[1, 2"); },
         "DemoGame: cannot add the UI package Assets/HotUpdateResources/Main/UIRes/Hot_Com_Game"},
        {"no window component",
         [&](const fs::path& src) { WriteText(src / ui, R"({"name": "Hot_Com_Game", "components": {"Other": {}}})"); },
         "DemoGame: the UI package Hot_Com_Game has no component GameWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine and package for each case, so that log lines and windows of one case are
        // not counted in the next.
        DemoGame game(c.change);
        ASSERT_NE(game.main, nullptr);
        game.main->GetMethod("Run")->Invoke();
        // Worker threads read the bundles: wait for the error (bounded), then a few frames more.
        game.RunWhile([&] { return CountContaining(game.t.Lines(), c.error) == 0; });
        // The extra frames give a second error or an unwanted window time to appear, and let the
        // delayed thread-service action run in case the error came first.
        game.t.Frames(30);
        auto lines = game.t.Lines();
        EXPECT_EQ(CountContaining(lines, c.error), 1u);
        EXPECT_EQ(CountContaining(lines, "DemoGame: first frame"), 1u);
        EXPECT_EQ(CountContaining(lines, "DemoGame: main-thread action ran"), 1u);
        EXPECT_EQ(CountContaining(lines, "DemoGame: game window shown"), 0u);
        EXPECT_TRUE(gui::Root::Inst().windows().empty());
    }
}

// Both packed copies list the encrypted module and the nine metadata files, each in a raw bundle
// holding exactly the build's file (so the package is not older than the module).
TEST(DemoModuleTest, PackedDemoPackageHoldsTheModuleAndTheNineMetadataFiles) {
    ASSERT_EQ(Halcyra::Core::AotLibraries().size(), 9u);
    for (const fs::path& folder : {kServedPackage, kBuiltinPackage}) {
        SCOPED_TRACE(folder.string());
        ASSERT_TRUE(fs::exists(folder / "Main.version"));
        auto manifest = bundles::ReadVerifiedManifest(files::Disk(), folder, "Main", bundles::ReadVersionFile(files::Disk(), folder / "Main.version"));
        for (const std::string& file : ModuleFileNames()) {
            SCOPED_TRACE(file);
            const bundles::ManifestAsset* asset = manifest.FindAsset(kDll + file);
            ASSERT_NE(asset, nullptr);
            const bundles::ManifestBundle* bundle = manifest.FindBundle(asset->bundle);
            ASSERT_NE(bundle, nullptr);
            EXPECT_TRUE(bundle->raw);
            EXPECT_EQ(testing_support::ReadFile(folder / bundle->name),
                      testing_support::ReadFile(runtime_test::DemoModuleFile(file)));
        }
        EXPECT_NE(manifest.FindAsset("Assets/HotUpdateResources/Main/UIRes/Hot_Com_Game.json"), nullptr);
        EXPECT_NE(manifest.FindAsset("Assets/HotUpdateResources/Main/Config/GameTexts.json"), nullptr);
    }
}

TEST(DemoModuleTest, DecryptsWithTheDefaultKeyLoadsAndRunsItsEntryOnTheLaunchersServices) {
    testing_support::TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
    auto assembly = rt.LoadAssembly(image);
    EXPECT_EQ(assembly->Name(), "HotUpdate");
    // Loading ran none of the module's code.
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame"), 0u);

    // Started after loading and before Run, which shows that only the entry needs these services,
    // not the loading.
    Halcyra::Core::LifeCycleMgr::Initialize();
    Halcyra::Core::ThreadMgr::Initialize();
    const runtime::TypeInfo* main = assembly->GetType("Main");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->GetMethod("Run"), nullptr);
    main->GetMethod("Run")->Invoke();
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: Main.Run started"), 1u);

    // Three frames must stay below the action's 0.1 s and fifteen must go past it, so both numbers
    // depend on the frame time of the test engine.
    t.Frames(3);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: first frame"), 1u);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: main-thread action ran"), 0u);  // queued 0.1 s ahead
    t.Frames(12);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: main-thread action ran"), 1u);
    // Still one after fifteen frames: the per-frame task logs its first call only.
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: first frame"), 1u);
}

TEST(DemoModuleTest, WithoutTheLifeCycleServiceTheEntryFailsWithAnError) {
    testing_support::TestEngine t;
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
    auto assembly = t->GetService<runtime::ModuleRuntime>().LoadAssembly(image);
    // The exception starts in the module's entry and has to reach the caller of Invoke with its
    // type intact.
    EXPECT_THROW(assembly->GetType("Main")->GetMethod("Run")->Invoke(), engine::NullReferenceException);
}

TEST(DemoModuleTest, AnotherKeyGivesAnImageThatIsRefused) {
    testing_support::TestEngine t;
    // Decrypting with another key is not expected to throw; it yields bytes that are no module
    // image, and LoadAssembly is what refuses them.
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), "0000000000000000");
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    EXPECT_THROW(rt.LoadAssembly(image), runtime::BadImageFormatException);
    // A refused image must leave no entry behind in the list of assemblies.
    EXPECT_TRUE(rt.Assemblies().empty());
}

}  // namespace
