#include "ui/UIStartWindow.h"

#include <cctype>
#include <chrono>
#include <ctime>

#include "platform/gui/Widgets.h"
#include "assets/AssetMgr.h"
#include "assets/GameCodeEntry.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "core/Tools.h"
#include "platform/analytics/Analytics.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "platform/android/AppRestartStandIn.h"
#include "platform/android/JavaBridge.h"
#include "platform/base/Format.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"
#include "platform/engine/SettingsStore.h"
#include "platform/http/Uri.h"
#include "platform/http/WebRequest.h"
#include "sdk/QXSDKHelper.h"
#include "ui/ConfirmWindow.h"
#include "ui/ConstPkgName.h"
#include "ui/GateHttpGet.h"
#include "ui/UiSettings.h"
#include "ui/WinAgeTip.h"
#include "ui/WinSelectServer.h"

namespace UI::Out {
namespace {

using engine::EscapeForLog;

GameEnv& Env() {
    Setting* setting = Setting::Inst();
    if (!setting) throw engine::NullReferenceException("UIStartWindow: the Setting component is not awake");
    return setting->env;
}

template <class T>
T* Need(T* p, const char* what) {
    if (!p) throw engine::NullReferenceException(std::string("UIStartWindow: ") + what + " is missing");
    return p;
}

// A 32-bit integer in decimal: blanks around it and a leading sign allowed.
bool ParseInt32(const std::string& s, int32_t& out) {
    size_t i = 0, n = s.size();
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= n) return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    out = static_cast<int32_t>(v);
    return true;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

UIStartWindow::UIStartWindow() : gateGet_(HttpGateGet()) {
    showAni = ShowAni::None;
    hideAni = HideAni::None;
}

UIStartWindow* UIStartWindow::inst() { return GetInst(true); }

UIStartWindow* UIStartWindow::GetInst(bool create) {
    if (!m_inst && create) m_inst = std::make_shared<UIStartWindow>();
    return m_inst.get();
}

void UIStartWindow::Dispose() {
    if (!m_inst) return;
    auto w = std::move(m_inst);
    m_inst.reset();
    w->Release();
}

std::string UIStartWindow::GetDeviceId() const { return engine::Current().device().deviceUniqueIdentifier; }

int64_t UIStartWindow::GetUnixLocalTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The local calendar value read as if it were UTC: its distance to the epoch, offset included.
    int64_t localSeconds = static_cast<int64_t>(timegm(&local));
    int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    return localSeconds * 1000 + ms;
}

void UIStartWindow::OnInit() {
    gui::Window::OnInit();
    GameEnv& env = Env();
    analytics::Analytics::Init(env.TDAppId, env.TDServerUrl);
    auto& e = engine::Current();
    analytics::Analytics::Track("init_1_main_package_loaded",
                                {{"time", e.realtimeSinceStartup()},
                                 {"unixTime", GetUnixLocalTime()},
                                 {"#device_id", e.device().deviceUniqueIdentifier}});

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
    progressRef_ = m_progress->weak_from_this();
    m_accountText = Need(dynamic_cast<gui::TextField*>(c->GetChild("account")), "text \"account\"");

    std::weak_ptr<gui::Node> weak = weak_from_this();
    auto bind = [&](const char* name, gui::Button*& slot, void (UIStartWindow::*handler)()) {
        slot = dynamic_cast<gui::Button*>(c->GetChild(name));
        if (!slot) return;
        slot->onClick().Add([weak, handler] {
            if (auto n = weak.lock()) (static_cast<UIStartWindow*>(n.get())->*handler)();
        });
    };
    bind("clearAccountBtn", m_clearAccountBtn, &UIStartWindow::ClearAccount);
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
    Need(c->GetController("zone"), "controller \"zone\"")->set_selectedIndex(area >= 520 && area <= 529 ? 1 : 0);
    if (auto* btn = c->GetController("btn")) btn->set_selectedIndex(1);
    Need(c->GetTransition("start"), "transition \"start\"")->set_invalidateBatchingEveryFrame(true);
    SetLanText();
    setPageCtrl(1);
    delayStart_ = DelayStart();
    tasks::Forget(delayStart_);
}

void UIStartWindow::FillRoot() { MakeFullScreen(); }

void UIStartWindow::OnShown() {
    FillRoot();
    auto& root = gui::Root::Inst();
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

void UIStartWindow::setPageCtrlPage(const std::string& page) {
    engine::Debug::Log("###Vyl@OnMessage page: " + page);
    Need(m_page, "controller \"page\"")->set_selectedPage(page);
}

void UIStartWindow::OnVersion(const std::string& ver) {
    const GameEnv& env = Env();
    int area = env.areaId;
    const char* letter = area >= 590 && area <= 599 ? "C" : (area >= 520 && area <= 529 ? "W" : "T");
    std::string label = letter + std::to_string(env.buildNo);
    int32_t n = 0;
    std::string shown = ParseInt32(ver, n) ? std::to_string(static_cast<int64_t>(n) - env.buildNo) : ver;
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
    if (Env().areaId >= 1) {
        co_await CheckVersion();
        Halcyra::Core::Log::Print("DelayStart: Version check completed successfully");
    }
    co_await Halcyra::Core::Tools::Next();
    Halcyra::Core::Log::Print("DelayStart: Start update");
    StartUpdate();
}

// ---- version check

std::optional<std::string> UIStartWindow::GetLastLoginAccount() {
    return GateQuery::LastLoginAccount(engine::Current().settings());
}

tasks::Task<GateHttpResult> UIStartWindow::SendGate(const std::string& url) {
    if (!gateGet_) throw engine::InvalidOperationException("UIStartWindow: no HTTP client is set for the gate query");
    tasks::CompletionSource<GateHttpResult> done;
    gateGet_(url, [done](GateHttpResult r) { done.TrySetResult(std::move(r)); });
    return done.task();
}

tasks::Task<> UIStartWindow::CheckVersion() {
    using Halcyra::Core::Log;
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    Log::Print("CheckVersion: Starting version check");
    SetVersion();
    auto listIsEmpty = [] {
        Log::Print("CheckVersion: Gate URLs list is empty");
        engine::Debug::LogError("门服地址列表为空");
    };
    {
        const GameEnv& env = Env();
        if (!env.gateUrls || env.gateUrls->empty()) {
            listIsEmpty();
            co_return;
        }
        Log::Print("CheckVersion: Gate URLs available: " + std::to_string(env.gateUrls->size()));
    }
    for (;;) {
        Log::Print("CheckVersion: Starting gate URLs iteration");
        const std::vector<std::string> gates = Env().gateUrls.value_or(std::vector<std::string>{});
        bool anyTried = false;
        for (const std::string& gate : gates) {
            Log::Print("CheckVersion: Trying gate URL: " + gate);
            if (gate.empty()) {
                Log::Print("CheckVersion: Empty gate URL, skipping");
                continue;
            }
            anyTried = true;
            for (int attempt = 1; attempt <= MAX_RETRY_COUNT; ++attempt) {
                Log::Print(engine::Format("CheckVersion: Attempt {0}/{1} for URL {2}", {attempt, MAX_RETRY_COUNT, gate}));
                std::optional<std::string> error, trace;
                std::optional<json::Tree> accepted;
                try {
                    const GameEnv& env = Env();
                    std::string url = GateQuery::StartupBaseUrl(gate, env.buildNo, env.areaId, GetUnixLocalTime());
                    Log::Print("CheckVersion: Constructed base URL: " + url);
                    std::optional<std::string> account = GetLastLoginAccount();
                    if (account && !account->empty()) {
                        url = GateQuery::AppendAccount(std::move(url), account);
                        Log::Print("CheckVersion: Added accountId parameter: " + EscapeForLog(*account));
                    } else {
                        Log::Print("CheckVersion: No previous accountId found");
                    }
                    url = GateQuery::AppendPlatform(std::move(url), "Android");
                    Log::Print("CheckVersion: Sending request to: " + url);
                    GateHttpResult result = co_await SendGate(url);
                    GateReplyCheck check = GateQuery::Test(result, url);
                    if (check.accepted) {
                        json::Tree cleaned;
                        ApplyStartupAnswer(check.reply.data, cleaned);
                        accepted = std::move(cleaned);
                    } else {
                        Log::Print("CheckVersion: Request failed: " + EscapeForLog(check.refusal) + "\n");
                    }
                } catch (const std::exception& e) {
                    error = e.what();
                    auto* ex = dynamic_cast<const engine::Exception*>(&e);
                    trace = ex ? ex->StackTrace() : std::string();
                }
                if (accepted) {
                    co_await OpenServerSelection(std::move(*accepted));
                    Log::Print("CheckVersion: Version check completed successfully");
                    co_return;
                }
                if (error) {
                    const std::string logged = EscapeForLog(*error);
                    Log::Print("CheckVersion: Exception during request: " + logged + "\n" + *trace);
                    engine::Debug::LogWarning(engine::Format("请求门服地址失败，尝试重试 ({0}/{1}): {2}\n{3}",
                                                             {attempt, MAX_RETRY_COUNT, logged, *trace}));
                }
                if (attempt < MAX_RETRY_COUNT) {
                    Log::Print(engine::Format("CheckVersion: Waiting {0}ms before retry", {RETRY_INTERVAL}));
                    co_await tasks::Delay(RETRY_INTERVAL);
                }
            }
        }
        // A list of nothing but empty entries would otherwise be walked again and again without
        // a request or a wait: it ends the check as an empty list does.
        if (!anyTried) {
            listIsEmpty();
            co_return;
        }
    }
}

GateInfoVO UIStartWindow::ApplyStartupAnswer(const json::Tree& data, json::Tree& cleaned) {
    using Halcyra::Core::Log;
    cleaned = GateQuery::CleanStartupData(data);
    GateInfoVO vo = GateQuery::MapAnswer(cleaned);
    GameEnv& env = Env();
    if (vo.areaId >= 1) env.areaId = vo.areaId;
    if (vo.areaUrls) env.areaUrls = vo.areaUrls;
    if (vo.serverState >= 1) env.serverState = vo.serverState;
    if (vo.hotResUrl && !vo.hotResUrl->empty()) {
        std::vector<std::string> urls{*vo.hotResUrl};
        if (env.hotResUrls) urls.insert(urls.end(), env.hotResUrls->begin(), env.hotResUrls->end());
        env.hotResUrls = std::move(urls);
        Log::Print("CheckVersion: Updated hotResUrls with server URL: " + EscapeForLog(*vo.hotResUrl));
    }
    if (vo.preloadList && !vo.preloadList->empty()) {
        Setting::preloadList() = vo.preloadList;
        Log::Print("CheckVersion: Received preloadList with " + std::to_string(vo.preloadList->size()) + " items");
    }
    if (vo.preloadListHigh && !vo.preloadListHigh->empty()) {
        Setting::preloadListHigh() = vo.preloadListHigh;
        Log::Print("CheckVersion: Received preloadListHigh with " + std::to_string(vo.preloadListHigh->size()) +
                   " items");
    }
    if (vo.configVersionUrl && !vo.configVersionUrl->empty()) {
        std::string stored = *vo.configVersionUrl;
        static constexpr std::string_view kSlot = "version_%s";
        for (size_t at = stored.find(kSlot); at != std::string::npos; at = stored.find(kSlot, at + 3))
            stored.replace(at, kSlot.size(), "{0}");
        env.configVersionUrl = std::move(stored);
        Log::Print("CheckVersion: Updated configVersionUrl to: " + EscapeForLog(*vo.configVersionUrl));
    }
    std::string firstArea = vo.areaUrls && !vo.areaUrls->empty() ? vo.areaUrls->front() : std::string();
    Log::Print("CheckVersion: Updated areaId to: " + std::to_string(vo.areaId) + " areaUrls: " + EscapeForLog(firstArea));
    if (!vo.isInWhitelist) cleaned = json::Tree();  // nothing more to open
    return vo;
}

tasks::Task<> UIStartWindow::OpenServerSelection(json::Tree cleaned) {
    using Halcyra::Core::Log;
    if (cleaned.IsNull()) co_return;
    Log::Print("CheckVersion: it is in whitelist open server selection window");
    std::optional<std::string> error, trace;
    try {
        auto win = std::make_shared<WinSelectServer>();
        win->SetAndShow(cleaned);
        co_await win->TillClose();
    } catch (const std::exception& e) {
        error = e.what();
        auto* ex = dynamic_cast<const engine::Exception*>(&e);
        trace = ex ? ex->StackTrace() : std::string();
    }
    if (error) {
        const std::string logged = EscapeForLog(*error);
        Log::Print("CheckVersion: Error creating server selection window: " + logged);
        engine::Debug::LogError("创建选服窗口时出错: " + logged + "\n" + *trace);
    }
}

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
    const GameEnv& env = Env();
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

// ---- the update's progress sink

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

// ---- reachability of resource servers

tasks::Task<std::string> UIStartWindow::TestUrlConnectivity(std::string primaryUrl, std::string fallbackUrl) {
    using Halcyra::Core::Log;
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    if (co_await IsUrlAccessible(primaryUrl)) {
        Log::Print("TestUrlConnectivity: Primary URL is accessible: " + EscapeForLog(primaryUrl));
        co_return primaryUrl;
    }
    if (co_await IsUrlAccessible(fallbackUrl)) {
        Log::Print("TestUrlConnectivity: Fallback URL is accessible: " + EscapeForLog(fallbackUrl));
        co_return fallbackUrl;
    }
    Log::Print("TestUrlConnectivity: Both primary and fallback URLs are not accessible. Using primary URL as default.");
    co_return primaryUrl;
}

tasks::Task<bool> UIStartWindow::IsUrlAccessible(std::string url) {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    std::shared_ptr<http::WebRequest> request;
    bool accessible = false;
    std::optional<std::string> error;
    try {
        static constexpr std::string_view kVersionFile = "Android/Main/Main.version";
        std::string testUrl = url.empty()              ? std::string(kVersionFile)
                              : url.back() == '/'      ? url + std::string(kVersionFile)
                                                       : url + "/" + std::string(kVersionFile);
        Halcyra::Core::Log::Print("IsUrlAccessible: Checking URL accessibility for: " + EscapeForLog(testUrl));
        request = http::WebRequest::Head(http::Uri::Parse(testUrl));
        request->set_timeout(urlTestTimeoutSeconds_);
        request->SendWebRequest();
        while (!request->isDone()) co_await tasks::NextFrame();
        accessible = !request->isNetworkError() && !request->isHttpError();
    } catch (...) {
        error = engine::DescribeCurrent("\n");  // message, line feed, trace
    }
    if (request) request->Dispose();
    if (error) {
        engine::Debug::LogError("Error checking URL accessibility (" + EscapeForLog(url) + "): " + *error);
        co_return false;
    }
    co_return accessible;
}

// ---- buttons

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

void UIStartWindow::OnDiscord() { engine::Current().OpenURL(Env().discordUrl); }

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
