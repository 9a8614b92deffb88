#pragma once
// Small shared helpers: awaitable waits, size texts, the string-suffix helper, clocks and value
// conversion. Delay and Next are main-thread calls whose tasks resume on the main loop; the rest may
// be called from any thread with an engine running (the clocks read the current engine's).
#include <any>
#include <cstdint>
#include <string>
#include <typeindex>

#include "platform/tasks/Task.h"

namespace Halcyra::Core {

class Tools {
public:
    // More than 30 ms: that many milliseconds of game time; otherwise one frame.
    static tasks::Task<> Delay(int milliseconds);
    // Completes at the per-frame update of the next frame.
    static tasks::Task<> Next();
    // "1.50KB", "2.00MB", "1023.00B".
    static std::string GetDisplaySize(float downloadSpeed);
    static void EnsureEndWith(std::string& source, const std::string& endWith);
    // Whole seconds since 1970-01-01 00:00 UTC.
    static int64_t TimeStamp();
    // Real time since start-up in whole milliseconds (single precision, as the engine reports it);
    // from 2^31 - 1 ms (24.8 days) on it stays at 2^31 - 1.
    static int realtimeSinceStartupMs();
    // The same milliseconds in 64 bits, for clocks that run longer than 24.8 days (the log stamp).
    static int64_t realtimeSinceStartupMs64();
    // Converts between bool, integer, floating-point and string values; a failed conversion is
    // logged and yields the destination type's default (an empty std::any for std::string).
    static std::any ConvertSimpleType(const std::any& value, std::type_index destinationType);
};

}  // namespace Halcyra::Core
