/*
 * Tests names against a short list of allowed bytes and raises an exception for those that fail,
 * quoting them in a form that is fit for a log line.
 */
#include "platform/bundles/FileNames.h"

#include <cstdio>

namespace bundles {

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 200) return false;
    if (name.front() == '.') return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        // Fixed ASCII ranges do not depend on the locale and refuse the bytes of UTF-8 letters.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string Printable(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size() && i < 80; ++i) {
        // Without the cast, a byte such as 0xC3 could be negative as a char and be escaped as if
        // below 0x20.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (name.size() > 80) out += "...";
    return out;
}

void CheckPlainFileName(std::string_view name, std::string_view what) {
    if (!IsPlainFileName(name))
        throw PackageFormatException(std::string(what) + " \"" + Printable(name) +
                                     "\" is not a plain file name (letters, digits, '.', '_', '-'; no '..')");
}

}  // namespace bundles
