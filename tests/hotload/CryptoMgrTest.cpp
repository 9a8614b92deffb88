#include <gtest/gtest.h>

#include <thread>

#include "hotload/CryptoMgr.h"
#include "hotload/HotloadTestUtil.h"

using namespace Halcyra::Core;
using namespace hotload_test;
using testing_support::TestEngine;

namespace {

// The keys are 16, 24 and 32 bytes long, the three key sizes AES has. Other tests pick keys by
// index, so the order matters.
const std::vector<std::string> kKeys = {"0123456789abcdef", "0123456789abcdefGHIJKLMN",
                                        "0123456789abcdefGHIJKLMNopqrstuv"};

}  // namespace

TEST(CryptoMgrTest, EcbPkcs7MatchesOpenSslForEveryKeySizeAndLength) {
    TestEngine t;
    for (const auto& k : kKeys) {
        // The lengths lie on both sides of the 16-byte block edge, with the empty input and two
        // longer ones added.
        for (size_t len : {0u, 1u, 15u, 16u, 17u, 100u, 1000u}) {
            SCOPED_TRACE("key " + std::to_string(k.size()) + " len " + std::to_string(len));
            auto plain = Pattern(len, 7);
            auto key = Bytes(k);
            auto enc = CryptoMgr::AesEncrypt(plain, key, CipherMode::ECB, PaddingMode::PKCS7);
            EXPECT_EQ(enc, ReferenceEcb(plain, key, true, true));
            // PKCS7 adds at least one byte, so a full last block gains a whole extra block: 15
            // bytes give 16, 16 give 32 and 1000 give 1008.
            EXPECT_EQ(enc.size(), (len / 16 + 1) * 16);
            EXPECT_EQ(CryptoMgr::AesDecrypt(enc, key, CipherMode::ECB, PaddingMode::PKCS7), plain);
            // The string-key overloads use the key's UTF-8 bytes.
            EXPECT_EQ(CryptoMgr::AesEncrypt(plain, k, CipherMode::ECB, PaddingMode::PKCS7), enc);
            EXPECT_EQ(CryptoMgr::AesDecrypt(enc, k, CipherMode::ECB, PaddingMode::PKCS7), plain);
            // Without padding every decrypted byte comes back, padding included.
            auto raw = CryptoMgr::AesDecrypt(enc, key, CipherMode::ECB, PaddingMode::None);
            EXPECT_EQ(raw, ReferenceEcb(enc, key, false, false));
            // The three-argument std::equal below reads as many bytes from raw as plain has, so
            // the size must be settled first.
            ASSERT_EQ(raw.size(), enc.size());
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), raw.begin()));
        }
    }
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(CryptoMgrTest, RangeOverloadTransformsOnlyTheRange) {
    TestEngine t;
    auto key = Bytes(kKeys[0]);
    auto data = Pattern(64);
    // These are bytes 16 to 47, the same range that offset 16 and length 32 select in the call
    // below.
    auto part = std::vector<uint8_t>(data.begin() + 16, data.begin() + 48);
    auto enc = CryptoMgr::AesEncrypt(data, key, 16, 32, CipherMode::ECB, PaddingMode::None);
    EXPECT_EQ(enc, ReferenceEcb(part, key, true, false));
    // Eight filler bytes stand in front of the cipher text. Offset 8 is no multiple of 16, so this
    // shows that only the length of the range has to fit whole blocks, not its position in the
    // buffer.
    std::vector<uint8_t> framed(8 + enc.size(), 0xEE);
    std::copy(enc.begin(), enc.end(), framed.begin() + 8);
    EXPECT_EQ(CryptoMgr::AesDecrypt(framed, key, 8, 32, CipherMode::ECB, PaddingMode::None), part);
}

TEST(CryptoMgrTest, ErrorsAreLoggedAndAnsweredWithTheEmptyArray) {
    // The range is given apart from the data, so a case can ask for bytes that the array does not
    // have.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::string key;
        int offset, length;
        PaddingMode padding;
        bool decrypt;
    };
    auto key = kKeys[0];
    auto block = Pattern(16);
    // The last byte 15 is a legal padding count, so a check of that byte alone would accept the
    // block and return a single byte. Only comparing all 15 padding bytes exposes it.
    auto badPadding = ReferenceEcb(Pattern(16), Bytes(key), true, false);  // last plain byte 15, the rest not 15
    // The range cases fail in different ways: 8 + 16 = 24 runs past the 16 bytes, while offset 17
    // is already outside although its length is 0. The negative values must be caught before they
    // are turned into unsigned sizes.
    const Case cases[] = {
        {"20-byte key", block, "0123456789abcdefghij", 0, 16, PaddingMode::PKCS7, false},
        {"empty key", block, "", 0, 16, PaddingMode::PKCS7, true},
        {"partial block, no padding, encrypt", Pattern(17), key, 0, 17, PaddingMode::None, false},
        {"partial block, no padding, decrypt", Pattern(40), key, 0, 40, PaddingMode::None, true},
        {"partial block, PKCS7 decrypt", Pattern(20), key, 0, 20, PaddingMode::PKCS7, true},
        {"bad padding", badPadding, key, 0, 16, PaddingMode::PKCS7, true},
        {"range past the end", block, key, 8, 16, PaddingMode::None, false},
        {"negative offset", block, key, -1, 16, PaddingMode::None, true},
        {"negative length", block, key, 0, -16, PaddingMode::None, false},
        {"offset past the end", block, key, 17, 0, PaddingMode::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine per case starts with an empty log, so the count of one and the first line
        // belong to this case alone.
        TestEngine t;
        auto out = c.decrypt ? CryptoMgr::AesDecrypt(c.data, Bytes(c.key), c.offset, c.length, CipherMode::ECB, c.padding)
                             : CryptoMgr::AesEncrypt(c.data, Bytes(c.key), c.offset, c.length, CipherMode::ECB, c.padding);
        EXPECT_TRUE(out.empty());
        // This stops the test if nothing was logged, since the next line reads the first log
        // entry.
        ASSERT_EQ(ErrorLines(t), 1u);
        EXPECT_NE(t.Lines()[0].find("[Halcyra Error"), std::string::npos) << t.Lines()[0];
    }
}

TEST(CryptoMgrTest, OtherModesAndPaddingsArePassedOn) {
    TestEngine t;
    auto key = Bytes(kKeys[1]);
    // CFB pads to whole bytes: PKCS7 adds one byte.
    auto cfb = CryptoMgr::AesEncrypt(Pattern(10), key, CipherMode::CFB, PaddingMode::PKCS7);
    EXPECT_EQ(cfb.size(), 11u);
    // CBC draws a fresh IV per call, as nothing sets one: whole blocks, but not the ECB result.
    auto cbc = CryptoMgr::AesEncrypt(Pattern(32), key, CipherMode::CBC, PaddingMode::None);
    EXPECT_EQ(cbc.size(), 32u);
    // Equality with the ECB result would mean that the mode argument had been ignored.
    EXPECT_NE(cbc, ReferenceEcb(Pattern(32), key, true, false));
    // Zeros padding: only a partial block is filled; ANSI X.923: zeros then the count.
    auto zeros = CryptoMgr::AesEncrypt(Pattern(20), key, CipherMode::ECB, PaddingMode::Zeros);
    // Decrypting without padding removal makes the filler bytes visible, so they can be compared
    // one by one.
    auto zerosPlain = CryptoMgr::AesDecrypt(zeros, key, CipherMode::ECB, PaddingMode::None);
    std::vector<uint8_t> expectZeros = Pattern(20);
    expectZeros.resize(32, 0);
    EXPECT_EQ(zerosPlain, expectZeros);
    // 16 bytes already fill a block and stay 16, where PKCS7 would have made 32.
    EXPECT_EQ(CryptoMgr::AesEncrypt(Pattern(16), key, CipherMode::ECB, PaddingMode::Zeros).size(), 16u);
    auto x923 = CryptoMgr::AesEncrypt(Pattern(20), key, CipherMode::ECB, PaddingMode::ANSIX923);
    auto x923Raw = CryptoMgr::AesDecrypt(x923, key, CipherMode::ECB, PaddingMode::None);
    ASSERT_EQ(x923Raw.size(), 32u);
    // 20 data bytes leave 12 to fill in the second block: eleven zeros and then the count 12 in
    // the last byte. Index 30 is the last of those zeros.
    EXPECT_EQ(x923Raw.back(), 12);
    EXPECT_EQ(x923Raw[30], 0);
    EXPECT_EQ(CryptoMgr::AesDecrypt(x923, key, CipherMode::ECB, PaddingMode::ANSIX923), Pattern(20));
    // ISO 10126 fills with random bytes before the count, so the cipher text differs between calls
    // and only the round trip can be checked.
    auto iso = CryptoMgr::AesEncrypt(Pattern(5), key, CipherMode::ECB, PaddingMode::ISO10126);
    EXPECT_EQ(CryptoMgr::AesDecrypt(iso, key, CipherMode::ECB, PaddingMode::ISO10126), Pattern(5));
    // The log must still be clean at this point, so the three errors counted at the end come from
    // the three calls below, one from each.
    EXPECT_EQ(ErrorLines(t), 0u);
    // Modes the cipher does not offer, and values that are no mode at all, are errors like any other.
    EXPECT_TRUE(CryptoMgr::AesEncrypt(Pattern(16), key, CipherMode::OFB, PaddingMode::None).empty());
    // The casts make values that no named constant covers, which must end in a logged error and
    // not in undefined behaviour or a default mode.
    EXPECT_TRUE(CryptoMgr::AesEncrypt(Pattern(16), key, static_cast<CipherMode>(9), PaddingMode::None).empty());
    EXPECT_TRUE(CryptoMgr::AesEncrypt(Pattern(16), key, CipherMode::ECB, static_cast<PaddingMode>(0)).empty());
    EXPECT_EQ(ErrorLines(t), 3u);
}

TEST(CryptoMgrTest, StringHelpersRoundTripAndKeepBase64Shape) {
    TestEngine t;
    const std::vector<std::string> texts = {"", "a", "hello world", "0123456789abcdef", "中文文本与emoji 🎮",
                                            std::string(300, 'x')};
    // Keys of 16, 24 and 32 UTF-8 bytes, one of them with multi-byte characters (4 x 3 + 4 bytes).
    std::vector<std::string> keys = kKeys;
    keys.push_back("密钥测试abcd");
    for (const auto& k : keys)
        for (const auto& s : texts) {
            SCOPED_TRACE(k + " / " + s);
            std::string enc = CryptoMgr::EncryptStr(s, k);
            // Sizes are in UTF-8 bytes, not characters. "hello world" has 11 bytes, is padded to
            // 16 and gives (16 + 2) / 3 * 4 = 24 Base64 characters; a 16-byte text is padded to 32
            // and gives 44.
            size_t cipherLength = (s.size() / 16 + 1) * 16;
            EXPECT_EQ(enc.size(), (cipherLength + 2) / 3 * 4);
            EXPECT_EQ(CryptoMgr::DecryptStr(enc, k), s);
        }
    // Even the empty text is padded to one block of 16 bytes, so its result is not empty. An empty
    // result therefore tells the caller that encryption failed.
    EXPECT_EQ(CryptoMgr::EncryptStr("", kKeys[0]).size(), 24u);
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(CryptoMgrTest, StringHelperFailures) {
    TestEngine t;
    // A 20-byte key: the AES error is logged and the result is Base64 of nothing.
    EXPECT_EQ(CryptoMgr::EncryptStr("abc", "0123456789abcdefghij"), "");
    EXPECT_EQ(ErrorLines(t), 1u);
    // Wrong key: the padding check fails, the error is logged, the text is empty.
    std::string enc = CryptoMgr::EncryptStr("secret text", kKeys[0]);
    // Only the padding check notices a wrong key, and roughly one random last block in 256 would
    // pass it. Changing the text or either key may therefore change this result.
    EXPECT_EQ(CryptoMgr::DecryptStr(enc, "fedcba9876543210"), "");
    EXPECT_EQ(ErrorLines(t), 2u);
    // Text that is not Base64 is the caller's error.
    for (const char* bad : {"not base64!", "abc", "ab=c", "a===", "QUJD\x01"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CryptoMgr::DecryptStr(std::string(bad), kKeys[0]), engine::FormatException);
    }
    // The count is still 2, so the exceptions above were thrown without writing to the log as
    // well.
    EXPECT_EQ(ErrorLines(t), 2u);
    // A null text or key is refused by both helpers, unlike the empty text, which is a valid
    // input.
    EXPECT_THROW(CryptoMgr::EncryptStr(std::nullopt, kKeys[0]), engine::ArgumentNullException);
    EXPECT_THROW(CryptoMgr::EncryptStr("a", std::nullopt), engine::ArgumentNullException);
    EXPECT_THROW(CryptoMgr::DecryptStr(std::nullopt, kKeys[0]), engine::ArgumentNullException);
    EXPECT_THROW(CryptoMgr::DecryptStr(enc, std::nullopt), engine::ArgumentNullException);
}

TEST(CryptoMgrTest, CallsFromSeveralThreadsDoNotInterfere) {
    TestEngine t;
    std::vector<std::thread> threads;
    // Each thread writes only to its own element, so no lock is needed. With vector<bool> that
    // would not hold, because its elements may share a byte.
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Four threads share three keys, so threads 0 and 3 use the same one while the others
            // differ.
            auto key = Bytes(kKeys[static_cast<size_t>(i) % kKeys.size()]);
            for (int r = 0; r < 200; ++r) {
                // Lengths from 0 to 199 pass through up to 12 full blocks plus 7 bytes, and the
                // thread number varies the pattern.
                auto plain = Pattern(static_cast<size_t>(r), static_cast<uint8_t>(i));
                auto enc = CryptoMgr::AesEncrypt(plain, key, CipherMode::ECB, PaddingMode::PKCS7);
                if (CryptoMgr::AesDecrypt(enc, key, CipherMode::ECB, PaddingMode::PKCS7) == plain) ++ok[static_cast<size_t>(i)];
            }
        });
    // The counters may be read only after all threads have been joined; a lower count than 200
    // means that a round trip went wrong in that thread.
    for (auto& th : threads) th.join();
    for (int n : ok) EXPECT_EQ(n, 200);
}
