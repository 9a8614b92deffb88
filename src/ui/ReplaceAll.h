#pragma once
// Replaces every occurrence of a text, left to right; a replacement is not searched again.
// Pure function; any thread.
#include <string>
#include <string_view>

namespace UI::Out {

inline void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace UI::Out
