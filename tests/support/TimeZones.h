#pragma once
// Local-clock tests: a table of time zones east and west of UTC (one with a half hour, so a dropped
// or reversed offset shows up as hours off) and a guard that sets TZ and restores it afterwards.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testing_support {

struct TimeZoneCase {
    const char* tz;
    int64_t offsetMs;  // local time minus UTC
};

inline constexpr TimeZoneCase kTimeZoneCases[] = {
    {"UTC0", 0}, {"XST-9", 9LL * 3600 * 1000}, {"YST+5:30", -(5LL * 3600 + 1800) * 1000}};

// Restores the TZ value (or its absence) it found when it goes.
class TimeZoneGuard {
public:
    TimeZoneGuard() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~TimeZoneGuard() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

    void Set(const char* tz) const {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace testing_support
