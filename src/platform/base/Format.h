#pragma once
// Invariant-culture text forms and composite formatting ("{0}", "{1:F2}", "{0:f2}", "{{").
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// One argument of a composite format. Null prints as nothing, bool as True/False, numbers in their
// shortest round-trip text (doubles switch to exponent form at 1E+15 and at 1E-05 and below).
class FormatArg {
public:
    FormatArg() = default;
    FormatArg(std::nullptr_t) {}
    FormatArg(bool v) : v_(v) {}
    FormatArg(int v) : v_(static_cast<int64_t>(v)) {}
    FormatArg(long v) : v_(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : v_(static_cast<int64_t>(v)) {}
    FormatArg(unsigned v) : v_(static_cast<uint64_t>(v)) {}
    FormatArg(unsigned long v) : v_(static_cast<uint64_t>(v)) {}
    FormatArg(unsigned long long v) : v_(static_cast<uint64_t>(v)) {}
    FormatArg(float v) : v_(v) {}
    FormatArg(double v) : v_(v) {}
    FormatArg(const char* v) : v_(v ? std::string(v) : std::string()) { if (!v) v_ = std::monostate{}; }
    FormatArg(std::string v) : v_(std::move(v)) {}
    FormatArg(std::string_view v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    // Text with no format specifier.
    std::string ToString() const;
    // Text with a format specifier such as "F2" (empty means none).
    std::string ToString(std::string_view spec) const;

    using Value = std::variant<std::monostate, bool, int64_t, uint64_t, float, double, std::string>;
    const Value& value() const { return v_; }

private:
    Value v_;
};

// Shortest round-trip text of a double / float, invariant culture.
std::string DoubleToString(double v);
std::string FloatToString(float v);
// Fixed-point text with `decimals` digits after the point ("F2").
std::string ToFixed(double v, int decimals);

// Composite formatting. A missing argument index raises engine::FormatException.
std::string Format(std::string_view format, std::span<const FormatArg> args);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace engine
