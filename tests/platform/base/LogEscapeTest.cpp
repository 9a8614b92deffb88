#include <gtest/gtest.h>

#include "platform/base/LogEscape.h"

using engine::EscapeForLog;

TEST(LogEscapeTest, ControlCharactersAndBrokenUtf8AreEscapedAndEverythingElseStays) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "http://127.0.0.1:7888/{0}/Android", "http://127.0.0.1:7888/{0}/Android"},
        {"empty", "", ""},
        {"Chinese and a four-byte character stay", "请求失败 \xF0\x9F\x98\x80", "请求失败 \xF0\x9F\x98\x80"},
        {"backslashes stay", R"(C:\a\n)", R"(C:\a\n)"},
        {"a forged line", "H\n[Halcyra0]CheckVersion: FAKE LINE", R"(H\n[Halcyra0]CheckVersion: FAKE LINE)"},
        {"CR, tab, NUL, ESC, DEL", std::string("a\rb\tc\0d\x1b[2Je\x7f", 13), R"(a\rb\tc\x00d\x1b[2Je\x7f)"},
        {"C1 controls (NEL, CSI)", "a\xC2\x85" "b\xC2\x9B" "c\xC2\xA0", R"(a\xc2\x85b\xc2\x9bc)" "\xC2\xA0"},
        {"a stray continuation byte", "a\x80" "b", R"(a\x80b)"},
        {"a cut-off sequence at the end", "ab\xE4\xB8", R"(ab\xe4\xb8)"},
        {"a cut-off sequence before ASCII", "\xE4\xB8" "x", R"(\xe4\xb8x)"},
        {"overlong slash and a surrogate", "\xC0\xAF\xED\xA0\x80", R"(\xc0\xaf\xed\xa0\x80)"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << c.what;
}

TEST(LogEscapeTest, TheEscapedFormHasNoLineBreakAndIsValidUtf8ForAnyByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (int b = 0; b < 256; ++b) all += std::string("\xE4", 1) + static_cast<char>(b);
    std::string out = EscapeForLog(all);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    // Escaping again changes nothing: the first pass left no control character or broken byte.
    EXPECT_EQ(EscapeForLog(out), out);
}
