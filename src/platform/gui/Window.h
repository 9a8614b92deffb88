#pragma once
// Windows of the UI toolkit: a panel on the UI root that shows a content panel.
//
// Show() puts the window on the root; on the first show it first runs OnInit() (where subclasses
// build their content), then DoShowAnimation(). An OnInit() that raises takes the window off the
// root again (without the hidden hook: it was never shown) and the error leaves Show(); the next
// Show() runs OnInit() anew. Later shows run only DoShowAnimation(); Show() on a
// window that is showing only brings it to the front. The base
// DoShowAnimation() runs OnShown(). Hide() runs DoHideAnimation() when the window is showing, else
// nothing; the base DoHideAnimation() hides immediately. HideImmediately() takes the window off the
// root at once, and every time a window leaves the root its OnHide() hook runs. A window is showing
// while it is on the root.
#include <memory>
#include <string>

#include "platform/gui/Panel.h"

namespace gui {

class Window : public Panel {
public:
    Window();
    const char* kind() const override { return "window"; }

    Panel* contentPane() const { return content_.get(); }
    // Shows `content` in the window; the window takes the content's size and name, and its frame is
    // the content's child "frame" (null when there is none).
    void set_contentPane(std::shared_ptr<Panel> content);
    Node* frame() const { return frame_; }

    bool modal() const { return modal_; }
    void set_modal(bool m);

    void Show();
    void Hide();
    void HideImmediately();
    bool isShowing() const;
    // Centres the window on the UI root.
    void CenterOn() { Center(); }

    void Release() override;
    void Describe(std::string& out, int depth) const override;

    // Called by the root.
    void NotifyAddedToRoot();
    void NotifyRemovedFromRoot();

protected:
    virtual void OnInit() {}
    virtual void DoShowAnimation() { OnShown(); }
    virtual void DoHideAnimation() { HideImmediately(); }
    virtual void OnShown() {}
    virtual void OnHide() {}

private:
    std::shared_ptr<Panel> content_;
    Node* frame_ = nullptr;
    bool modal_ = false;
    bool inited_ = false;
};

}  // namespace gui
