#pragma once
// Render-side components kept as data: the camera's normalised viewport and mesh renderers'
// sorting order.
#include "platform/engine/Device.h"
#include "platform/engine/Object.h"

namespace engine {

class Camera : public Component {
public:
    // Viewport in normalised units: (0, 0, 1, 1) is the whole screen.
    Rect rect{0, 0, 1, 1};
};

class MeshRenderer : public Component {
public:
    int sortingOrder = 0;
};

}  // namespace engine
