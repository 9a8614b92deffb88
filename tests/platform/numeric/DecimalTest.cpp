/*
 * Decimal arithmetic is checked through text: operands are parsed, combined, and the result's
 * ToString is compared, which pins both the value and the number of decimals kept. Comparing with
 * == would not do, because equality ignores the scale (1.50 equals 1.5). The other tests cover
 * rounding when decimals run out, the exceptions for values out of range, and the conversion to
 * double.
 */
#include <gtest/gtest.h>

#include "platform/numeric/Decimal.h"

using numeric::Decimal;

namespace {
Decimal D(const char* s) { return Decimal::Parse(s); }
}  // namespace

TEST(DecimalTest, TextKeepsTheScale) {
    // Trailing zeros survive ("-0.010"), while a plus sign and the minus of a zero are dropped.
    // The last two rows are the ends of the range: the coefficient 2^96 - 1, and one unit at scale
    // 28.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5", "1.5"}, {"0.00001", "0.00001"}, {"-0.010", "-0.010"}, {"100", "100"}, {"0", "0"},
        {"0.0", "0.0"}, {"-0", "0"}, {"+7.250", "7.250"}, {"79228162514264337593543950335", "79228162514264337593543950335"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(D(in).ToString(), out) << in;
    EXPECT_EQ(D("0.00001").Scale(), 5);
    EXPECT_EQ(Decimal(int64_t{-42}).ToString(), "-42");
    // The magnitude of this value does not fit in int64_t, so a plain negation before formatting
    // would overflow.
    EXPECT_EQ(Decimal(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
}

TEST(DecimalTest, Arithmetic) {
    struct Case {
        char op;
        const char* a;
        const char* b;
        const char* expected;
    };
    // A product adds the scales of its operands (0 + 5 gives "1138256405.88100"), a sum takes the
    // larger one, and a quotient grows decimals as needed. In the first row beyond 96 bits the
    // coefficient times 100 has 30 digits, so one is dropped and the scale goes from 28 to 27.
    const Case cases[] = {
        {'*', "10668910", "1.5", "16003365.0"},
        {'*', "46848767", "0.01", "468487.67"},
        {'*', "113825640588100", "0.00001", "1138256405.88100"},
        {'*', "-2", "0.5", "-1.0"},
        {'+', "1.5", "0.25", "1.75"},
        {'+', "1.50", "1", "2.50"},
        {'+', "-1.5", "1.5", "0.0"},
        {'-', "2289319", "12958229", "-10668910"},
        {'-', "0.1", "0.25", "-0.15"},
        {'/', "1", "3", "0.3333333333333333333333333333"},
        {'/', "2", "3", "0.6666666666666666666666666667"},
        {'/', "10", "4", "2.5"},
        {'/', "100.00", "10", "10.00"},
        {'/', "113825640588100000", "10000", "11382564058810"},
        {'/', "11382564058810", "10000", "1138256405.881"},
        {'/', "-7", "2", "-3.5"},
        {'/', "1", "0.001", "1000"},
        // Halves of the last kept digit go to the even neighbour.
        {'/', "0.0000000000000000000000000025", "2", "0.0000000000000000000000000012"},
        {'/', "0.0000000000000000000000000035", "2", "0.0000000000000000000000000018"},
        // A product beyond 96 bits drops digits (rounded), keeping the value.
        {'*', "0.2765970126812515684777787215", "100", "27.659701268125156847777872150"},
        {'*', "79228162514264337593543950335", "0.1", "7922816251426433759354395033.5"},
        {'*', "7922816251426433759354395033.5", "0.1", "792281625142643375935439503.35"},
    };
    for (const auto& c : cases) {
        Decimal a = D(c.a), b = D(c.b);
        Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
        EXPECT_EQ(r.ToString(), c.expected) << c.a << " " << c.op << " " << c.b;
    }
}

TEST(DecimalTest, RoundingWhenTheScaleOverflows) {
    // 28 + 28 decimals cannot be kept: the product is rounded back to 28, midpoint to even.
    EXPECT_EQ((D("0.0000000000000000000000000015") * D("0.5")).ToString(), "0.0000000000000000000000000008");
    EXPECT_EQ((D("0.0000000000000000000000000025") * D("0.5")).ToString(), "0.0000000000000000000000000012");
    // 25 units of the last decimal times 0.50001 is 12.50025 units, just past the midpoint, so it
    // becomes 13. Times 0.5 it is exactly 12.5 and goes to the even 12. Rounding therefore has to
    // look at all the dropped digits.
    EXPECT_EQ((D("0.0000000000000000000000000025") * D("0.50001")).ToString(), "0.0000000000000000000000000013");
}

TEST(DecimalTest, Errors) {
    // At scale 0 there are no decimals to give up, so a coefficient that is too large throws
    // instead of being rounded.
    EXPECT_THROW(D("79228162514264337593543950335") * D("10"), engine::OverflowException);
    EXPECT_THROW(D("79228162514264337593543950335") + D("1"), engine::OverflowException);
    EXPECT_THROW(D("1") / D("0.000"), numeric::DivideByZeroException);
    EXPECT_THROW(D("79228162514264337593543950336"), engine::OverflowException);
    EXPECT_THROW(D("0.00000000000000000000000000001"), engine::OverflowException);
    for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", " 1"}) EXPECT_THROW(D(bad), engine::FormatException) << bad;
    // Scale 29 given directly is an argument error, whereas the same scale in parsed text, above,
    // is an overflow.
    EXPECT_THROW(Decimal::FromParts(1, 29, false), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(Decimal::FromParts(Decimal::kMaxCoefficient + 1, 0, false), engine::OverflowException);
}

TEST(DecimalTest, ComparisonAndConversion) {
    EXPECT_EQ(D("1.50"), D("1.5"));
    EXPECT_LT(D("-2"), D("-1.999"));
    EXPECT_GT(D("0.3"), D("0.29999999999"));
    EXPECT_EQ(D("0"), D("-0.00"));
    // These comparisons are exact, so the result must be the very double the compiler picks for
    // the literal. The coefficient of the last value is above 2^53, so converting it first and
    // dividing afterwards would round twice.
    EXPECT_EQ(D("16471852.67").ToDouble(), 16471852.67);
    EXPECT_EQ(D("0.1").ToDouble(), 0.1);
    EXPECT_EQ(D("-37258893.6600128348").ToDouble(), -37258893.6600128348);
}
