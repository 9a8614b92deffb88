// The start window's version check: the gate check with the start-up query, its log lines, the
// accepted answer applied to the environment and the server-selection window for a whitelisted
// account.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/Log.h"
#include "core/Setting.h"
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/base/Format.h"
#include "platform/base/LogEscape.h"
#include "platform/engine/Engine.h"
#include "ui/GateCheck.h"
#include "ui/GateQuery.h"
#include "ui/LauncherEnv.h"
#include "ui/UIStartWindow.h"
#include "ui/WinSelectServer.h"

namespace UI::Out {

using engine::EscapeForLog;
using Halcyra::Core::Log;

class UIStartWindow::StartupGateCaller : public GateCheck::Caller {
public:
    explicit StartupGateCaller(UIStartWindow& window) : window_(window) {}

    void Begins(size_t gateCount) override {
        Log::Print("CheckVersion: Gate URLs available: " + std::to_string(gateCount));
    }
    void PassBegins() override { Log::Print("CheckVersion: Starting gate URLs iteration"); }
    void TryingGate(const std::string& gate) override { Log::Print("CheckVersion: Trying gate URL: " + gate); }
    void EmptyGateSkipped() override { Log::Print("CheckVersion: Empty gate URL, skipping"); }
    void AttemptBegins(const std::string& gate, int attempt) override {
        Log::Print(engine::Format("CheckVersion: Attempt {0}/{1} for URL {2}", {attempt, MAX_RETRY_COUNT, gate}));
    }
    std::string Url(const std::string& gate) override {
        const GameEnv& env = LauncherEnv("UIStartWindow");
        std::string url = GateQuery::StartupBaseUrl(gate, env.buildNo, env.areaId, GetUnixLocalTime());
        Log::Print("CheckVersion: Constructed base URL: " + url);
        std::optional<std::string> account = window_.GetLastLoginAccount();
        if (account && !account->empty()) {
            url = GateQuery::AppendAccount(std::move(url), account);
            Log::Print("CheckVersion: Added accountId parameter: " + EscapeForLog(*account));
        } else {
            Log::Print("CheckVersion: No previous accountId found");
        }
        url = GateQuery::AppendPlatform(std::move(url), "Android");
        Log::Print("CheckVersion: Sending request to: " + url);
        return url;
    }
    void Accept(const GateAnswer& answer) override { ApplyGateAnswer(answer.info, GateAnswerUse::StartupCheck); }
    void Refused(const GateReplyCheck& check, const GateHttpResult&) override {
        Log::Print("CheckVersion: Request failed: " + EscapeForLog(check.refusal) + "\n");
    }
    void Failed(int attempt, const std::string& message, const std::string& trace) override {
        const std::string logged = EscapeForLog(message);
        Log::Print("CheckVersion: Exception during request: " + logged + "\n" + trace);
        engine::Debug::LogWarning(
            engine::Format("请求门服地址失败，尝试重试 ({0}/{1}): {2}\n{3}", {attempt, MAX_RETRY_COUNT, logged, trace}));
    }
    void Waiting() override {
        Log::Print(engine::Format("CheckVersion: Waiting {0}ms before retry", {RETRY_INTERVAL}));
    }

private:
    UIStartWindow& window_;
};

std::optional<std::string> UIStartWindow::GetLastLoginAccount() {
    return GateQuery::LastLoginAccount(engine::Current().settings());
}

tasks::Task<> UIStartWindow::CheckVersion() {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    Log::Print("CheckVersion: Starting version check");
    SetVersion();
    GateCheck::Rules rules{.who = "UIStartWindow", .attempts = MAX_RETRY_COUNT, .retryIntervalMs = RETRY_INTERVAL,
                           .passes = GateCheck::Passes::UntilAnswered, .reading = GateQuery::Reading::Startup,
                           .get = gateGet_};
    StartupGateCaller caller(*this);
    GateCheck::Outcome outcome = co_await GateCheck::Run(std::move(rules), caller);
    if (!outcome.answer) {
        // No gate URL, or a pass over nothing but empty entries: the check ends as for an empty
        // list rather than walking the list again and again without a request or a wait.
        Log::Print("CheckVersion: Gate URLs list is empty");
        engine::Debug::LogError("门服地址列表为空");
        co_return;
    }
    if (outcome.answer->info.isInWhitelist) co_await OpenServerSelection(std::move(*outcome.answer));
    Log::Print("CheckVersion: Version check completed successfully");
}

tasks::Task<> UIStartWindow::OpenServerSelection(GateAnswer answer) {
    Log::Print("CheckVersion: it is in whitelist open server selection window");
    std::optional<std::string> error, trace;
    try {
        auto win = std::make_shared<WinSelectServer>();
        win->SetAndShow(answer);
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

}  // namespace UI::Out
