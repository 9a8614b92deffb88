#pragma once
// Registers the hotload layer's component for scene files: "InitHalcyra", the module loader. The host
// calls it, with the other layers' registrations it uses, before it loads a scene; calling it again
// changes nothing. Main thread, before any engine runs a scene.
namespace Halcyra::Core {

void RegisterHotloadLayer();

}  // namespace Halcyra::Core
