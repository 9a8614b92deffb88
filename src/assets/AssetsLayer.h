#pragma once
// Registers the assets layer's components for scene files: "Updater", "UpdateScreen" and
// "UpdateScreenStarter". The host calls it, with the other layers' registrations it uses, before it
// loads a scene; calling it again changes nothing. Main thread, before any engine runs a scene.
namespace Halcyra::Core {

void RegisterAssetsLayer();

}  // namespace Halcyra::Core
