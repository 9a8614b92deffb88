#pragma once
// Scene component that layers skeletal-animation meshes after another object: every mesh renderer
// under this object sorts `offset` after the followed object's first active one, each frame.
// Main thread only.
#include <string>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Object.h"

class OrderSetting : public engine::Component {
public:
    engine::Ref<engine::SceneObject> follow;
    std::string followName;  // from scene files: resolved to `follow` on first use
    int offset = 0;

    // Mesh renderers of `obj` and its children, active ones only, in the engine's order.
    static std::vector<engine::MeshRenderer*> GetSkeletonRenderers(engine::SceneObject* obj);
    void Update() override;
    // Applies a scene file's "fields" object, {"follow": "<object name>", "offset": 1}; raises
    // json::JsonException naming the field for a value of the wrong kind.
    void ApplySceneFields(const std::string& fieldsJson);
};
