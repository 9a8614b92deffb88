/*
 * Runs the show and hide hooks, then scales the window about its centre, or skips straight to the
 * end state when that animation is off.
 */
#include "ui/OutWinBase.h"

#include <memory>

#include "platform/gui/Tween.h"

namespace UI::Out {

void OutWinBase::DoShowAnimation() {
    OnShown();
    if (showAni != ShowAni::Scale) return;
    SetScale(kSmallScale, kSmallScale);
    SetPivot(0.5f, 0.5f, false);
    TweenScale({1, 1}, kAnimationSeconds)->SetIgnoreTimeScale(true);
}

void OutWinBase::DoHideAnimation() {
    OnHide();
    if (hideAni != HideAni::Scale) {
        HideImmediately();
        return;
    }
    SetPivot(0.5f, 0.5f, false);
    std::weak_ptr<gui::Node> self = weak_from_this();
    TweenScale({kSmallScale, kSmallScale}, kAnimationSeconds)
        ->SetIgnoreTimeScale(true)
        .OnComplete([self] {
            if (auto n = self.lock()) static_cast<OutWinBase*>(n.get())->OnHideComplete();
        });
}

void OutWinBase::OnHideComplete() {
    HideImmediately();
    // Moving the action out first makes it run once and lets it register a new one through
    // AddOnHideComplete without that being wiped.
    auto action = std::move(onHideComplete);
    onHideComplete = nullptr;
    if (action) action();
}

}  // namespace UI::Out
