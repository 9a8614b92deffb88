#include "assets/UpdateScreen.h"

#include "assets/AssetMgr.h"
#include "assets/GameCodeEntry.h"
#include "assets/UpdateMessageText.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "platform/base/Guarded.h"

namespace Halcyra::Core {
namespace {

// The scene file's values, e.g. {"buttonStart": "StartButton", "sceneName": "..."}: the names of
// the objects the reference fields bind to (the binding itself is the scene loader's), read over the
// component's current values, so an absent field keeps its value.
struct ScreenFields {
    std::string buttonStart;
    std::string progressBar;
    std::string progressText;
    std::string version;
    std::string sceneName;
    JSON_FIELDS(buttonStart, progressBar, progressText, version, sceneName)
};

template <class T>
void SetObjectActive(const engine::SceneRef<T>& field, bool active) {
    if (T* target = field.get())
        if (auto* object = target->sceneObject()) object->SetActive(active);
}

}  // namespace

void UpdateScreen::ApplySceneFields(const std::string& fieldsJson) {
    ScreenFields f{buttonStart.targetName(), progressBar.targetName(), progressText.targetName(), version.targetName(),
                   sceneName};
    json::Mapper::Populate(fieldsJson, f, json::ReadOptions{.strict = true, .nullEmptiesString = false});
    buttonStart.SetTargetName(std::move(f.buttonStart));
    progressBar.SetTargetName(std::move(f.progressBar));
    progressText.SetTargetName(std::move(f.progressText));
    version.SetTargetName(std::move(f.version));
    sceneName = std::move(f.sceneName);
}

// The names passed here are the keys SetFields reads, so a new reference has to be added in both
// places.
void UpdateScreen::VisitSceneRefs(const engine::SceneRefVisitor& visit) {
    visit("buttonStart", buttonStart);
    visit("progressBar", progressBar);
    visit("progressText", progressText);
    visit("version", version);
}

void UpdateScreen::Start() {
    const std::string& appVersion = engine::Current().device().appVersion;
    // Version 1.2.0 shows as "资源版本号: v1.2.0". OnVersion later overwrites the same line and adds no
    // "v" itself.
    if (auto* line = version.get()) line->text = appVersion.empty() ? std::string("初始版本") : "资源版本号: v" + appVersion;
}

void UpdateScreen::OnStart() { SetObjectActive(buttonStart, false); }

void UpdateScreen::OnMessage(const std::string& msg) {
    if (auto* line = progressText.get()) line->text = msg;
}

void UpdateScreen::OnMessage(int ctrl, MessageData data) {
    if (auto text = UpdateMessageText(ctrl, data)) OnMessage(*text);
}

void UpdateScreen::OnProgress(float progress) {
    if (auto* bar = progressBar.get()) bar->SetValue(progress);
}

void UpdateScreen::OnVersion(const std::string& ver) {
    if (auto* line = version.get()) line->text = "资源版本号: " + ver;
}

void UpdateScreen::OnUpdateFinish(bool result) {
    SetObjectActive(progressBar, false);
    SetObjectActive(buttonStart, !result);
    if (result) tasks::Forget(LoadSceneAsync(sceneName));
}

tasks::Task<> UpdateScreen::LoadSceneAsync(std::string sceneName_) {
    // The game scene replaces this component's scene: keep the component until the end.
    auto keep = shared_from_this();
    try {
        co_await AssetMgr::LoadSceneAsync(sceneName_, false, std::nullopt);
        engine::Debug::Log("成功进入热更场景");
        co_await engine::Current().GetService<GameCodeEntry>().Start();
        engine::Debug::Log("成功进入热更场景 end");
    } catch (...) {
        engine::Debug::LogError("热更场景加载失败: " + engine::DescribeCurrent());
    }
}

}  // namespace Halcyra::Core
