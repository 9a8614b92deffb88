/*
 * Checks that new GUIDs have the version 4 text form and do not repeat, and how a GUID hashes. The
 * hand-written form check is itself tested first on near misses, since the test of generated
 * values relies on it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "platform/base/Guid.h"

using engine::Guid;

namespace {

// xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx in lower-case hex, Y one of 8, 9, a, b (checked by hand:
// std::regex trips gcc's uninitialised-use warning in sanitizer builds).
bool IsVersion4Text(const std::string& text) {
    // The length is settled first, so the fixed positions read below exist.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Position 14 opens the third group and holds the version; position 19 opens the fourth.
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

}  // namespace

TEST(GuidTest, TheVersion4FormCheckRefusesNearMisses) {
    EXPECT_TRUE(IsVersion4Text("0123abcd-ef01-4234-8abc-0123456789ab"));
    // Each text breaks one rule: version 5, a fourth group starting with c, upper-case digits, a
    // plus for a dash, one character short, one too long.
    for (const char* bad : {"0123abcd-ef01-5234-8abc-0123456789ab", "0123abcd-ef01-4234-cabc-0123456789ab",
                            "0123ABCD-ef01-4234-8abc-0123456789ab", "0123abcd+ef01-4234-8abc-0123456789ab",
                            "0123abcd-ef01-4234-8abc-0123456789a", "0123abcd-ef01-4234-8abc-0123456789abc"})
        EXPECT_FALSE(IsVersion4Text(bad)) << bad;
}

TEST(GuidTest, NewGuidsAreVersion4TextsAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto text = Guid::NewGuid().ToString();
        EXPECT_TRUE(IsVersion4Text(text)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(Guid().ToString(), "00000000-0000-0000-0000-000000000000");
}

TEST(GuidTest, HashIsTheXorOfTheFourWords) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = 0x01;   // word 0 = 0x00000001 (little-endian words)
    bytes[4] = 0x03;   // word 1 = 0x00000003
    bytes[15] = 0x80;  // word 3 = 0x80000000
    Guid g(bytes);
    // 1 xor 3 is 2, word 2 is zero, and word 3 adds the top bit: 0x80000002.
    EXPECT_EQ(static_cast<uint32_t>(g.GetHashCode()), 0x80000002u);
    EXPECT_EQ(g, Guid(bytes));
    EXPECT_NE(g, Guid());
}
