#include "platform/base/LogEscape.h"

#include "platform/base/Utf8Sequence.h"

namespace engine {
namespace {

// Bytes [i, i + len) of a well-formed sequence that still must be escaped: C0 controls, DEL and
// the C1 controls (U+0080 to U+009F, encoded as C2 80 to C2 9F).
bool IsControl(const unsigned char* s, size_t i, size_t len) {
    if (len == 1) return s[i] < 0x20 || s[i] == 0x7F;
    return len == 2 && s[i] == 0xC2 && s[i + 1] <= 0x9F;
}

void AppendByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
    }
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    size_t copied = 0;  // bytes of `text` before this index are in `out` already (or need none)
    for (size_t i = 0; i < n;) {
        size_t len = Utf8SequenceLength(s, n, i);
        bool bad = len == 0 || IsControl(s, i, len);
        if (!bad) {
            i += len;
            continue;
        }
        if (out.empty()) out.reserve(n + 16);
        out.append(text.data() + copied, i - copied);
        if (len == 0) len = 1;  // an ill-formed byte is escaped alone; the next one is looked at anew
        for (size_t k = 0; k < len; ++k) AppendByte(out, s[i + k]);
        i += len;
        copied = i;
    }
    if (copied == 0) return std::string(text);
    out.append(text.data() + copied, n - copied);
    return out;
}

}  // namespace engine
