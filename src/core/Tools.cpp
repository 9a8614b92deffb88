/*
 * Converts loosely typed std::any values between booleans, numbers and strings, and supplies small
 * helpers for waiting, time stamps, size texts and suffixes. A conversion first sorts both types
 * into a Kind, then takes one of two routes: the Dest functions handle text on either side, the
 * Source functions handle number to number, with double as the common form in between. Failures
 * inside a route are raised as exceptions, which ConvertSimpleType logs and turns into the
 * destination's default. The helpers keep no state of their own here; the elapsed-time readings
 * come from the current engine.
 */
#include "core/Tools.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "core/Log.h"
#include "platform/base/Debug.h"
#include "platform/base/Format.h"
#include "platform/base/Guarded.h"
#include "platform/base/Trim.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {
namespace {

enum class Kind { None, Bool, Int, Long, Float, Double, String, Other };

// Both long and long long map to Long, since they are distinct types even where they have the same
// width. Code that unpacks or builds a Long must therefore look at the exact type again.
Kind KindOf(std::type_index t) {
    if (t == typeid(bool)) return Kind::Bool;
    if (t == typeid(int)) return Kind::Int;
    if (t == typeid(long long) || t == typeid(long)) return Kind::Long;
    if (t == typeid(float)) return Kind::Float;
    if (t == typeid(double)) return Kind::Double;
    if (t == typeid(std::string)) return Kind::String;
    return Kind::Other;
}

const char* TypeNameOf(std::type_index t) {
    switch (KindOf(t)) {
        case Kind::Bool: return "Boolean";
        case Kind::Int: return "Int32";
        case Kind::Long: return "Int64";
        case Kind::Float: return "Single";
        case Kind::Double: return "Double";
        case Kind::String: return "String";
        default: return t.name();
    }
}

bool IsNumeric(Kind k) { return k == Kind::Int || k == Kind::Long || k == Kind::Float || k == Kind::Double; }

std::string ValueText(const std::any& v) {
    switch (KindOf(v.type())) {
        case Kind::Bool: return std::any_cast<bool>(v) ? "True" : "False";
        case Kind::Int: return std::to_string(std::any_cast<int>(v));
        case Kind::Long:
            // any_cast needs the exact stored type, so asking for long long while the value holds
            // a long would throw bad_any_cast.
            return v.type() == typeid(long) ? std::to_string(std::any_cast<long>(v)) : std::to_string(std::any_cast<long long>(v));
        case Kind::Float: return engine::FloatToString(std::any_cast<float>(v));
        case Kind::Double: return engine::DoubleToString(std::any_cast<double>(v));
        case Kind::String: return std::any_cast<std::string>(v);
        default: return v.type().name();
    }
}

// A boolean counts as 1 or 0. Strings are refused here, because their parsing belongs to
// DestConvert.
double NumericValue(const std::any& v) {
    switch (KindOf(v.type())) {
        case Kind::Bool: return std::any_cast<bool>(v) ? 1 : 0;
        case Kind::Int: return std::any_cast<int>(v);
        case Kind::Long:
            return v.type() == typeid(long) ? static_cast<double>(std::any_cast<long>(v))
                                            : static_cast<double>(std::any_cast<long long>(v));
        case Kind::Float: return std::any_cast<float>(v);
        case Kind::Double: return std::any_cast<double>(v);
        default: throw engine::InvalidCastException("not a number");
    }
}

// Builds a value of kind `k` from a number; raises when it does not fit.
std::any FromNumber(double d, Kind k, std::type_index dest) {
    switch (k) {
        case Kind::Int:
            if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
                throw engine::OverflowException("Value was either too large or too small for an Int32.");
            return static_cast<int>(d);
        case Kind::Long:
            // The limits are -2^63 and 2^63 as doubles. The lower one is a valid 64-bit value and
            // is let through; the upper one is one past the largest, hence >= rather than >. The
            // isfinite test is what stops NaN, for which both comparisons are false.
            if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
                throw engine::OverflowException("Value was either too large or too small for an Int64.");
            if (dest == typeid(long)) return static_cast<long>(d);
            return static_cast<long long>(d);
        case Kind::Float: return static_cast<float>(d);
        case Kind::Double: return d;
        case Kind::Bool: return d != 0;
        default: throw engine::NotSupportedException("cannot convert to " + std::string(TypeNameOf(dest)));
    }
}

// The destination type's converter: parses strings into numbers and booleans; anything to string.
bool DestAccepts(Kind dest, Kind src) {
    // Values of an unlisted type are turned away because ValueText could give only their type
    // name, not their content.
    if (dest == Kind::String) return src != Kind::Other;
    return (IsNumeric(dest) || dest == Kind::Bool) && src == Kind::String;
}

// Call only after DestAccepts has agreed: past the string case, the value must hold a std::string
// or the any_cast throws. Surrounding white space is trimmed first, so " 42 " parses as 42.
std::any DestConvert(const std::any& value, std::type_index dest) {
    Kind d = KindOf(dest);
    if (d == Kind::String) return ValueText(value);
    std::string text(engine::Trim(std::any_cast<const std::string&>(value)));
    if (d == Kind::Bool) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "true") return true;
        if (lower == "false") return false;
        throw engine::FormatException(text + " is not a valid value for Boolean.");
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    if (d == Kind::Int || d == Kind::Long) {
        long long v = 0;
        auto r = std::from_chars(first, last, v);
        // Requiring r.ptr == last rejects partly numeric text: "12abc" stops at 'a' and raises.
        // "3.7" for an Int raises too, whereas a float 3.7 goes through SourceConvert and becomes
        // 3.
        if (text.empty() || r.ec != std::errc() || r.ptr != last)
            throw engine::FormatException(text + " is not a valid value for " + TypeNameOf(dest) + ".");
        return FromNumber(static_cast<double>(v), d, dest);
    }
    double v = 0;
    auto r = std::from_chars(first, last, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != last)
        throw engine::FormatException(text + " is not a valid value for " + TypeNameOf(dest) + ".");
    return FromNumber(v, d, dest);
}

// The value type's converter: numbers and booleans become other numbers.
bool SourceCanConvertTo(Kind src, Kind dest) {
    return (IsNumeric(src) || src == Kind::Bool) && (IsNumeric(dest) || dest == Kind::Bool);
}

std::any SourceConvert(const std::any& value, std::type_index dest) {
    Kind s = KindOf(value.type());
    Kind d = KindOf(dest);
    if (!SourceCanConvertTo(s, d))
        throw engine::NotSupportedException(std::string(TypeNameOf(value.type())) + " cannot convert to " + TypeNameOf(dest) + ".");
    double n = NumericValue(value);
    // Truncating before the range check matters at the edge: 2147483647.5 becomes 2147483647 and
    // fits an Int, while untruncated it would exceed the maximum and raise. Rounding is toward
    // zero, so -2.9 gives -2. A Bool destination is left out, so 0.5 still converts to true.
    if ((d == Kind::Int || d == Kind::Long) && (s == Kind::Float || s == Kind::Double)) n = std::trunc(n);
    return FromNumber(n, d, dest);
}

// String and unlisted destinations get an empty std::any, so callers must test has_value() before
// casting the result.
std::any DefaultOf(std::type_index dest) {
    switch (KindOf(dest)) {
        case Kind::Bool: return false;
        case Kind::Int: return 0;
        case Kind::Long: return dest == typeid(long) ? std::any(0L) : std::any(0LL);
        case Kind::Float: return 0.0f;
        case Kind::Double: return 0.0;
        default: return {};
    }
}

}  // namespace

// Waits of 30 ms or less, zero and negative ones included, become a wait for the next frame
// instead of a timed delay.
tasks::Task<> Tools::Delay(int milliseconds) {
    if (milliseconds > 30) return tasks::Delay(milliseconds);
    return Next();
}

tasks::Task<> Tools::Next() { return tasks::NextFrame(); }

// The thresholds are inclusive and use 1024 steps: 1536 is shown as 1.5 in KB, 1048576 as 1 in MB.
// Anything below 1024 stays in bytes.
std::string Tools::GetDisplaySize(float downloadSpeed) {
    double x = downloadSpeed;
    if (downloadSpeed >= 1048576.0f) return engine::Format("{0:f2}MB", {downloadSpeed / 1048576.0f});
    if (downloadSpeed >= 1024.0f) return engine::Format("{0:f2}KB", {downloadSpeed / 1024.0f});
    return engine::Format("{0:f2}B", {x});
}

// Changes source in place; text that already has the suffix, or an empty suffix, leaves it as it
// was.
void Tools::EnsureEndWith(std::string& source, const std::string& endWith) {
    if (!source.ends_with(endWith)) source += endWith;
}

// Whole seconds since the Unix epoch from the system clock, so the value can jump when that clock
// is adjusted.
int64_t Tools::TimeStamp() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Tools::realtimeSinceStartupMs64() {
    auto* e = engine::Engine::CurrentOrNull();
    if (!e) return 0;
    float seconds = e->realtimeSinceStartup();
    // The same single-precision product as the 32-bit form, only held in 64 bits.
    float ms = std::floor(seconds * 1000.0f);
    // Written as a negated comparison so that NaN also ends up as 0, along with negative readings.
    if (!(ms > 0)) return 0;
    // Casting a float beyond the int64_t range is undefined behaviour, so large values are capped
    // before the cast.
    if (ms >= 9.2e18f) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(ms);
}

int Tools::realtimeSinceStartupMs() {
    // After 2^31 ms (24.8 days) the 32-bit value stays at its largest instead of overflowing.
    return static_cast<int>(std::min<int64_t>(realtimeSinceStartupMs64(), std::numeric_limits<int>::max()));
}

// An empty value gives an empty result, and a value already of the destination type is returned
// unchanged. Conversion exceptions do not reach the caller: they are logged and the default is
// returned, so a result of 0 or false can also mean failure.
std::any Tools::ConvertSimpleType(const std::any& value, std::type_index destinationType) {
    if (!value.has_value()) return {};
    if (std::type_index(value.type()) == destinationType) return value;
    std::string text = ValueText(value);
    const char* typeName = TypeNameOf(destinationType);
    Kind src = KindOf(value.type());
    Kind dest = KindOf(destinationType);
    // An empty string goes straight to the default without a log entry. A string of blanks is not
    // empty here; for a numeric destination it fails in DestConvert after trimming and is logged.
    bool emptyString = src == Kind::String && std::any_cast<std::string>(value).empty();
    if (!emptyString) {
        try {
            if (DestAccepts(dest, src)) return DestConvert(value, destinationType);
            // This only logs. SourceConvert below then raises for the same pair, so an unsupported
            // conversion leaves two log entries before the default is returned.
            if (!SourceCanConvertTo(src, dest))
                Log::PrintError("无法转换成类型：'" + text + "' ==> " + typeName);
            return SourceConvert(value, destinationType);
        } catch (...) {
            Log::PrintError("类型转换出错：'" + text + "' ==> " + typeName + "\n" + engine::CurrentMessage());
        }
    }
    return DefaultOf(destinationType);
}

}  // namespace Halcyra::Core
