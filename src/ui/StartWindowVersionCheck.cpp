// The start window's version check: the start-up gate query to the configured gate URLs, its log
// lines, the accepted answer applied to the environment and the server-selection window for a
// whitelisted account.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Setting.h"
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/base/Format.h"
#include "platform/base/LogEscape.h"
#include "platform/engine/Engine.h"
#include "ui/GateQuery.h"
#include "ui/LauncherEnv.h"
#include "ui/ReplaceAll.h"
#include "ui/UIStartWindow.h"
#include "ui/WinSelectServer.h"

namespace UI::Out {

using engine::EscapeForLog;

std::optional<std::string> UIStartWindow::GetLastLoginAccount() {
    return GateQuery::LastLoginAccount(engine::Current().settings());
}

tasks::Task<GateHttpResult> UIStartWindow::SendGate(const std::string& url) {
    if (!gateGet_) throw engine::InvalidOperationException("UIStartWindow: no HTTP client is set for the gate query");
    return gateGet_(url);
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
        const GameEnv& env = LauncherEnv("UIStartWindow");
        if (!env.gateUrls || env.gateUrls->empty()) {
            listIsEmpty();
            co_return;
        }
        Log::Print("CheckVersion: Gate URLs available: " + std::to_string(env.gateUrls->size()));
    }
    for (;;) {
        Log::Print("CheckVersion: Starting gate URLs iteration");
        const std::vector<std::string> gates = LauncherEnv("UIStartWindow").gateUrls.value_or(std::vector<std::string>{});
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
                    const GameEnv& env = LauncherEnv("UIStartWindow");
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
    GameEnv& env = LauncherEnv("UIStartWindow");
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
        Setting::preloadList = vo.preloadList;
        Log::Print("CheckVersion: Received preloadList with " + std::to_string(vo.preloadList->size()) + " items");
    }
    if (vo.preloadListHigh && !vo.preloadListHigh->empty()) {
        Setting::preloadListHigh = vo.preloadListHigh;
        Log::Print("CheckVersion: Received preloadListHigh with " + std::to_string(vo.preloadListHigh->size()) +
                   " items");
    }
    if (vo.configVersionUrl && !vo.configVersionUrl->empty()) {
        std::string stored = *vo.configVersionUrl;
        ReplaceAll(stored, "version_%s", "{0}");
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

}  // namespace UI::Out
