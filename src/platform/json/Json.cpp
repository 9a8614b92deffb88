#include "platform/json/Json.h"

#include <unordered_map>
#include <utility>
#include <vector>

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
    // An indent of -1 puts everything on one line. Invalid UTF-8 in a string becomes the
    // replacement character, where the library's default handler would throw.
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
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, [[]] passes and the third bracket of [[[ raises.
            if (++depth > maxDepth)
                throw JsonException("JSON nests deeper than " + std::to_string(maxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            // Stray closers must not push the count below zero, or they would buy extra depth for
            // later openers. Mismatched brackets are left to the parser.
            if (depth > 0) --depth;
        }
    }
}

namespace {

// Builds an order-keeping document from the parser's events. The library's own builder looks each
// key up in its object by a linear walk, which makes an object of n keys cost n^2/2 comparisons (a
// 1 MiB answer of short keys takes minutes); this one indexes the keys of an object once it has more
// than a few. A repeated key keeps its first place and takes the last value, as the library's does.
class OrderedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    OrderedBuilder(Json& root, ElementSink* sink) : root_(root), sink_(sink) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(number_integer_t v) { return Put(v); }
    bool number_unsigned(number_unsigned_t v) { return Put(v); }
    bool number_float(number_float_t v, const string_t&) { return Put(v); }
    bool string(string_t& v) { return Put(std::move(v)); }
    bool binary(binary_t& v) { return Put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(string_t& k) {
        if (sink_ && open_.size() == 1) lastTopKey_ = k;
        Frame& f = open_.back();
        auto& object = *f.value->get_ptr<Json::object_t*>();
        if (f.index.empty() && object.size() >= kIndexFrom) {
            for (size_t i = 0; i < object.size(); ++i) f.index.emplace((object.begin() + i)->first, i);
        }
        if (!f.index.empty()) {
            auto [at, fresh] = f.index.try_emplace(k, object.size());
            if (!fresh) {
                slot_ = &(object.begin() + at->second)->second;
                return true;
            }
        } else {
            for (auto& member : object)
                if (member.first == k) {
                    slot_ = &member.second;
                    return true;
                }
        }
        object.emplace_back(std::move(k), nullptr);
        slot_ = &object.back().second;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw e;
    }

private:
    static constexpr size_t kIndexFrom = 16;
    struct Frame {
        Json* value;
        std::unordered_map<std::string, size_t> index;  // key -> place, once the object is large
    };

    // Where the next value goes: the root, the end of the open array, or the slot of the last key.
    Json* Place() {
        if (open_.empty()) return &root_;
        Json* container = open_.back().value;
        if (container->is_array()) {
            auto& array = *container->get_ptr<Json::array_t*>();
            array.emplace_back();
            return &array.back();
        }
        return slot_;
    }
    template <class V>
    bool Put(V&& v) {
        *Place() = Json(std::forward<V>(v));
        ElementEnded();
        return true;
    }
    bool Open(Json empty) {
        Json* at = Place();
        *at = std::move(empty);
        open_.push_back({at, {}});
        if (InSinkArray()) sink_->ArrayBegins(lastTopKey_);
        return true;
    }
    bool Close() {
        open_.pop_back();
        ElementEnded();
        return true;
    }
    // An array that is a member of the top-level object is open innermost: the sink receives its
    // elements (the top-level key stays the array's until the array closes).
    bool InSinkArray() const {
        return sink_ && open_.size() == 2 && open_[0].value->is_object() && open_[1].value->is_array();
    }
    // A value ended; when it is an element of an array the sink receives, the sink may take it.
    void ElementEnded() {
        if (!InSinkArray()) return;
        auto& array = *open_.back().value->get_ptr<Json::array_t*>();
        if (sink_->Take(lastTopKey_, array.back())) array.pop_back();
    }

    Json& root_;
    ElementSink* sink_;
    std::vector<Frame> open_;
    Json* slot_ = nullptr;
    std::string lastTopKey_;  // the top-level object's latest key (kept only for a sink)
};

Json ParseBounded(std::string_view text, ElementSink* sink) {
    CheckDepth(text);
    try {
        Json out;
        OrderedBuilder builder(out, sink);
        Json::sax_parse(text.begin(), text.end(), &builder);
        return out;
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

Json ParseDocument(std::string_view text) { return ParseBounded(text, nullptr); }

Json ParseDocument(std::string_view text, ElementSink& sink) { return ParseBounded(text, &sink); }

Tree Tree::Parse(std::string_view text) { return Tree(detail::ParseText(text)); }

std::string Tree::KindName() const { return detail::KindOf(j_); }

bool Tree::ContainsKey(std::string_view key) const { return j_.is_object() && j_.contains(key); }

Tree Tree::Item(std::string_view key) const {
    if (!j_.is_object()) throw JsonException("cannot read member '" + std::string(key) + "' of " + detail::KindOf(j_));
    auto it = j_.find(key);
    // Only an absent member raises; one whose value is null is returned.
    if (it == j_.end()) throw JsonException("no member '" + std::string(key) + "'");
    return Tree(*it);
}

Tree Tree::At(size_t index) const {
    // The array test is needed as well as the bound, because size() also counts an object's
    // members and is 1 for a string.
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
    // Whatever a non-object held is lost: setting a key on [1,2] leaves an object with that one
    // member.
    if (!j_.is_object()) j_ = Json::object();
    j_[std::string(key)] = std::move(value.j_);
}

std::string Tree::ToString() const {
    // A top-level string comes back bare, without quotes or escapes, so the result is not always
    // JSON; ToJson keeps the quotes.
    if (j_.is_string()) return j_.get<std::string>();
    return detail::Dump(j_, false);
}

std::string Tree::ToJson(bool pretty) const { return detail::Dump(j_, pretty); }

// Accepts just JSON's four whitespace characters; empty text counts as blank.
bool FieldUtility::IsBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace json
