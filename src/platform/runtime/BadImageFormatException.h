#pragma once
// The error of a module image the runtime refuses: not a loadable shared object for this machine, a
// layout that points outside the image, or a missing or malformed module descriptor. The message says
// which check failed.
#include "platform/base/Exception.h"

namespace runtime {

ENGINE_DECLARE_EXCEPTION(BadImageFormatException, engine::SystemException)

}  // namespace runtime
