#pragma once
// AES helpers over byte ranges, and string helpers that put UTF-8 and Base64 around AES-ECB/PKCS7.
//
// Every AES call builds its own cipher object, so calls from several threads do not interfere. AES
// errors (key size, partial block without padding, bad padding, range outside the data) are logged
// with Log::PrintError and answered with an empty array (ConstMgr::NullBytes), never raised.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/crypto/Aes.h"

namespace Halcyra::Core {

using CipherMode = crypto::CipherMode;
using PaddingMode = crypto::PaddingMode;

class CryptoMgr {
public:
    static std::vector<uint8_t> AesEncrypt(std::span<const uint8_t> data, std::span<const uint8_t> key, int offset,
                                           int length, CipherMode mode, PaddingMode padding);
    static std::vector<uint8_t> AesEncrypt(std::span<const uint8_t> data, std::span<const uint8_t> key,
                                           CipherMode mode, PaddingMode padding);
    static std::vector<uint8_t> AesEncrypt(std::span<const uint8_t> data, const std::string& key, CipherMode mode,
                                           PaddingMode padding);

    static std::vector<uint8_t> AesDecrypt(std::span<const uint8_t> data, std::span<const uint8_t> key, int offset,
                                           int length, CipherMode mode, PaddingMode padding);
    static std::vector<uint8_t> AesDecrypt(std::span<const uint8_t> data, std::span<const uint8_t> key,
                                           CipherMode mode, PaddingMode padding);
    static std::vector<uint8_t> AesDecrypt(std::span<const uint8_t> data, const std::string& key, CipherMode mode,
                                           PaddingMode padding);

    // Base64 of the AES-ECB/PKCS7 encryption of the UTF-8 bytes of `value`. An absent value or key
    // raises engine::ArgumentNullException.
    static std::string EncryptStr(const std::optional<std::string>& value, const std::optional<std::string>& key);
    // UTF-8 text of the AES-ECB/PKCS7 decryption of Base64 `value`; "" when the decryption fails (the
    // error is logged). Text that is not Base64 raises engine::FormatException; an absent value or key
    // raises engine::ArgumentNullException.
    static std::string DecryptStr(const std::optional<std::string>& value, const std::optional<std::string>& key);
};

}  // namespace Halcyra::Core
