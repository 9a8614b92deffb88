#pragma once
// JSON over nlohmann's order-keeping type (json::Json, the one JSON value type of the program): an
// object mapper, the engine's field-based utility and a dynamic tree.
//
// Records list their fields once, in declaration order, with JSON_FIELDS:
//   struct GameEnv { std::optional<std::vector<std::string>> gateUrls; int buildNo = 0;
//                    JSON_FIELDS(gateUrls, buildNo) };
// The JSON key is the field's name. Absent keys keep the field's default; unknown keys are skipped.
// Field kinds: bool, integers, float/double, std::string, std::optional<X> (null or absent = nullopt),
// std::vector<X>, nested records, enums (as numbers), json::Json and json::Tree (the subtree), and
// any type T with a function ReadJsonField(const json::Json&, T&, const std::string& path) found by
// argument-dependent lookup (raising JsonException, with the path, for a value it refuses).
// A number must fit its field: integer fields take whole numbers inside the type's range, float fields
// finite numbers inside the float range; anything else is a mapping error naming the field's path.
//
// Every error of the JSON library is raised as JsonException here: no library exception leaves this
// layer. Documents nest at most kMaxDepth arrays and objects; deeper text is refused before it is parsed.
// All of it may be called from any thread (no shared state).
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Exception.h"
#include "platform/base/LogEscape.h"

namespace json {

using Json = nlohmann::ordered_json;

// Raised for malformed text and for values that do not fit their field.
ENGINE_DECLARE_EXCEPTION(JsonException, engine::FormatException)

// The deepest nesting of arrays and objects accepted in a document, and in the trees read from one
// (scene objects, templates, UI packages).
inline constexpr int kMaxDepth = 256;

// Parses a JSON document. Raises JsonException for malformed text, a number outside the double range
// and nesting deeper than kMaxDepth (checked before parsing, so deep text cannot exhaust the stack).
Json ParseDocument(std::string_view text);
// Receives the elements of the arrays that are members of a document's top-level object one at a
// time, each as soon as it has been read, so that a long list is never held whole.
class ElementSink {
public:
    virtual ~ElementSink() = default;
    // An array begins as the member `key` of the top-level object (a repeated key begins again).
    virtual void ArrayBegins(const std::string& key) = 0;
    // The next element of that array: true takes it, and it is left out of the document.
    virtual bool Take(const std::string& key, Json& element) = 0;
};
// ParseDocument, handing the top-level object's array elements to `sink` as they are read.
Json ParseDocument(std::string_view text, ElementSink& sink);
// Raises JsonException when the text nests arrays and objects deeper than `maxDepth`.
void CheckDepth(std::string_view text, int maxDepth = kMaxDepth);

// ------------------------------------------------------------------ field lists

#define JSON_DETAIL_EXPAND(x) x
#define JSON_DETAIL_VISIT(f) v(#f, f);
#define JSON_DETAIL_GET_MACRO(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18,  \
                              _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, \
                              _35, _36, _37, _38, _39, _40, NAME, ...)                                       \
    NAME
#define JSON_DETAIL_F1(m, a) m(a)
#define JSON_DETAIL_F2(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F1(m, __VA_ARGS__))
#define JSON_DETAIL_F3(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F2(m, __VA_ARGS__))
#define JSON_DETAIL_F4(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F3(m, __VA_ARGS__))
#define JSON_DETAIL_F5(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F4(m, __VA_ARGS__))
#define JSON_DETAIL_F6(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F5(m, __VA_ARGS__))
#define JSON_DETAIL_F7(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F6(m, __VA_ARGS__))
#define JSON_DETAIL_F8(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F7(m, __VA_ARGS__))
#define JSON_DETAIL_F9(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F8(m, __VA_ARGS__))
#define JSON_DETAIL_F10(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F9(m, __VA_ARGS__))
#define JSON_DETAIL_F11(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F10(m, __VA_ARGS__))
#define JSON_DETAIL_F12(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F11(m, __VA_ARGS__))
#define JSON_DETAIL_F13(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F12(m, __VA_ARGS__))
#define JSON_DETAIL_F14(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F13(m, __VA_ARGS__))
#define JSON_DETAIL_F15(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F14(m, __VA_ARGS__))
#define JSON_DETAIL_F16(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F15(m, __VA_ARGS__))
#define JSON_DETAIL_F17(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F16(m, __VA_ARGS__))
#define JSON_DETAIL_F18(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F17(m, __VA_ARGS__))
#define JSON_DETAIL_F19(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F18(m, __VA_ARGS__))
#define JSON_DETAIL_F20(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F19(m, __VA_ARGS__))
#define JSON_DETAIL_F21(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F20(m, __VA_ARGS__))
#define JSON_DETAIL_F22(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F21(m, __VA_ARGS__))
#define JSON_DETAIL_F23(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F22(m, __VA_ARGS__))
#define JSON_DETAIL_F24(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F23(m, __VA_ARGS__))
#define JSON_DETAIL_F25(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F24(m, __VA_ARGS__))
#define JSON_DETAIL_F26(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F25(m, __VA_ARGS__))
#define JSON_DETAIL_F27(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F26(m, __VA_ARGS__))
#define JSON_DETAIL_F28(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F27(m, __VA_ARGS__))
#define JSON_DETAIL_F29(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F28(m, __VA_ARGS__))
#define JSON_DETAIL_F30(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F29(m, __VA_ARGS__))
#define JSON_DETAIL_F31(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F30(m, __VA_ARGS__))
#define JSON_DETAIL_F32(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F31(m, __VA_ARGS__))
#define JSON_DETAIL_F33(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F32(m, __VA_ARGS__))
#define JSON_DETAIL_F34(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F33(m, __VA_ARGS__))
#define JSON_DETAIL_F35(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F34(m, __VA_ARGS__))
#define JSON_DETAIL_F36(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F35(m, __VA_ARGS__))
#define JSON_DETAIL_F37(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F36(m, __VA_ARGS__))
#define JSON_DETAIL_F38(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F37(m, __VA_ARGS__))
#define JSON_DETAIL_F39(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F38(m, __VA_ARGS__))
#define JSON_DETAIL_F40(m, a, ...) m(a) JSON_DETAIL_EXPAND(JSON_DETAIL_F39(m, __VA_ARGS__))
#define JSON_DETAIL_FOR_EACH(m, ...)                                                                          \
    JSON_DETAIL_EXPAND(JSON_DETAIL_GET_MACRO(                                                                 \
        __VA_ARGS__, JSON_DETAIL_F40, JSON_DETAIL_F39, JSON_DETAIL_F38, JSON_DETAIL_F37, JSON_DETAIL_F36,       \
        JSON_DETAIL_F35, JSON_DETAIL_F34, JSON_DETAIL_F33, JSON_DETAIL_F32, JSON_DETAIL_F31, JSON_DETAIL_F30,   \
        JSON_DETAIL_F29, JSON_DETAIL_F28, JSON_DETAIL_F27, JSON_DETAIL_F26, JSON_DETAIL_F25, JSON_DETAIL_F24,   \
        JSON_DETAIL_F23, JSON_DETAIL_F22, JSON_DETAIL_F21, JSON_DETAIL_F20, JSON_DETAIL_F19, JSON_DETAIL_F18,   \
        JSON_DETAIL_F17, JSON_DETAIL_F16, JSON_DETAIL_F15, JSON_DETAIL_F14, JSON_DETAIL_F13, JSON_DETAIL_F12,   \
        JSON_DETAIL_F11, JSON_DETAIL_F10, JSON_DETAIL_F9, JSON_DETAIL_F8, JSON_DETAIL_F7, JSON_DETAIL_F6,       \
        JSON_DETAIL_F5, JSON_DETAIL_F4, JSON_DETAIL_F3, JSON_DETAIL_F2, JSON_DETAIL_F1)(m, __VA_ARGS__))

// Declares the record's fields (up to 40), in order, for the mapper and the field-based utility.
#define JSON_FIELDS(...)                                                        \
    template <class JsonVisitor_>                                               \
    void VisitFields(JsonVisitor_&& v) {                                        \
        JSON_DETAIL_FOR_EACH(JSON_DETAIL_VISIT, __VA_ARGS__)                    \
    }                                                                           \
    template <class JsonVisitor_>                                               \
    void VisitFields(JsonVisitor_&& v) const {                                  \
        JSON_DETAIL_FOR_EACH(JSON_DETAIL_VISIT, __VA_ARGS__)                    \
    }

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(std::declval<T&>().VisitFields(std::declval<void (*)(const char*, int&)>()))>>
    : std::true_type {};

// ------------------------------------------------------------------ dynamic tree

// A parsed JSON value with key access; copies share nothing.
class Tree {
public:
    Tree() = default;
    explicit Tree(Json j) : j_(std::move(j)) {}
    // Raises JsonException for malformed text.
    static Tree Parse(std::string_view text);

    bool IsNull() const { return j_.is_null(); }
    bool IsObject() const { return j_.is_object(); }
    bool IsArray() const { return j_.is_array(); }
    bool IsString() const { return j_.is_string(); }
    // The value's kind as error texts name it: "null", "an object", "an array", "a string",
    // "a boolean", "an integer" or "a fraction".
    std::string KindName() const;
    bool ContainsKey(std::string_view key) const;
    // The member `key` (raises JsonException when this is not an object or has no such member).
    Tree Item(std::string_view key) const;
    Tree At(size_t index) const;
    size_t Count() const { return j_.size(); }
    std::vector<std::string> Keys() const;
    bool Remove(std::string_view key);
    void Set(std::string_view key, Tree value);

    // Text form of the value: a string's own characters, other values as JSON text.
    std::string ToString() const;
    // JSON text (compact, or indented by 4 when pretty).
    std::string ToJson(bool pretty = false) const;

    const Json& json() const { return j_; }
    Json& json() { return j_; }

private:
    Json j_;
};

// ------------------------------------------------------------------ reading and writing records

struct ReadOptions {
    // Strict types: a boolean field takes only true/false, a string field only a string (or null).
    bool strict = false;
    // A null in a (non-optional) string field empties it; false: refused like any other wrong kind.
    bool nullEmptiesString = true;
};

// For ReadJsonField rules: raises the mapping error of the field at `path` ("'<path>': <what>"), and
// names a value's kind ("a string", "a number", ...) for such a message.
[[noreturn]] void FieldError(const std::string& path, const std::string& what);
std::string KindName(const Json& j);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

[[noreturn]] void Fail(const std::string& path, const std::string& what);
std::string KindOf(const Json& j);

template <class T>
void ReadValue(const Json& j, T& out, const std::string& path, const ReadOptions& opt);
std::string Dump(const Json& j, bool pretty);

// A JSON number into an integer field: whole and inside T's range, else a mapping error.
template <class T>
void ReadInteger(const Json& j, T& out, const std::string& path) {
    using Limits = std::numeric_limits<T>;
    auto outOfRange = [&] {
        Fail(path, "the number " + Dump(j, false) + " does not fit the field's type (" +
                       std::to_string(Limits::min()) + " to " + std::to_string(Limits::max()) + ")");
    };
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(Limits::max())) outOfRange();
        out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
        auto v = j.get<int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v < static_cast<int64_t>(Limits::min()) || v > static_cast<int64_t>(Limits::max())) outOfRange();
        } else {
            if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(Limits::max())) outOfRange();
        }
        out = static_cast<T>(v);
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) Fail(path, "expected an integer, found " + KindOf(j));
        // T's range as doubles: [min, 2^digits) holds exactly the whole numbers that convert without loss
        // of range (the bounds are powers of two, exact in a double).
        const double upper = std::ldexp(1.0, Limits::digits);
        const double lower = std::is_signed_v<T> ? -upper : 0.0;
        if (d < lower || d >= upper) outOfRange();
        out = static_cast<T>(d);
    } else {
        Fail(path, "expected an integer, found " + KindOf(j));
    }
}

// Runs a read, raising every JSON library error as JsonException.
template <class F>
void Guarded(F&& read) {
    try {
        read();
    } catch (const nlohmann::json::exception& e) {
        throw JsonException("JSON value cannot be read: " + engine::EscapeForLog(e.what()));
    }
}

template <class T>
void ReadRecord(const Json& j, T& out, const std::string& path, const ReadOptions& opt) {
    if (!j.is_object()) Fail(path, "expected an object, found " + KindOf(j));
    out.VisitFields([&](const char* name, auto& field) {
        auto it = j.find(name);
        if (it == j.end()) return;
        ReadValue(*it, field, path.empty() ? std::string(name) : path + "." + name, opt);
    });
}

template <class T>
void ReadValue(const Json& j, T& out, const std::string& path, const ReadOptions& opt) {
    if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            out.reset();
        } else {
            typename T::value_type v{};
            ReadValue(j, v, path, opt);
            out = std::move(v);
        }
    } else if constexpr (std::is_same_v<T, Json>) {
        out = j;
    } else if constexpr (std::is_same_v<T, Tree>) {
        out = Tree(j);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (j.is_boolean()) out = j.get<bool>();
        else if (j.is_number() && !opt.strict) out = j.get<double>() != 0;
        else Fail(path, "expected a boolean, found " + KindOf(j));
    } else if constexpr (requires(const Json& value, T& o, const std::string& at) { ReadJsonField(value, o, at); }) {
        // A type with a reading rule of its own (found by argument-dependent lookup), e.g. an enum
        // written by name.
        ReadJsonField(j, out, path);
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> v{};
        ReadValue(j, v, path, opt);
        out = static_cast<T>(v);
    } else if constexpr (std::is_integral_v<T>) {
        ReadInteger(j, out, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) Fail(path, "expected a number, found " + KindOf(j));
        double d = j.get<double>();
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
            Fail(path, "the number " + Dump(j, false) + " does not fit the field's type");
        out = static_cast<T>(d);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) out = j.get<std::string>();
        else if (j.is_null() && opt.nullEmptiesString) out.clear();
        else if ((j.is_number() || j.is_boolean()) && !opt.strict) out = j.dump();
        else Fail(path, "expected a string, found " + KindOf(j));
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) Fail(path, "expected an array, found " + KindOf(j));
        out.clear();
        out.reserve(j.size());
        size_t i = 0;
        for (auto& e : j) {
            typename T::value_type v{};
            ReadValue(e, v, path + "[" + std::to_string(i++) + "]", opt);
            out.push_back(std::move(v));
        }
    } else if constexpr (IsRecord<T>::value) {
        ReadRecord(j, out, path, opt);
    } else {
        static_assert(sizeof(T) == 0, "unsupported JSON field type");
    }
}

template <class T>
Json WriteValue(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? WriteValue(*v) : Json(nullptr);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, Tree>) {
        return v.json();
    } else if constexpr (std::is_enum_v<T>) {
        return Json(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Json(v);
    } else if constexpr (IsVector<T>::value) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(WriteValue(e));
        return a;
    } else if constexpr (IsRecord<T>::value) {
        Json o = Json::object();
        v.VisitFields([&](const char* name, const auto& field) { o[name] = WriteValue(field); });
        return o;
    } else {
        static_assert(sizeof(T) == 0, "unsupported JSON field type");
    }
}

Json ParseText(std::string_view text);

}  // namespace detail

// The object mapper.
class Mapper {
public:
    // Maps JSON text onto a new T. Raises JsonException for malformed text or a value that does not fit.
    template <class T>
    static T FromJson(std::string_view text, const ReadOptions& opt = {}) {
        T out{};
        Populate(text, out, opt);
        return out;
    }
    template <class T>
    static void Populate(std::string_view text, T& out, const ReadOptions& opt = {}) {
        Json j = detail::ParseText(text);
        detail::Guarded([&] { detail::ReadValue(j, out, "", opt); });
    }
    template <class T>
    static T FromTree(const Json& j, const ReadOptions& opt = {}) {
        T out{};
        detail::Guarded([&] { detail::ReadValue(j, out, "", opt); });
        return out;
    }
    // Fields in declaration order; absent values as null.
    template <class T>
    static std::string ToJson(const T& v, bool pretty = false) {
        return detail::Dump(detail::WriteValue(v), pretty);
    }
};

// The engine's field-based utility: like the mapper, but null or empty text yields no record, and
// the top level must be an object.
class FieldUtility {
public:
    template <class T>
    static std::optional<T> FromJson(std::string_view text) {
        if (IsBlank(text)) return std::nullopt;
        Json j = detail::ParseText(text);
        if (j.is_null()) return std::nullopt;
        if (!j.is_object()) throw JsonException("JSON must represent an object type.");
        T out{};
        detail::Guarded([&] { detail::ReadValue(j, out, "", ReadOptions{}); });
        return out;
    }
    template <class T>
    static void FromJsonOverwrite(std::string_view text, T& out) {
        if (IsBlank(text)) return;
        Json j = detail::ParseText(text);
        if (!j.is_object()) throw JsonException("JSON must represent an object type.");
        detail::Guarded([&] { detail::ReadValue(j, out, "", ReadOptions{}); });
    }
    // Compact, or pretty-printed with four-space indents.
    template <class T>
    static std::string ToJson(const T& v, bool prettyPrint = false) {
        return detail::Dump(detail::WriteValue(v), prettyPrint);
    }

private:
    static bool IsBlank(std::string_view text);
};

}  // namespace json
