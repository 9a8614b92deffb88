/*
 * Ties component names to classes in the engine's registry; scene files refer to the strings, so
 * renaming a class must not change them.
 */
#include "assets/AssetsLayer.h"

#include "assets/UpdateScreen.h"
#include "assets/UpdateScreenStarter.h"
#include "assets/Updater.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

void RegisterAssetsLayer() {
    using engine::ComponentRegistry;
    ComponentRegistry::Register<Updater>("Updater");
    ComponentRegistry::Register<UpdateScreen>("UpdateScreen");
    ComponentRegistry::Register<UpdateScreenStarter>("UpdateScreenStarter");
}

}  // namespace Halcyra::Core
