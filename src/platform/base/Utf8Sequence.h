#pragma once
// Well-formed UTF-8 sequences (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
// Pure function; any thread.
#include <cstddef>

namespace engine {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i] of the n bytes at s,
// or 0 when the bytes there are ill-formed (a stray continuation byte, an overlong or cut-off
// sequence, a surrogate, a value past U+10FFFF). `i` must be below `n`.
inline size_t Utf8SequenceLength(const unsigned char* s, size_t n, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return len;
}

}  // namespace engine
