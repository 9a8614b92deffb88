#include "hotload/HotloadLayer.h"

#include "hotload/InitHalcyra.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

void RegisterHotloadLayer() { engine::ComponentRegistry::Register<InitHalcyra>("InitHalcyra"); }

}  // namespace Halcyra::Core
