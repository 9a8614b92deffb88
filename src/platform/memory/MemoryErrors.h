#pragma once
// Errors of the memory layer.
#include "platform/engine/Exception.h"

namespace memory {

ENGINE_DECLARE_EXCEPTION(OutOfMemoryException, engine::SystemException)

}  // namespace memory
