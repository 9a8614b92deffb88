/*
 * Each frame reads the sorting order of the followed object's first active mesh renderer and
 * writes that order plus the offset to the active renderers under its own object. The scene fields
 * supply only a name, which an update turns into the followed object.
 */
#include "core/OrderSetting.h"

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace {
// Scene-file fields: {"follow": "<object name>", "offset": 1}.
struct OrderFieldsRecord {
    std::string follow;
    int offset = 0;
    JSON_FIELDS(follow, offset)
};

}  // namespace

void OrderSetting::ApplySceneFields(const std::string& fieldsJson) {
    auto rec = json::Mapper::FromJson<OrderFieldsRecord>(fieldsJson);
    followName = rec.follow;
    offset = rec.offset;
}

std::vector<engine::MeshRenderer*> OrderSetting::GetSkeletonRenderers(engine::SceneObject* obj) {
    if (!obj) throw engine::NullReferenceException("OrderSetting: no object to read renderers from");
    return obj->GetComponentsInChildren<engine::MeshRenderer>(false);
}

void OrderSetting::Update() {
    // If no object is held after this lookup, the next line throws.
    if (!follow && !followName.empty()) follow = engine::SceneObject::Find(followName);
    auto base = GetSkeletonRenderers(follow.get());
    if (base.empty()) throw engine::NullReferenceException("OrderSetting: the followed object has no active mesh renderer");
    int order = base.front()->sortingOrder + offset;
    for (auto* r : GetSkeletonRenderers(sceneObject())) r->sortingOrder = order;
}
