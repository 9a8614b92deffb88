#include "ui/ConfirmWindow.h"

#include <algorithm>

#include "platform/gui/Widgets.h"
#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "platform/gui/Package.h"
#include "ui/ConstPkgName.h"

namespace UI::Out {
namespace {

// Hands the pointer back so that a lookup or cast can be checked in place; a missing child and one
// of the wrong type both arrive here as null.
template <class T>
T* Require(T* p, const char* what) {
    if (!p) throw engine::NullReferenceException(std::string("ConfirmWindow: ") + what + " is missing");
    return p;
}

gui::Panel* ContentOf(gui::Window& w) {
    return Require(w.contentPane(), "the content \"ConfirmWindow\" of package \"Const_Com_Common\"");
}

}  // namespace

using Halcyra::Core::MessageBoxMgrBase;

void ConfirmWindow::OnInit() {
    gui::Window::OnInit();
    auto node = gui::Package::CreateObject(ConstPkgName::Com_Common, "ConfirmWindow");
    set_contentPane(std::dynamic_pointer_cast<gui::Panel>(node));
    gui::Panel* content = ContentOf(*this);
    m_okBtn = Require(dynamic_cast<gui::Button*>(content->GetChild("okBtn")), "button \"okBtn\"");
    // The handlers are kept by buttons inside this window, so a shared pointer in them would form
    // a cycle and keep the window alive.
    std::weak_ptr<gui::Node> self = gui::Node::weak_from_this();
    m_okBtn->onClick().Add([self] {
        if (auto n = self.lock()) static_cast<ConfirmWindow*>(n.get())->OkClick();
    });
    m_noBtn = Require(dynamic_cast<gui::Button*>(content->GetChild("noBtn")), "button \"noBtn\"");
    m_noBtn->onClick().Add([self] {
        if (auto n = self.lock()) static_cast<ConfirmWindow*>(n.get())->NoClick();
    });
    m_text = Require(dynamic_cast<gui::TextField*>(content->GetChild("text")), "text \"text\"");
    m_titleLabel = dynamic_cast<gui::Label*>(frame());
    m_ctrl = Require(content->GetController("type"), "controller \"type\"");
    set_modal(true);
}

void ConfirmWindow::SetAndShow(const std::string& title, const std::string& content, const std::string& ok,
                               const std::string& no, bool oneBtn) {
    Show();
    // Drops the callback of the previous showing of a reused window. A caller must therefore set
    // its own after this call, or it is lost.
    onComplete_ = nullptr;
    isOk_ = false;
    closing_ = false;
    CenterOn();
    Require(m_titleLabel, "the label \"frame\"")->set_title(title);
    m_text->set_text(content);
    m_okBtn->set_title(ok);
    m_noBtn->set_title(no);
    // Page 1 of the "type" controller is the one-button form, page 0 shows both buttons.
    m_ctrl->set_selectedIndex(oneBtn ? 1 : 0);
}

void ConfirmWindow::SetSingleConfirm() { Require(m_ctrl, "controller \"type\"")->set_selectedIndex(1); }

void ConfirmWindow::OkClick() { Finish(true); }
void ConfirmWindow::NoClick() { Finish(false); }

void ConfirmWindow::Finish(bool ok) {
    // The buttons stay tappable while the dialog shrinks; only the first tap of a showing counts.
    if (closing_) return;
    closing_ = true;
    Hide();
    // Stored before the callback runs, so the callback can already read isOk().
    isOk_ = ok;
    // Taken out before it runs, so a callback that shows a dialog again keeps the callback it sets.
    auto cb = std::move(onComplete_);
    onComplete_ = nullptr;
    if (cb) cb(ok ? MessageBoxMgrBase::Ok : MessageBoxMgrBase::No);
}

namespace {

// The current engine's manager: the instance Inst() hands out.
struct ConfirmWinMgrSlot : engine::Service {
    ConfirmWinMgr mgr;
};

}  // namespace

ConfirmWinMgr& ConfirmWinMgr::Inst() { return engine::Current().GetService<ConfirmWinMgrSlot>().mgr; }

std::shared_ptr<Halcyra::Core::IMessageBox> ConfirmWinMgr::Show(const std::string& title, const std::string& content,
                                                                const std::string& ok, const std::string& no) {
    std::shared_ptr<ConfirmWindow> win;
    if (!hideList.empty()) {
        win = hideList.back();
        hideList.pop_back();
    }
    if (!win || win->isDisposed()) win = std::make_shared<ConfirmWindow>();
    showList.push_back(win);
    try {
        win->SetAndShow(title, content, ok, no, false);
    } catch (...) {
        // A window whose content cannot be built or filled is neither handed out nor pooled, and
        // leaves the UI root as it found it (a failed set-up has taken it off already; a failure
        // while filling it in comes after it was shown).
        showList.pop_back();
        if (win->isShowing()) win->HideImmediately();
        throw;
    }
    ConfirmWindow* raw = win.get();
    win->AddOnHideComplete([this, raw] {
        auto it = std::find_if(showList.begin(), showList.end(), [&](auto& w) { return w.get() == raw; });
        if (it == showList.end()) return;
        auto keep = *it;
        showList.erase(it);
        hideList.push_back(keep);
    });
    return win;
}

void ConfirmWinMgr::Dispose() {
    for (auto& w : showList) w->Release();
    for (auto& w : hideList) w->Release();
    showList.clear();
    hideList.clear();
}

}  // namespace UI::Out
