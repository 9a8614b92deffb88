#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/base/Guid.h"

using engine::Guid;

TEST(GuidTest, NewGuidsAreVersion4TextsAndDistinct) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto text = Guid::NewGuid().ToString();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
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
    EXPECT_EQ(static_cast<uint32_t>(g.GetHashCode()), 0x80000002u);
    EXPECT_EQ(g, Guid(bytes));
    EXPECT_NE(g, Guid());
}
