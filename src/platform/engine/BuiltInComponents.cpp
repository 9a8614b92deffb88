/*
 * Builds the table of built-in component types under their scene names. Camera, MeshRenderer and
 * PushButton are listed without a field setter; the label and the slider bring one that parses
 * their JSON fields over the component's present state.
 */
#include "platform/engine/BuiltInComponents.h"

#include "platform/base/Exception.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Camera.h"
#include "platform/json/Json.h"

namespace engine {
namespace {

// The scene file's values of a text label, {"text": "..."}, and of a slider, {"value": 0.5}, read
// over the component's current values (an absent field keeps its value).
struct TextLabelFields {
    std::string text;
    JSON_FIELDS(text)
};

struct SliderFields {
    double value = 0;
    JSON_FIELDS(value)
};

// Strict reading, and a null is not turned into an empty string.
constexpr json::ReadOptions kSceneFieldOptions{.strict = true, .nullEmptiesString = false};

std::function<void(TextLabel&, const std::string&)> TextSetter() {
    return [](TextLabel& t, const std::string& fields) {
        TextLabelFields f{t.text};
        json::Mapper::Populate(fields, f, kSceneFieldOptions);
        // Reached only when Populate did not raise, so refused fields leave the label's text as it
        // was.
        t.text = std::move(f.text);
    };
}

std::function<void(Slider&, const std::string&)> SliderSetter() {
    return [](Slider& s, const std::string& fields) {
        SliderFields f{s.value()};
        json::Mapper::Populate(fields, f, kSceneFieldOptions);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. SetValue would otherwise quietly clamp 1.5 to 1.
        if (!(f.value >= 0.0 && f.value <= 1.0)) json::FieldError("value", "must be from 0 to 1");
        s.SetValue(static_cast<float>(f.value));
    };
}

}  // namespace

std::vector<std::pair<std::string, ComponentRegistry::Entry>> BuiltInComponents() {
    std::vector<std::pair<std::string, ComponentRegistry::Entry>> list;
    list.emplace_back("Camera", ComponentRegistry::EntryFor<Camera>());
    list.emplace_back("MeshRenderer", ComponentRegistry::EntryFor<MeshRenderer>());
    list.emplace_back("TextLabel", ComponentRegistry::EntryFor<TextLabel>(TextSetter()));
    list.emplace_back("PushButton", ComponentRegistry::EntryFor<PushButton>());
    list.emplace_back("Slider", ComponentRegistry::EntryFor<Slider>(SliderSetter()));
    return list;
}

}  // namespace engine
