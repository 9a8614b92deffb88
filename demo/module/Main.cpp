// The demo game module: the entry type "Main" with its static method "Run".
//
// Run does what a small game's entry does, on the services the launcher has just started:
//   1. writes "DemoGame: Main.Run started";
//   2. registers a per-frame task with the life-cycle service ("DemoGame: first frame" on its first
//      frame) and a thread-service action 0.1 s ahead ("DemoGame: main-thread action ran");
//   3. starts loading the game texts (Config/GameTexts.json, a text asset of the main package) through
//      the asset service's queue and returns; the load completes on a later frame, and then
//   4. "DemoGame: loaded <address>", the UI package Hot_Com_Game is added from the main package (its
//      description loaded asynchronously first, so that its bundle is local also on a web host, where
//      synchronous loads do not fetch) and its window GameWindow is shown with the texts' title and
//      welcome line ("DemoGame: game window shown: <title>").
// A step of 3 or 4 that finds nothing (texts missing or malformed, no UI package, no window
// component in it) writes one error line ("DemoGame: ...") and the game stops there, with no window
// shown; the launcher goes on running.
//
// Raises engine::NullReferenceException out of Run when the life-cycle service is not running.
// Main thread only (Run and everything it schedules run on the main loop).
//
// Built as a game module (cmake/HalcyraModule.cmake): it links no copy of the framework, so the
// services it calls here are the launcher's own. Nothing in this file runs before Run is called:
// the descriptor is constant data and the counter is constant-initialised.
#include <memory>
#include <string>

#include "assets/AssetMgr.h"
#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "core/ThreadMgr.h"
#include "platform/base/Exception.h"
#include "platform/engine/Resources.h"
#include "platform/gui/Package.h"
#include "platform/gui/TextField.h"
#include "platform/json/Json.h"
#include "platform/runtime/ModuleAbi.h"
#include "platform/tasks/Task.h"
#include "ui/OutWinBase.h"
#include "ui/UIPkgLoadHelper.h"

namespace {

using Halcyra::Core::Log;

constexpr const char* kTextsAddress = "Assets/HotUpdateResources/Main/Config/GameTexts.json";
// The UI package's file in the main package, without its ".json" ending, and the name it declares.
constexpr const char* kWindowPackageAddress = "Assets/HotUpdateResources/Main/UIRes/Hot_Com_Game";
constexpr const char* kWindowPackageName = "Hot_Com_Game";
constexpr const char* kWindowComponent = "GameWindow";

// The texts file of the main package.
struct GameTexts {
    std::string title;
    std::string welcome;
    JSON_FIELDS(title, welcome)
};

int framesSeen = 0;

// The game's first window: the component GameWindow of Hot_Com_Game with the game's title, its
// welcome line and the resource version. Raises engine::NullReferenceException out of the first
// Show() when the component is missing.
class GameWindow : public UI::Out::OutWinBase {
public:
    explicit GameWindow(GameTexts texts) : texts_(std::move(texts)) {
        showAni = ShowAni::None;
        hideAni = HideAni::Scale;
    }

protected:
    void OnInit() override {
        set_contentPane(std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject(kWindowPackageName, kWindowComponent)));
        gui::Panel* content = contentPane();
        if (!content)
            throw engine::NullReferenceException(std::string("DemoGame: the component \"") + kWindowComponent +
                                                 "\" of package \"" + kWindowPackageName + "\" is missing");
        SetText(*content, "title", texts_.title);
        SetText(*content, "welcome", texts_.welcome);
        if (auto* version = dynamic_cast<gui::TextField*>(content->GetChild("version"))) {
            version->SetVar("value", Halcyra::Core::AssetMgr::hotVersion());
            version->FlushVars();
        }
    }

    void OnShown() override { Log::Print("DemoGame: game window shown: " + texts_.title); }

private:
    static void SetText(gui::Panel& content, const char* child, const std::string& text) {
        if (auto* field = dynamic_cast<gui::TextField*>(content.GetChild(child))) field->set_text(text);
    }

    GameTexts texts_;
};

// Steps 3 and 4: the texts through the loading queue, then the UI package and the window.
tasks::Task<void> ShowGameWindow() {
    using Halcyra::Core::AssetMgr;
    auto asset = co_await AssetMgr::LoadAsync<engine::TextAsset>(std::string(kTextsAddress));
    if (!asset) {
        Log::PrintError(std::string("DemoGame: cannot load ") + kTextsAddress);
        co_return;
    }
    GameTexts texts;
    try {
        texts = json::Mapper::FromJson<GameTexts>(asset->text());
    } catch (const json::JsonException& e) {
        Log::PrintError(std::string("DemoGame: ") + kTextsAddress + " is malformed: " + e.Message());
        co_return;
    }
    Log::Print(std::string("DemoGame: loaded ") + kTextsAddress);

    // The UI package's files are read synchronously, and on a web host a synchronous load finds only
    // what is local: loading its description asynchronously first brings the files' bundle.
    const std::string description = std::string(kWindowPackageAddress) + ".json";
    auto local = co_await AssetMgr::LoadRawAsync(description);
    if (local->Status() != bundles::OperationStatus::Succeeded) {
        // Why is in the asset-bundle manager's own log (a fetch's reasons quote the servers).
        Log::PrintError(std::string("DemoGame: cannot add the UI package ") + kWindowPackageAddress);
        co_return;
    }
    local->Release();
    UI::Out::UIPkgLoadHelper::AddPackage(kWindowPackageAddress);
    gui::Package* package = gui::Package::GetByName(kWindowPackageName);
    if (package == nullptr) {
        Log::PrintError(std::string("DemoGame: cannot add the UI package ") + kWindowPackageAddress);
        co_return;
    }
    // Checked before the window exists: a window whose content cannot be built would stay on the root empty.
    if (!package->HasComponent(kWindowComponent)) {
        Log::PrintError(std::string("DemoGame: the UI package ") + kWindowPackageName + " has no component " + kWindowComponent);
        co_return;
    }
    auto window = std::make_shared<GameWindow>(std::move(texts));
    window->Show();  // the UI root keeps the window while it shows
    window->CenterOn();
}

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
    tasks::Forget(ShowGameWindow());
}

constexpr runtime::abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}};
constexpr runtime::abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}};

}  // namespace

HALCYRA_MODULE_EXPORT const runtime::abi::ModuleDescriptor halcyra_module_descriptor = {
    runtime::abi::kFormatVersion, runtime::abi::kInterfaceVersion, "HotUpdate", "HotUpdate, Version=1.0.0.0", 1, kTypes};
