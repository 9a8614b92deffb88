#include "platform/gui/Window.h"

#include "platform/gui/Root.h"

namespace gui {

Window::Window() { set_name("Window"); }

void Window::set_contentPane(std::shared_ptr<Panel> content) {
    if (content_ == content) return;
    if (content_) RemoveChild(content_.get());
    content_ = std::move(content);
    // frame_ is a raw pointer into the old content, so it must not outlive the swap.
    frame_ = nullptr;
    if (!content_) return;
    set_name(content_->name());
    SetSize(content_->width(), content_->height());
    content_->SetXY(0, 0);
    AddChild(content_);
    frame_ = content_->GetChild("frame");
}

void Window::set_modal(bool m) {
    if (m == modal_) return;
    modal_ = m;
    NoteViewChange();
}

void Window::Show() {
    if (disposed_) return;
    Root::Inst().ShowWindow(this);
}

void Window::NotifyAddedToRoot() {
    if (!inited_) {
        inited_ = true;
        try {
            OnInit();
        } catch (...) {
            // A set-up that failed leaves no half-built window behind: the root holds what it held
            // before, and the next Show runs the set-up again.
            inited_ = false;
            if (auto* root = dynamic_cast<Root*>(parent_)) root->RemoveChild(this);
            throw;
        }
    }
    DoShowAnimation();
}

void Window::Hide() {
    if (isShowing()) DoHideAnimation();
}

void Window::HideImmediately() { Root::Inst().HideWindowImmediately(this); }

void Window::NotifyRemovedFromRoot() { OnHide(); }

bool Window::isShowing() const { return parent_ != nullptr && parent_ == &Root::Inst(); }

void Window::Release() {
    if (disposed_) return;
    // Hides at once rather than through DoHideAnimation, which a subclass may override, and does
    // so while the content still exists for OnHide.
    if (isShowing()) HideImmediately();
    content_.reset();
    frame_ = nullptr;
    Panel::Release();
}

void Window::Describe(std::string& out, int depth) const {
    if (!shownNow()) return;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "[window " + name() + (modal_ ? ", modal" : "") + "]\n";
    if (content_) {
        // The content's own line carries its controllers; its children follow one level deeper.
        content_->Describe(out, depth + 1);
    }
}

}  // namespace gui
