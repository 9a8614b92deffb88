/*
 * Steps through bytes one UTF-8 sequence at a time, to count UTF-16 units or to copy text with bad
 * bytes replaced; a length of 0 marks a bad byte and advances by one.
 */
#include "platform/text/Utf8.h"

#include "platform/base/Utf8Sequence.h"

namespace text {
using engine::Utf8SequenceLength;

size_t Utf16Length(std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8SequenceLength(s, utf8.size(), i);
        if (len == 0) { ++units; ++i; continue; }
        // Four-byte sequences need a surrogate pair: "é" (2 bytes) plus U+1F600 (4 bytes) gives 1
        // + 2 = 3.
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string DecodeUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = Utf8SequenceLength(bytes.data(), bytes.size(), i);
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
