#pragma once
// The one guarded call: runs a callback for the engine or a service and keeps going if it raises.
// An exception the callback raises is written to the engine log as an exception entry (with the
// context object, when given) and goes no further. Any thread (the log handler is thread-safe).
//
// Beside it, the one description of the exception in flight, for the sites that catch an error to
// write their own log line (inside a catch block; any thread).
#include <string>
#include <string_view>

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

// The exception in flight as "<message><separator><stack text>", the message escaped for one log
// line (EscapeForLog: it may quote a path, a URL or a server's text). Outside a catch block (no
// exception in flight) the message is "unknown error".
std::string DescribeCurrent(std::string_view separator = " ");
// Only the escaped message of the exception in flight ("unknown error" outside a catch block).
std::string CurrentMessage();

}  // namespace engine
