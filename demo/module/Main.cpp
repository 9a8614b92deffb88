// The demo game module: the entry type "Main" with its static method "Run".
//
// Built as a game module (cmake/HalcyraModule.cmake): it links no copy of the framework, so the
// services it calls here are the launcher's own. Nothing in this file runs before Run is called:
// the descriptor is constant data and the counters are constant-initialised.
#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "core/ThreadMgr.h"
#include "platform/base/Exception.h"
#include "platform/runtime/ModuleAbi.h"

namespace {

int framesSeen = 0;

void MainRun() {
    using namespace Halcyra::Core;
    Log::Print("DemoGame: Main.Run started");
    LifeCycleMgr* lifeCycle = LifeCycleMgr::Instance();
    if (lifeCycle == nullptr) throw engine::NullReferenceException("DemoGame: the life-cycle service is not running");
    framesSeen = 0;
    lifeCycle->AddUpdateTask([] {
        if (++framesSeen == 1) Log::Print("DemoGame: first frame");
    });
    ThreadMgr::QueueOnMainThread([] { Log::Print("DemoGame: main-thread action ran"); }, 0.1f);
}

constexpr runtime::abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}};
constexpr runtime::abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}};

}  // namespace

HALCYRA_MODULE_EXPORT const runtime::abi::ModuleDescriptor halcyra_module_descriptor = {
    runtime::abi::kFormatVersion, runtime::abi::kInterfaceVersion, "HotUpdate", "HotUpdate, Version=1.0.0.0", 1, kTypes};
