/*
 * Ties each component type to the name that scene files use for it, so changing a string here
 * breaks scenes that still hold the old name.
 */
#include "core/CoreLayer.h"

#include "core/CameraViewportAdapter.h"
#include "core/GameStart.h"
#include "core/OrderSetting.h"
#include "core/Setting.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

void RegisterCoreLayer() {
    using engine::ComponentRegistry;
    ComponentRegistry::Register<Setting>("Setting");
    ComponentRegistry::Register<GameStart>("GameStart");
    ComponentRegistry::Register<OrderSetting>("OrderSetting");
    ComponentRegistry::Register<CameraViewportAdapter>("CameraViewportAdapter");
}

}  // namespace Halcyra::Core
