#pragma once
// The launcher's start (login) window: analytics start event, the login view, the version label,
// the page controller and the start sequence (version check, then the resource update).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/Widgets.h"
#include "platform/tasks/Task.h"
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

protected:
    void OnInit() override;
    void OnShown() override;
    void OnHide() override;

    // Gate-server version check; its behaviour arrives with the version check hand-over.
    virtual tasks::Task<> CheckVersion();
    tasks::Task<> DelayStart();
    void SetTop();

private:
    static constexpr int RETRY_INTERVAL = 100;
    static constexpr int MAX_RETRY_COUNT = 3;
    static inline std::shared_ptr<UIStartWindow> m_inst;

    // Resource-update hand-over; its behaviour arrives with the update hand-over.
    void StartUpdate();
    // Button handlers; their behaviour arrives with the start window's buttons.
    void ClearAccount();
    tasks::Task<> OnLogout();
    void OnReport();
    void OnAgeTip();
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
};

}  // namespace UI::Out
