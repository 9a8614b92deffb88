/*
 * Parses a template once into a description and builds a fresh object tree from it at each
 * Instantiate, in the order prepare, link, attach, awake.
 */
#include "platform/engine/Templates.h"

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace engine {

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const std::string& text, const std::string& origin) {
    json::Json j;
    try {
        j = json::ParseDocument(text);
    } catch (Exception& e) {
        // Parser errors become FormatException, so callers handle one type for bad templates.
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
    std::vector<PreparedObject> prepared;
    prepared.push_back(ObjectForm::Prepare(desc_, "template " + origin_));
    ObjectForm::Link(prepared, "template " + origin_);
    auto& engine = Current();
    auto obj = ObjectForm::Attach(std::move(prepared.front()), engine.activeSceneId());
    // The object becomes a root before Awake, so Awake code already finds it in the scene.
    engine.AddRoot(obj);
    ObjectForm::Awake(*obj);
    return Ref<SceneObject>(obj);
}

}  // namespace engine
