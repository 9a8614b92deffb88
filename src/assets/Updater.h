#pragma once
// The update settings of the run: where the hot resources live, which package the update brings up to
// date, the play mode of the asset-bundle manager and the game scene's address.
//
// Scene component "Updater". Its scene fields (all optional; the constructor defaults apply without
// them): "resourceUrl", "fallbackUrl", "editorUrl", "gameScene", "mainPackageName" (strings) and
// "developMode", "releaseMode" (a mode name such as "Remote", or its number 0 to 3). A field of the
// wrong type (null included), or an unknown mode, is refused with an error naming the field (the
// scene does not load).
//
// Awake: the first Updater becomes Instance and survives scene loads; a later one destroys its own
// object at once and changes nothing. Destroying an Updater's object (also a refused duplicate's)
// disposes every pooled framework message box (MessageBox::Dispose).
//
// Instance belongs to the engine it awoke in (an engine service: engine/InstanceSlot.h), so a fresh
// engine has none. The static properties read Instance and raise engine::NullReferenceException
// before an Updater is awake. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Object.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {

class IUpdater;
class MessageBoxMgrBase;

class Updater : public engine::Component {
public:
    // The play mode of the asset-bundle manager (AssetMgr::SetUpPackage builds its parameters).
    enum class UpdateMode : uint8_t {
        Simulate = 0,     // editor simulation of the package's source folder
        Standalone = 1,   // offline: only the resources built into the application
        Remote = 2,       // built-in resources plus a cache filled from the resource servers
        WebPlayMode = 3,  // the mini-game host's file system
    };
    // "Simulate", "Standalone", "Remote", "WebPlayMode".
    static const char* UpdateModeName(UpdateMode mode);
    static std::optional<UpdateMode> ParseUpdateMode(const std::string& name);
    // Reads a scene field of the mode (a name or its number); json::JsonException naming `path` else.
    friend void ReadJsonField(const json::Json& value, UpdateMode& mode, const std::string& path);

    Updater();
    // Applies a scene file's "fields" object over the current values (an absent field keeps its value);
    // raises json::JsonException naming the field for a value of the wrong kind.
    void ApplySceneFields(const std::string& fieldsJson);

    std::string resourceUrl;
    std::string fallbackUrl;
    std::string editorUrl;  // written by the start window; nothing reads it
    std::string gameScene = "Assets/HotUpdateResources/Main/Scene/Game.scene";
    std::string mainPackageName = "Main";
    UpdateMode developMode = UpdateMode::Simulate;  // written by the package set-up; nothing reads it
    UpdateMode releaseMode = UpdateMode::Remote;    // the play mode in force

    // The awake Updater, or null.
    static Updater* Instance();
    static UpdateMode Mode();
    static const std::string& ResourceUrl();
    static const std::string& FallbackUrl();
    static const std::string& MainPackageName();
    static const std::string& GameScene();

    // Starts AssetMgr::UpdatePackage(mainPackageName, updater, boxMgrBase) and returns without waiting
    // for it; the outcome reaches the caller only through `updater` (which may be null), never from
    // inside this call (the version request and the manifest update end on later frames in every
    // mode, so the first sink call comes a frame after this call at the earliest). The run keeps
    // the sink alive until it ends; `boxMgrBase` (null: the framework's message boxes) must outlive it.
    void StartUpdate(std::shared_ptr<IUpdater> updater, MessageBoxMgrBase* boxMgrBase);
    // For a scene built around the default update screen: finds the first active UpdateScreen of the
    // loaded scenes (roots in load order, each depth-first), sets its sceneName to gameScene and starts
    // the update with it as the sink and the framework's message boxes. Without an active
    // UpdateScreen it logs the error "Updater.StartUpdate: no active UpdateScreen is loaded" and
    // starts nothing.
    void StartUpdate();

    // Quits the application at once.
    static void Quit();

    void Awake() override;
    void OnDestroy() override;

private:
    static Updater& Required();
};

}  // namespace Halcyra::Core
