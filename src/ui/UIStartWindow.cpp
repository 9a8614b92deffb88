#include "ui/UIStartWindow.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "core/Log.h"
#include "core/Setting.h"
#include "core/Tools.h"
#include "platform/analytics/Analytics.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "platform/gui/Widgets.h"
#include "ui/ConstPkgName.h"
#include "ui/DecimalInt32.h"
#include "ui/GateHttpGet.h"
#include "ui/LauncherEnv.h"

namespace UI::Out {
namespace {

// The current engine's start window: the field the static accessors reach.
struct StartWindowSlot : engine::Service {
    std::shared_ptr<UIStartWindow> window;
};

StartWindowSlot* FindSlot() {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    return e ? e->FindService<StartWindowSlot>() : nullptr;
}

GameEnv& Env() { return LauncherEnv("UIStartWindow"); }

}  // namespace

UIStartWindow::UIStartWindow() : gateGet_(HttpGateGet()) {
    // With both animations off, the base class hides the window at once and does not go through
    // OnHideComplete, so an action given to AddOnHideComplete is not run by hiding this window.
    showAni = ShowAni::None;
    hideAni = HideAni::None;
}

UIStartWindow* UIStartWindow::inst() { return GetInst(true); }

UIStartWindow* UIStartWindow::GetInst(bool create) {
    if (!create) {
        StartWindowSlot* found = FindSlot();
        return found ? found->window.get() : nullptr;
    }
    auto& slot = engine::Current().GetService<StartWindowSlot>();
    if (!slot.window) slot.window = std::make_shared<UIStartWindow>();
    return slot.window.get();
}

void UIStartWindow::Dispose() {
    StartWindowSlot* found = FindSlot();
    if (!found || !found->window) return;
    auto w = std::move(found->window);
    found->window.reset();
    w->Release();
}

std::string UIStartWindow::GetDeviceId() const { return engine::Current().device().deviceUniqueIdentifier; }

int64_t UIStartWindow::GetUnixLocalTime() {
    using namespace std::chrono;
    // The clock is read once so that the seconds and the milliseconds belong to the same instant.
    // Example: 250 ms after the epoch in a zone at UTC+8, the local time is 08:00:00, timegm gives
    // 28800, and the result is 28800250.
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The local calendar value read as if it were UTC: its distance to the epoch, offset included.
    int64_t localSeconds = static_cast<int64_t>(timegm(&local));
    int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // The remainder keeps the sign of the count, so a clock set before 1970 gives a negative one:
    // -250 becomes 750.
    if (ms < 0) ms += 1000;
    return localSeconds * 1000 + ms;
}

void UIStartWindow::OnInit() {
    gui::Window::OnInit();
    GameEnv& env = Env();
    // Analytics is set up before anything of the view is built, so the event below is tracked even
    // if a missing view part makes the rest of this method throw.
    analytics::Analytics::Init(env.TDAppId, env.TDServerUrl);
    auto& e = engine::Current();
    analytics::Analytics::Track("init_1_main_package_loaded",
                                {{"time", e.realtimeSinceStartup()},
                                 {"unixTime", GetUnixLocalTime()},
                                 {"#device_id", e.device().deviceUniqueIdentifier}});

    // A missing component or one that is not a panel turns into a null pane here and is reported
    // by the check on the next line.
    set_contentPane(std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject(ConstPkgName::Com_Start, "LoginWindow")));
    gui::Panel* c = Need(contentPane(), "the component \"LoginWindow\" of package \"Const_Com_Start\"");
    // The bound children below point into the view: it is kept for the window object's life, so a
    // sequence that goes on after Dispose works on the detached view, never on freed memory.
    view_ = std::static_pointer_cast<gui::Panel>(c->shared_from_this());

    m_version = Need(dynamic_cast<gui::TextField*>(c->GetChild("Version")), "text \"Version\"");
    m_message = Need(dynamic_cast<gui::TextField*>(c->GetChild("message")), "text \"message\"");
    m_progress = Need(dynamic_cast<gui::ProgressBar*>(c->GetChild("progress")), "progress bar \"progress\"");
    m_progress->set_max(1);
    m_progress->set_titleType(gui::ProgressTitleType::Percent);
    // The raw pointer cannot tell that the bar was destroyed. OnProgress asks this weak reference
    // before it touches the bar.
    progressRef_ = m_progress->weak_from_this();
    m_accountText = Need(dynamic_cast<gui::TextField*>(c->GetChild("account")), "text \"account\"");

    // The handlers are stored in buttons that the window itself keeps alive through the view. A
    // shared pointer in them would close a cycle and the window would never be freed, so they hold
    // a weak one and do nothing once the window is gone.
    std::weak_ptr<gui::Node> weak = weak_from_this();
    auto bind = [&](const char* name, gui::Button*& slot, void (UIStartWindow::*handler)()) {
        slot = dynamic_cast<gui::Button*>(c->GetChild(name));
        // A button absent from the view is accepted and its slot stays null, unlike the texts and
        // the progress bar above, which raise an error.
        if (!slot) return;
        slot->onClick().Add([weak, handler] {
            if (auto n = weak.lock()) (static_cast<UIStartWindow*>(n.get())->*handler)();
        });
    };
    bind("clearAccountBtn", m_clearAccountBtn, &UIStartWindow::ClearAccount);
    // Bound by hand because OnLogout returns a task, which does not fit the void handler type that
    // bind takes.
    m_logoutBtn = dynamic_cast<gui::Button*>(c->GetChild("logoutBtn"));
    if (m_logoutBtn)
        m_logoutBtn->onClick().Add([weak] {
            if (auto n = weak.lock()) tasks::Forget(static_cast<UIStartWindow*>(n.get())->OnLogout());
        });
    bind("reportBtn", m_reportBtn, &UIStartWindow::OnReport);
    bind("ageTipBtn", m_ageTipBtn, &UIStartWindow::OnAgeTip);
    bind("discordBtn", m_discordBtn, &UIStartWindow::OnDiscord);

    if (auto* bottom = dynamic_cast<gui::Panel*>(c->GetChild("bottomInfo")))
        if (auto* icp = bottom->GetChild("icpClick"))
            icp->onClick().Add([weak] {
                if (auto n = weak.lock()) static_cast<UIStartWindow*>(n.get())->OnIcpClick();
            });

    m_page = Need(c->GetController("page"), "controller \"page\"");
    int area = env.areaId;
    // Areas 520 to 529 select index 1 and all others index 0, so 519 and 530 both give 0.
    // OnVersion tests the same range for its letter "W"; the two have to change together.
    Need(c->GetController("zone"), "controller \"zone\"")->set_selectedIndex(area >= 520 && area <= 529 ? 1 : 0);
    if (auto* btn = c->GetController("btn")) btn->set_selectedIndex(1);
    Need(c->GetTransition("start"), "transition \"start\"")->set_invalidateBatchingEveryFrame(true);
    SetLanText();
    setPageCtrl(1);
    // Started last, because the sequence uses the page controller and the version text bound
    // above.
    delayStart_ = DelayStart();
    tasks::Forget(delayStart_);
}

void UIStartWindow::FillRoot() { MakeFullScreen(); }

void UIStartWindow::OnShown() {
    FillRoot();
    auto& root = gui::Root::Inst();
    // Showing the window again without a hide in between would otherwise leave the earlier
    // listener registered, and each resize would call FillRoot twice.
    if (sizeChangedId_) root.onSizeChanged().Remove(sizeChangedId_);
    std::weak_ptr<gui::Node> weak = weak_from_this();
    sizeChangedId_ = root.onSizeChanged().Add([weak] {
        if (auto n = weak.lock()) static_cast<UIStartWindow*>(n.get())->FillRoot();
    });
    gui::Window::OnShown();
    SetTop();
    m_progress->set_value(0);
    SetVersion();
    SetClearAccountBtnVisible();
}

void UIStartWindow::OnHide() {
    gui::Window::OnHide();
    if (sizeChangedId_) gui::Root::Inst().onSizeChanged().Remove(sizeChangedId_);
    // Zero means that no listener is registered; OnShown relies on it to decide whether there is
    // one to remove.
    sizeChangedId_ = 0;
}

void UIStartWindow::SetTop() {
    if (auto* top = contentPane() ? contentPane()->GetChild("topGraph") : nullptr)
        top->set_height(static_cast<float>(GameConfig::TOP_SIZE()));
}

// The view is built at the first show; before it (a window made after Dispose and never shown)
// these raise the same null-reference error as a missing part of the view.
void UIStartWindow::OnStart() { Need(m_progress, "progress bar \"progress\"")->set_value(0); }

void UIStartWindow::OnClear() { setPageCtrl(0); }

void UIStartWindow::setPageCtrl(int ctrl) {
    engine::Debug::Log("###Vyl@OnMessage ctrl: " + std::to_string(ctrl));
    Need(m_page, "controller \"page\"")->set_selectedIndex(ctrl);
}

// Selects by page name, whereas setPageCtrl selects by index. The page named "1" need not be the
// one at index 1, so the two are not interchangeable.
void UIStartWindow::setPageCtrlPage(const std::string& page) {
    engine::Debug::Log("###Vyl@OnMessage page: " + page);
    Need(m_page, "controller \"page\"")->set_selectedPage(page);
}

void UIStartWindow::OnVersion(const std::string& ver) {
    const GameEnv& env = Env();
    int area = env.areaId;
    const char* letter = area >= 590 && area <= 599 ? "C" : (area >= 520 && area <= 529 ? "W" : "T");
    std::string label = letter + std::to_string(env.buildNo);
    const std::optional<int32_t> n = ParseDecimalInt32(ver);
    std::string shown = n ? std::to_string(static_cast<int64_t>(*n) - env.buildNo) : ver;
    label += "." + shown;
    Need(m_version, "text \"Version\"")->SetVar("value", label).FlushVars();
}

void UIStartWindow::SetVersion() { OnVersion("-"); }

void UIStartWindow::SetLanText() {
    Need(dynamic_cast<gui::Button*>(contentPane()->GetChild("startBtn")), "button \"startBtn\"")->set_title("开始");
}

tasks::Task<> UIStartWindow::DelayStart() {
    // The sequence outlives its waits: the window stays alive until it ends, even when disposed.
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    setPageCtrl(1);
    // An area below 1 skips the gate query entirely, and the update then runs with the addresses
    // already in the settings.
    if (Env().areaId >= 1) {
        co_await CheckVersion();
        Halcyra::Core::Log::Print("DelayStart: Version check completed successfully");
    }
    co_await Halcyra::Core::Tools::Next();
    Halcyra::Core::Log::Print("DelayStart: Start update");
    // Reached also when the check ended because there was no gate to ask. An exception leaving the
    // check skips the update.
    StartUpdate();
}

}  // namespace UI::Out
