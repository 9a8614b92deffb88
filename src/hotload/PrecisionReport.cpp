// The double-precision self-test of the loader: a report comparing double with exact decimal results.
#include <cmath>
#include <limits>

#include "hotload/InitHalcyra.h"
#include "platform/base/Debug.h"
#include "platform/base/Format.h"

namespace Halcyra::Core {
namespace {

using engine::FormatArg;
using numeric::Decimal;

// These inputs are whole numbers far below 2^53, so double holds them exactly. The same figures
// appear as integer literals in both test methods; change them together or the comparisons lose
// their meaning.
constexpr double kHpMax = 46848767;
constexpr double kAtk = 12958229;
constexpr double kDef = 2289319;

void Line(std::string_view format, std::initializer_list<FormatArg> args = {}) {
    engine::Debug::Log(engine::Format(format, args));
}

FormatArg Dec(const Decimal& d) { return FormatArg(d.ToString()); }

// |decimal as double - double|.
double Diff(const Decimal& d, double v) { return std::fabs(d.ToDouble() - v); }

}  // namespace

// Each section evaluates one expression in double and in Decimal, then logs both and their gap. It
// changes no members, but LoadHotFixAssembly runs it before reading the module, so an exception
// here would end the load.
void InitHalcyra::TestDoublePrecision() {
    const Decimal hpD(int64_t{46848767}), atkD(int64_t{12958229}), defD(int64_t{2289319});
    const Decimal d1_5 = Decimal::Parse("1.5"), d0_01 = Decimal::Parse("0.01"), d1_1 = Decimal::Parse("1.1"),
                  d0_00001 = Decimal::Parse("0.00001");
    const Decimal d100(100), d1000(1000), d10000(10000);

    Line("========== 开始测试Double精度 ==========");
    Line("原始值 - HpMax: {0}, Atk: {1}, Def: {2}", {kHpMax, kAtk, kDef});
    Line("原始值(Decimal) - HpMax: {0}, Atk: {1}, Def: {2}", {Dec(hpD), Dec(atkD), Dec(defD)});

    struct Section {
        const char* heading;
        const char* doubleLine;
        double doubleResult;
        const char* decimalLine;
        Decimal decimalResult;
    };
    // All eight results are computed while the table is built; the loop only prints them. The
    // double product, 29665519856051, is still below 2^53 and therefore exact, whereas the
    // quotient, about 5.66, has to be rounded.
    const Section sections[] = {
        {"\n===== 测试减法 =====", "Atk - Def (double): {0}", kAtk - kDef, "Atk - Def (decimal): {0}", atkD - defD},
        {"\n===== 测试加法 =====", "Atk + Def (double): {0}", kAtk + kDef, "Atk + Def (decimal): {0}", atkD + defD},
        {"\n===== 测试乘法 =====", "Atk * Def (double): {0}", kAtk * kDef, "Atk * Def (decimal): {0}", atkD * defD},
        {"\n===== 测试除法 =====", "Atk / Def (double): {0:F15}", kAtk / kDef, "Atk / Def (decimal): {0}", atkD / defD},
    };
    for (const Section& s : sections) {
        Line(s.heading);
        Line(s.doubleLine, {s.doubleResult});
        Line(s.decimalLine, {Dec(s.decimalResult)});
        // Diff converts the decimal to double before subtracting, so a decimal that converts to
        // the same double reports 0 even when its printed digits differ.
        Line("精度差异: {0}", {Diff(s.decimalResult, s.doubleResult)});
    }

    Line("\n===== 测试复杂运算（伤害计算） =====");
    // Works out as 10668910 * 1.5 + 468487.67 = 16471852.67. The factor 1.5 is exact in binary but
    // 0.01 is not, so the second term is where rounding enters.
    double damage = (kAtk - kDef) * 1.5 + kHpMax * 0.01;
    Decimal damageD = (atkD - defD) * d1_5 + hpD * d0_01;
    Line("伤害计算 (double): {0}", {damage});
    Line("伤害计算 (decimal): {0}", {Dec(damageD)});
    Line("精度差异: {0}", {Diff(damageD, damage)});

    Line("\n===== 测试百分比计算 =====");
    // The division runs first and its rounded quotient is then multiplied, giving two roundings
    // for a result of about 27.66.
    double percent = kAtk / kHpMax * 100;
    Decimal percentD = atkD / hpD * d100;
    Line("Atk/HpMax百分比 (double): {0:F15}%", {percent});
    Line("Atk/HpMax百分比 (decimal): {0}%", {Dec(percentD)});
    Line("精度差异: {0}", {Diff(percentD, percent)});

    Line("\n===== 测试连续运算精度损失 =====");
    // volatile keeps the ten rounds at run time, one rounding per operation.
    volatile double x = kAtk;
    // Adding and then removing Def makes x + Def grow by a tenth per round, from 15247548 to about
    // 39548213 after ten, which leaves x near 37258894. The rounding error of each round is
    // carried into the next.
    for (int i = 0; i < 10; ++i) x = (x + kDef) * 1.1 - kDef;
    Decimal xD = atkD;
    for (int i = 0; i < 10; ++i) xD = (xD + defD) * d1_1 - defD;
    const double xs = x;
    Line("连续运算10次后 (double): {0}", {xs});
    Line("连续运算10次后 (decimal): {0}", {Dec(xD)});
    Line("精度差异: {0}", {Diff(xD, xs)});

    Line("\n===== 测试极值运算 =====");
    const double maxDouble = std::numeric_limits<double>::max();
    double bigProduct = kHpMax * 1000;
    Line("大数相加 (HpMax + Atk + Def): {0}", {kHpMax + kAtk + kDef});
    Line("大数乘法 (HpMax * 1000): {0}", {bigProduct});
    Line("double.MaxValue: {0}", {maxDouble});
    // Prints false: 46848767000 is nowhere near half the largest double, about 9e307.
    Line("是否接近溢出: {0}", {bigProduct > maxDouble / 2});

    Line("\n===== 测试类型转换精度 =====");
    const int64_t atkLong = static_cast<int64_t>(kAtk);
    const int atkInt = static_cast<int>(kAtk);
    // A float holds whole numbers exactly up to 2^24 = 16777216, so Atk survives and the
    // difference is 0. HpMax lies above that limit and would become 46848768.
    const float atkFloat = static_cast<float>(kAtk);
    Line("double转long: {0}, 差异: {1}", {atkLong, std::fabs(kAtk - static_cast<double>(atkLong))});
    Line("double转int: {0}, 差异: {1}", {atkInt, std::fabs(kAtk - atkInt)});
    Line("double转float: {0}, 差异: {1}", {atkFloat, std::fabs(kAtk - static_cast<double>(atkFloat))});

    Line("\n===== 测试复杂公式：(ATK - DEF)² * 1000 / 10000 / 10000 =====");
    const double diff = kAtk - kDef;
    const Decimal diffD = atkD - defD;
    // The square is 113825640588100. Times 1000 it exceeds 2^53 but is a multiple of 32, so it
    // still fits exactly; the first division gives 11382564058810, and only the last one, to
    // 1138256405.881, has to round.
    double m1 = diff * diff * 1000 / 10000 / 10000;
    Decimal m1D = diffD * diffD * d1000 / d10000 / d10000;
    Line("方法1 - 直接计算 (double): {0:F15}", {m1});
    Line("方法1 - 直接计算 (decimal): {0}", {Dec(m1D)});
    Line("方法1 - 精度差异: {0}", {Diff(m1D, m1)});
    // The volatile read keeps the compiler from computing pow ahead of time from constants.
    volatile double base = diff;
    double m2 = std::pow(static_cast<double>(base), 2.0) * 1000 / 10000 / 10000;
    Decimal m2D = diffD * diffD * d1000 / d10000 / d10000;
    Line("方法2 - Math.Pow (double): {0:F15}", {m2});
    Line("方法2 - Math.Pow (decimal): {0}", {Dec(m2D)});
    Line("方法2 - 精度差异: {0}", {Diff(m2D, m2)});
    // 1000 / 10000 / 10000 equals 0.00001, a factor with no exact binary form, so this shorter
    // formula brings in a rounding of its own.
    double m3 = diff * diff * 0.00001;
    Decimal m3D = diffD * diffD * d0_00001;
    Line("方法3 - 简化计算 (double): {0:F15}", {m3});
    Line("方法3 - 简化计算 (decimal): {0}", {Dec(m3D)});
    Line("方法3 - 精度差异: {0}", {Diff(m3D, m3)});

    Line("\n----- 分步计算分析 -----");
    // step and stepD carry each result into the next stage, so a printed gap includes whatever the
    // earlier stages left behind. The stages are those of method 1.
    double step = diff * diff;
    Decimal stepD = diffD * diffD;
    Line("步骤1 - (ATK-DEF)²: double={0}, decimal={1}, 差异={2}", {step, Dec(stepD), Diff(stepD, step)});
    step = step * 1000;
    stepD = stepD * d1000;
    Line("步骤2 - 乘以1000: double={0}, decimal={1}, 差异={2}", {step, Dec(stepD), Diff(stepD, step)});
    step = step / 10000;
    stepD = stepD / d10000;
    Line("步骤3 - 除以10000: double={0:F15}, decimal={1}, 差异={2}", {step, Dec(stepD), Diff(stepD, step)});
    step = step / 10000;
    stepD = stepD / d10000;
    Line("步骤4 - 再除以10000: double={0:F15}, decimal={1}, 差异={2}", {step, Dec(stepD), Diff(stepD, step)});

    Line("\n----- 测试运算顺序影响 -----");
    double order1 = diff * diff * 1000 / 10000 / 10000;
    // Dividing first leaves fractions such as 11382564058.81 that binary cannot hold, so rounding
    // starts two operations sooner than in order 1. Order 3 instead rounds its constant factor
    // before the multiplication.
    double order2 = diff * diff / 10000 / 10000 * 1000;
    double order3 = diff * diff * (1000.0 / 10000 / 10000);
    Line("顺序1 - (diff²*1000)/10000/10000: {0:F15}", {order1});
    Line("顺序2 - (diff²)/10000/10000*1000: {0:F15}", {order2});
    Line("顺序3 - diff²*(1000/10000/10000): {0:F15}", {order3});
    Line("顺序1和2差异: {0}", {std::fabs(order1 - order2)});
    Line("顺序1和3差异: {0}", {std::fabs(order1 - order3)});
    Line("顺序2和3差异: {0}", {std::fabs(order2 - order3)});

    Line("\n========== Double精度测试完成 ==========");
    Line("建议：");
    Line("1. 对于金币、经验等需要精确计算的数值，建议使用long或decimal");
    Line("2. 对于战斗伤害等可以容忍微小误差的计算，double可以接受");
    Line("3. 避免使用float进行大数值计算，精度损失严重");
    Line("4. 连续运算会累积精度误差，需要注意");
}

void InitHalcyra::TestPrecisionCorrection() {
    // The headings start with a backslash and an "n": they are written that way on purpose.
    const double values[] = {0.499995, 10.999999, 100.500001};
    Line("\\n========== 测试精度修正方法 ==========");
    Line("\\n原始问题值: {0}, {1}, {2}", {values[0], values[1], values[2]});

    Line("\\n===== 方法1：四舍五入 =====");
    // Gives 0, 11 and 101: 0.499995 lies below the midpoint and drops to 0.
    for (double v : values) Line("{0} -> {1}", {v, PrecisionHelper::RoundTo(v, 0)});
    Line("\\n===== 方法2：向下取整 =====");
    for (double v : values) Line("{0} -> {1}", {v, PrecisionHelper::FloorToLong(v)});
    Line("\\n===== 方法3：向上取整 =====");
    for (double v : values) Line("{0} -> {1}", {v, PrecisionHelper::CeilToLong(v)});
    Line("\\n===== 方法4：银行家舍入 =====");
    // Gives 0, 11 and 101 as well, because none of the values is an exact midpoint and the
    // half-to-even rule is not reached.
    for (double v : values) Line("{0} -> {1}", {v, PrecisionHelper::BankerRound(v)});
    Line("\\n===== 方法5：智能修正 =====");
    // Gives 0.5, 11 and 100.5; the last two values are off by 0.000001 and the first by 0.000005,
    // all within the threshold.
    for (double v : values) Line("{0} -> {1}", {v, PrecisionHelper::SmartCorrect(v, 0.0001)});

    Line("\\n===== 方法6：整数运算示例 =====");
    const int64_t atkL = 12958229, defL = 2289319;
    // Multiplying before dividing matters in integers: 160033650 / 10 = 16003365, while 15 / 10 on
    // its own would truncate to 1.
    const int64_t damageL = (atkL - defL) * 15 / 10;
    const double damage = (kAtk - kDef) * 1.5;
    Line("(Atk - Def) * 1.5 = {0}", {damageL});
    Line("使用double计算: {0}", {damage});
    Line("差异: {0}", {std::fabs(static_cast<double>(damageL) - damage)});

    Line("\\n===== 方法7：Decimal精确计算 =====");
    Line("Decimal结果: {0}", {Dec(PrecisionHelper::PreciseCalculate(Decimal(atkL), Decimal(defL)))});
    Line("Double结果: {0}", {damage});

    Line("\\n===== 方法8：Epsilon比较 =====");
    // Both comparisons print true, with gaps of 0.000005 and 0.000001 against an epsilon of
    // 0.00001.
    Line("0.499995 约等于 0.5? {0}", {PrecisionHelper::NearlyEqual(0.499995, 0.5, 0.00001)});
    Line("10.999999 约等于 11? {0}", {PrecisionHelper::NearlyEqual(10.999999, 11, 0.00001)});

    Line("\\n===== 方法10：修正接近0.5的值 =====");
    // The middle value is left out because it lies near a whole number: 10.999999 is 0.499999 away
    // from 10.5 and would come back unchanged. The two used here give 0.5 and 100.5.
    for (double v : {values[0], values[2]}) Line("{0} -> {1}", {v, PrecisionHelper::CorrectNearHalf(v, 0.00001)});

    Line("\\n===== 实际应用示例 =====");
    Line("原始伤害值: {0}", {damage});
    // The damage is exactly 16003365, so all four variants print the same number; the cast also
    // relies on it fitting in an int.
    Line("方案A - 直接转int(可能损失): {0}", {static_cast<int>(damage)});
    Line("方案B - 四舍五入: {0}", {PrecisionHelper::RoundTo(damage, 0)});
    Line("方案C - 向下取整(保护玩家): {0}", {PrecisionHelper::FloorToLong(damage)});
    Line("方案D - 智能修正: {0}", {PrecisionHelper::SmartCorrect(damage, 0.0001)});

    Line("\\n========== 推荐方案 ==========");
    Line("1. 金币/经验/道具数量 -> 使用long整数运算（方法6）或decimal（方法7）");
    Line("2. 战斗伤害 -> 向下取整（方法2）保护玩家");
    Line("3. 消耗计算 -> 向上取整（方法3）避免玩家利用精度漏洞");
    Line("4. 显示数值 -> 四舍五入（方法1）");
    Line("5. 浮点比较 -> 使用epsilon（方法8）而不是 ==");
    Line("6. 0.499995类问题 -> 智能修正（方法5）或CorrectNearHalf（方法10）");
}

}  // namespace Halcyra::Core
