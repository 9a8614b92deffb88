#pragma once
// Scene component of the start-up: the camera's letterbox/pillarbox fitting.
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
