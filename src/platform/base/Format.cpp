/*
 * Turns values and "{index,align:spec}" patterns into text that does not depend on the locale for
 * shortest numbers. Format walks the pattern, and for each item asks the chosen FormatArg for its
 * text under the spec, then pads it. FormatArg picks a conversion by the type it holds and falls
 * back to its plain text when the spec does not apply. Malformed items throw FormatException,
 * which callers must expect.
 */
#include "platform/base/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Exception.h"

namespace engine {
namespace {

// Turns the output of to_chars in scientific form ("1.2345e+02") into the invariant text form.
template <class F>
std::string ShortestText(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // value.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    auto epos = s.find('e');
    // For 123.45 the text is "1.2345e+02": exp becomes 2 and digits becomes "12345".
    int exp = std::atoi(s.c_str() + epos + 1);
    std::string digits;
    for (size_t i = 0; i < epos; ++i)
        if (s[i] != '.') digits += s[i];
    std::string out;
    // Exponents from -4 to 14 are written out plainly. Outside that range 1e15 becomes "1E+15" and
    // 0.00001 becomes "1E-05".
    if (exp >= 15 || exp < -4) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    } else if (exp < 0) {
        // 0.00123 has exp -3 and digits "123", so two zeros follow the point.
        out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // With exp 2, intLen is 3 and "12345" splits into "123.45"; 1500 has digits "15" and
        // intLen 4, so two zeros are appended.
        size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0');
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    return neg ? "-" + out : out;
}

}  // namespace

std::string DoubleToString(double v) { return ShortestText(v); }
// Kept apart from the double version because widening first would show extra digits: 0.1f prints
// as "0.1" here.
std::string FloatToString(float v) { return ShortestText(v); }

std::string ToFixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The largest double has 309 integer digits, so with sign and point there is room for 200
    // decimals.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // "-0.00" prints as "0.00" in the invariant culture.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string FormatArg::ToString() const {
    struct V {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(uint64_t u) const { return std::to_string(u); }
        std::string operator()(float f) const { return FloatToString(f); }
        std::string operator()(double d) const { return DoubleToString(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(V{}, v_);
}

std::string FormatArg::ToString(std::string_view spec) const {
    if (spec.empty()) return ToString();
    char kind = spec[0];
    // -1 marks a spec without a digit count, such as "F", which then means two decimals.
    int digits = spec.size() > 1 ? std::atoi(std::string(spec.substr(1)).c_str()) : -1;
    auto numeric = [&](double& out) -> bool {
        if (auto* i = std::get_if<int64_t>(&v_)) { out = static_cast<double>(*i); return true; }
        if (auto* u = std::get_if<uint64_t>(&v_)) { out = static_cast<double>(*u); return true; }
        if (auto* f = std::get_if<float>(&v_)) { out = *f; return true; }
        if (auto* d = std::get_if<double>(&v_)) { out = *d; return true; }
        return false;
    };
    double d = 0;
    if ((kind == 'F' || kind == 'f') && numeric(d)) {
        // Integers are handled as text because a double cannot hold every int64_t:
        // 9007199254740993 with "F2" keeps its last digit.
        if (auto* i = std::get_if<int64_t>(&v_)) {
            std::string s = std::to_string(*i);
            int n = digits < 0 ? 2 : digits;
            if (n > 0) s += "." + std::string(static_cast<size_t>(n), '0');
            return s;
        }
        return ToFixed(d, digits < 0 ? 2 : digits);
    }
    if ((kind == 'D' || kind == 'd') && std::holds_alternative<int64_t>(v_)) {
        int64_t i = std::get<int64_t>(v_);
        std::string s = std::to_string(i < 0 ? -i : i);
        // Zeros go in before the sign is added back, so -5 with "D3" gives "-005".
        if (digits > 0 && static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
        return i < 0 ? "-" + s : s;
    }
    // Reached for an unknown letter or a type the letter does not fit; the spec is ignored.
    return ToString();
}

std::string Format(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '{') {
            if (i + 1 < format.size() && format[i + 1] == '{') { out += '{'; ++i; continue; }
            size_t close = format.find('}', i);
            if (close == std::string_view::npos) throw FormatException("Input string was not in a correct format.");
            std::string_view item = format.substr(i + 1, close - i - 1);
            std::string_view spec;
            // The spec is cut off before the comma is searched, so a comma after the colon belongs
            // to the spec.
            if (auto colon = item.find(':'); colon != std::string_view::npos) {
                spec = item.substr(colon + 1);
                item = item.substr(0, colon);
            }
            int align = 0;
            if (auto comma = item.find(','); comma != std::string_view::npos) {
                align = std::atoi(std::string(item.substr(comma + 1)).c_str());
                item = item.substr(0, comma);
            }
            size_t index = 0;
            auto res = std::from_chars(item.data(), item.data() + item.size(), index);
            // The whole index must be digits: "{}", "{ 0}" and "{-1}" are all rejected.
            if (res.ec != std::errc() || res.ptr != item.data() + item.size())
                throw FormatException("Input string was not in a correct format.");
            if (index >= args.size())
                throw FormatException("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
            std::string text = args[index].ToString(spec);
            // Positive widths pad on the left and negative ones on the right: "42" becomes "   42"
            // for 5 and "42   " for -5. Longer text is not cut.
            if (align > 0 && static_cast<int>(text.size()) < align) text.insert(0, static_cast<size_t>(align) - text.size(), ' ');
            if (align < 0 && static_cast<int>(text.size()) < -align) text.append(static_cast<size_t>(-align) - text.size(), ' ');
            out += text;
            i = close;
        } else if (c == '}') {
            // "}}" gives one brace, and so does a single "}" outside an item.
            if (i + 1 < format.size() && format[i + 1] == '}') ++i;
            out += '}';
        } else {
            out += c;
        }
    }
    return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace engine
