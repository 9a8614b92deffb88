// The start window's buttons: clear account, logout with the Android restart, report, the community
// and ICP-filing links, and the age notice.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/MessageBox.h"
#include "core/Setting.h"
#include "platform/android/AppRestartStandIn.h"
#include "platform/android/JavaBridge.h"
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SettingsStore.h"
#include "sdk/QXSDKHelper.h"
#include "ui/ConfirmWindow.h"
#include "ui/GateQuery.h"
#include "ui/LauncherEnv.h"
#include "ui/UIStartWindow.h"
#include "ui/UiSettings.h"
#include "ui/WinAgeTip.h"

namespace UI::Out {

std::optional<std::string> UIStartWindow::GetLocalAccount() {
    return GateQuery::LocalAccount(engine::Current().settings());
}

void UIStartWindow::ClearAccount() {
    auto box = ConfirmWinMgr::Inst().Show("提示", "是否清除账号" + GetLocalAccount().value_or(std::string()), "确定",
                                          "取消");
    // The answer counts also when the window is gone by then (the game module may dispose it while
    // the question is open): the keys are deleted or the application quits all the same; only the
    // account text of a window that still exists is hidden again.
    std::weak_ptr<gui::Node> weak = weak_from_this();
    auto previous = box->onComplete();
    box->set_onComplete([weak, previous](int id) {
        if (previous) previous(id);
        auto n = weak.lock();
        OnClearAccountAnswer(id, n && !n->isDisposed() ? static_cast<UIStartWindow*>(n.get()) : nullptr);
    });
}

void UIStartWindow::OnClearAccountAnswer(int id, UIStartWindow* window) {
    if (id == Halcyra::Core::MessageBoxMgrBase::Ok) {
        auto& store = engine::Current().settings();
        for (const char* key : {"accountCache", "passwordCache", "accountSave"}) store.DeleteKey(key);
        if (window) window->SetClearAccountBtnVisible();
    } else {
        // Cancelling the question quits the application; nothing is deleted.
        engine::Current().Quit();
    }
}

tasks::Task<> UIStartWindow::OnLogout() {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    QXSDK::QXSDKHelper::GetInstance()->SDKLogout();
    co_await tasks::Delay(300);
    try {
        RestartOnAndroid();
    } catch (const std::exception& e) {
        auto* ex = dynamic_cast<const engine::Exception*>(&e);
        engine::Debug::LogError(std::string("AndroidRestartHandler: Failed to restart app: ") + e.what() + "\n" +
                                (ex ? ex->StackTrace() : std::string()));
    }
}

void UIStartWindow::RestartOnAndroid() {
    engine::Debug::Log("AndroidRestartHandler: Restarting game on Android. Reason: ");
    android::JavaClass player(android::Player::kClassName);
    engine::Debug::Log("AndroidRestartHandler playerClass: True");
    std::shared_ptr<android::JavaObject> activity = player.GetStaticObject(android::Player::kCurrentActivityField);
    engine::Debug::Log(std::string("AndroidRestartHandler activity: ") + (activity ? "True" : "False"));
    if (!activity) throw engine::NullReferenceException("the player class has no current activity");
    android::JavaRunnable restart = [activity] {
        android::JavaClass plugin(android::AppRestartStandIn::kClassName);
        engine::Debug::Log("AndroidRestartHandler pluginClass: True");
        plugin.CallStatic("restartApp", {activity, 500});
        engine::Debug::Log("AndroidRestartHandler pluginClass.CallStatic: end ");
    };
    const android::JavaValue args[] = {restart};
    activity->Call("runOnUiThread", args);
    player.Dispose();
}

void UIStartWindow::OnReport() { QXSDK::QXSDKHelper::GetInstance()->SDKFeedback(); }

void UIStartWindow::OnDiscord() { engine::Current().OpenURL(LauncherEnv("UIStartWindow").discordUrl); }

void UIStartWindow::OnIcpClick() { engine::Current().OpenURL(HALCYRA_UI_ICP_FILING_URL); }

void UIStartWindow::OnAgeTip() {
    mWinAgeTip = std::make_shared<WinAgeTip>();
    mWinAgeTip->Show();
    mIsAgeTipShowing = true;
    tasks::Forget(WaitForAgeTipClose());
}

tasks::Task<> UIStartWindow::WaitForAgeTipClose() {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    if (!mWinAgeTip) co_return;
    std::shared_ptr<WinAgeTip> notice = mWinAgeTip;
    co_await notice->TillClose();
    // A later press may have opened another notice meanwhile; only this notice's end is recorded.
    if (mWinAgeTip == notice) {
        mIsAgeTipShowing = false;
        mWinAgeTip.reset();
    }
}

void UIStartWindow::SetClearAccountBtnVisible() {
    // Only the account text is hidden: the clear-account button shows as the UI resource has it.
    m_accountText->set_visible(false);
}

}  // namespace UI::Out
