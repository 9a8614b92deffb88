#pragma once
// UTF-8 text helpers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text {

// The number of 16-bit code units the text takes in UTF-16: characters beyond U+FFFF count twice.
// A byte that does not start a well-formed sequence counts as one unit (it would decode to U+FFFD).
size_t Utf16Length(std::string_view utf8);

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD, so the result is valid UTF-8.
std::string DecodeUtf8(std::span<const uint8_t> bytes);

}  // namespace text
