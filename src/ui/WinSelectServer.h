#pragma once
// The server-selection window for whitelisted accounts: shows the gate's answer and the build
// number, lets the user step it (+ / -) or type another one (applied when the input loses focus),
// queries the gate again for every change, and applies the number and the answer on OK.
//
// UI resource: "Const_Com_Start" / "WinSelectServer" with the texts "serverTtileTxt", "content",
// "serverInfo" (template variables areaId and areaUrls), the input "buildNoInput" and the buttons
// "close_btn", "addBtn", "cutBtn", "okBtn". A missing component or child raises
// engine::NullReferenceException out of the first SetAndShow().
//
// Queries go through a GateGet (GateQuery.h): the HTTP client's (GateHttpGet.h) unless another is
// set with SetGateGet(); an empty one makes every attempt fail on its error path. Queries may
// overlap (the input stays usable while one runs): each runs to its end, the last to finish decides
// the texts and the environment fields it writes.
//
// The answer stored for OK (currentAnswer()) is the last accepted reply's data; a reply without
// "data" or with null there stores none (the attempt still fails on its error path), and OK then
// applies only the build number. In an answer, "areaUrls": null counts as absent, as a missing key
// does: the serverInfo variable keeps its value, showing the answer leaves GameEnv.areaUrls absent,
// and OK does not apply it.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gui/Widgets.h"
#include "platform/json/Json.h"
#include "platform/tasks/Task.h"
#include "ui/GateQuery.h"
#include "ui/OutWinBase.h"

namespace UI::Out {

class WinSelectServer : public OutWinBase {
public:
    static constexpr int MAX_RETRY_COUNT = 3;
    static constexpr int RETRY_INTERVAL = 100;  // milliseconds after a failed attempt 1 or 2

    WinSelectServer();

    void SetGateGet(GateGet get) { gateGet_ = std::move(get); }
    // Shows the window with the answer `gateInfo` and the environment's build number.
    void SetAndShow(const json::Tree& gateInfo);
    // Completes with buildNoChanged once the window was closed (by OK or close) or disposed, three
    // frames after the loop has seen it.
    tasks::Task<bool> TillClose();

    int currentBuildNumber() const { return currentBuildNo; }
    bool buildNumberChanged() const { return buildNoChanged; }
    const std::optional<json::Tree>& currentAnswer() const { return currentServerInfo; }
    bool isClosed() const { return mIsClose; }

protected:
    void OnInit() override;

private:
    void OnAddClick();
    void OnCutClick();
    void OnBuildNoTextChange();
    void OnOkClick();
    void OnCloseClick();
    // The common steps of an edit that changed currentBuildNo.
    void AfterEdit(bool showNumber);
    tasks::Task<> RequestServerInfo();
    void UpdateServerInfo(const json::Tree& info);
    void UpdateOkButtonText();
    void SetButtonsEnabled(bool enabled);
    std::optional<std::string> GetLocalAccount();
    tasks::Task<GateHttpResult> Send(const std::string& url);

    gui::TextField* serverTtileTxt = nullptr;
    gui::TextField* serverInfoConent = nullptr;
    gui::TextField* serverInfoTxt = nullptr;
    gui::Button* close_btn = nullptr;
    gui::Button* addBtn = nullptr;
    gui::Button* cutBtn = nullptr;
    gui::InputField* buildNoText = nullptr;
    gui::Button* okBtn = nullptr;
    bool mIsClose = false;
    int32_t currentBuildNo;
    int32_t originalBuildNo = 0;
    bool buildNoChanged = false;
    std::optional<json::Tree> currentServerInfo;

    GateGet gateGet_;
};

}  // namespace UI::Out
