/*
 * Runs the loader's two precision reports and compares their log lines, then tests the
 * PrecisionHelper functions on their own. ReportOf gives each report a fresh engine and loader and
 * returns the captured lines in order. Expected decimal results are worked out separately in
 * 128-bit integers and turned into text by FixedText, so the decimal type is not checked against
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hotload/InitHalcyra.h"
#include "support/TestEngine.h"

using namespace Halcyra::Core;
using PH = InitHalcyra::PrecisionHelper;
using testing_support::TestEngine;
using Int128 = __int128;

namespace {

// Takes the report as a member function pointer, so both reports share one setup. A warning or an
// error among the entries fails the test.
std::vector<std::string> ReportOf(void (InitHalcyra::*test)()) {
    TestEngine t;
    auto obj = engine::SceneObject::Create("loader");
    auto* loader = obj->AddComponent<InitHalcyra>();
    (loader->*test)();
    for (const auto& e : t.log().Entries()) EXPECT_EQ(e.type, engine::LogType::Log) << e.text;
    return t.Lines();
}

// An integer count of 10^-scale units as decimal text with exactly `scale` digits after the point.
std::string FixedText(Int128 units, int scale) {
    // Digits are produced from the lowest up and reversed at the end. The loop makes at least
    // scale + 1 digits, so a zero stands before the point: 5 units at scale 2 collect "50.0" and
    // give "0.05". The units must not be negative, or the remainders would not be digits.
    std::string reversed;
    for (int i = 0; units != 0 || i <= scale; ++i) {
        if (i == scale && scale > 0) reversed.push_back('.');
        reversed.push_back(static_cast<char>('0' + static_cast<int>(units % 10)));
        units /= 10;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace

// Lines are addressed by index, so a line added to or removed from the report shifts the later
// numbers in this test.
TEST(PrecisionReportTest, DoublePrecisionReportHasEveryLineInOrder) {
    auto lines = ReportOf(&InitHalcyra::TestDoublePrecision);
    ASSERT_EQ(lines.size(), 68u);
    // Lines whose text the arithmetic fixes; index -> text.
    const std::vector<std::pair<size_t, std::string>> fixed = {
        {0, "========== 开始测试Double精度 =========="},
        {1, "原始值 - HpMax: 46848767, Atk: 12958229, Def: 2289319"},
        {2, "原始值(Decimal) - HpMax: 46848767, Atk: 12958229, Def: 2289319"},
        {3, "\n===== 测试减法 ====="},
        {4, "Atk - Def (double): 10668910"},
        {5, "Atk - Def (decimal): 10668910"},
        {6, "精度差异: 0"},
        {7, "\n===== 测试加法 ====="},
        {8, "Atk + Def (double): 15247548"},
        {9, "Atk + Def (decimal): 15247548"},
        {11, "\n===== 测试乘法 ====="},
        {12, "Atk * Def (double): 29665519856051"},
        {13, "Atk * Def (decimal): 29665519856051"},
        {15, "\n===== 测试除法 ====="},
        {16, "Atk / Def (double): 5.660298542929142"},
        {19, "\n===== 测试复杂运算（伤害计算） ====="},
        {20, "伤害计算 (double): 16471852.67"},
        {21, "伤害计算 (decimal): 16471852.67"},
        {23, "\n===== 测试百分比计算 ====="},
        {24, "Atk/HpMax百分比 (double): 27.659701268125158%"},
        {27, "\n===== 测试连续运算精度损失 ====="},
        {28, "连续运算10次后 (double): 37258893.66001286"},
        {31, "\n===== 测试极值运算 ====="},
        {32, "大数相加 (HpMax + Atk + Def): 62096315"},
        {33, "大数乘法 (HpMax * 1000): 46848767000"},
        {34, "double.MaxValue: 1.7976931348623157E+308"},
        {35, "是否接近溢出: False"},
        {36, "\n===== 测试类型转换精度 ====="},
        {37, "double转long: 12958229, 差异: 0"},
        {38, "double转int: 12958229, 差异: 0"},
        {39, "double转float: 12958229, 差异: 0"},
        {40, "\n===== 测试复杂公式：(ATK - DEF)² * 1000 / 10000 / 10000 ====="},
        {42, "方法1 - 直接计算 (decimal): 1138256405.881"},
        {45, "方法2 - Math.Pow (decimal): 1138256405.881"},
        {48, "方法3 - 简化计算 (decimal): 1138256405.88100"},
        {50, "\n----- 分步计算分析 -----"},
        {51, "步骤1 - (ATK-DEF)²: double=113825640588100, decimal=113825640588100, 差异=0"},
        {55, "\n----- 测试运算顺序影响 -----"},
        {59, "顺序1和2差异: 0"},
        {60, "顺序1和3差异: 0"},
        {61, "顺序2和3差异: 0"},
        {62, "\n========== Double精度测试完成 =========="},
        {63, "建议："},
        {64, "1. 对于金币、经验等需要精确计算的数值，建议使用long或decimal"},
        {65, "2. 对于战斗伤害等可以容忍微小误差的计算，double可以接受"},
        {66, "3. 避免使用float进行大数值计算，精度损失严重"},
        {67, "4. 连续运算会累积精度误差，需要注意"},
    };
    // The message counts from one, while the table counts from zero.
    for (const auto& [i, text] : fixed) EXPECT_EQ(lines[i], text) << "line " << i + 1;

    // Decimal division keeps 28 decimals here (the coefficient still fits 96 bits), last digit rounded.
    Int128 scaled = Int128(12958229) * Int128(10000000000000000LL) * Int128(1000000000000LL);
    Int128 q = scaled / 2289319, r = scaled % 2289319;
    // Rounds the last digit to nearest and an exact half to the even neighbour, as the decimal
    // type does.
    if (2 * r > 2289319 || (2 * r == 2289319 && (q & 1))) ++q;
    EXPECT_EQ(lines[17], "Atk / Def (decimal): " + FixedText(q, 28));

    // Ten exact decimal rounds of x = (x + Def) * 1.1 - Def: after round i the scale is i.
    Int128 x = 12958229;
    Int128 def = 2289319;
    for (int i = 0; i < 10; ++i) {
        Int128 p = 1;
        for (int k = 0; k < i; ++k) p *= 10;
        // Before this step x counts units of 10^-i, and afterwards units of 10^-(i+1): multiplying
        // by 11 is 1.1 at the finer scale, so Def is taken off ten times larger. The first round
        // gives 15247548 * 11 - 22893190 = 144829838, which is 14482983.8.
        x = (x + def * p) * 11 - def * p * 10;
    }
    EXPECT_EQ(lines[29], "连续运算10次后 (decimal): " + FixedText(x, 10));

    // Double lines that use "F15" print 15 decimals; the stepwise lines keep their own operands.
    for (size_t i : {41u, 44u, 47u, 56u, 57u, 58u}) {
        auto colon = lines[i].rfind(": ");
        ASSERT_NE(colon, std::string::npos) << lines[i];
        std::string number = lines[i].substr(colon + 2);
        // Counts the characters after the point, so trailing zeros must be printed too.
        EXPECT_EQ(number.size() - number.find('.') - 1, 15u) << lines[i];
        // Near 1.1e9 neighbouring doubles are about 2.4e-7 apart, so most of the 15 printed
        // decimals carry no information. The tolerance allows about four such steps.
        EXPECT_NEAR(std::stod(number), 1138256405.881, 1e-6) << lines[i];
    }
    EXPECT_EQ(lines[52].rfind("步骤2 - 乘以1000: double=", 0), 0u);
    // The decimal steps are exact: 113825640588100 times 1000, then divided by 10000 twice, gives
    // 1138256405.881.
    EXPECT_NE(lines[52].find("decimal=113825640588100000, "), std::string::npos) << lines[52];
    EXPECT_NE(lines[53].find("decimal=11382564058810, "), std::string::npos) << lines[53];
    EXPECT_NE(lines[54].find("decimal=1138256405.881, "), std::string::npos) << lines[54];
    // Every "精度差异" line holds |decimal - double| of the two lines above it.
    auto numberAfterColon = [](const std::string& line) {
        std::string n = line.substr(line.rfind(": ") + 2);
        if (!n.empty() && n.back() == '%') n.pop_back();
        return std::stod(n);
    };
    for (size_t i : {6u, 10u, 14u, 18u, 22u, 26u, 30u}) {
        ASSERT_EQ(lines[i].rfind("精度差异: ", 0), 0u) << lines[i];
        // Recomputed from the printed numbers, so the two lines above must carry enough digits to
        // give the same doubles back.
        double expected = std::fabs(numberAfterColon(lines[i - 1]) - numberAfterColon(lines[i - 2]));
        EXPECT_DOUBLE_EQ(numberAfterColon(lines[i]), expected) << lines[i];
    }
    // The ten rounds drift in double but not in decimal.
    EXPECT_GT(numberAfterColon(lines[30]), 0.0);
}

// The same three values go through each correction, which makes the methods comparable. Their
// differences show best at 100.500001: rounding gives 101, rounding down 100 and the smart
// correction 100.5.
TEST(PrecisionReportTest, CorrectionReportLines) {
    auto lines = ReportOf(&InitHalcyra::TestPrecisionCorrection);
    // "\\n" is a backslash followed by the letter n in this report's text, while the double report
    // above begins its headings with real line breaks. Banker's rounding gives 101 for 100.500001
    // because the value is above the half, so the tie rule does not apply.
    const std::vector<std::string> expected = {
        "\\n========== 测试精度修正方法 ==========",
        "\\n原始问题值: 0.499995, 10.999999, 100.500001",
        "\\n===== 方法1：四舍五入 =====",
        "0.499995 -> 0", "10.999999 -> 11", "100.500001 -> 101",
        "\\n===== 方法2：向下取整 =====",
        "0.499995 -> 0", "10.999999 -> 10", "100.500001 -> 100",
        "\\n===== 方法3：向上取整 =====",
        "0.499995 -> 1", "10.999999 -> 11", "100.500001 -> 101",
        "\\n===== 方法4：银行家舍入 =====",
        "0.499995 -> 0", "10.999999 -> 11", "100.500001 -> 101",
        "\\n===== 方法5：智能修正 =====",
        "0.499995 -> 0.5", "10.999999 -> 11", "100.500001 -> 100.5",
        "\\n===== 方法6：整数运算示例 =====",
        "(Atk - Def) * 1.5 = 16003365", "使用double计算: 16003365", "差异: 0",
        "\\n===== 方法7：Decimal精确计算 =====",
        "Decimal结果: 16003365.0", "Double结果: 16003365",
        "\\n===== 方法8：Epsilon比较 =====",
        "0.499995 约等于 0.5? True", "10.999999 约等于 11? True",
        "\\n===== 方法10：修正接近0.5的值 =====",
        "0.499995 -> 0.5", "100.500001 -> 100.5",
        "\\n===== 实际应用示例 =====",
        "原始伤害值: 16003365", "方案A - 直接转int(可能损失): 16003365", "方案B - 四舍五入: 16003365",
        "方案C - 向下取整(保护玩家): 16003365", "方案D - 智能修正: 16003365",
        "\\n========== 推荐方案 ==========",
        "1. 金币/经验/道具数量 -> 使用long整数运算（方法6）或decimal（方法7）",
        "2. 战斗伤害 -> 向下取整（方法2）保护玩家",
        "3. 消耗计算 -> 向上取整（方法3）避免玩家利用精度漏洞",
        "4. 显示数值 -> 四舍五入（方法1）",
        "5. 浮点比较 -> 使用epsilon（方法8）而不是 ==",
        "6. 0.499995类问题 -> 智能修正（方法5）或CorrectNearHalf（方法10）",
    };
    // Comparing the whole list checks count, order and text together.
    EXPECT_EQ(lines, expected);
}

TEST(PrecisionHelperTest, Rounding) {
    struct Case {
        double value;
        int places;
        double expected;
    };
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. 1.005 at two places gives 1.0
    // because the nearest double lies just below 1.005. The last row uses 15, the highest number
    // of places accepted.
    const Case roundTo[] = {
        {2.5, 0, 3}, {-2.5, 0, -3}, {0.5, 0, 1}, {-0.5, 0, -1}, {2.45, 1, 2.5}, {1.005, 2, 1.0},
        {123.456, 2, 123.46}, {-123.455, 0, -123}, {0.499995, 0, 0}, {1e17, 3, 1e17}, {7.0, 15, 7.0},
    };
    for (const auto& c : roundTo) EXPECT_DOUBLE_EQ(PH::RoundTo(c.value, c.places), c.expected) << c.value << " " << c.places;
    EXPECT_THROW(PH::RoundTo(1.0, 16), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(PH::RoundTo(1.0, -1), engine::ArgumentOutOfRangeException);

    struct IntCase {
        int64_t (*fn)(double);
        double value;
        int64_t expected;
    };
    // The negative rows tell the functions apart: -0.5 goes down to -1 with floor and up to 0 with
    // ceil, and -1.9 is cut to -1. Banker's ties go to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4.
    const IntCase ints[] = {
        {PH::BankerRound, 2.5, 2},   {PH::BankerRound, 3.5, 4},   {PH::BankerRound, -2.5, -2},
        {PH::BankerRound, 2.6, 3},   {PH::BankerRound, -3.5, -4}, {PH::FloorToLong, -0.5, -1},
        {PH::FloorToLong, 10.999999, 10}, {PH::CeilToLong, -0.5, 0}, {PH::CeilToLong, 0.499995, 1},
        {PH::Truncate, -1.9, -1},    {PH::Truncate, 1.9, 1},
        // Outside the 64-bit range the conversions saturate; NaN gives 0.
        {PH::FloorToLong, 1e300, std::numeric_limits<int64_t>::max()},
        {PH::CeilToLong, -1e300, std::numeric_limits<int64_t>::min()},
        {PH::Truncate, std::numeric_limits<double>::quiet_NaN(), 0},
        {PH::BankerRound, std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : ints) EXPECT_EQ(c.fn(c.value), c.expected) << c.value;
}

TEST(PrecisionHelperTest, CorrectionsAndComparisons) {
    struct Case {
        double (*fn)(double, double);
        double value, threshold, expected;
    };
    // SmartCorrect snaps to a whole or half number within the threshold: 2.00001 is 0.00001 from 2
    // and moves, 3.3 is 0.2 from 3.5 and stays. CorrectNearHalf looks at halves only and keeps the
    // sign; 0.49 is 0.01 away, beyond its threshold.
    const Case cases[] = {
        {PH::SmartCorrect, 0.499995, 0.0001, 0.5},   {PH::SmartCorrect, 10.999999, 0.0001, 11},
        {PH::SmartCorrect, 100.500001, 0.0001, 100.5}, {PH::SmartCorrect, 3.3, 0.0001, 3.3},
        {PH::SmartCorrect, 2.5, 0.0001, 2.5},        {PH::SmartCorrect, 2.00001, 0.0001, 2},
        {PH::CorrectNearHalf, -0.499995, 0.00001, -0.5}, {PH::CorrectNearHalf, 0.499995, 0.00001, 0.5},
        {PH::CorrectNearHalf, 100.500001, 0.00001, 100.5}, {PH::CorrectNearHalf, 0.49, 0.00001, 0.49},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.fn(c.value, c.threshold), c.expected) << c.value;
    EXPECT_TRUE(PH::NearlyEqual(0.499995, 0.5, 0.00001));
    EXPECT_TRUE(PH::NearlyEqual(10.999999, 11, 0.00001));
    // The difference must be strictly below the tolerance, so with a tolerance of 0 even equal
    // values do not count as nearly equal.
    EXPECT_FALSE(PH::NearlyEqual(1, 1, 0));
    EXPECT_FALSE(PH::NearlyEqual(1, 1.1, 0.05));
}

// The integer form is (Atk - Def) * 15000 / divisor: 10668910 * 15000 / 10000 = 16003365. A
// divisor of 0 gives 0 instead of a division fault. The largest 64-bit value times 15000 wraps to
// -15000, because 15000 is even.
TEST(PrecisionHelperTest, IntegerAndDecimalDamage) {
    EXPECT_EQ(PH::SafeCalculate(12958229, 2289319, 10000), 16003365);
    EXPECT_EQ(PH::SafeCalculate(12958229, 2289319, 0), 0);
    EXPECT_EQ(PH::SafeCalculate(100, 300, 10000), -300);  // truncated toward zero from -300
    EXPECT_EQ(PH::SafeCalculate(1, 0, 7), 2142);          // 15000 / 7 = 2142.86
    // Division cuts toward zero for negative results too; rounding down would give -2143.
    EXPECT_EQ(PH::SafeCalculate(0, 1, 7), -2142);
    // Overflowing products wrap instead of being undefined; dividing the smallest value by -1 too.
    EXPECT_EQ(PH::SafeCalculate(std::numeric_limits<int64_t>::max(), 0, 1),
              static_cast<int64_t>(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) * 15000u));
    EXPECT_NO_THROW(PH::SafeCalculate(std::numeric_limits<int64_t>::min(), 0, -1));
    EXPECT_EQ(PH::PreciseCalculate(numeric::Decimal(int64_t{12958229}), numeric::Decimal(int64_t{2289319})).ToString(),
              "16003365.0");
    // The decimal result keeps the digits of both factors: 0.25 has two decimals and 1.5 has one,
    // so 0.375 has three. The same rule leaves the ".0" on the whole result above.
    EXPECT_EQ(PH::PreciseCalculate(numeric::Decimal::Parse("1.25"), numeric::Decimal(1)).ToString(), "0.375");
}
