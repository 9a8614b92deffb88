#pragma once
// The one guarded call: runs a callback for the engine or a service and keeps going if it raises.
// An exception the callback raises is written to the engine log as an exception entry (with the
// context object, when given) and goes no further. Any thread (the log handler is thread-safe).
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"

namespace engine {

class Object;

// Runs f(); true when it returned, false when it raised (the error is logged). Always inlined: it
// wraps per-item calls of frame passes, where an out-of-line call per item shows.
template <class F>
[[gnu::always_inline]] inline bool Guarded(F&& f, Object* context = nullptr) {
    try {
        f();
        return true;
    } catch (Exception& e) {
        Debug::LogException(e, context);
    } catch (...) {
        Debug::LogCurrentException(context);
    }
    return false;
}

}  // namespace engine
