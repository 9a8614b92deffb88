/*
 * Calls a module's entry point so that failures reach the caller as engine::Exception, converted
 * where needed.
 */
#include "platform/runtime/MethodInfo.h"

#include "platform/base/Exception.h"

namespace runtime {

void MethodInfo::Invoke() const {
    try {
        entry_();
    } catch (const engine::Exception&) {
        throw;
    } catch (...) {
        engine::Exception::FromCurrent()->Rethrow();
    }
}

}  // namespace runtime
