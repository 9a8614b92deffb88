/*
 * Encrypts and decrypts byte ranges with AES through OpenSSL's EVP interface. Encrypt and Decrypt
 * check the range and hand it to Transform, which adds or strips the padding itself and leaves the
 * cipher work to Run. DecryptInto skips Transform and lets Run write straight into the caller's
 * array. A key must be set before a transform. Each Run starts a new cipher context from the
 * stored key and IV, so successive calls do not chain.
 */
#include "platform/crypto/Aes.h"

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace crypto {
namespace {

using engine::CryptographicException;

// Any key length other than 16 or 24 falls through to AES-256, even 0, so callers must have ruled
// out an empty key first.
const EVP_CIPHER* CipherFor(size_t keyLength, CipherMode mode) {
    switch (mode) {
        case CipherMode::ECB:
            return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        case CipherMode::CBC:
            return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
        case CipherMode::CFB:
            return keyLength == 16 ? EVP_aes_128_cfb8() : keyLength == 24 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
        case CipherMode::OFB:
        case CipherMode::CTS:
            throw CryptographicException("The cipher mode is not supported for AES.");
    }
    // Reached only by a number cast to CipherMode that matches no enumerator.
    throw CryptographicException("Invalid cipher mode " + std::to_string(static_cast<int>(mode)) + ".");
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

void Aes::SetKey(std::span<const uint8_t> key) {
    // The length is checked before the assignment, so a refused key leaves the one already held in
    // place.
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw CryptographicException("AES keys are 16, 24 or 32 bytes long, not " + std::to_string(key.size()) + ".");
    key_.assign(key.begin(), key.end());
}

void Aes::SetIV(std::span<const uint8_t> iv) {
    if (iv.size() != kBlockSize) throw CryptographicException("The AES IV is 16 bytes long.");
    iv_.emplace(iv.begin(), iv.end());
}

// CFB with 8-bit feedback works byte by byte, so its input may have any length; the other modes
// need multiples of 16.
int Aes::PaddingBlock() const { return mode_ == CipherMode::CFB ? 1 : kBlockSize; }

std::vector<uint8_t> Aes::Encrypt(std::span<const uint8_t> data, int offset, int length) {
    // The offset is tested before the subtraction, which would otherwise wrap around. With 10
    // bytes, offset 8 and length 3, 2 bytes remain and the call raises.
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) > data.size() ||
        data.size() - static_cast<size_t>(offset) < static_cast<size_t>(length))
        throw engine::ArgumentException("Offset and length are outside the data.");
    return Transform(data.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)), true);
}

std::vector<uint8_t> Aes::Decrypt(std::span<const uint8_t> data, int offset, int length) {
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) > data.size() ||
        data.size() - static_cast<size_t>(offset) < static_cast<size_t>(length))
        throw engine::ArgumentException("Offset and length are outside the data.");
    return Transform(data.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)), false);
}

void Aes::DecryptInto(std::span<const uint8_t> data, std::span<uint8_t> target) {
    if (target.size() < data.size()) throw engine::ArgumentException("The target is shorter than the data.");
    if (key_.empty()) throw CryptographicException("No AES key is set.");
    // Called only for its exception on an unsupported mode; the cipher is looked up again in Run.
    CipherFor(key_.size(), mode_);
    if (padding_ != PaddingMode::None) throw CryptographicException("Decrypting into an array takes no padding.");
    if (data.size() % static_cast<size_t>(PaddingBlock()) != 0)
        throw CryptographicException("The input data is not a whole number of blocks.");
    Run(data, target.data(), false);
}

// Expects a key and whole blocks, both checked by the callers.
void Aes::Run(std::span<const uint8_t> in, uint8_t* out, bool encrypt) {
    const EVP_CIPHER* cipher = CipherFor(key_.size(), mode_);
    const uint8_t* iv = nullptr;
    if (mode_ != CipherMode::ECB) {
        if (!iv_) {
            std::vector<uint8_t> fresh(kBlockSize);
            if (RAND_bytes(fresh.data(), kBlockSize) != 1) throw CryptographicException("No random bytes for the IV.");
            // The drawn IV stays in the object, so a Decrypt after an Encrypt on the same object
            // starts from the same IV.
            iv_ = std::move(fresh);
        }
        iv = iv_->data();
    }

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key_.data(), iv, encrypt ? 1 : 0) != 1)
        throw CryptographicException("The AES transform could not be set up.");
    // OpenSSL pads by default: encryption would then write an extra block past the end of `out`,
    // and decryption would try to strip padding that Transform handles.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    int produced = 0, final = 0;
    if (!in.empty() &&
        EVP_CipherUpdate(ctx.get(), out, &produced, in.data(), static_cast<int>(in.size())) != 1)
        throw CryptographicException("The AES transform failed.");
    // With padding off this adds no bytes, but it fails when a partial block is left over.
    if (EVP_CipherFinal_ex(ctx.get(), out + produced, &final) != 1)
        throw CryptographicException("The AES transform failed.");
}

std::vector<uint8_t> Aes::Transform(std::span<const uint8_t> input, bool encrypt) {
    if (key_.empty()) throw CryptographicException("No AES key is set.");
    CipherFor(key_.size(), mode_);  // an unsupported mode raises before any work
    const size_t block = static_cast<size_t>(PaddingBlock());
    if (padding_ < PaddingMode::None || padding_ > PaddingMode::ISO10126)
        throw CryptographicException("Invalid padding mode " + std::to_string(static_cast<int>(padding_)) + ".");

    // Padding is done here for every mode, so that the cipher itself always sees whole blocks.
    std::vector<uint8_t> source;
    std::span<const uint8_t> in = input;
    if (encrypt && padding_ != PaddingMode::None) {
        // With 16-byte blocks, 20 bytes get 16 - 4 = 12 padding bytes and 32 bytes get a full
        // extra block of 16, so that there is always a count byte to read back. Zeros stores no
        // count and adds nothing to 32 bytes.
        size_t pad = block - input.size() % block;
        if (padding_ == PaddingMode::Zeros && pad == block) pad = 0;
        source.reserve(input.size() + pad);
        source.assign(input.begin(), input.end());
        if (pad > 0) {
            size_t start = source.size();
            source.resize(start + pad, 0);
            if (padding_ == PaddingMode::PKCS7) {
                for (size_t i = start; i < source.size(); ++i) source[i] = static_cast<uint8_t>(pad);
            } else if (padding_ == PaddingMode::ANSIX923) {
                source.back() = static_cast<uint8_t>(pad);
            } else if (padding_ == PaddingMode::ISO10126) {
                // Only the last byte carries meaning in ISO10126; the rest is random. With a pad
                // of 1 no random bytes are needed, so the result of the call is ignored.
                if (RAND_bytes(source.data() + start, static_cast<int>(pad - 1)) != 1 && pad > 1)
                    throw CryptographicException("No random bytes for the padding.");
                source.back() = static_cast<uint8_t>(pad);
            }
        }
        in = source;
    }
    if (in.size() % block != 0) throw CryptographicException("The input data is not a whole number of blocks.");

    std::vector<uint8_t> out(in.size());
    Run(in, out.data(), encrypt);

    // Zeros is left in the output, because padding zeros cannot be told from zeros that belong to
    // the data.
    if (!encrypt && padding_ != PaddingMode::None && padding_ != PaddingMode::Zeros) {
        // The last byte tells how many padding bytes to remove.
        bool ok = !out.empty();
        size_t pad = ok ? out.back() : 0;
        // Empty output has no count byte and is refused. The upper bounds also keep the
        // subtraction below from wrapping.
        ok = ok && pad >= 1 && pad <= block && pad <= out.size();
        if (ok && padding_ != PaddingMode::ISO10126) {
            // PKCS7 repeats the count in each padding byte, ANSIX923 has zeros before it. The loop
            // stops short of the last byte, which is the count itself.
            uint8_t expect = padding_ == PaddingMode::PKCS7 ? static_cast<uint8_t>(pad) : 0;
            for (size_t i = out.size() - pad; i + 1 < out.size(); ++i)
                if (out[i] != expect) ok = false;
        }
        if (!ok) throw CryptographicException("Padding is invalid and cannot be removed.");
        out.resize(out.size() - pad);
    }
    return out;
}

}  // namespace crypto
