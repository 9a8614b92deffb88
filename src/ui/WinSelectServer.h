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
// Queries are one pass of the gate check (GateCheck.h) with the window query, through a GateGet
// (GateGet.h): the HTTP client's (GateHttpGet.h) unless another is set with SetGateGet(); an empty
// one makes every attempt fail on its error path. A query of a window disposed meanwhile ends
// without a word once its reply or wait is over. Queries may overlap (the input stays usable while
// one runs): each runs to its end, the last to finish decides the texts and the environment fields
// it writes.
//
// The answer stored for OK (currentAnswer()) is the last accepted reply's data; a reply without
// "data" or with null there stores none (the attempt still fails on its error path), and OK then
// applies only the build number. OK applies it with ApplyGateAnswer (GateAnswer.h), mapping it
// again only when it did not map when it was stored. In an answer, "areaUrls": null counts as
// absent, as a missing key does: the serverInfo variable keeps its value, showing the answer leaves
// GameEnv.areaUrls absent, and OK does not apply it.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gui/Widgets.h"
#include "platform/json/Json.h"
#include "platform/tasks/Task.h"
#include "ui/GateAnswer.h"
#include "ui/GateGet.h"
#include "ui/OutWinBase.h"

namespace UI::Out {

class WinSelectServer : public OutWinBase {
public:
    static constexpr int MAX_RETRY_COUNT = 3;
    static constexpr int RETRY_INTERVAL = 100;  // milliseconds after a failed attempt 1 or 2

    WinSelectServer();

    void SetGateGet(GateGet get) { gateGet_ = std::move(get); }
    // Shows the window with the answer `gateInfo` and the environment's build number. The answer is
    // mapped here (the window reading); one that does not map raises json::JsonException after the
    // window was shown and the answer stored.
    void SetAndShow(const json::Tree& gateInfo);
    // The same with an answer the start-up check has read already (its cleaned tree and record).
    void SetAndShow(const GateAnswer& answer);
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
    // What a query shows at each step of the gate check (WinSelectServer.cpp).
    class WindowGateCaller;

    // The common steps of an edit that changed currentBuildNo.
    void AfterEdit(bool showNumber);
    // Stores `gateInfo` for OK (no answer for a null tree) and shows the build number.
    void BeginShow(const json::Tree& gateInfo);
    tasks::Task<> RequestServerInfo();
    // Shows an answer: "content" shows its tree as JSON text, then the mapped record shows. The tree
    // form maps it (raising as the window reading does) and gives the record.
    GateInfoVO UpdateServerInfo(const json::Tree& info);
    void UpdateServerInfo(const GateAnswer& answer);
    // The variables of "serverInfo" and the environment's area from the answer's tree and record.
    void ShowMappedAnswer(const json::Tree& info, const GateInfoVO& vo);
    void UpdateOkButtonText();
    void SetButtonsEnabled(bool enabled);
    std::optional<std::string> GetLocalAccount();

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

    // currentServerInfo mapped, when it mapped as it was stored.
    std::optional<GateInfoVO> currentServerRecord_;
    GateGet gateGet_;
};

}  // namespace UI::Out
