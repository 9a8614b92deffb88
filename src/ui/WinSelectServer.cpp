#include "ui/WinSelectServer.h"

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
#include "ui/DecimalInt32.h"
#include "ui/GateCheck.h"
#include "ui/GateHttpGet.h"
#include "ui/GateQuery.h"
#include "ui/LauncherEnv.h"

namespace UI::Out {
namespace {

GameEnv& Env() { return LauncherEnv("WinSelectServer"); }

// The checked cast reports a child of the wrong kind by name while the window is being built,
// rather than leaving a null pointer for a later handler.
template <class T>
T* Need(gui::Panel* content, const char* name) {
    auto* p = dynamic_cast<T*>(content->GetChild(name));
    if (!p)
        throw engine::NullReferenceException(std::string("WinSelectServer: the child \"") + name +
                                             "\" of \"WinSelectServer\" is missing or of another kind");
    return p;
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

void WinSelectServer::BeginShow(const json::Tree& gateInfo) {
    Show();
    CenterOn();
    buildNoChanged = false;
    currentBuildNo = originalBuildNo = Env().buildNo;
    currentServerInfo = StoredAnswer(gateInfo);
    currentServerRecord_.reset();
    buildNoText->set_text(std::to_string(currentBuildNo));
}

void WinSelectServer::SetAndShow(const json::Tree& gateInfo) {
    BeginShow(gateInfo);
    GateInfoVO vo = UpdateServerInfo(gateInfo);
    if (currentServerInfo) currentServerRecord_ = std::move(vo);
    UpdateOkButtonText();
}

void WinSelectServer::SetAndShow(const GateAnswer& answer) {
    BeginShow(answer.data);
    if (currentServerInfo) currentServerRecord_ = answer.info;
    UpdateServerInfo(answer);
    UpdateOkButtonText();
}

GateInfoVO WinSelectServer::UpdateServerInfo(const json::Tree& info) {
    serverInfoConent->set_text(info.ToJson());
    GateInfoVO vo = GateQuery::ReadWindowAnswer(info);
    ShowMappedAnswer(info, vo);
    return vo;
}

void WinSelectServer::UpdateServerInfo(const GateAnswer& answer) {
    serverInfoConent->set_text(answer.data.ToJson());
    ShowMappedAnswer(answer.data, answer.info);
}

void WinSelectServer::ShowMappedAnswer(const json::Tree& info, const GateInfoVO& vo) {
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
    // The + and - buttons change only the member, so the input must be rewritten; a typed number
    // is already on display.
    if (showNumber) buildNoText->set_text(std::to_string(currentBuildNo));
    // Compared with the number the window opened with: going from 1800 to 1801 and back to 1800
    // clears the flag again.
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
    // Keeps the number at 1 or above, the same floor that typed input is raised to.
    if (currentBuildNo <= 1) return;
    --currentBuildNo;
    AfterEdit(true);
}

void WinSelectServer::OnBuildNoTextChange() {
    auto value = ParseDecimalInt32(buildNoText->text());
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

class WinSelectServer::WindowGateCaller : public GateCheck::Caller {
public:
    explicit WindowGateCaller(WinSelectServer& window) : window_(window) {}

    std::string Url(const std::string& gate) override {
        return GateQuery::WindowUrl(gate, window_.currentBuildNo, Env().areaId, window_.GetLocalAccount());
    }
    // Stored before it is read, so an answer that then fails to map or show stays stored.
    void Received(const json::Tree& data) override {
        window_.currentServerInfo = StoredAnswer(data);
        window_.currentServerRecord_.reset();
    }
    void Accept(const GateAnswer& answer) override {
        window_.currentServerRecord_ = answer.info;
        window_.UpdateServerInfo(answer);
    }
    void Refused(const GateReplyCheck& check, const GateHttpResult& result) override {
        window_.serverInfoConent->set_text(check.mapped ? "错误：" + check.reply.errorMessage
                                                         : "请求失败: " + result.error);
    }
    void Failed(int attempt, const std::string& message, const std::string&) override {
        engine::Debug::LogWarning(engine::Format("请求门服地址失败，尝试重试 ({0}/{1}): {2}",
                                                 {attempt, MAX_RETRY_COUNT, engine::EscapeForLog(message)}));
        window_.serverInfoConent->set_text("错误：" + message);
    }
    bool Abandoned() override { return window_.isDisposed(); }

private:
    WinSelectServer& window_;
};

tasks::Task<> WinSelectServer::RequestServerInfo() {
    auto self = std::static_pointer_cast<WinSelectServer>(shared_from_this());
    SetButtonsEnabled(false);
    serverInfoConent->set_text("正在获取服务器信息...");
    GateCheck::Rules rules{.who = "WinSelectServer", .attempts = MAX_RETRY_COUNT, .retryIntervalMs = RETRY_INTERVAL,
                           .passes = GateCheck::Passes::One, .reading = GateQuery::Reading::Window, .get = gateGet_};
    WindowGateCaller caller(*this);
    GateCheck::Outcome outcome = co_await GateCheck::Run(std::move(rules), caller);
    switch (outcome.end) {
        case GateCheck::End::Abandoned: co_return;
        case GateCheck::End::Answered: break;
        case GateCheck::End::NoGateUrls:
            engine::Debug::LogError("门服地址列表为空");
            serverInfoConent->set_text("错误：门服地址列表为空");
            break;
        case GateCheck::End::NoGateTried:
        case GateCheck::End::AllFailed:
            engine::Debug::LogError("所有门服地址请求均失败: " +
                                    engine::EscapeForLog(outcome.lastFailure.value_or("未知错误")));
            serverInfoConent->set_text("错误：无法连接到服务器");
            break;
    }
    SetButtonsEnabled(true);
}

void WinSelectServer::OnOkClick() {
    Env().buildNo = currentBuildNo;
    if (currentServerInfo) {
        const GateInfoVO vo = currentServerRecord_ ? *currentServerRecord_ : GateQuery::ReadWindowAnswer(*currentServerInfo);
        ApplyGateAnswer(vo, GateAnswerUse::ServerSelection);
    }
    mIsClose = true;
    Hide();
}

// Leaves the environment's build number alone, yet TillClose() still gives buildNoChanged: true
// means the number was edited, not that it was applied.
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
