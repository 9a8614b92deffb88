/*
 * Registers the camera and mesh renderer component types without field readers.
 */
#include "platform/engine/Camera.h"

#include "platform/engine/Engine.h"

namespace engine {

ENGINE_REGISTER_COMPONENT(Camera, "Camera", {});
ENGINE_REGISTER_COMPONENT(MeshRenderer, "MeshRenderer", {});

}  // namespace engine
