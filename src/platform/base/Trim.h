#pragma once
// The text without the ASCII white space (space, tab, line feed, carriage return, vertical tab, form
// feed) at its ends. Pure functions; any thread. The result views the argument's characters.
#include <string_view>

namespace engine {

constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view TrimEnd(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

constexpr std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
    return TrimEnd(text);
}

}  // namespace engine
