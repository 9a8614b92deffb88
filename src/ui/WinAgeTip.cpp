/*
 * Builds the notice from its UI package component, turns a press of the close button into a flag
 * plus Hide(), and lets a coroutine wait for the closing by polling that flag once a frame.
 */
#include "ui/WinAgeTip.h"

#include <memory>

#include "platform/gui/Widgets.h"
#include "platform/base/Exception.h"
#include "platform/gui/Package.h"
#include "ui/ConstPkgName.h"

namespace UI::Out {

WinAgeTip::WinAgeTip() {
    showAni = ShowAni::Scale;
    hideAni = HideAni::Scale;
}

void WinAgeTip::OnInit() {
    gui::Window::OnInit();
    set_contentPane(std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject(ConstPkgName::Com_Start, "WinAgeTip")));
    gui::Panel* content = contentPane();
    if (!content)
        throw engine::NullReferenceException("WinAgeTip: the component \"WinAgeTip\" of package \"Const_Com_Start\" is missing");
    close_btn = content->GetChild("close_btn");
    if (close_btn) {
        // The handler keeps only a weak reference: the button belongs to the window's own content,
        // so a strong one would form a cycle that holds the window alive.
        std::weak_ptr<gui::Node> self = weak_from_this();
        close_btn->onClick().Add([self] {
            if (auto n = self.lock()) static_cast<WinAgeTip*>(n.get())->OnCloseClick();
        });
    }
    set_modal(true);
}

void WinAgeTip::Show() {
    gui::Window::Show();
    CenterOn();
    // Needed when the window is shown again, as the flag is still set from the last closing and
    // would end TillClose() without a new press.
    mIsClose = false;
}

void WinAgeTip::OnCloseClick() {
    mIsClose = true;
    Hide();
}

tasks::Task<bool> WinAgeTip::TillClose() {
    // Keep the window alive while waiting; a caller may drop its reference meanwhile.
    auto self = std::static_pointer_cast<WinAgeTip>(shared_from_this());
    co_await tasks::NextFrame();
    while (!self->isDisposed() && !self->mIsClose) co_await tasks::NextFrame();
    co_await tasks::NextFrame();
    co_return true;
}

}  // namespace UI::Out
