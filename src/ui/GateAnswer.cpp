#include "ui/GateAnswer.h"

#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Setting.h"
#include "platform/base/LogEscape.h"
#include "ui/LauncherEnv.h"
#include "ui/ReplaceAll.h"

namespace UI::Out {
namespace {

using engine::EscapeForLog;
using Halcyra::Core::Log;

// Puts `url` in front of the hot-resource list (a missing list counts as empty); false when it
// stood first already and `keepFirst` asks to leave the list as it is then.
bool PutHotResUrlFirst(GameEnv& env, const std::string& url, bool keepFirst) {
    std::vector<std::string> urls = env.hotResUrls.value_or(std::vector<std::string>{});
    if (keepFirst && !urls.empty() && urls.front() == url) return false;
    urls.insert(urls.begin(), url);
    env.hotResUrls = std::move(urls);
    return true;
}

void ApplyAtStartup(const GateInfoVO& vo, GameEnv& env) {
    if (vo.areaId >= 1) env.areaId = vo.areaId;
    if (vo.areaUrls) env.areaUrls = vo.areaUrls;
    if (vo.serverState >= 1) env.serverState = vo.serverState;
    if (vo.hotResUrl && !vo.hotResUrl->empty()) {
        PutHotResUrlFirst(env, *vo.hotResUrl, false);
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
        ReplaceAll(stored, "version_%s", "{0}");
        env.configVersionUrl = std::move(stored);
        Log::Print("CheckVersion: Updated configVersionUrl to: " + EscapeForLog(*vo.configVersionUrl));
    }
    const std::string firstArea = vo.areaUrls && !vo.areaUrls->empty() ? vo.areaUrls->front() : std::string();
    Log::Print("CheckVersion: Updated areaId to: " + std::to_string(vo.areaId) + " areaUrls: " + EscapeForLog(firstArea));
}

void ApplyOnSelection(const GateInfoVO& vo, GameEnv& env) {
    if (vo.areaId >= 1) env.areaId = vo.areaId;
    if (vo.areaUrls) env.areaUrls = vo.areaUrls;
    if (vo.hotResUrl && !vo.hotResUrl->empty() && PutHotResUrlFirst(env, *vo.hotResUrl, true))
        Log::Print("WinSelectServer: Updated hotResUrls with server URL: " + EscapeForLog(*vo.hotResUrl));
}

}  // namespace

void ApplyGateAnswer(const GateInfoVO& answer, GateAnswerUse use) {
    switch (use) {
        case GateAnswerUse::StartupCheck: ApplyAtStartup(answer, LauncherEnv("UIStartWindow")); return;
        case GateAnswerUse::ServerSelection: ApplyOnSelection(answer, LauncherEnv("WinSelectServer")); return;
    }
}

}  // namespace UI::Out
