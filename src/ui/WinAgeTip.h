#pragma once
// The age-rating notice: a modal window showing the notice page of the UI package
// ("Const_Com_Start" / "WinAgeTip") with one close button "close_btn". Grows in and shrinks out
// (0.3 s each); TillClose() completes two frames after the press, while the shrink still runs.
//
// Raises engine::NullReferenceException out of the first Show() when the component is missing.
// Without "close_btn" the notice cannot close itself. Main thread only.
#include "platform/gui/Widgets.h"
#include "platform/tasks/Task.h"
#include "ui/OutWinBase.h"

namespace UI::Out {

class WinAgeTip : public OutWinBase {
public:
    WinAgeTip();

    // Shows the notice centred on the UI root and clears the close flag.
    void Show();
    // Completes with true once the notice was closed or disposed: one frame, then a frame at a time
    // until the close flag is set or the window is disposed, then one frame more.
    tasks::Task<bool> TillClose();

    bool isClosed() const { return mIsClose; }

protected:
    void OnInit() override;

private:
    void OnCloseClick();

    gui::Node* close_btn = nullptr;
    bool mIsClose = false;
};

}  // namespace UI::Out
