/*
 * Answers platform questions from the current engine's device, wraps the form URL codec so that
 * null passes through, and masks secrets in log text. MaskSecrets is a single forward scan, not a
 * JSON parser, so it also copes with broken text: it copies until it meets a quoted key, asks
 * IsSecretKey about it, and uses LiteralEnd or CompositeEnd to find where the value stops.
 */
#include "sdk/QXSDKUtil.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/android/FormUrlCodec.h"
#include "platform/engine/Engine.h"

namespace QXSDK {
namespace {

engine::RuntimePlatform Platform() { return engine::Current().device().platform; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Index just past the string literal that starts at `open` (a quote), or npos when it is not closed.
size_t LiteralEnd(std::string_view s, size_t open) {
    for (size_t i = open + 1; i < s.size(); ++i) {
        // Skips the escaped character, so that a \" inside the literal does not end it. For "a\"b"
        // starting at 0 the result is 6.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return std::string_view::npos;
}

// Index just past the object or array that starts at `open`, or the text's end when it is not closed.
size_t CompositeEnd(std::string_view s, size_t open) {
    // Expects an opening bracket at `open`, which raises depth to 1 before a closing one can lower
    // it. Both bracket kinds share the counter, so they are not checked against each other.
    size_t depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            size_t end = LiteralEnd(s, i);
            if (end == std::string_view::npos) return s.size();
            // Brackets inside a string must not count, so the scan jumps to the closing quote and
            // the loop's increment steps past it.
            i = end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    return s.size();
}

}  // namespace

bool QXSDKUtil::IsAndroidRuntime() { return Platform() == engine::RuntimePlatform::Android; }
bool QXSDKUtil::IsIOSRuntime() { return Platform() == engine::RuntimePlatform::IPhonePlayer; }
bool QXSDKUtil::IsAppletRuntime() { return Platform() == engine::RuntimePlatform::WebGLPlayer; }

std::optional<std::string> QXSDKUtil::urlEncode(const std::optional<std::string>& origin) {
    if (!origin) return std::nullopt;
    return android::FormUrlEncode(*origin);
}

std::optional<std::string> QXSDKUtil::urlDecode(const std::optional<std::string>& origin) {
    if (!origin) return std::nullopt;
    return android::FormUrlDecode(*origin);
}

// The tests go from the raw name to looser forms, and the order matters: camel case is lost by
// lowering, separators by stripping. A word such as "monkey" passes all of them and is not secret.
bool QXSDKUtil::IsSecretKey(std::string_view key) {
    // Camel-case names of tokens and keys: "accessToken", "apiKey", "sessionKey".
    if (key.ends_with("Token") || key.ends_with("Key")) return true;
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Snake- and kebab-case keys: "app_key", "API-KEY".
    if (lower.ends_with("_key") || lower.ends_with("-key")) return true;
    std::string k;
    for (char c : lower)
        if (c != '_' && c != '-') k += c;
    // Entries must be lower case without separators, because "Auth-Code" arrives here as
    // "authcode". Keep the size equal to the number of entries: a spare slot would be an empty
    // text and match an empty key.
    static constexpr std::array<std::string_view, 15> kExact = {
        "password",  "passwd", "pwd",       "appkey",    "secret",   "secretkey",     "apikey",    "accesskey",
        "sign",      "ticket", "signature", "authcode",  "sessionkey", "privatekey", "authorization"};
    if (std::find(kExact.begin(), kExact.end(), k) != kExact.end()) return true;
    for (std::string_view suffix : {std::string_view("token"), std::string_view("password"), std::string_view("secret")})
        if (k.ends_with(suffix)) return true;
    return false;
}

std::string QXSDKUtil::MaskSecrets(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '"') {
            out += s[i++];
            continue;
        }
        size_t end = LiteralEnd(s, i);
        if (end == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        // Drops both quotes: for "token" at 1, end is 8 and the key is the 5 characters from 2.
        std::string_view key = s.substr(i + 1, end - i - 2);
        out.append(s.substr(i, end - i));
        i = end;
        size_t j = i;
        while (j < s.size() && IsSpace(s[j])) ++j;
        // A literal without a colon after it is a value or list item. After an ordinary key the
        // scan goes on into its value, so {"data":{"pwd":"x"}} still has the inner member masked.
        if (j >= s.size() || s[j] != ':' || !IsSecretKey(key)) continue;
        ++j;
        while (j < s.size() && IsSpace(s[j])) ++j;
        out.append(s.substr(i, j - i));
        i = j;
        if (j >= s.size()) continue;
        size_t valueEnd;
        if (s[j] == '{' || s[j] == '[') {
            valueEnd = CompositeEnd(s, j);  // a secret object or list is hidden whole
        } else if (s[j] == '"') {
            valueEnd = LiteralEnd(s, j);
            if (valueEnd == std::string_view::npos) valueEnd = s.size();
            if (valueEnd - j == 2) continue;  // an empty text hides nothing
        } else {
            valueEnd = j;
            while (valueEnd < s.size() && s[valueEnd] != ',' && s[valueEnd] != '}' && s[valueEnd] != ']' &&
                   !IsSpace(s[valueEnd]))
                ++valueEnd;
            // Numbers and booleans are masked too; only null stays readable.
            if (s.substr(j, valueEnd - j) == "null") continue;
        }
        // The mask carries its own quotes, so a bare value such as 123 also becomes a valid JSON
        // string.
        out += "\"***\"";
        i = valueEnd;
    }
    return out;
}

}  // namespace QXSDK
