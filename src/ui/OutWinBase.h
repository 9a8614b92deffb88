#pragma once
// Base of the launcher's windows: optional grow-from-centre show and shrink-into-centre hide
// animations (0.3 s, real time), and a one-shot action run once the shrink has finished.
#include <functional>

#include "platform/gui/Window.h"

namespace UI::Out {

class OutWinBase : public gui::Window {
public:
    enum class ShowAni : int { None = 0, Scale = 1 };
    enum class HideAni : int { None = 0, Scale = 1 };

    static constexpr float kAnimationSeconds = 0.3f;
    static constexpr float kSmallScale = 0.1f;

    OutWinBase() = default;
    // Sets the action run after the next finished shrink, replacing any earlier one.
    void AddOnHideComplete(std::function<void()> action) { onHideComplete = std::move(action); }

    ShowAni showAnimation() const { return showAni; }
    HideAni hideAnimation() const { return hideAni; }

protected:
    void DoShowAnimation() override;
    void DoHideAnimation() override;
    virtual void OnHideComplete();

    ShowAni showAni = ShowAni::Scale;
    HideAni hideAni = HideAni::Scale;

private:
    std::function<void()> onHideComplete;
};

}  // namespace UI::Out
