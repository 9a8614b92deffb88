#pragma once
// A 32-bit signed integer written in decimal, as the version label and the server-selection
// window's build-number input read it: blanks around it and one leading sign allowed, nothing else.
// Pure function; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace UI::Out {

// The value, or nothing for any other text (empty, other characters, outside the 32-bit range).
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

}  // namespace UI::Out
