#include "platform/engine/BuiltInWidgets.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Slider::SetValue(float v) {
    // Must come before the clamp, which would let NaN through.
    if (std::isnan(v)) v = 0.0f;
    value_ = std::clamp(v, 0.0f, 1.0f);
}

void PushButton::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Changes made during a press therefore take effect from the next press. Empty listeners are
    // skipped because calling one would throw.
    auto list = listeners_;  // a listener may add or remove listeners
    for (auto& l : list)
        if (l) l();
}

}  // namespace engine
