#include "platform/engine/Templates.h"

#include <fstream>
#include <sstream>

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
    auto list = listeners_;
    for (auto& l : list)
        if (l) l();
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const std::string& text, const std::string& origin) {
    nlohmann::json j;
    try {
        j = json::ParsePlainDocument(text);
    } catch (Exception& e) {
        throw FormatException("template " + origin + " is not valid JSON: " + e.Message());
    }
    auto t = std::make_shared<ObjectTemplate>();
    t->desc_ = ObjectForm::Read(j, "template " + origin, "the root object");
    t->origin_ = origin;
    t->set_name(t->desc_.name);
    return t;
}

Ref<SceneObject> ObjectTemplate::Instantiate() const {
    // Every component is made and filled first: a refused field value creates nothing.
    auto prepared = ObjectForm::Prepare(desc_, "template " + origin_);
    auto& engine = Current();
    auto obj = ObjectForm::Attach(std::move(prepared), engine.activeSceneId());
    engine.AddRoot(obj);
    ObjectForm::Awake(*obj);
    return Ref<SceneObject>(obj);
}

namespace {
const bool g_templateLoader = [] {
    Resources::RegisterLoader(".template.json", [](std::span<const uint8_t> bytes, const std::string& name) -> std::shared_ptr<Asset> {
        return ObjectTemplate::FromJson(std::string(bytes.begin(), bytes.end()), name);
    });
    return true;
}();
}  // namespace

}  // namespace engine
