/*
 * Logs a warning and returns; the caller simply carries on running.
 */
#include "core/IOSNativeBridge.h"

#include "platform/base/Debug.h"

namespace Halcyra::Core {

void IOSNativeBridge::RestartApp() { engine::Debug::LogWarning("[IOSNativeBridge] RestartApp called on non-iOS platform"); }

}  // namespace Halcyra::Core
