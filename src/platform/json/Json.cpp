#include "platform/json/Json.h"

#include "platform/base/LogEscape.h"

namespace json {
namespace detail {

void Fail(const std::string& path, const std::string& what) {
    throw JsonException(path.empty() ? what : "'" + path + "': " + what);
}

std::string KindOf(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a fraction";
        default: return "an unsupported value";
    }
}

Json ParseText(std::string_view text) { return ParseDocument(text); }

std::string Dump(const Json& j, bool pretty) {
    return j.dump(pretty ? 4 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace detail

void FieldError(const std::string& path, const std::string& what) { detail::Fail(path, what); }

std::string KindName(const Json& j) { return detail::KindOf(j); }

void CheckDepth(std::string_view text, int maxDepth) {
    // Brackets count only outside strings; a backslash inside a string escapes the next character.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonException("JSON nests deeper than " + std::to_string(maxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
}

namespace {
template <class J>
J ParseBounded(std::string_view text) {
    CheckDepth(text);
    try {
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::out_of_range& e) {
        // A number outside the double range (1e400).
        throw JsonException("JSON number out of range: " + engine::EscapeForLog(e.what()));
    } catch (const nlohmann::json::exception& e) {
        // The library quotes what it read last: the raw bytes of the text, control characters
        // and broken UTF-8 included, which must not reach a log line as they are.
        throw JsonException("malformed JSON: " + engine::EscapeForLog(e.what()));
    }
}
}  // namespace

Json ParseDocument(std::string_view text) { return ParseBounded<Json>(text); }

nlohmann::json ParsePlainDocument(std::string_view text) { return ParseBounded<nlohmann::json>(text); }

Tree Tree::Parse(std::string_view text) { return Tree(detail::ParseText(text)); }

std::string Tree::KindName() const { return detail::KindOf(j_); }

bool Tree::ContainsKey(std::string_view key) const { return j_.is_object() && j_.contains(key); }

Tree Tree::Item(std::string_view key) const {
    if (!j_.is_object()) throw JsonException("cannot read member '" + std::string(key) + "' of " + detail::KindOf(j_));
    auto it = j_.find(key);
    if (it == j_.end()) throw JsonException("no member '" + std::string(key) + "'");
    return Tree(*it);
}

Tree Tree::At(size_t index) const {
    if (!j_.is_array() || index >= j_.size()) throw JsonException("no element " + std::to_string(index));
    return Tree(j_[index]);
}

std::vector<std::string> Tree::Keys() const {
    std::vector<std::string> keys;
    if (j_.is_object())
        for (auto it = j_.begin(); it != j_.end(); ++it) keys.push_back(it.key());
    return keys;
}

bool Tree::Remove(std::string_view key) { return j_.is_object() && j_.erase(std::string(key)) > 0; }

void Tree::Set(std::string_view key, Tree value) {
    if (!j_.is_object()) j_ = Json::object();
    j_[std::string(key)] = std::move(value.j_);
}

std::string Tree::ToString() const {
    if (j_.is_string()) return j_.get<std::string>();
    return detail::Dump(j_, false);
}

std::string Tree::ToJson(bool pretty) const { return detail::Dump(j_, pretty); }

bool FieldUtility::IsBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace json
