#pragma once
// The launcher's pooled two-button dialog and its message-box manager.
//
// ConfirmWinMgr::Inst() is the current engine's manager (an engine service, made on first use): its
// dialogs go with that engine, and a fresh engine starts with none. Managers made by hand are the
// caller's. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "platform/gui/Widgets.h"
#include "ui/OutWinBase.h"

namespace UI::Out {

class ConfirmWindow : public OutWinBase, public Halcyra::Core::IMessageBox {
public:
    ConfirmWindow() = default;

    void SetAndShow(const std::string& title, const std::string& content, const std::string& ok, const std::string& no,
                    bool oneBtn);
    // Only the OK button.
    void SetSingleConfirm();
    bool isOk() const { return isOk_; }

    Callback onComplete() const override { return onComplete_; }
    void set_onComplete(Callback cb) override { onComplete_ = std::move(cb); }
    // Runs while the dialog is showing: from Show until its hide animation has ended.
    bool MoveNext() override { return isShowing(); }
    std::shared_ptr<engine::Yieldable> Current() const override { return nullptr; }
    void Reset() override {}

protected:
    void OnInit() override;

private:
    void OkClick();
    void NoClick();
    void Finish(bool ok);

    Callback onComplete_;
    gui::Button* m_okBtn = nullptr;
    gui::Button* m_noBtn = nullptr;
    gui::TextField* m_text = nullptr;
    gui::Label* m_titleLabel = nullptr;
    gui::Controller* m_ctrl = nullptr;
    bool isOk_ = false;
    bool closing_ = false;  // a button has answered this showing; the dialog is shrinking or hidden
};

class ConfirmWinMgr : public Halcyra::Core::MessageBoxMgrBase {
public:
    // The current engine's manager, made on first use; valid until that engine goes. Raises
    // engine::InvalidOperationException when no engine is current.
    static ConfirmWinMgr& Inst();
    ConfirmWinMgr() = default;

    void Dispose() override;
    std::shared_ptr<Halcyra::Core::IMessageBox> Show(const std::string& title, const std::string& content,
                                                     const std::string& ok, const std::string& no) override;

    const std::vector<std::shared_ptr<ConfirmWindow>>& shown() const { return showList; }
    const std::vector<std::shared_ptr<ConfirmWindow>>& hidden() const { return hideList; }

private:
    std::vector<std::shared_ptr<ConfirmWindow>> showList;
    std::vector<std::shared_ptr<ConfirmWindow>> hideList;
};

}  // namespace UI::Out
