#pragma once
// Base64 (RFC 4648 alphabet, "=" padding).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

std::string ToBase64(std::span<const uint8_t> bytes);
// Ignores blanks (space, tab, CR, LF). Raises engine::FormatException for text that is not Base64:
// other characters, a length that is not a multiple of four, or padding that is not at the end.
std::vector<uint8_t> FromBase64(std::string_view text);

}  // namespace crypto
