#pragma once
// The engine's own component types as the component registry starts with them: "Camera" and
// "MeshRenderer" (Camera.h), "TextLabel", "PushButton" and "Slider" (BuiltInWidgets.h, with their
// scene fields).
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Engine.h"

namespace engine {

std::vector<std::pair<std::string, ComponentRegistry::Entry>> BuiltInComponents();

}  // namespace engine
