#pragma once
// SHA-256 digests over OpenSSL's libcrypto, as lower-case hex text (64 characters).
//
// Sha256 hashes data fed in pieces (a download streaming to disk); Sha256Hex hashes one byte range;
// Sha256OfFile hashes a whole file in blocks without holding it in memory. Raises
// engine::CryptographicException when libcrypto fails and engine::IOException when the file cannot be
// read. Objects share no state; each may be used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace crypto {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::span<const uint8_t> data);
    void Update(std::string_view text);
    // The digest of everything fed so far; the object starts over afterwards.
    std::string FinishHex();

private:
    void* ctx_;
};

std::string Sha256Hex(std::span<const uint8_t> data);
std::string Sha256Hex(std::string_view text);
std::string Sha256OfFile(const std::filesystem::path& file);

// True for 64 lower-case hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace crypto
