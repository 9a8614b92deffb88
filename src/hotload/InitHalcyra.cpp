#include "hotload/InitHalcyra.h"

#include <limits>
#include <optional>

#include "assets/GameCodeEntry.h"
#include "core/FpsMonitor.h"
#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "core/RoutineMgr.h"
#include "core/ThreadMgr.h"
#include "core/Tools.h"
#include "hotload/AotLibraries.h"
#include "hotload/DllMgr.h"
#include "hotload/ModuleImage.h"
#include "platform/base/Debug.h"
#include "platform/base/Format.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "platform/runtime/ModuleRuntime.h"
#include "platform/tasks/ThreadPool.h"

namespace Halcyra::Core {
namespace {

// The scene file's values, {"key": "...", "usePdb": false, "debug": true}: read over the
// component's current values, so an absent field keeps its value.
struct LoaderFields {
    std::string key;
    bool usePdb = false;
    bool debug = true;
    JSON_FIELDS(key, usePdb, debug)
};

}  // namespace

// The loader registered in this engine and whether a load found the module's entry type.
struct InitHalcyra::State : engine::Service {
    engine::Ref<InitHalcyra> instance;
    bool success = false;
};

InitHalcyra::State& InitHalcyra::state() { return engine::Current().GetService<State>(); }

void InitHalcyra::ApplySceneFields(const std::string& fieldsJson) {
    LoaderFields f{key, usePdb, debug};
    json::Mapper::Populate(fieldsJson, f, json::ReadOptions{.strict = true, .nullEmptiesString = false});
    key = std::move(f.key);
    usePdb = f.usePdb;
    debug = f.debug;
}

InitHalcyra* InitHalcyra::Instance() {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    State* s = e ? e->FindService<State>() : nullptr;
    return s ? s->instance.get() : nullptr;
}

bool& InitHalcyra::Success() { return state().success; }

InitHalcyra::InitHalcyra() : aotAssemblies(AotLibraries()) {}

void InitHalcyra::Awake() {
    InitHalcyra* previous = Instance();
    if (previous && previous != this) engine::Object::Destroy(previous->sceneObject());
    state().instance = engine::RefTo(this);
    sceneObject()->DontDestroyOnLoad();
    engine::Current().GetService<GameCodeEntry>().Register(this, []() -> tasks::Task<> {
        InitHalcyra* loader = Instance();
        if (!loader) return tasks::FromException(engine::NullReferenceException("InitHalcyra.Instance is null"));
        return loader->LoadHotUpdateCallback();
    });
}

void InitHalcyra::OnDestroy() {
    // Also while the engine goes away: its objects go before its services.
    engine::Engine* e = engine::Engine::CurrentOrNull();
    if (!e) return;
    if (auto* entry = e->FindService<GameCodeEntry>()) entry->Unregister(this);
}

tasks::Task<> InitHalcyra::LoadHotUpdateCallback() {
    // The component stays in memory while the load runs, also if its object is destroyed meanwhile.
    const auto keep = shared_from_this();
    Log::Print("LoadHotUpdateCallback: codes load from local");
    engine::Debug::SetLogHandler(std::make_shared<Logger>(engine::Debug::logHandler()));
    InitHalcyra* loader = Instance();
    if (!loader) throw engine::NullReferenceException("InitHalcyra.Instance is null");
    co_await loader->LoadHotFixAssembly();
    // The thread and FPS services register with the life-cycle service, which must exist first.
    LifeCycleMgr::Initialize();
    RoutineMgr::Initialize();
    ThreadMgr::Initialize();
    FpsMonitor::Initialize();
    CallMain();
}

tasks::Task<> InitHalcyra::LoadHotFixAssembly() {
    const auto keep = shared_from_this();
    engine::Debug::Log(engine::Format("###test double maxDouble: {0} minDouble: {1}",
                                      {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()}));
    TestDoublePrecision();
    Log::Print("LoadHotFixAssembly: codes load from server");
    // No debug-symbol file is read: the load always takes the player-build path.
    usePdb = false;
    // The text asset's own bytes: the stream reads them in place (they never change) instead of a
    // copy of a copy.
    std::shared_ptr<const std::vector<uint8_t>> dll = co_await DllMgr::GetDllBuffer("HotUpdate.dll", false);
    if (!dll) throw engine::FileNotFoundException("DLL not found in: " + DllMgr::GetDllInRuntimePath("HotUpdate.dll"));
    engine::Debug::Log("LoadHotFixAssembly: dll length: " + std::to_string(dll->size()));
    _fs = std::make_unique<HStream>(std::move(dll), key, tasks::WorkersOf(engine::Current()));
    engine::Debug::Log("LoadHotFixAssembly: hstream parse length: " + std::to_string(_fs->Length()));

    // The whole stream, the decrypted module followed by its encryption's padding bytes, decrypted
    // straight into the memory file the module is mapped from.
    runtime::ModuleRuntime& moduleRuntime = engine::Current().GetService<runtime::ModuleRuntime>();
    runtime::ImageFile image = CopyToImage(*_fs, moduleRuntime);
    engine::Debug::Log("LoadHotFixAssembly: dllBytes length: " + std::to_string(image.Size()));

    std::shared_ptr<const runtime::Assembly> assembly = moduleRuntime.LoadAssembly(std::move(image));
    engine::Debug::Log("LoadHotFixAssembly: hotUpdateAss name: " + (assembly ? assembly->Name() : std::string()));
    co_await LoadAOTAssemblies(false);
    engine::Debug::Log("load hotupdate assembly in editor: " + (assembly ? assembly->FullName() : std::string()));

    if (!assembly || !assembly->GetType("Main")) {
        Log::PrintError(
            "加载热更DLL失败，请确保HotUpdateResources/Main/Dll里面有HotUpdateScripts.bytes文件，并且Build "
            "Bundle后将DLC传入服务器");
        co_return;
    }
    Success() = true;
    mHotUpdateAss = assembly;
    engine::Debug::Log("LoadHotFixAssembly end");
    co_await Tools::Delay(100);
    engine::Debug::Log("LoadHotFixAssembly end 2");
}

tasks::Task<> InitHalcyra::LoadAOTAssemblies(bool isEditorMode) {
    const auto keep = shared_from_this();
    try {
        if (aotAssemblies.empty()) {
            engine::Debug::Log("[InitHalcyra] No AOT assemblies to load");
            co_return;
        }
        engine::Debug::Log(engine::Format("[InitHalcyra] Loading {0} AOT assemblies", {static_cast<int>(aotAssemblies.size())}));
        const std::vector<std::string> names = aotAssemblies;
        for (const std::string& name : names) {
            try {
                std::optional<std::vector<uint8_t>> bytes = co_await DllMgr::GetDllBytes(name + ".dll", isEditorMode);
                if (bytes && !bytes->empty()) {
                    // Superset mode; what the runtime answers does not change the load.
                    engine::Current().GetService<runtime::ModuleRuntime>().RegisterAotMetadata(*bytes, 1);
                    engine::Debug::Log("[InitHalcyra] Loaded AOT assembly metadata: " + name);
                } else {
                    engine::Debug::LogWarning("[InitHalcyra] Failed to load AOT assembly: " + name);
                }
            } catch (...) {
                engine::Debug::LogError("[InitHalcyra] Error loading AOT assembly " + name + ": " + engine::CurrentMessage());
            }
        }
    } catch (...) {
        engine::Debug::LogError("[InitHalcyra] Error loading AOT assemblies: " + engine::DescribeCurrent("\n"));
    }
}

void InitHalcyra::CallMain() {
    if (!mHotUpdateAss) return;
    const runtime::TypeInfo* main = mHotUpdateAss->GetType("Main");
    if (!main) return;
    const runtime::MethodInfo* run = main->GetMethod("Run");
    if (!run) throw engine::NullReferenceException("The entry type 'Main' has no public method 'Run'");
    run->Invoke();
    // Reached only when Invoke returns; an exception from Run leaves the entry unmarked.
    engine::Current().GetService<GameCodeEntry>().MarkEntryReached();
}

}  // namespace Halcyra::Core
