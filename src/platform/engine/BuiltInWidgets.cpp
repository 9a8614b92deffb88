#include "platform/engine/BuiltInWidgets.h"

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

}  // namespace

ENGINE_REGISTER_COMPONENT(TextLabel, "TextLabel", TextSetter());
ENGINE_REGISTER_COMPONENT(PushButton, "PushButton", {});

void PushButton::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    auto list = listeners_;  // a listener may add or remove listeners
    for (auto& l : list)
        if (l) l();
}

}  // namespace engine
