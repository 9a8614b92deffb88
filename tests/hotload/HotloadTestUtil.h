#pragma once
// Shared helpers of the hot-update loading tests: test bytes, an independent AES reference over
// libcrypto and counting of the captured error lines.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "support/TestEngine.h"

namespace hotload_test {

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Bytes 0, 1, 2 ... (mod 251), so that misplaced windows show up.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i + seed) % 251);
    return v;
}

// `n` pseudo-random bytes (the same for the same n and seed): parts written at a wrong place cannot
// match by a repeating pattern.
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(random());
    return v;
}

// The plain bytes followed by their PKCS7 padding, which is what reading a whole stored module yields.
inline std::vector<uint8_t> PlainWithPadding(std::vector<uint8_t> plain) {
    const size_t pad = 16 - plain.size() % 16;
    plain.insert(plain.end(), pad, static_cast<uint8_t>(pad));
    return plain;
}

// AES-ECB straight through EVP, with OpenSSL's own PKCS7 padding when asked.
inline std::vector<uint8_t> ReferenceEcb(const std::vector<uint8_t>& in, const std::vector<uint8_t>& key, bool encrypt,
                                         bool pkcs7) {
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, c, nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pkcs7 ? 1 : 0);
    std::vector<uint8_t> out(in.size() + 32);
    int a = 0, b = 0;
    EVP_CipherUpdate(ctx, out.data(), &a, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(a + b));
    return out;
}

inline size_t ErrorLines(testing_support::TestEngine& t) { return t.log().Count(engine::LogType::Error); }

}  // namespace hotload_test
