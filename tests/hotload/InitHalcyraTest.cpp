#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>

#include "assets/AssetsTestUtil.h"
#include "assets/GameCodeEntry.h"
#include "core/FpsMonitor.h"
#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "core/RoutineMgr.h"
#include "core/ThreadMgr.h"
#include "hotload/AotLibraries.h"
#include "hotload/DllMgr.h"
#include "hotload/HotloadTestUtil.h"
#include "hotload/InitHalcyra.h"
#include "platform/base/Format.h"
#include "platform/engine/Engine.h"
#include "platform/runtime/ModuleRuntime.h"
#include "platform/runtime/RuntimeTestUtil.h"
#include "support/TestEngine.h"

using namespace Halcyra::Core;
using testing_support::TestEngine;

// The handover has two stages: Instance() points at the new loader as soon as the component is
// added, while the earlier scene object is gone only once a frame has run.
TEST(InitHalcyraTest, LaterLoaderTakesOverAndTheEarlierObjectGoes) {
    TestEngine t;
    EXPECT_EQ(InitHalcyra::Instance(), nullptr);
    auto first = engine::SceneObject::Create("first");
    auto* a = first->AddComponent<InitHalcyra>();
    EXPECT_EQ(InitHalcyra::Instance(), a);
    EXPECT_TRUE(first->persistent());
    EXPECT_TRUE(a->debug);
    EXPECT_FALSE(a->usePdb);
    auto second = engine::SceneObject::Create("second");
    auto* b = second->AddComponent<InitHalcyra>();
    EXPECT_EQ(InitHalcyra::Instance(), b);
    // Both handles are tested after this frame because the earlier object's removal is not checked
    // as immediate; a handle to a destroyed object then tests false.
    t.Frames(1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(InitHalcyra::Instance(), b);
}

// With two loaders in one scene the one later in the file becomes the instance, so the key and
// debug values expected below come from "loader2", not from "loader".
TEST(InitHalcyraTest, SceneFileSetsTheKeyAndTheLoaderSurvivesSceneLoads) {
    TestEngine t;
    t.content().Write("Scenes/Start.scene.json", R"({"objects": [
        {"name": "loader", "components": [{"type": "InitHalcyra", "fields": {"key": "SceneKey16chars!", "usePdb": true}}]},
        {"name": "loader2", "components": [{"type": "InitHalcyra", "fields": {"key": "SecondKey16char!", "debug": false}}]}]})");
    t.content().Write("Scenes/Game.scene.json", R"({"objects": [{"name": "other", "components": []}]})");
    t->LoadScene("Start");
    InitHalcyra* loader = InitHalcyra::Instance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->key, "SecondKey16char!");
    // A loader added from code starts with debug true, so false here shows that the scene's own
    // value was applied.
    EXPECT_FALSE(loader->debug);
    t.Frames(1);
    EXPECT_FALSE(engine::SceneObject::Find("loader"));
    // Loading another scene would normally take the objects of the old one with it; the loader is
    // persistent, so the same pointer must still be the instance a frame later.
    t->LoadScene("Game");
    t.Frames(1);
    EXPECT_EQ(InitHalcyra::Instance(), loader);
    EXPECT_TRUE(engine::SceneObject::Find("loader2"));
}

TEST(InitHalcyraTest, SceneFieldsOfTheWrongTypeAreRejectedNamingTheField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"key": 12})", "'key': expected a string, found an integer"},
        {R"({"key": null})", "'key': expected a string, found null"},
        {R"({"usePdb": 1})", "'usePdb': expected a boolean, found an integer"},
        {R"({"debug": "yes"})", "'debug': expected a boolean, found a string"},
    };
    for (const auto& [fields, message] : cases) {
        SCOPED_TRACE(fields);
        TestEngine t;
        t.content().Write("Scenes/Bad.scene.json", std::string(R"({"objects": [
            {"name": "loader", "components": [{"type": "InitHalcyra", "fields": )") + fields + "}]}]}");
        try {
            t->LoadScene("Bad");
            ADD_FAILURE() << "accepted";
        } catch (const engine::FormatException& e) {
            EXPECT_NE(e.Message().find(std::string("fields of InitHalcyra on 'loader': ") + message), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(InitHalcyra::Instance(), nullptr);
    }
}

TEST(InitHalcyraTest, AbsentSceneFieldsKeepTheComponentsValues) {
    TestEngine t;
    t.content().Write("Scenes/S.scene.json", R"({"objects": [
        {"name": "loader", "components": [{"type": "InitHalcyra", "fields": {"key": "SceneKey16chars!"}}]}]})");
    t->LoadScene("S");
    ASSERT_NE(InitHalcyra::Instance(), nullptr);
    EXPECT_EQ(InitHalcyra::Instance()->key, "SceneKey16chars!");
    EXPECT_FALSE(InitHalcyra::Instance()->usePdb);
    EXPECT_TRUE(InitHalcyra::Instance()->debug);  // the constructor's value
}

// ------------------------------------------------------------------ starting the game module


namespace Halcyra::Core {
// Test access to what a load keeps.
struct InitHalcyraInspector {
    // These accessors hand out plain pointers or references into the loader, which keeps
    // ownership; use them only while that loader is alive. Module is null when the load kept no
    // module.
    static const runtime::Assembly* Module(const InitHalcyra& l) { return l.mHotUpdateAss.get(); }
    static const HStream* Stream(const InitHalcyra& l) { return l._fs.get(); }
    static const std::vector<std::string>& AotAssemblies(const InitHalcyra& l) { return l.aotAssemblies; }
};
}  // namespace Halcyra::Core

namespace {

using assets_test::RunUntil;
using runtime_test::CountContaining;
using testing_support::TempDir;

// Path inside the package. The fixture puts "Main/" in front of it when it writes the source
// files, while the loader's error messages show it without that prefix.
const std::string kDll = "Assets/HotUpdateResources/Main/Dll/";
// Exactly 16 characters, a length AES accepts as a key, so it is used as it stands and not
// replaced by the stream's default key.
const std::string kKey = "LoaderTestKey16!";

// The bytes are taken by value because SimulateEncryption changes its argument in place; the
// caller's plain copy stays usable.
std::vector<uint8_t> Encrypted(std::vector<uint8_t> plain, const std::string& key) {
    DllMgr::SimulateEncryption(plain, key);
    return plain;
}

std::vector<uint8_t> EncryptedModule(const std::string& name, const std::string& key = kKey) {
    return Encrypted(runtime_test::TestModule(name), key);
}

// A well-formed metadata file for one library: the current interface version and a single type
// name, so that "X" lists "X.Library".
std::string MetadataFile(const std::string& library) {
    return runtime::FormatAotMetadata({library, runtime::abi::kInterfaceVersion, {library + ".Library"}});
}

// What the package's code folder holds: the module file (absent when unset) and the metadata files,
// each well-formed unless overridden here (absent: nullopt).
struct DllFolder {
    std::optional<std::vector<uint8_t>> module;
    // Three states per library: no entry writes the default well-formed file, an entry holding
    // nullopt writes no file, and an entry holding an empty string writes a file of zero bytes.
    std::map<std::string, std::optional<std::string>> metadata;
};

// An engine whose package "Main" (built-in copy, Standalone mode) holds `folder`, set up and ready.
struct LoaderFixture {
    testing_support::TestEngine t;
    TempDir src;
    TempDir out;

    explicit LoaderFixture(const DllFolder& folder) {
        Build("Main", folder);
        assets_test::LoadUpdaterScene(t, R"("releaseMode":"Standalone")");
        SetUp("Main");
    }

    // Builds the package `name` (built-in copy) holding `folder`.
    void Build(const std::string& name, const DllFolder& folder) {
        auto write = [&](const std::string& file, const std::vector<uint8_t>& bytes) {
            src.Write(name + "/" + kDll + file, std::string(bytes.begin(), bytes.end()));
        };
        if (folder.module) write("HotUpdate.dll.bytes", *folder.module);
        for (const std::string& lib : AotLibraries()) {
            auto it = folder.metadata.find(lib);
            std::optional<std::string> text = it == folder.metadata.end() ? MetadataFile(lib) : it->second;
            if (text) write(lib + ".dll.bytes", std::vector<uint8_t>(text->begin(), text->end()));
        }
        src.Write(name + "/Assets/HotUpdateResources/Main/Config/a.json", "{}");
        bundles::BuildOptions o;
        o.sourceFolder = src.path() / name;
        o.package = name;
        o.version = "1.0.0";
        o.rules = bundles::GroupingRules::Parse("raw Assets/HotUpdateResources/Main/Dll\nbundle common Assets/HotUpdateResources/Main/Config\n", "rules");
        o.outputRoot = out.path();
        o.builtinRoot = t->streamingFolder() / "Bundles";
        bundles::BuildPackage(o);
    }

    void SetUp(const std::string& name) {
        auto setUp = AssetMgr::SetUpPackage(name);
        RunUntil(t, setUp);
        setUp.GetResult();
    }

    // The component registers itself while it is being added, before the key is set. That is
    // enough, because the key is needed only when a load starts.
    InitHalcyra* AddLoader(const std::string& key, const std::string& name = "loader") {
        auto* loader = engine::SceneObject::Create(name)->AddComponent<InitHalcyra>();
        loader->key = key;
        return loader;
    }

    GameCodeEntry& entry() { return t->GetService<GameCodeEntry>(); }

    // Starts the loader the way the update sinks do and runs frames until the task has ended.
    tasks::Task<> StartAndRun() {
        // The ended task is returned without taking its result, so a failed load does not throw
        // here. Callers that expect success call GetResult, the others inspect the task through
        // ErrorOf.
        tasks::Task<> task = entry().Start();
        RunUntil(t, task);
        return task;
    }

    std::vector<std::string> Lines() { return t.Lines(); }
};

// Gives "" for a task that has not faulted and "?" for an error that is not an engine::Exception,
// so a foreign exception can't be mistaken for success.
std::string ErrorOf(const tasks::Task<>& task) {
    if (!task.IsFaulted()) return "";
    auto e = engine::Exception::FromExceptionPtr(task.Error());
    return e ? e->Message() : "?";
}

bool ServicesStarted() { return LifeCycleMgr::Instance() != nullptr && RoutineMgr::Instance() != nullptr; }

// Returns the first match at or after `from`, or -1. Without `suffix` the whole line must be
// equal; with it only the end is compared, which skips the changing stamp of a tagged line.
int IndexOf(const std::vector<std::string>& lines, const std::string& text, int from = 0, bool suffix = false) {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // The size check comes first because the subtraction is unsigned: for a line shorter than
        // the text it would wrap to a huge offset and compare would throw.
        bool hit = suffix ? (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) : l == text;
        if (hit) return static_cast<int>(i);
    }
    return -1;
}

// Written when the module has no type Main. That load ends without a fault, so this line and the
// unset Success flag are what tell it from a good one.
const char* kNoMainError =
    "加载热更DLL失败，请确保HotUpdateResources/Main/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将DLC传入服务器";

// Restores the process-wide log switches the loader tests change (Log.h).
class LoaderTest : public ::testing::Test {
protected:
    void TearDown() override { Log::isLog = Log::isLogInfo = Log::isLogWarning = Log::isLogError = true; }
};

TEST_F(LoaderTest, AGoodLoadLogsEveryStepInOrderWaitsAndThenRunsTheEntry) {
    const std::vector<uint8_t> module = EncryptedModule("good");
    LoaderFixture f({module, {}});
    InitHalcyra* loader = f.AddLoader(kKey);
    loader->usePdb = true;
    EXPECT_EQ(InitHalcyraInspector::AotAssemblies(*loader), AotLibraries());
    EXPECT_FALSE(f.entry().EntryReached());

    tasks::Task<> task = f.entry().Start();
    // Frame by frame, noting the game time at which the two end lines first show.
    double endAt = -1, end2At = -1;
    ASSERT_TRUE(f.t.RunUntil([&] {
        if (endAt < 0 && f.t.log().Contains("LoadHotFixAssembly end")) endAt = f.t->time();
        if (end2At < 0 && f.t.log().Contains("LoadHotFixAssembly end 2")) end2At = f.t->time();
        if (endAt >= 0 && end2At < 0) { EXPECT_FALSE(ServicesStarted()); }
        return task.IsCompleted();
    }));
    EXPECT_EQ(ErrorOf(task), "");
    ASSERT_GE(endAt, 0);
    ASSERT_GE(end2At, 0);
    EXPECT_GE(end2At - endAt, 0.1 - 1e-9);

    const auto lines = f.Lines();
    const std::string n = std::to_string(module.size());
    const std::string doubles = engine::Format("###test double maxDouble: {0} minDouble: {1}",
                                               {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()});
    EXPECT_EQ(doubles, "###test double maxDouble: 1.7976931348623157E+308 minDouble: -1.7976931348623157E+308");
    struct Step {
        std::string text;
        bool suffix;  // a Log line: its tag and stamp come first
    };
    std::vector<Step> steps = {
        {"]LoadHotUpdateCallback: codes load from local", true},
        {doubles, false},
        {"========== 开始测试Double精度 ==========", false},
        {"]LoadHotFixAssembly: codes load from server", true},
        {"LoadHotFixAssembly: dll length: " + n, false},
        {"LoadHotFixAssembly: hstream parse length: " + n, false},
        {"LoadHotFixAssembly: dllBytes length: " + n, false},
        {"LoadHotFixAssembly: hotUpdateAss name: GoodModule", false},
        {"[InitHalcyra] Loading 9 AOT assemblies", false},
    };
    for (const std::string& lib : AotLibraries()) steps.push_back({"[InitHalcyra] Loaded AOT assembly metadata: " + lib, false});
    steps.push_back({"load hotupdate assembly in editor: GoodModule, Version=1.0.0.0", false});
    steps.push_back({"LoadHotFixAssembly end", false});
    steps.push_back({"LoadHotFixAssembly end 2", false});
    steps.push_back({"]GoodModule: Main.Run", true});
    int at = -1;
    for (const Step& s : steps) {
        int next = IndexOf(lines, s.text, at + 1, s.suffix);
        EXPECT_GT(next, at) << "missing or out of order: " << s.text;
        if (next > at) at = next;
    }
    // The three length lines follow each other.
    int dllLine = IndexOf(lines, "LoadHotFixAssembly: dll length: " + n);
    EXPECT_EQ(IndexOf(lines, "LoadHotFixAssembly: dllBytes length: " + n), dllLine + 2);
    EXPECT_EQ(CountContaining(lines, "[InitHalcyra] Loaded AOT assembly metadata: "), 9u);
    EXPECT_EQ(CountContaining(lines, "Main.Run"), 1u);
    EXPECT_EQ(f.t.log().Count(engine::LogType::Error), 0u);
    EXPECT_EQ(f.t.log().Count(engine::LogType::Warning), 0u);

    // What the load keeps and what it started.
    EXPECT_TRUE(InitHalcyra::Success());
    EXPECT_FALSE(loader->usePdb);
    ASSERT_NE(InitHalcyraInspector::Module(*loader), nullptr);
    EXPECT_EQ(InitHalcyraInspector::Module(*loader)->Name(), "GoodModule");
    const HStream* stream = InitHalcyraInspector::Stream(*loader);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->CanRead());  // kept open
    EXPECT_EQ(stream->Length(), static_cast<int64_t>(module.size()));
    EXPECT_EQ(f.t->GetService<runtime::ModuleRuntime>().MetadataCount(), 9u);
    EXPECT_TRUE(f.entry().EntryReached());
    EXPECT_TRUE(ServicesStarted());
    EXPECT_TRUE(engine::SceneObject::Find("LifeCycleMgr"));
    EXPECT_TRUE(engine::SceneObject::Find("RoutineMgr"));
    bool ran = false;
    ThreadMgr::QueueOnMainThread([&] { ran = true; });  // the thread service's pass runs
    const int64_t frames = FpsMonitor::TotalFrames();
    f.t.Frames(2);
    EXPECT_TRUE(ran);
    EXPECT_GT(FpsMonitor::TotalFrames(), frames);  // the FPS service counts
}

// After two loads a line passes from the second load's logger to the first load's logger and then
// to the captured handler. The checks follow that chain from the outside in.
TEST_F(LoaderTest, EachLoadWrapsTheCurrentLogHandlerInOneMoreLogger) {
    LoaderFixture f({EncryptedModule("good"), {}});
    f.AddLoader(kKey);
    auto captured = f.t.logHandler();
    ASSERT_EQ(engine::Debug::logHandler(), captured);
    f.StartAndRun().GetResult();
    // This logger is the outermost one only until the next load, after which it is the inner layer
    // of `second`.
    auto outer = std::dynamic_pointer_cast<Logger>(engine::Debug::logHandler());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->logHandler(), captured);
    f.StartAndRun().GetResult();
    auto second = std::dynamic_pointer_cast<Logger>(engine::Debug::logHandler());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->logHandler(), outer);
    // Lines still reach the captured handler through both layers, and the module ran twice.
    EXPECT_EQ(CountContaining(f.Lines(), "GoodModule: Main.Run"), 2u);
}

TEST_F(LoaderTest, TheLoadReadsTheCachedModuleAssetInPlaceAndLeavesItAsItWas) {
    // Whitelisted, the module's text asset comes from the cache to every later load: the same bytes,
    // which the stream reads where they lie. A load that changed them would break the next one.
    const std::vector<uint8_t> module = EncryptedModule("good");
    LoaderFixture f({module, {}});
    const std::string path = kDll + "HotUpdate.dll.bytes";
    AssetMgr::AddToWhitelist(path);
    InitHalcyra* loader = f.AddLoader(kKey);
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        EXPECT_EQ(ErrorOf(f.StartAndRun()), "");
        auto handle = AssetMgr::GetAssetHandle(path);
        ASSERT_NE(handle, nullptr);
        auto asset = handle->GetAssetObject<engine::TextAsset>();
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->bytes(), module);
        ASSERT_NE(InitHalcyraInspector::Module(*loader), nullptr);
        EXPECT_EQ(InitHalcyraInspector::Module(*loader)->Name(), "GoodModule");
    }
    EXPECT_EQ(CountContaining(f.Lines(), "GoodModule: Main.Run"), 3u);
    EXPECT_EQ(f.t->GetService<runtime::ModuleRuntime>().Assemblies().size(), 3u);
    AssetMgr::RemoveFromWhitelist(path);
}

// The failure rows and the key rules, one engine each.
TEST_F(LoaderTest, OutcomesByModuleAndKey) {
    const std::string other = "AnotherKey16chr!";
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> module;
        std::string loaderKey;
        bool fails;
        std::string error;  // substring of the task's error
        bool servicesStarted;
        bool success;
        bool entryReached;
        std::string line;  // a line (substring) the load writes
    };
    std::vector<uint8_t> broken = hotload_test::Pattern(5000, 7);
    const Case cases[] = {
        {"good", EncryptedModule("good"), kKey, false, "", true, true, true, "GoodModule: Main.Run"},
        // Fifteen characters: the stream's default key, whatever the scene set.
        {"key of 15 characters", EncryptedModule("good", HStream::DefaultKey()), "ShortKey15chars", false, "", true, true,
         true, "GoodModule: Main.Run"},
        {"empty key", EncryptedModule("good", HStream::DefaultKey()), "", false, "", true, true, true, "GoodModule: Main.Run"},
        {"demo module, default key", runtime_test::ReadBytes(runtime_test::DemoModuleFile("HotUpdate.dll.bytes")), "",
         false, "", true, true, true, "DemoGame: Main.Run started"},
        {"wrong key", EncryptedModule("good"), other, true, "", false, false, false, ""},
        // Twenty characters are used as they are: AES refuses a 20-byte key.
        {"key of unusable length", EncryptedModule("good"), "TwentyCharacterKey!!", true, "", false, false, false, ""},
        {"missing module file", std::nullopt, kKey, true,
         "DLL not found in: Assets/HotUpdateResources/Main/Dll/HotUpdate.dll.bytes", false, false, false, ""},
        {"damaged module", Encrypted(broken, kKey), kKey, true, "", false, false, false, ""},
        // The dynamic loader refuses it: it binds every symbol at once, and one is defined nowhere.
        {"unresolved symbol", EncryptedModule("unresolved"), kKey, true, "undefined symbol: halcyra_test_missing_function",
         false, false, false, ""},
        {"no type Main", EncryptedModule("no_main"), kKey, false, "", true, false, false, kNoMainError},
        {"Main without Run", EncryptedModule("no_run"), kKey, true, "Run", true, true, false, ""},
        {"Run throws", EncryptedModule("throwing"), kKey, true, "ThrowingModule: entry failed", true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFixture f({c.module, {}});
        f.AddLoader(c.loaderKey);
        tasks::Task<> task = f.StartAndRun();
        const std::string error = ErrorOf(task);
        EXPECT_EQ(task.IsFaulted(), c.fails) << error;
        if (!c.error.empty()) { EXPECT_NE(error.find(c.error), std::string::npos) << error; }
        EXPECT_EQ(ServicesStarted(), c.servicesStarted);
        EXPECT_EQ(InitHalcyra::Success(), c.success);
        EXPECT_EQ(f.entry().EntryReached(), c.entryReached);
        if (!c.line.empty()) { EXPECT_EQ(CountContaining(f.Lines(), c.line), 1u); }
        // The entry runs only after the wait that ends the load.
        EXPECT_EQ(CountContaining(f.Lines(), "LoadHotFixAssembly end 2") == 1, c.success);
    }
}

// The services start in the order life-cycle, routine, thread, FPS: the thread and FPS services
// register with the life-cycle service, which must exist first. A good load shows the first two by
// their objects' creation and the last two by the order of their per-frame passes; a life-cycle table
// with room for no more or for one more registration stops the start at the thread or the FPS service
// and shows what had started before it.
TEST_F(LoaderTest, TheServicesStartInTheOrderLifeCycleRoutineThreadFps) {
    {
        LoaderFixture f({EncryptedModule("good"), {}});
        f.AddLoader(kKey);
        f.StartAndRun().GetResult();
        const auto lifeCycle = engine::SceneObject::Find("LifeCycleMgr"), routine = engine::SceneObject::Find("RoutineMgr");
        ASSERT_TRUE(lifeCycle && routine);
        EXPECT_LT(lifeCycle->instanceId(), routine->instanceId());
        // Within one frame the thread service's pass runs before the FPS service counts the frame.
        const int64_t before = FpsMonitor::TotalFrames();
        int64_t seen = -1;
        ThreadMgr::QueueOnMainThread([&] { seen = FpsMonitor::TotalFrames(); });
        f.t.Frames(1);
        EXPECT_EQ(seen, before);
        EXPECT_EQ(FpsMonitor::TotalFrames(), before + 1);
    }
    struct Case {
        int freeRecords;
        bool threadStarted;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.freeRecords);
        LoaderFixture f({EncryptedModule("good"), {}});
        f.AddLoader(kKey);
        LifeCycleMgr::Initialize();
        LifeCycleMgr& lifeCycle = *LifeCycleMgr::Instance();
        // Fill the table with tasks that never run, the last ones tied to instances that free a record each.
        std::vector<std::shared_ptr<int>> releasable;
        try {
            for (;;) {
                auto key = std::make_shared<int>(0);
                lifeCycle.AddTask(key, [] {}, [] { return false; });
                releasable.push_back(key);
                if (releasable.size() > 4) releasable.erase(releasable.begin());
            }
        } catch (const engine::InvalidOperationException&) {
        }
        for (int i = 0; i < c.freeRecords; ++i) lifeCycle.RemoveTask(releasable.at(static_cast<size_t>(i)));
        const int64_t frames = FpsMonitor::TotalFrames();
        tasks::Task<> task = f.StartAndRun();
        EXPECT_NE(ErrorOf(task).find("LifeCycleMgr: LifeCycleItem is full!"), std::string::npos) << ErrorOf(task);
        EXPECT_NE(RoutineMgr::Instance(), nullptr);  // started before the thread service
        bool ran = false;
        ThreadMgr::QueueOnMainThread([&] { ran = true; });
        f.t.Frames(2);
        EXPECT_EQ(ran, c.threadStarted);
        EXPECT_EQ(FpsMonitor::TotalFrames(), frames);  // the FPS service, last, never started
        EXPECT_FALSE(f.entry().EntryReached());
    }
}

// How far the log gets shows where each load stopped: a missing file ends it before any length is
// written, while a wrong key gets through the length lines, which need no decryption.
TEST_F(LoaderTest, AFailedLoadStopsBeforeTheMetadataAndLeavesNoModule) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> module;
        std::string key;
        const char* lastLine;  // the last loader line written
    };
    const Case cases[] = {
        {"missing module file", std::nullopt, kKey, "]LoadHotFixAssembly: codes load from server"},
        {"wrong key", EncryptedModule("good"), "WrongKeyWrong16!", "LoadHotFixAssembly: dllBytes length: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFixture f({c.module, {}});
        InitHalcyra* loader = f.AddLoader(c.key);
        tasks::Task<> task = f.StartAndRun();
        EXPECT_TRUE(task.IsFaulted());
        const auto lines = f.Lines();
        EXPECT_EQ(CountContaining(lines, c.lastLine), 1u);
        EXPECT_EQ(CountContaining(lines, "[InitHalcyra] Loading"), 0u);
        EXPECT_EQ(CountContaining(lines, "load hotupdate assembly in editor"), 0u);
        // A failed load must leave nothing behind, neither in the loader nor in the runtime's list
        // of assemblies.
        EXPECT_EQ(InitHalcyraInspector::Module(*loader), nullptr);
        EXPECT_EQ(f.t->GetService<runtime::ModuleRuntime>().Assemblies().size(), 0u);
    }
}

TEST_F(LoaderTest, SuccessStaysTrueAfterALaterLoadWithoutMain) {
    LoaderFixture f({EncryptedModule("good"), {}});
    InitHalcyra* loader = f.AddLoader(kKey);
    EXPECT_FALSE(InitHalcyra::Success());
    f.StartAndRun().GetResult();
    EXPECT_TRUE(InitHalcyra::Success());
    ASSERT_NE(InitHalcyraInspector::Module(*loader), nullptr);
    // A later load in the same run, from a main package whose module has no "Main": the flag stays.
    f.Build("Other", {EncryptedModule("no_main"), {}});
    f.SetUp("Other");
    Updater::Instance()->mainPackageName = "Other";
    f.t.log().Clear();
    f.StartAndRun().GetResult();
    EXPECT_EQ(CountContaining(f.Lines(), kNoMainError), 1u);
    EXPECT_TRUE(InitHalcyra::Success());
    ASSERT_NE(InitHalcyraInspector::Module(*loader), nullptr);  // the last good load is kept
}

TEST_F(LoaderTest, AMissingOrEmptyMetadataFileLogsOneLineAndTheLoadGoesOn) {
    // An entry from the middle of the list, so there are libraries before it and after it; the
    // check on index 6 proves that the loop went on.
    const std::string lib = AotLibraries().at(5);
    struct Case {
        const char* name;
        std::optional<std::string> file;
        engine::LogType type;
        std::string line;
    };
    const Case cases[] = {
        {"missing", std::nullopt, engine::LogType::Error,
         "[InitHalcyra] Error loading AOT assembly " + lib + ": DLL not found in: " + kDll + lib + ".dll.bytes"},
        {"empty", std::string(), engine::LogType::Warning, "[InitHalcyra] Failed to load AOT assembly: " + lib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFixture f({EncryptedModule("good"), {{lib, c.file}}});
        f.AddLoader(kKey);
        EXPECT_EQ(ErrorOf(f.StartAndRun()), "");
        size_t hits = 0;
        // Looks at each error and warning of the whole run, so an additional complaint fails the
        // test even when the expected one is present.
        for (const auto& e : f.t.log().Entries()) {
            if (e.type == engine::LogType::Error || e.type == engine::LogType::Warning) {
                EXPECT_EQ(e.type, c.type) << e.text;
                EXPECT_EQ(e.text, c.line);
                ++hits;
            }
        }
        EXPECT_EQ(hits, 1u);
        const auto lines = f.Lines();
        // Nine libraries less the one overridden here.
        EXPECT_EQ(CountContaining(lines, "[InitHalcyra] Loaded AOT assembly metadata: "), 8u);
        EXPECT_FALSE(f.t.log().Contains("[InitHalcyra] Loaded AOT assembly metadata: " + lib));
        auto& rt = f.t->GetService<runtime::ModuleRuntime>();
        EXPECT_EQ(rt.MetadataCount(), 8u);
        EXPECT_EQ(rt.FindMetadata(lib), nullptr);
        EXPECT_NE(rt.FindMetadata(AotLibraries().at(6)), nullptr);  // the next one was still registered
        EXPECT_TRUE(f.entry().EntryReached());
    }
}

TEST_F(LoaderTest, LogSwitchesSilenceTheTaggedLinesOnly) {
    // Log.Print, which writes the loader's tagged lines, is behind isLog; isLogInfo guards PrintInfo.
    struct Case {
        const char* name;
        bool* logSwitch;
        bool taggedLinesShown;
    };
    const Case cases[] = {
        {"isLog off", &Log::isLog, false},
        {"isLogInfo off", &Log::isLogInfo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log::isLog = Log::isLogInfo = true;
        // Fixture and loader are made while the switch is still on, so only the load itself runs
        // with it off.
        LoaderFixture f({EncryptedModule("good"), {}});
        f.AddLoader(kKey);
        *c.logSwitch = false;
        f.StartAndRun().GetResult();
        const auto lines = f.Lines();
        EXPECT_EQ(CountContaining(lines, "LoadHotUpdateCallback: codes load from local"), c.taggedLinesShown ? 1u : 0u);
        EXPECT_EQ(CountContaining(lines, "LoadHotFixAssembly: codes load from server"), c.taggedLinesShown ? 1u : 0u);
        // These lines do not pass through Log.Print, so each is expected once whichever switch is
        // off.
        for (const char* engineLine : {"###test double maxDouble: ", "LoadHotFixAssembly: dll length: ", "[InitHalcyra] Loading 9 AOT assemblies",
                                       "LoadHotFixAssembly end 2"})
            EXPECT_EQ(CountContaining(lines, engineLine), 1u) << engineLine;
        EXPECT_TRUE(f.entry().EntryReached());
        Log::isLog = Log::isLogInfo = true;
    }
}

TEST_F(LoaderTest, TheRegisteredRoutineIsTheLatestLoadersAndGoesWithIt) {
    LoaderFixture f({EncryptedModule("good"), {}});
    EXPECT_FALSE(f.entry().HasLoader());
    // Without a loader the returned task has already ended, so no frames are needed to see the
    // fault.
    auto noLoader = f.entry().Start();
    ASSERT_TRUE(noLoader.IsCompleted());
    EXPECT_TRUE(noLoader.IsFaulted());
    (void)noLoader.Error();

    // Two loaders in one scene: the later one's key is the one the start uses.
    f.t->LoadSceneFromBytes("Start", R"({"objects": [
        {"name": "Updater", "components": [{"type": "Updater", "fields": {"releaseMode": "Standalone"}}]},
        {"name": "loader1", "components": [{"type": "InitHalcyra", "fields": {"key": "WrongKeyWrong16!"}}]},
        {"name": "loader2", "components": [{"type": "InitHalcyra", "fields": {"key": "LoaderTestKey16!"}}]}]})");
    ASSERT_TRUE(f.entry().HasLoader());
    // loader1 leaves in this frame, after loader2 has registered. A withdrawal that cleared the
    // registration without checking whose it was would leave no loader at all.
    f.t.Frames(1);
    EXPECT_FALSE(engine::SceneObject::Find("loader1"));  // its withdrawal left the later one registered
    ASSERT_TRUE(f.entry().HasLoader());
    InitHalcyra* later = InitHalcyra::Instance();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->key, kKey);
    // loader1 had a wrong key, so a clean load also proves that the routine of loader2 was the one
    // that ran.
    EXPECT_EQ(ErrorOf(f.StartAndRun()), "");
    EXPECT_EQ(InitHalcyraInspector::Module(*later)->Name(), "GoodModule");
    EXPECT_TRUE(f.entry().EntryReached());

    // The last loader goes: nothing is registered.
    engine::Object::Destroy(engine::SceneObject::Find("loader2").get());
    // The destroyed loader withdraws its routine by the end of this frame, which brings the entry
    // back to its state at the start of the test.
    f.t.Frames(1);
    EXPECT_EQ(InitHalcyra::Instance(), nullptr);
    EXPECT_FALSE(f.entry().HasLoader());
    auto after = f.entry().Start();
    ASSERT_TRUE(after.IsFaulted());
    EXPECT_NE(ErrorOf(after).find("InitHalcyra.Instance is null"), std::string::npos);
}

}  // namespace
