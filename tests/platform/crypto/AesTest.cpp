/*
 * Exercises AES encryption and decryption against published vectors, padding rules, bad arguments
 * and a decrypt that writes into a caller's buffer. Hex turns literals into bytes, and Transform
 * runs a whole vector through Encrypt or Decrypt, so most cases differ just in key, mode, padding
 * or length. The tests share no state: key, mode and padding are set on a fresh Aes before data
 * goes through it, and some checks change a setting midway to reach the next failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/crypto/Aes.h"

using crypto::Aes;
using crypto::CipherMode;
using crypto::PaddingMode;

namespace {
std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Stopping at i + 1 keeps substr on full pairs: "69c4" gives 0x69 and 0xc4, and an odd last
    // digit would be dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}
std::vector<uint8_t> Transform(Aes& aes, bool encrypt, const std::vector<uint8_t>& data) {
    return encrypt ? aes.Encrypt(data, 0, static_cast<int>(data.size())) : aes.Decrypt(data, 0, static_cast<int>(data.size()));
}
}  // namespace

// FIPS-197 appendix C known answers: one block, no padding, each key size.
TEST(AesTest, KnownAnswersForEachKeySize) {
    struct Case {
        const char* key;
        const char* cipher;
    };
    // The keys have 32, 48 and 64 hex digits, which is 16, 24 and 32 bytes.
    const std::vector<Case> cases = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const auto plain = Hex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        Aes aes;
        aes.SetKey(Hex(c.key));
        aes.SetMode(CipherMode::ECB);
        // With PKCS7 the 16-byte input would grow to 32 bytes and could not equal the one-block
        // answer.
        aes.SetPadding(PaddingMode::None);
        EXPECT_EQ(Transform(aes, true, plain), Hex(c.cipher)) << c.key;
        EXPECT_EQ(Transform(aes, false, Hex(c.cipher)), plain) << c.key;
    }
}

TEST(AesTest, PaddingsRoundTripAndPadToTheBlock) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    // Five bytes need 11 of padding to fill a block. ISO10126 fills with random bytes, so size and
    // round trip are compared here instead of fixed ciphertext.
    for (auto padding : {PaddingMode::PKCS7, PaddingMode::ANSIX923, PaddingMode::ISO10126}) {
        Aes aes;
        aes.SetKey(std::vector<uint8_t>(16, 7));
        aes.SetMode(CipherMode::ECB);
        aes.SetPadding(padding);
        auto cipher = Transform(aes, true, data);
        EXPECT_EQ(cipher.size(), 16u);
        EXPECT_EQ(Transform(aes, false, cipher), data) << static_cast<int>(padding);
    }
    // A whole block under PKCS7 gains a block of padding.
    Aes aes;
    // Padding is not set on this object, so the expected 32 bytes also depend on the default mode
    // adding a full block to 16 bytes of input.
    aes.SetKey(std::vector<uint8_t>(16, 7));
    aes.SetMode(CipherMode::ECB);
    EXPECT_EQ(Transform(aes, true, std::vector<uint8_t>(16, 1)).size(), 32u);
}

TEST(AesTest, BadKeysPartialBlocksAndRangesRaise) {
    Aes aes;
    EXPECT_THROW(aes.SetKey(std::vector<uint8_t>(15, 1)), engine::CryptographicException);
    // A valid key goes in after the refused one, so the failures below come from the data or the
    // range.
    aes.SetKey(std::vector<uint8_t>(16, 1));
    aes.SetMode(CipherMode::ECB);
    aes.SetPadding(PaddingMode::None);
    const std::vector<uint8_t> partial(5, 0);
    EXPECT_THROW(Transform(aes, true, partial), engine::CryptographicException);
    const std::vector<uint8_t> block(16, 0);
    // Offset 8 plus count 16 reaches byte 24 of a 16-byte buffer, which is an argument error and
    // not a cryptographic one.
    EXPECT_THROW(aes.Encrypt(block, 8, 16), engine::ArgumentException);
    aes.SetPadding(PaddingMode::PKCS7);
    auto cipher = Transform(aes, true, block);
    // PKCS7 made this 32 bytes, the second block being pure padding. In ECB one changed ciphertext
    // byte scrambles its whole block on decryption and leaves the first block intact.
    cipher.back() ^= 0x5a;  // the last block's padding no longer checks out
    EXPECT_THROW(Transform(aes, false, cipher), engine::CryptographicException);
}

TEST(AesTest, DecryptIntoGivesWhatDecryptGives) {
    // Eighty bytes are five whole blocks, so PaddingMode::None accepts them and the chained modes
    // carry state across several blocks.
    std::vector<uint8_t> plain(80);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 13 + 1);
    for (auto mode : {CipherMode::ECB, CipherMode::CBC, CipherMode::CFB}) {
        for (size_t keyLength : {16, 24, 32}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " / " + std::to_string(keyLength));
            Aes aes;
            aes.SetKey(std::vector<uint8_t>(keyLength, 3));
            aes.SetMode(mode);
            // ECB takes no IV; it is set regardless so one loop body serves the three modes.
            aes.SetIV(std::vector<uint8_t>(16, 9));
            aes.SetPadding(PaddingMode::None);
            const auto cipher = Transform(aes, true, plain);
            // A longer target keeps its bytes after the data's length.
            std::vector<uint8_t> target(plain.size() + 5, 0xcc);
            aes.DecryptInto(cipher, target);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), target.begin()));
            // The target has 85 bytes for 80 of plaintext, so a write past the data's length would
            // show in these five.
            EXPECT_EQ(std::vector<uint8_t>(target.end() - 5, target.end()), std::vector<uint8_t>(5, 0xcc));
        }
    }
}

TEST(AesTest, DecryptIntoRefusesBeforeTouchingTheTarget) {
    struct Case {
        const char* name;
        bool key;
        PaddingMode padding;
        size_t data, target;
        bool argument;  // ArgumentException, else CryptographicException
    };
    // Each row breaks one condition: 20 is not a multiple of 16, and a 31-byte target is one short
    // of its 32 bytes of data. Keeping the others valid ties the exception to that condition.
    const Case cases[] = {
        {"no key", false, PaddingMode::None, 32, 32, false},
        {"padding", true, PaddingMode::PKCS7, 32, 32, false},
        {"partial block", true, PaddingMode::None, 20, 32, false},
        {"short target", true, PaddingMode::None, 32, 31, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Aes aes;
        if (c.key) aes.SetKey(std::vector<uint8_t>(16, 1));
        aes.SetMode(CipherMode::ECB);
        aes.SetPadding(c.padding);
        const std::vector<uint8_t> data(c.data, 0x11);
        std::vector<uint8_t> target(c.target, 0xcc);
        if (c.argument)
            EXPECT_THROW(aes.DecryptInto(data, target), engine::ArgumentException);
        else
            EXPECT_THROW(aes.DecryptInto(data, target), engine::CryptographicException);
        // The fill must survive in full, which shows that the checks come before the first write
        // and a failed call leaves no partial plaintext.
        EXPECT_EQ(target, std::vector<uint8_t>(c.target, 0xcc));
    }
}
