/*
 * Walks bytes with one strict sequence check shared by both public functions, so they agree on
 * what is ill-formed: where Utf16Length counts one unit, DecodeUtf8 writes one U+FFFD, and both
 * resume at the very next byte.
 */
#include "platform/text/Utf8.h"

namespace text {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed.
size_t SequenceLength(const unsigned char* s, size_t n, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // The narrowed second byte rejects overlong forms: E0 80 80 fails because 80 is below A0.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        // F4 90 would start a code point above U+10FFFF.
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Checked before any later byte is read; a sequence cut off by the end is ill-formed.
    if (i + len > n) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return len;
}

}  // namespace

size_t Utf16Length(std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t len = SequenceLength(s, utf8.size(), i);
        if (len == 0) { ++units; ++i; continue; }
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string DecodeUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = SequenceLength(bytes.data(), bytes.size(), i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
        i += len;
    }
    return out;
}

}  // namespace text
