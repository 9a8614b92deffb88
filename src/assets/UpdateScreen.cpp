#include "assets/UpdateScreen.h"

#include "assets/AssetMgr.h"
#include "assets/GameCodeEntry.h"
#include "assets/UpdateMessageText.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {
namespace {

// Applies the scene file's values, e.g. {"buttonStart": "StartButton", "sceneName": "..."}.
void SetFields(UpdateScreen& screen, const std::string& fieldsJson) {
    auto j = json::ParsePlainDocument(fieldsJson);
    if (!j.is_object()) throw engine::FormatException("UpdateScreen fields: an object is expected");
    auto text = [&](const char* name, auto&& assign) {
        auto it = j.find(name);
        if (it == j.end()) return;
        if (!it->is_string())
            throw engine::FormatException(std::string("UpdateScreen fields: \"") + name + "\" is not a string");
        assign(it->template get<std::string>());
    };
    text("buttonStart", [&](std::string v) { screen.buttonStart.SetTargetName(std::move(v)); });
    text("progressBar", [&](std::string v) { screen.progressBar.SetTargetName(std::move(v)); });
    text("progressText", [&](std::string v) { screen.progressText.SetTargetName(std::move(v)); });
    text("version", [&](std::string v) { screen.version.SetTargetName(std::move(v)); });
    text("sceneName", [&](std::string v) { screen.sceneName = std::move(v); });
}

template <class T>
void SetObjectActive(const engine::SceneRef<T>& field, bool active) {
    if (T* target = field.get())
        if (auto* object = target->sceneObject()) object->SetActive(active);
}

}  // namespace

ENGINE_REGISTER_COMPONENT(UpdateScreen, "UpdateScreen", SetFields);

void UpdateScreen::VisitSceneRefs(const engine::SceneRefVisitor& visit) {
    visit("buttonStart", buttonStart);
    visit("progressBar", progressBar);
    visit("progressText", progressText);
    visit("version", version);
}

void UpdateScreen::Start() {
    const std::string& appVersion = engine::Current().device().appVersion;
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
        auto e = engine::Exception::FromCurrent();
        engine::Debug::LogError("热更场景加载失败: " + engine::EscapeForLog(e->Message()) + " " + e->StackTrace());
    }
}

}  // namespace Halcyra::Core
