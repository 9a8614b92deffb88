/*
 * Converts text to and from form URL encoding byte by byte and checks bytes for valid UTF-8. The
 * encoder accepts any bytes without checking them. The decoder validates its finished output, not
 * the single escapes, because one character may be spread over several of them.
 */
#include "platform/android/FormUrlCodec.h"

#include <cstdint>

#include "platform/base/Exception.h"

namespace android {
namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '(' ||
           c == ')' || c == '*' || c == '-' || c == '.' || c == '_';
}

// The -1 lets the decoder treat a wrong digit and a missing one alike.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormUrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too:
        // 0xC3 gives digits 12 and 3, hence "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string FormUrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // "%41" gives 4 * 16 + 1 = 65, the letter A; "%4" at the end of the text has no second
            // digit and raises.
            int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw engine::FormatException("Invalid URL-encoded text: '%' at position " + std::to_string(i) +
                                              " is not followed by two hexadecimal digits");
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out += c;
        }
    }
    size_t bad = FindInvalidUtf8(out);
    if (bad != std::string::npos)
        throw engine::FormatException("Invalid URL-encoded text: the decoded bytes are not valid UTF-8 (byte " +
                                      std::to_string(bad) + " of the decoded text)");
    return out;
}

size_t FindInvalidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a
        // character, so these fall through to the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        // A character cut off by the end of the text is reported at its first byte.
        if (i + len > s.size()) return i;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return i;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Two-byte forms need no overlong test, since the lowest lead byte, 0xC2, already gives at
        // least 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len;
    }
    return std::string_view::npos;
}

}  // namespace android
