/*
 * Fits the camera's viewport to an aspect ratio that is computed once in Awake. Later size changes
 * only recompute the viewport against that ratio.
 */
#include "core/CameraViewportAdapter.h"

#include <algorithm>

#include "core/Setting.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

std::pair<int, int> CameraViewportAdapter::GetDesignSize(float w, float h) {
    const float targetWidth = static_cast<float>(Setting::targetWidth());
    // With a target width of 1000 and a maximum of 2800, a 500 x 1500 screen gives 3000, clamped
    // to 2800, and the result {500, 1400}.
    int height = static_cast<int>((h / w) * targetWidth);
    height = std::clamp(height, Setting::targetMinHeight(), Setting::targetMaxHeight());
    return {static_cast<int>(w), static_cast<int>(static_cast<float>(height) * w / targetWidth)};
}

void CameraViewportAdapter::Awake() {
    mainCamera = GetComponent<engine::Camera>();
    // Must precede GetDesignSize, which clamps to this limit.
    Setting::targetMaxHeight() = 2800;
    auto& d = engine::Current().device();
    auto [a, b] = GetDesignSize(static_cast<float>(d.screenWidth), static_cast<float>(d.screenHeight));
    targetAspect = static_cast<float>(a) / static_cast<float>(b);
    UpdateViewport();
}

void CameraViewportAdapter::OnRectTransformDimensionsChange() { UpdateViewport(); }

void CameraViewportAdapter::UpdateViewport() {
    if (!mainCamera) throw engine::NullReferenceException("CameraViewportAdapter: no camera on the object");
    auto& d = engine::Current().device();
    float s = (static_cast<float>(d.screenWidth) / static_cast<float>(d.screenHeight)) / targetAspect;
    engine::Rect r;
    // Below 1 the screen is narrower than the target, so bars go above and below. Otherwise they
    // go left and right: s = 1.25 gives width 0.8 and x = 0.1.
    if (s < 1.0f) {
        r.x = 0;
        r.width = 1;
        r.height = s - 0.00001f;
        r.y = (1.0f - r.height) * 0.5f;
    } else {
        r.width = 1.0f / s;
        r.height = 1;
        r.x = (1.0f - 1.0f / s) * 0.5f;
        r.y = 0;
    }
    mainCamera->rect = r;
}
