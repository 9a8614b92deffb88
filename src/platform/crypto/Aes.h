#pragma once
// AES with a 128-bit block over OpenSSL's libcrypto.
//
// One Aes object holds a key, a cipher mode and a padding and runs one-shot transforms over a byte
// range, each giving a new array (or, for DecryptInto without padding, writing into the caller's
// array). The key length picks AES-128, -192 or -256. Modes: ECB (no IV), CBC and CFB with 8-bit feedback (both use the object's IV, random unless set). Paddings apply to the
// mode's padding block (16 bytes; 1 byte for CFB). Errors raise engine::CryptographicException
// (key size, partial block without padding, bad padding, unsupported mode) or
// engine::ArgumentException (range outside the data). Objects share no state.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/Exception.h"

namespace crypto {

enum class CipherMode : int { CBC = 1, ECB = 2, OFB = 3, CFB = 4, CTS = 5 };
enum class PaddingMode : int { None = 1, PKCS7 = 2, Zeros = 3, ANSIX923 = 4, ISO10126 = 5 };

class Aes {
public:
    static constexpr int kBlockSize = 16;

    Aes() = default;

    // 16, 24 or 32 bytes; anything else raises and leaves the key unset.
    void SetKey(std::span<const uint8_t> key);
    void SetMode(CipherMode mode) { mode_ = mode; }
    void SetPadding(PaddingMode padding) { padding_ = padding; }
    // 16 bytes; without it the first transform that needs one draws a random IV.
    void SetIV(std::span<const uint8_t> iv);

    std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int offset, int length);
    std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int offset, int length);
    // Decrypts `data` into the first data.size() bytes of `target`, with no new array. Only for
    // PaddingMode::None: `data` must be whole blocks and `target` at least as long (else
    // engine::CryptographicException / engine::ArgumentException before `target` is touched).
    void DecryptInto(std::span<const uint8_t> data, std::span<uint8_t> target);

private:
    std::vector<uint8_t> Transform(std::span<const uint8_t> input, bool encrypt);
    // Runs the cipher without padding over whole blocks of `in` into `out` (room for in.size()).
    void Run(std::span<const uint8_t> in, uint8_t* out, bool encrypt);
    int PaddingBlock() const;

    std::vector<uint8_t> key_;
    std::optional<std::vector<uint8_t>> iv_;
    CipherMode mode_ = CipherMode::CBC;
    PaddingMode padding_ = PaddingMode::PKCS7;
};

}  // namespace crypto
