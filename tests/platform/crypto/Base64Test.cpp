/*
 * Checks Base64 in both directions against known pairs, then that decoding skips blanks and
 * refuses malformed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/Exception.h"
#include "platform/crypto/Base64.h"

namespace {
std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

// RFC 4648 section 10 test vectors, both ways.
TEST(Base64Test, StandardVectorsRoundTrip) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(crypto::ToBase64(B(plain)), encoded);
        EXPECT_EQ(crypto::FromBase64(encoded), B(plain));
    }
    EXPECT_EQ(crypto::FromBase64(" Zm9v\r\nYmFy\t"), B("foobar"));  // blanks are skipped
    // 256 bytes are 85 groups of three plus one, so the round trip also ends in a padded group.
    const std::vector<uint8_t> all = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 256; ++i) v.push_back(static_cast<uint8_t>(i));
        return v;
    }();
    EXPECT_EQ(crypto::FromBase64(crypto::ToBase64(all)), all);
}

TEST(Base64Test, TextThatIsNotBase64IsRefused) {
    // In order: length not a multiple of four, a character outside the alphabet, data after
    // padding, three pad characters, and padding before data.
    for (const char* bad : {"Zm9", "Zm9v!A==", "Zg==Zg==", "Z===", "Zm=v"})
        EXPECT_THROW(crypto::FromBase64(bad), engine::FormatException) << bad;
}
