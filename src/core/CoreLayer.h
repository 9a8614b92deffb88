#pragma once
// Registers the core layer's components for scene files: "Setting", "GameStart", "OrderSetting" and
// "CameraViewportAdapter". The host calls it, with the other layers' registrations it uses, before it
// loads a scene; calling it again changes nothing. Main thread, before any engine runs a scene.
namespace Halcyra::Core {

void RegisterCoreLayer();

}  // namespace Halcyra::Core
