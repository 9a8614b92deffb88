#pragma once
// 128-bit random identifiers and their 32-bit hash.
#include <array>
#include <cstdint>
#include <string>

namespace engine {

class Guid {
public:
    Guid() = default;
    explicit Guid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier; safe to call from any thread.
    static Guid NewGuid();

    // 32-bit hash: the four 32-bit words of the identifier combined by exclusive or.
    int32_t GetHashCode() const;
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
    std::string ToString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const Guid&) const = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace engine
