#pragma once
// The exception type the game module may raise to cancel a task (spelled so); the launcher never
// raises it.
#include "platform/base/Exception.h"

namespace Halcyra::Core {

ENGINE_DECLARE_EXCEPTION(CancleTaskExcption, engine::Exception)

}  // namespace Halcyra::Core
