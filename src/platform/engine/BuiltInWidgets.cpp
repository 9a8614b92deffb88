/*
 * Registers the text, button and slider components and supplies the readers that apply their
 * serialized fields. A reader parses the fields as JSON, checks the type of the member it knows
 * and leaves the component unchanged when that member is absent.
 */
#include "platform/engine/BuiltInWidgets.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace engine {
namespace {

std::function<void(TextLabel&, const std::string&)> TextSetter() {
    return [](TextLabel& t, const std::string& fields) {
        auto j = json::ParsePlainDocument(fields);
        if (!j.is_object()) throw FormatException("TextLabel fields: an object is expected");
        if (auto it = j.find("text"); it != j.end()) {
            if (!it->is_string()) throw FormatException("TextLabel fields: \"text\" is not a string");
            t.text = it->get<std::string>();
        }
    };
}

std::function<void(Slider&, const std::string&)> SliderSetter() {
    return [](Slider& s, const std::string& fields) {
        auto j = json::ParsePlainDocument(fields);
        if (!j.is_object()) throw FormatException("Slider fields: an object is expected");
        if (auto it = j.find("value"); it != j.end()) {
            if (!it->is_number()) throw FormatException("Slider fields: \"value\" is not a number");
            double v = it->get<double>();
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too. SetValue alone would quietly clamp.
            if (!(v >= 0.0 && v <= 1.0)) throw FormatException("Slider fields: \"value\" must be from 0 to 1");
            s.SetValue(static_cast<float>(v));
        }
    };
}

}  // namespace

ENGINE_REGISTER_COMPONENT(TextLabel, "TextLabel", TextSetter());
ENGINE_REGISTER_COMPONENT(PushButton, "PushButton", {});
ENGINE_REGISTER_COMPONENT(Slider, "Slider", SliderSetter());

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
