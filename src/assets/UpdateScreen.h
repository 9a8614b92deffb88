#pragma once
// The default update screen: a scene component that shows a resource update on the engine's
// built-in UI elements and, after a successful update, loads the game scene and starts the
// downloaded game code through the run's loader (GameCodeEntry).
//
// Scene component "UpdateScreen". Its scene fields: "buttonStart" (the name of an object with a
// PushButton), "progressBar" (a Slider), "progressText" and "version" (TextLabels), each bound to
// that object of the same scene when the scene loads (SceneRef.h; a name that does not resolve
// refuses the scene), and "sceneName" (a string: the game scene's address in the main package,
// which Updater::StartUpdate() also sets). A field of the wrong type refuses the scene. A reference
// field left null is skipped by the calls that would use it.
//
// Start step: the version line becomes "资源版本号: v" + the application version, or "初始版本"
// when the application has no version.
// OnMessage(code, data) sets the message line to the code's text (UpdateMessageText.h; a code
// without a text leaves the line as it is); it never raises.
// OnUpdateFinish(true) starts LoadSceneAsync(sceneName) without waiting; LoadSceneAsync never fails:
//   awaits AssetMgr::LoadSceneAsync(sceneName) (single mode, main package), logs "成功进入热更场景",
//   awaits GameCodeEntry::Start() (the loader's LoadHotUpdateCallback), logs "成功进入热更场景 end";
//   any error is logged as "热更场景加载失败: <message> <stack>" (an error entry). These three
//   lines go to the engine's log directly, whatever the framework's log switches say.
//
// Main thread only. The update run and LoadSceneAsync keep the component alive while they use it,
// also after its scene has been replaced by the game scene.
#include <string>

#include "assets/IUpdater.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Object.h"
#include "platform/engine/SceneRef.h"
#include "platform/tasks/Task.h"

namespace Halcyra::Core {

class UpdateScreen : public engine::Component, public IUpdater {
public:
    engine::SceneRef<engine::PushButton> buttonStart;  // shown again after a failed update
    engine::SceneRef<engine::Slider> progressBar;      // update progress, 0 to 1
    engine::SceneRef<engine::TextLabel> progressText;  // message line
    engine::SceneRef<engine::TextLabel> version;       // version line
    std::string sceneName;                              // address of the scene to load after a successful update

    void Start() override;
    // Applies a scene file's "fields" object over the current values (an absent field keeps its value);
    // raises json::JsonException naming the field for a value of the wrong kind.
    void ApplySceneFields(const std::string& fieldsJson);

    // Hides the start button's object (for a scene that binds it to the button).
    void OnStart();
    void OnMessage(const std::string& msg);
    void OnMessage(int ctrl, MessageData data) override;
    void OnProgress(float progress) override;
    void OnVersion(const std::string& ver) override;
    // Hides the slider's object; hides the start button's object on success and shows it otherwise;
    // on success starts LoadSceneAsync(sceneName).
    void OnUpdateFinish(bool result) override;
    tasks::Task<> LoadSceneAsync(std::string sceneName);

    void VisitSceneRefs(const engine::SceneRefVisitor& visit);
};

}  // namespace Halcyra::Core
