#include "hotload/InitHalcyra.h"

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {
namespace {

// Applies the scene file's values: {"key": "...", "usePdb": false, "debug": true}.
void SetFields(InitHalcyra& loader, const std::string& fieldsJson) {
    json::Json j;
    try {
        j = json::ParseDocument(fieldsJson);
    } catch (const std::exception& e) {
        throw json::JsonException(std::string("InitHalcyra fields: ") + e.what());
    }
    if (!j.is_object()) throw json::JsonException("InitHalcyra fields: an object is expected");
    auto take = [&](const char* name, auto& field, auto isType) {
        auto it = j.find(name);
        if (it == j.end()) return;
        if (!((*it).*isType)()) throw json::JsonException(std::string("InitHalcyra fields: wrong type for ") + name);
        field = it->template get<std::decay_t<decltype(field)>>();
    };
    take("key", loader.key, &json::Json::is_string);
    take("usePdb", loader.usePdb, &json::Json::is_boolean);
    take("debug", loader.debug, &json::Json::is_boolean);
}

}  // namespace

ENGINE_REGISTER_COMPONENT(InitHalcyra, "InitHalcyra", SetFields);

engine::Ref<InitHalcyra>& InitHalcyra::InstanceRef() {
    static engine::Ref<InitHalcyra> instance;
    return instance;
}

InitHalcyra* InitHalcyra::Instance() { return InstanceRef().get(); }

void InitHalcyra::Awake() {
    InitHalcyra* previous = Instance();
    if (previous && previous != this) engine::Object::Destroy(previous->sceneObject());
    InstanceRef() = engine::RefTo(this);
    sceneObject()->DontDestroyOnLoad();
}

}  // namespace Halcyra::Core
