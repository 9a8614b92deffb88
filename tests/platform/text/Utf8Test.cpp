#include <gtest/gtest.h>

#include <string>

#include "platform/text/Utf8.h"

namespace {
std::string Decode(const std::string& bytes) {
    return text::DecodeUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
}  // namespace

TEST(Utf8Test, Utf16LengthCountsSupplementaryCharactersTwice) {
    EXPECT_EQ(text::Utf16Length(""), 0u);
    EXPECT_EQ(text::Utf16Length("abc"), 3u);
    EXPECT_EQ(text::Utf16Length("\xe4\xb8\xad\xe6\x96\x87"), 2u);  // two CJK characters
    EXPECT_EQ(text::Utf16Length("\xf0\x9f\x98\x80"), 2u);           // U+1F600: a surrogate pair
    EXPECT_EQ(text::Utf16Length("a\xffz"), 3u);                     // a stray byte counts as one unit
}

TEST(Utf8Test, DecodingReplacesEachIllFormedSequence) {
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(Decode("plain \xc3\xa9"), "plain \xc3\xa9");
    EXPECT_EQ(Decode("a\xffz"), "a" + replacement + "z");
    EXPECT_EQ(Decode("\xc0\xaf"), replacement + replacement);   // overlong "/" is two bad bytes
    EXPECT_EQ(Decode("\xed\xa0\x80").find("\xed\xa0\x80"), std::string::npos);  // no surrogates pass
}
