#pragma once
// Form URL encoding as the device's Java side applies it to texts that cross the bridge.
//
// Encoding takes the text as UTF-8 bytes: ASCII letters, digits and ! ( ) * - . _ stay, a space becomes
// "+", every other byte becomes "%" and two upper-case hexadecimal digits. Decoding reverses it ("+" is
// a space, "%XY" is the byte XY) and requires the bytes to form valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace android {

std::string FormUrlEncode(std::string_view text);

// Raises engine::FormatException naming the position for a "%" not followed by two hexadecimal
// digits, and for decoded bytes that are not valid UTF-8.
std::string FormUrlDecode(std::string_view text);

// Position of the first byte that does not belong to valid UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF are invalid), or npos.
size_t FindInvalidUtf8(std::string_view bytes);

}  // namespace android
