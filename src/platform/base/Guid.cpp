/*
 * Makes random 128-bit identifiers and derives their hash and text from the same sixteen bytes.
 */
#include "platform/base/Guid.h"

#include <cstring>
#include <random>

namespace engine {

Guid Guid::NewGuid() {
    // Each thread seeds its own generator on its first call, so callers share no state and need no
    // lock.
    thread_local std::mt19937_64 rng = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    std::array<uint8_t, 16> b{};
    uint64_t hi = rng(), lo = rng();
    std::memcpy(b.data(), &hi, 8);
    std::memcpy(b.data() + 8, &lo, 8);
    // Byte 6 opens the third text group: 0xAB becomes 0x4B, so that group starts with 4.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    return Guid(b);
}

int32_t Guid::GetHashCode() const {
    uint32_t w[4];
    std::memcpy(w, bytes_.data(), 16);
    return static_cast<int32_t>(w[0] ^ w[1] ^ w[2] ^ w[3]);
}

std::string Guid::ToString() const {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Groups of 4, 2, 2, 2 and 6 bytes: 32 digits plus 4 dashes fill the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[bytes_[i] >> 4]);
        s.push_back(hex[bytes_[i] & 0xF]);
    }
    return s;
}

}  // namespace engine
