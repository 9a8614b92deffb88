// The start window's side of the resource update: the choice of the hot-resource roots, the
// hand-over to the Updater, the update's progress sink and the entry into the game scene.
#include <string>
#include <vector>

#include "assets/AssetMgr.h"
#include "assets/GameCodeEntry.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/base/LogEscape.h"
#include "platform/engine/Engine.h"
#include "ui/ConfirmWindow.h"
#include "ui/LauncherEnv.h"
#include "ui/ReplaceAll.h"
#include "ui/UIStartWindow.h"

namespace UI::Out {

using engine::EscapeForLog;

UIStartWindow::HotResChoice UIStartWindow::ChooseHotResUrls(const std::vector<std::string>& hotResUrls, int areaId) {
    if (hotResUrls.empty()) throw engine::ArgumentException("UIStartWindow: the hot-resource URL list is empty");
    std::string first = hotResUrls[0];
    std::string second = hotResUrls.size() >= 2 ? hotResUrls[1] : hotResUrls[0];
    const std::string area = std::to_string(areaId);
    ReplaceAll(first, "{0}", area);
    ReplaceAll(second, "{0}", area);
    // Both tests look at the first entry as it stands, not at the working root.
    std::string working = first;
    const std::string platform = Halcyra::Core::AssetMgr::GetPlatform();
    for (const char* word : {"WebGL", "Android"}) {
        if (!first.ends_with(word)) continue;
        working = first;
        ReplaceAll(working, word, platform);
    }
    HotResChoice choice;
    choice.fallback = working == first ? second : first;
    choice.working = std::move(working);
    return choice;
}

void UIStartWindow::StartUpdate() {
    using Halcyra::Core::Log;
    using Halcyra::Core::Updater;
    Log::Print("StartUpdate: Starting update");
    const GameEnv& env = LauncherEnv("UIStartWindow");
    if (!env.hotResUrls || env.hotResUrls->empty()) {
        engine::Debug::LogError("热更地址列表为空");
        setPageCtrl(0);
        return;
    }
    HotResChoice choice = ChooseHotResUrls(*env.hotResUrls, env.areaId);
    Log::Print("###asset StartUpdate: URL test completed, working URL: " + EscapeForLog(choice.working));
    Updater* updater = Updater::Instance();
    if (!updater) throw engine::NullReferenceException("UIStartWindow: no Updater is awake (Updater.Instance is null)");
    updater->resourceUrl = choice.working;
    updater->fallbackUrl = choice.fallback;
    updater->editorUrl = choice.working;
    updater->StartUpdate(std::static_pointer_cast<UIStartWindow>(shared_from_this()), &ConfirmWinMgr::Inst());
    Log::Print("StartUpdate: HotResUpdateUrl: " + EscapeForLog(choice.working));
}

void UIStartWindow::OnMessage(int ctrl, Halcyra::Core::MessageData jsonData) {
    NullableMessageData values;
    values.reserve(jsonData.size());
    for (auto& [key, value] : jsonData.items()) values.emplace_back(key, value);
    OnMessage(ctrl, &values);
}

void UIStartWindow::OnMessage(int ctrl, const NullableMessageData* jsonData) {
    setPageCtrl(ctrl);
    engine::Debug::Log("###Vyl@OnMessage ctrl: " + std::to_string(ctrl) + " jsonData: " +
                       (jsonData ? kMessageDataText : ""));
    if (!jsonData) throw engine::NullReferenceException("UIStartWindow: the update message has no data");
    gui::TextField* message = Need(m_message, "text \"message\"");
    for (const auto& [key, value] : *jsonData) {
        if (!value) Halcyra::Core::Log::Print("###Vyl@SetTextVar could not find value " + key);
        // Shown at the field's next rebuild, not here.
        message->SetVar(key, value ? *value : std::string("0"));
    }
}

void UIStartWindow::OnProgress(float progress) { OnProgress(progress, 0.0f, 0.3f, 1); }

void UIStartWindow::OnProgress(float progress, float start, float max, int step) {
    // The bar may have been released on its own, out of the view.
    if (!m_progress || progressRef_.expired() || m_progress->isDisposed()) return;
    const float target = progress * max + start;
    const double current = m_progress->value();
    // The bar stops a tween of an earlier report itself, when it tweens again or is set.
    if (current < target) {
        float duration = static_cast<float>(target - current);
        if (duration > 0.25f) duration = 0.25f;
        m_progress->TweenValue(target, duration);
    } else {
        m_progress->set_value(target);
    }
    const std::string page = std::to_string(step);
    if (m_page && m_page->HasPage(page)) setPageCtrlPage(page);
}

void UIStartWindow::OnUpdateFinish(bool result) {
    if (!result) {
        setPageCtrl(0);
        return;
    }
    tasks::Forget(LoadSceneAsync(Halcyra::Core::Updater::GameScene()));
}

tasks::Task<> UIStartWindow::LoadSceneAsync(std::string sceneName) {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    (void)sceneName;  // the load always takes the updater's game scene
    engine::Debug::Log("成功进入热更场景");
    co_await Halcyra::Core::AssetMgr::LoadSceneAsync(Halcyra::Core::Updater::GameScene(), false, std::nullopt);
    co_await engine::Current().GetService<Halcyra::Core::GameCodeEntry>().Start();
    engine::Debug::Log("成功进入热更场景 end");
}

}  // namespace UI::Out
