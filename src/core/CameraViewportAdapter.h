#pragma once
// Scene components of the start-up: the camera's letterbox/pillarbox fitting and the layering of
// skeletal-animation meshes after another object.
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Object.h"

class CameraViewportAdapter : public engine::Component {
public:
    float targetAspect = 16.0f / 9.0f;
    engine::Camera* mainCamera = nullptr;

    // [width, height] of the design for a screen, the height clamped to the target range.
    static std::pair<int, int> GetDesignSize(float screenWidth, float screenHeight);
    void UpdateViewport();

    void Awake() override;
    void OnRectTransformDimensionsChange() override;
};

class OrderSetting : public engine::Component {
public:
    engine::Ref<engine::SceneObject> follow;
    std::string followName;  // from scene files: resolved to `follow` on first use
    int offset = 0;

    // Mesh renderers of `obj` and its children, active ones only, in the engine's order.
    static std::vector<engine::MeshRenderer*> GetSkeletonRenderers(engine::SceneObject* obj);
    void Update() override;
};
