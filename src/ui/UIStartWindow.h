#pragma once
// The launcher's start (login) window: analytics start event, the login view, the version label,
// the page controller, the start sequence (gate-server version check, then the resource update)
// and the optional buttons (clear account, logout, report, community, ICP filing, age notice).
//
// Version check (CheckVersion): the start-up gate query (GateQuery.h) to each configured gate URL,
// three attempts per gate 100 ms of game time apart, passes over the list until a gate answers
// with ret 0; the answer is applied to GameEnv and the preload lists of Setting, and a whitelisted
// account gets the server-selection window, whose closing the check awaits. It never fails to its
// caller: no usable gate URL ends it at once (error line "门服地址列表为空"), every failure of an
// attempt is logged and retried. Requests go through the HTTP client (GateHttpGet.h) unless a test
// sets another sender with SetGateGet().
//
// Buttons: the device's settings store is read for the account keys ("accountCache",
// "passwordCache", "lastLoginOpenId") and the clear-account answer deletes three of them; logout
// goes through the SDK facade and the restart helper behind the Java bridge; the community and
// ICP-filing links use the engine's open-URL operation (the ICP address is the build setting
// HALCYRA_UI_ICP_FILING_URL).
//
// Main thread only; every wait resumes on the main loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/Widgets.h"
#include "platform/tasks/Task.h"
#include "ui/GateQuery.h"
#include "ui/OutWinBase.h"

struct GameEnv;

namespace UI::Out {

class WinAgeTip;

class UIStartWindow : public OutWinBase {
public:
    UIStartWindow();

    // The one start window, made on first use.
    static UIStartWindow* inst();
    static UIStartWindow* GetInst(bool create);
    static void Dispose();

    std::string GetDeviceId() const;
    // Milliseconds from 1970-01-01 00:00:00 to the local date and time, both as plain calendar values.
    static int64_t GetUnixLocalTime();

    // OnStart, OnClear and OnVersion act on the view built at the first show; on a window that has
    // not been shown they raise engine::NullReferenceException.
    void OnStart();
    void OnClear();
    // The version label: zone letter, build number, "." and the version (an integer version is
    // shown relative to the build number).
    void OnVersion(const std::string& ver);

    // Bound children, for the flows that drive the window.
    gui::TextField* versionText() const { return m_version; }
    gui::TextField* messageText() const { return m_message; }
    gui::ProgressBar* progressBar() const { return m_progress; }
    gui::Controller* pageController() const { return m_page; }
    // True once the start sequence has begun (it runs once per window).
    bool startSequenceBegun() const { return delayStart_.valid(); }
    const tasks::Task<>& startSequence() const { return delayStart_; }

    // True from a press of the age-notice button until that notice's TillClose has completed.
    bool IsAgeTipShowing() const { return mIsAgeTipShowing; }
    // The sender of the version check's gate requests (the HTTP client's by default).
    void SetGateGet(GateGet get) { gateGet_ = std::move(get); }

protected:
    void OnInit() override;
    void OnShown() override;
    void OnHide() override;

    // The gate-server version check of the start sequence (see above).
    virtual tasks::Task<> CheckVersion();
    tasks::Task<> DelayStart();
    void SetTop();

private:
    static constexpr int RETRY_INTERVAL = 100;
    static constexpr int MAX_RETRY_COUNT = 3;
    static inline std::shared_ptr<UIStartWindow> m_inst;

    // Call point of the resource-update hand-over, reached one frame after the version check; the
    // hand-over itself belongs to the asset subsystem's update and is not made here yet.
    void StartUpdate();
    // One accepted answer of the version check: applied to the environment, then the
    // server-selection window for a whitelisted account. Errors of the reading raise.
    GateInfoVO ApplyStartupAnswer(const json::Tree& data, json::Tree& cleaned);
    tasks::Task<> OpenServerSelection(json::Tree cleaned);
    tasks::Task<GateHttpResult> SendGate(const std::string& url);
    std::optional<std::string> GetLastLoginAccount();
    std::optional<std::string> GetLocalAccount();

    void ClearAccount();
    void OnClearAccountAnswer(int id);
    tasks::Task<> OnLogout();
    void RestartOnAndroid();
    void OnReport();
    void OnAgeTip();
    tasks::Task<> WaitForAgeTipClose();
    void OnDiscord();
    void OnIcpClick();
    void SetClearAccountBtnVisible();

    void SetVersion();
    void SetLanText();
    void setPageCtrl(int ctrl);
    void setPageCtrlPage(const std::string& page);
    void FillRoot();

    gui::TextField* m_version = nullptr;
    gui::TextField* m_message = nullptr;
    gui::ProgressBar* m_progress = nullptr;
    gui::Controller* m_page = nullptr;
    gui::Button* m_clearAccountBtn = nullptr;
    bool mIsAgeTipShowing = false;
    std::shared_ptr<WinAgeTip> mWinAgeTip;
    gui::Button* m_discordBtn = nullptr;
    gui::Button* m_reportBtn = nullptr;
    gui::Button* m_logoutBtn = nullptr;
    gui::Button* m_ageTipBtn = nullptr;
    gui::TextField* m_accountText = nullptr;

    gui::Event::Id sizeChangedId_ = 0;
    tasks::Task<> delayStart_;
    GateGet gateGet_;
};

}  // namespace UI::Out
