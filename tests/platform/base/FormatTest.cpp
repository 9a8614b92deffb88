/*
 * Checks placeholders, alignment, precision and brace escapes in composite formats, and the text
 * of floating-point numbers. Doubles switch to exponent form at 1e15 and at 0.00001.
 */
#include <gtest/gtest.h>

#include "platform/base/Exception.h"
#include "platform/base/Format.h"

using namespace engine;

TEST(FormatTest, CompositeFormatsAndNumberTexts) {
    EXPECT_EQ(Format("{0}: {1}", {"tag", 3}), "tag: 3");
    EXPECT_EQ(Format("{0:F2}|{0:f2}|{1:F15}", {1.005, 0.1}), "1.00|1.00|0.100000000000000");
    EXPECT_EQ(Format("{{{0}}}", {true}), "{True}");
    // A positive width pads on the left and a negative one on the right.
    EXPECT_EQ(Format("{0,5}|{0,-5}|", {"ab"}), "   ab|ab   |");
    // Index 1 with a single argument raises instead of printing nothing.
    EXPECT_THROW(Format("{1}", {"only one"}), FormatException);
    const std::pair<double, const char*> doubles[] = {
        {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {1e15, "1E+15"}, {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"}, {0.00001, "1E-05"}, {-2.5, "-2.5"}, {16003365.0, "16003365"}};
    for (auto [v, text] : doubles) EXPECT_EQ(DoubleToString(v), text) << text;
    EXPECT_EQ(FloatToString(0.1f), "0.1");
    EXPECT_EQ(FormatArg(2.5f).ToString("F2"), "2.50");
    EXPECT_EQ(FormatArg(7).ToString("F2"), "7.00");
}
