#include "hotload/CryptoMgr.h"

#include "core/Log.h"
#include "core/ConstMgr.h"
#include "platform/crypto/Base64.h"
#include "platform/text/Utf8.h"

namespace Halcyra::Core {
namespace {

// The view borrows the string's storage, so the string must outlive its use. Its length counts
// bytes, not characters: 15 ASCII letters and one two-byte letter give 17, which is no AES key
// size.
std::span<const uint8_t> BytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<uint8_t> Run(bool encrypt, std::span<const uint8_t> data, std::span<const uint8_t> key, int offset,
                         int length, CipherMode mode, PaddingMode padding) {
    try {
        crypto::Aes aes;
        aes.SetKey(key);
        aes.SetMode(mode);
        aes.SetPadding(padding);
        return encrypt ? aes.Encrypt(data, offset, length) : aes.Decrypt(data, offset, length);
    } catch (...) {
        Log::PrintError(engine::Exception::FromCurrent()->ToString());
        // PKCS7 encryption yields at least 16 bytes, so empty means failure there; a decrypted
        // block of padding alone is empty too, and only the log tells the two apart.
        return ConstMgr::NullBytes();
    }
}

// An empty string passes as present. The result refers into the caller's optional, so it must not
// outlive it.
const std::string& Required(const std::optional<std::string>& v, const char* name) {
    if (!v) throw engine::ArgumentNullException(std::string("Value cannot be null. (Parameter '") + name + "')");
    return *v;
}

}  // namespace

std::vector<uint8_t> CryptoMgr::AesEncrypt(std::span<const uint8_t> data, std::span<const uint8_t> key, int offset,
                                           int length, CipherMode mode, PaddingMode padding) {
    return Run(true, data, key, offset, length, mode, padding);
}

std::vector<uint8_t> CryptoMgr::AesEncrypt(std::span<const uint8_t> data, std::span<const uint8_t> key,
                                           CipherMode mode, PaddingMode padding) {
    return Run(true, data, key, 0, static_cast<int>(data.size()), mode, padding);
}

std::vector<uint8_t> CryptoMgr::AesEncrypt(std::span<const uint8_t> data, const std::string& key, CipherMode mode,
                                           PaddingMode padding) {
    return AesEncrypt(data, BytesOf(key), mode, padding);
}

std::vector<uint8_t> CryptoMgr::AesDecrypt(std::span<const uint8_t> data, std::span<const uint8_t> key, int offset,
                                           int length, CipherMode mode, PaddingMode padding) {
    return Run(false, data, key, offset, length, mode, padding);
}

std::vector<uint8_t> CryptoMgr::AesDecrypt(std::span<const uint8_t> data, std::span<const uint8_t> key,
                                           CipherMode mode, PaddingMode padding) {
    return Run(false, data, key, 0, static_cast<int>(data.size()), mode, padding);
}

std::vector<uint8_t> CryptoMgr::AesDecrypt(std::span<const uint8_t> data, const std::string& key, CipherMode mode,
                                           PaddingMode padding) {
    return AesDecrypt(data, BytesOf(key), mode, padding);
}

std::string CryptoMgr::EncryptStr(const std::optional<std::string>& value, const std::optional<std::string>& key) {
    const std::string& v = Required(value, "value");
    const std::string& k = Required(key, "key");
    // Five bytes pad to one 16-byte block and give 24 Base64 characters; a failed encryption gives
    // an empty string.
    return crypto::ToBase64(AesEncrypt(BytesOf(v), k, CipherMode::ECB, PaddingMode::PKCS7));
}

std::string CryptoMgr::DecryptStr(const std::optional<std::string>& value, const std::optional<std::string>& key) {
    const std::string& v = Required(value, "value");
    const std::string& k = Required(key, "key");
    // Parsed outside Run, whose catch would otherwise turn malformed text into an empty result.
    std::vector<uint8_t> cipher = crypto::FromBase64(v);
    return text::DecodeUtf8(AesDecrypt(cipher, k, CipherMode::ECB, PaddingMode::PKCS7));
}

}  // namespace Halcyra::Core
