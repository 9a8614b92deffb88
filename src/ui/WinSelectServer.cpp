#include "ui/WinSelectServer.h"

#include <cctype>
#include <limits>
#include <memory>

#include "platform/gui/Widgets.h"
#include "core/Log.h"
#include "core/Setting.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/base/Format.h"
#include "platform/base/LogEscape.h"
#include "platform/gui/Package.h"
#include "ui/ConstPkgName.h"
#include "ui/GateHttpGet.h"

namespace UI::Out {
namespace {

GameEnv& Env() {
    Setting* setting = Setting::Inst();
    if (!setting) throw engine::NullReferenceException("WinSelectServer: the Setting component is not awake");
    return setting->env;
}

template <class T>
T* Need(gui::Panel* content, const char* name) {
    auto* p = dynamic_cast<T*>(content->GetChild(name));
    if (!p)
        throw engine::NullReferenceException(std::string("WinSelectServer: the child \"") + name +
                                             "\" of \"WinSelectServer\" is missing or of another kind");
    return p;
}

// A 32-bit signed decimal with blanks around it and an optional sign; nothing otherwise.
std::optional<int32_t> ParseBuildNo(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b == e) return std::nullopt;
    bool negative = false;
    if (text[b] == '+' || text[b] == '-') negative = text[b++] == '-';
    if (b == e) return std::nullopt;
    int64_t v = 0;
    for (size_t i = b; i < e; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return static_cast<int32_t>(v);
}

// An answer as the window stores it: a null tree (a reply without "data", or with null there) is
// no answer at all.
std::optional<json::Tree> StoredAnswer(const json::Tree& data) {
    if (data.IsNull()) return std::nullopt;
    return data;
}

// A member that is missing or null: absent to the window's texts (a null list maps as absent).
bool HasValue(const json::Tree& info, const char* key) { return info.ContainsKey(key) && !info.json()[key].is_null(); }

}  // namespace

WinSelectServer::WinSelectServer() : currentBuildNo(1800), gateGet_(HttpGateGet()) {
    showAni = ShowAni::Scale;
    hideAni = HideAni::Scale;
}

void WinSelectServer::OnInit() {
    gui::Window::OnInit();
    set_contentPane(
        std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject(ConstPkgName::Com_Start, "WinSelectServer")));
    gui::Panel* c = contentPane();
    if (!c)
        throw engine::NullReferenceException(
            "WinSelectServer: the component \"WinSelectServer\" of package \"Const_Com_Start\" is missing");
    serverTtileTxt = Need<gui::TextField>(c, "serverTtileTxt");
    serverInfoConent = Need<gui::TextField>(c, "content");
    serverInfoTxt = Need<gui::TextField>(c, "serverInfo");
    close_btn = Need<gui::Button>(c, "close_btn");
    addBtn = Need<gui::Button>(c, "addBtn");
    cutBtn = Need<gui::Button>(c, "cutBtn");
    buildNoText = Need<gui::InputField>(c, "buildNoInput");
    okBtn = Need<gui::Button>(c, "okBtn");

    std::weak_ptr<gui::Node> weak = weak_from_this();
    // Handlers run from the toolkit's events: an error is logged there, not raised into the toolkit.
    auto bind = [weak](gui::Event& event, void (WinSelectServer::*handler)()) {
        event.Add([weak, handler] {
            auto n = weak.lock();
            if (!n) return;
            try {
                (static_cast<WinSelectServer*>(n.get())->*handler)();
            } catch (...) {
                engine::Debug::LogCurrentException();
            }
        });
    };
    bind(close_btn->onClick(), &WinSelectServer::OnCloseClick);
    bind(addBtn->onClick(), &WinSelectServer::OnAddClick);
    bind(cutBtn->onClick(), &WinSelectServer::OnCutClick);
    bind(okBtn->onClick(), &WinSelectServer::OnOkClick);
    bind(buildNoText->onFocusOut(), &WinSelectServer::OnBuildNoTextChange);
    set_modal(true);
}

void WinSelectServer::SetAndShow(const json::Tree& gateInfo) {
    Show();
    CenterOn();
    buildNoChanged = false;
    currentBuildNo = originalBuildNo = Env().buildNo;
    currentServerInfo = StoredAnswer(gateInfo);
    buildNoText->set_text(std::to_string(currentBuildNo));
    UpdateServerInfo(gateInfo);
    UpdateOkButtonText();
}

void WinSelectServer::UpdateServerInfo(const json::Tree& info) {
    serverInfoConent->set_text(info.ToJson());
    GateInfoVO vo = GateQuery::ReadWindowAnswer(info);
    if (info.ContainsKey("areaId")) serverInfoTxt->SetVar("areaId", std::to_string(vo.areaId));
    if (HasValue(info, "areaUrls")) {
        std::string urls;
        if (vo.areaUrls)
            for (const std::string& u : *vo.areaUrls) urls += u + ",";
        serverInfoTxt->SetVar("areaUrls", urls);
    }
    serverInfoTxt->FlushVars();
    GameEnv& env = Env();
    env.areaId = vo.areaId;
    env.areaUrls = vo.areaUrls;
}

void WinSelectServer::UpdateOkButtonText() { okBtn->set_title(buildNoChanged ? "更新服务器" : "进入服务器"); }

void WinSelectServer::SetButtonsEnabled(bool enabled) {
    addBtn->set_enabled(enabled);
    cutBtn->set_enabled(enabled);
    okBtn->set_enabled(enabled);
}

std::optional<std::string> WinSelectServer::GetLocalAccount() {
    return GateQuery::LocalAccount(engine::Current().settings());
}

void WinSelectServer::AfterEdit(bool showNumber) {
    if (showNumber) buildNoText->set_text(std::to_string(currentBuildNo));
    buildNoChanged = currentBuildNo != originalBuildNo;
    UpdateOkButtonText();
    tasks::Forget(RequestServerInfo());
}

void WinSelectServer::OnAddClick() {
    // The largest build number stays where it is: nothing changes, nothing is queried.
    if (currentBuildNo == std::numeric_limits<int32_t>::max()) return;
    ++currentBuildNo;
    AfterEdit(true);
}

void WinSelectServer::OnCutClick() {
    if (currentBuildNo <= 1) return;
    --currentBuildNo;
    AfterEdit(true);
}

void WinSelectServer::OnBuildNoTextChange() {
    auto value = ParseBuildNo(buildNoText->text());
    if (!value) {
        if (!buildNoText->text().empty()) buildNoText->set_text(std::to_string(currentBuildNo));
        return;
    }
    int32_t v = *value;
    if (v <= 0) {
        v = 1;
        buildNoText->set_text("1");
    }
    if (v == currentBuildNo) return;
    currentBuildNo = v;
    AfterEdit(false);
}

tasks::Task<GateHttpResult> WinSelectServer::Send(const std::string& url) {
    if (!gateGet_) throw engine::InvalidOperationException("WinSelectServer: no HTTP client is set for the gate query");
    tasks::CompletionSource<GateHttpResult> done;
    gateGet_(url, [done](GateHttpResult r) { done.TrySetResult(std::move(r)); });
    return done.task();
}

tasks::Task<> WinSelectServer::RequestServerInfo() {
    auto self = std::static_pointer_cast<WinSelectServer>(shared_from_this());
    SetButtonsEnabled(false);
    serverInfoConent->set_text("正在获取服务器信息...");
    std::optional<std::string> lastFailure;
    GameEnv& env = Env();
    if (!env.gateUrls || env.gateUrls->empty()) {
        engine::Debug::LogError("门服地址列表为空");
        serverInfoConent->set_text("错误：门服地址列表为空");
        SetButtonsEnabled(true);
        co_return;
    }
    const std::vector<std::string> gates = *env.gateUrls;
    for (const std::string& gate : gates) {
        if (gate.empty()) continue;
        for (int attempt = 1; attempt <= MAX_RETRY_COUNT; ++attempt) {
            std::optional<std::string> error;
            try {
                std::string url = GateQuery::WindowUrl(gate, currentBuildNo, Env().areaId, GetLocalAccount());
                GateHttpResult result = co_await Send(url);
                if (self->isDisposed()) co_return;
                GateReplyCheck check = GateQuery::Test(result, url);
                if (check.accepted) {
                    currentServerInfo = StoredAnswer(check.reply.data);
                    GateQuery::ReadWindowAnswer(check.reply.data);
                    UpdateServerInfo(check.reply.data);
                    SetButtonsEnabled(true);
                    co_return;
                }
                lastFailure = check.refusal;
                if (check.mapped)
                    serverInfoConent->set_text("错误：" + check.reply.errorMessage);
                else
                    serverInfoConent->set_text("请求失败: " + result.error);
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (error) {
                lastFailure = *error;
                engine::Debug::LogWarning(engine::Format("请求门服地址失败，尝试重试 ({0}/{1}): {2}",
                                                         {attempt, MAX_RETRY_COUNT, engine::EscapeForLog(*error)}));
                serverInfoConent->set_text("错误：" + *error);
            }
            if (attempt < MAX_RETRY_COUNT) co_await tasks::Delay(RETRY_INTERVAL);
            if (self->isDisposed()) co_return;
        }
    }
    engine::Debug::LogError("所有门服地址请求均失败: " + engine::EscapeForLog(lastFailure.value_or("未知错误")));
    serverInfoConent->set_text("错误：无法连接到服务器");
    SetButtonsEnabled(true);
}

void WinSelectServer::OnOkClick() {
    GameEnv& env = Env();
    env.buildNo = currentBuildNo;
    if (currentServerInfo) {
        GateInfoVO vo = GateQuery::ReadWindowAnswer(*currentServerInfo);
        if (vo.areaId >= 1) env.areaId = vo.areaId;
        if (vo.areaUrls) env.areaUrls = vo.areaUrls;
        if (vo.hotResUrl && !vo.hotResUrl->empty()) {
            // The start-up check may have put the same URL in front already; a second copy would
            // push the configured fallback out of the hand-over's second place.
            std::vector<std::string> urls = env.hotResUrls.value_or(std::vector<std::string>{});
            if (urls.empty() || urls.front() != *vo.hotResUrl) {
                urls.insert(urls.begin(), *vo.hotResUrl);
                env.hotResUrls = std::move(urls);
                Halcyra::Core::Log::Print("WinSelectServer: Updated hotResUrls with server URL: " +
                                          engine::EscapeForLog(*vo.hotResUrl));
            }
        }
    }
    mIsClose = true;
    Hide();
}

void WinSelectServer::OnCloseClick() {
    mIsClose = true;
    Hide();
}

tasks::Task<bool> WinSelectServer::TillClose() {
    auto self = std::static_pointer_cast<WinSelectServer>(shared_from_this());
    co_await tasks::NextFrame();
    while (!self->mIsClose && !self->isDisposed()) co_await tasks::NextFrame();
    for (int i = 0; i < 3; ++i) co_await tasks::NextFrame();
    co_return self->buildNoChanged;
}

}  // namespace UI::Out
