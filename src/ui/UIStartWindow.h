#pragma once
// The launcher's start (login) window: analytics start event, the login view, the version label,
// the page controller, the start sequence (gate-server version check, then the resource update)
// and the optional buttons (clear account, logout, report, community, ICP filing, age notice).
//
// The one start window belongs to the current engine (an engine service): inst() makes it on first
// use, Dispose() releases it, and it goes with its engine, so a fresh engine starts without one.
//
// Version check (CheckVersion): the gate check (GateCheck.h) with the start-up query (GateQuery.h)
// to each configured gate URL, three attempts per gate 100 ms of game time apart, passes over the
// list until a gate answers with ret 0; the answer is applied to GameEnv and the preload lists of
// Setting (ApplyGateAnswer), and a whitelisted account gets the server-selection window with that
// answer, whose closing the check awaits. It never fails to its caller: no usable gate URL ends it
// at once (error line "门服地址列表为空"), every failure of an attempt is logged and retried.
// Requests go through the HTTP client (GateHttpGet.h) unless a test sets another sender with
// SetGateGet().
//
// Buttons: the device's settings store is read for the account keys ("accountCache",
// "passwordCache", "lastLoginOpenId") and the clear-account answer deletes three of them; logout
// goes through the SDK facade and the restart helper behind the Java bridge; the community and
// ICP-filing links use the engine's open-URL operation (the ICP address is the build setting
// HALCYRA_UI_ICP_FILING_URL).
//
// Resource-update hand-over: the window is the update's progress sink (IUpdater). StartUpdate
// picks the working and the fallback hot-resource root from GameEnv.hotResUrls ("{0}" stands for
// the area id; a first entry ending in "WebGL" is served from the platform's folder instead),
// writes them into the awake Updater and starts the update with the launcher's confirm dialogs.
// Update messages select the page of their code and set the message text's variables; progress
// tweens the bar over its first 30 percent. A successful update loads the game scene and awaits
// the loader's start of the game code (GameCodeEntry.h). IsUrlAccessible and TestUrlConnectivity
// test resource servers with a HEAD request; the start sequence does not use them.
//
// The code is split by concern: UIStartWindow.cpp (instance, view, start sequence),
// StartWindowVersionCheck.cpp, StartWindowHandOver.cpp, StartWindowReachability.cpp and
// StartWindowButtons.cpp.
//
// Main thread only; every wait resumes on the main loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/IUpdater.h"
#include "platform/base/Exception.h"
#include "platform/gui/Tween.h"
#include "platform/gui/Widgets.h"
#include "platform/tasks/Task.h"
#include "ui/GateAnswer.h"
#include "ui/GateGet.h"
#include "ui/OutWinBase.h"

namespace UI::Out {

class WinAgeTip;

class UIStartWindow : public OutWinBase, public Halcyra::Core::IUpdater {
public:
    UIStartWindow();

    // The current engine's start window, made on first use (inst() and GetInst(true) raise
    // engine::InvalidOperationException when no engine is current). The pointer stays valid until
    // Dispose() or the end of that engine. GetInst(false) gives null when no window was made (or no
    // engine is current) and makes none; Dispose() releases the window through the toolkit and
    // forgets it, and does nothing when there is none.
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

    // The text variables of an update message whose values may be absent (a caller that has no
    // value for a key); an absent map is a null pointer.
    using NullableMessageData = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // How a message's variable map shows in the log line of OnMessage: the map type's own name,
    // the way the launcher prints an object that has no text form of its own (never its entries).
    static constexpr const char* kMessageDataText = "Halcyra.Core.MessageData";

    // Update message `ctrl` (AssetMgr::MSG_DOWNLOADING 4, MSG_DOWNLOAD_COMPLETE 5,
    // MSG_DOWNLOAD_ERROR 6): selects page index `ctrl` (a missing index raises
    // engine::ArgumentOutOfRangeException), logs "###Vyl@OnMessage ctrl: <ctrl> jsonData: " and the
    // map's text form (kMessageDataText), then sets each entry as a template variable of
    // "message" in the map's order. The message text shows the values at its next rebuild.
    void OnMessage(int ctrl, Halcyra::Core::MessageData jsonData) override;
    // The same for a map whose values may be absent: an absent value is logged
    // ("###Vyl@SetTextVar could not find value <key>") and shown as "0"; an absent map raises
    // engine::NullReferenceException after the page change and the log lines.
    void OnMessage(int ctrl, const NullableMessageData* jsonData);
    // OnProgress(progress, 0, 0.3, 1): the update fills the first 30 percent of the bar.
    void OnProgress(float progress) override;
    // The version label: zone letter, build number, "." and the version (an integer version is
    // shown relative to the build number).
    void OnVersion(const std::string& ver) override;
    // false: page 0, for good. true: the game scene (Updater::GameScene()) is loaded, then the
    // loader starts the game code; neither is awaited here, and their failures reach the engine
    // log as unhandled errors only.
    void OnUpdateFinish(bool result) override;
    // The bar goes to progress * max + start: a rise tweens over the difference in seconds (at
    // most 0.25 s), anything else is set at once; a report ends the tween of the one before, so
    // the bar always heads for the latest target; then the page named `step` in decimal is
    // selected when the page controller has one. Does nothing without a live progress bar.
    void OnProgress(float progress, float start, float max, int step);

    // The working and the fallback root of the hot resources, chosen from `hotResUrls` (at least
    // one entry) for `areaId`: "{0}" becomes the area id in the first two entries; a first entry
    // ending in "WebGL" or "Android" has every occurrence of that word replaced by the platform
    // name for the working root; the fallback is the second entry (the first when there is only
    // one) unless the working root differs from the first entry, which is then the fallback.
    struct HotResChoice {
        std::string working;
        std::string fallback;
    };
    static HotResChoice ChooseHotResUrls(const std::vector<std::string>& hotResUrls, int areaId);

    // The time limit of one reachability request (5 s by default; at least 1).
    void SetUrlTestTimeout(int seconds) { urlTestTimeoutSeconds_ = seconds < 1 ? 1 : seconds; }
    int urlTestTimeout() const { return urlTestTimeoutSeconds_; }

    // Bound children, for the flows that drive the window; null before the first show. They point
    // into the view, which lives as long as the window object.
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

    // Reachability of resource servers (nothing in the launcher calls them). IsUrlAccessible sends
    // a HEAD for url + "Android/Main/Main.version" (one "/" between them) with the time limit of
    // SetUrlTestTimeout, tests it once a frame and gives true for a successful answer; every error
    // is logged and gives false. TestUrlConnectivity gives the primary URL when it is reachable,
    // else the fallback when that is, else the primary URL.
    tasks::Task<std::string> TestUrlConnectivity(std::string primaryUrl, std::string fallbackUrl);
    tasks::Task<bool> IsUrlAccessible(std::string url);

private:
    static constexpr int RETRY_INTERVAL = 100;
    static constexpr int MAX_RETRY_COUNT = 3;
    // What the version check logs at each step of the gate check (StartWindowVersionCheck.cpp).
    class StartupGateCaller;

    // A bound part of the view: raises engine::NullReferenceException "UIStartWindow: <what> is
    // missing" when it is absent.
    template <class T>
    static T* Need(T* part, const char* what) {
        if (!part) throw engine::NullReferenceException(std::string("UIStartWindow: ") + what + " is missing");
        return part;
    }

    // The resource-update hand-over, reached one frame after the version check (see above). An
    // empty hot-resource list logs the error "热更地址列表为空" and shows page 0; without an awake
    // Updater it raises engine::NullReferenceException before any update starts.
    void StartUpdate();
    // The game scene replaces the open scenes, then the loader's start routine runs.
    tasks::Task<> LoadSceneAsync(std::string sceneName);
    // The server-selection window for a whitelisted account, shown with the accepted answer; its
    // failures are logged, not raised.
    tasks::Task<> OpenServerSelection(GateAnswer answer);
    std::optional<std::string> GetLastLoginAccount();
    std::optional<std::string> GetLocalAccount();

    void ClearAccount();
    // The clear-account answer; `window` is the start window that asked, null when it is gone.
    static void OnClearAccountAnswer(int id, UIStartWindow* window);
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
    std::weak_ptr<gui::Node> progressRef_;
    std::shared_ptr<gui::Panel> view_;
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
    int urlTestTimeoutSeconds_ = 5;
};

}  // namespace UI::Out
