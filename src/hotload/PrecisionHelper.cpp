/*
 * Rounds, compares and scales game numbers without changing any loader state. The routines that
 * turn a double into an integer first round in double and then pass through ToLong, whose clamping
 * keeps the cast defined for every input. BankerRound and SmartCorrect share one half-to-even
 * rounding.
 */
#include <cmath>
#include <limits>

#include "hotload/InitHalcyra.h"

namespace Halcyra::Core {
namespace {

// Double to 64-bit integer without undefined behaviour: saturates, NaN gives 0.
int64_t ToLong(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is the first double too large, since the largest int64, 2^63 - 1, has no exact double.
    // -2^63 has one, so the lower test is strict.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

double RoundHalfEven(double v) {
    double r = std::round(v);  // midpoints away from zero
    // Halving a midpoint before rounding finds the even neighbour: 2.5 gives 2 * round(1.25) = 2,
    // and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

using PH = InitHalcyra::PrecisionHelper;

double PH::RoundTo(double value, int decimalPlaces) {
    if (decimalPlaces < 0 || decimalPlaces > 15)
        throw engine::ArgumentOutOfRangeException("decimalPlaces", "Rounding digits must be between 0 and 15, inclusive.");
    // From 1e16 on a double has no fractional digits left to round.
    if (!(std::fabs(value) < 1e16)) return value;
    double power = kPow10[decimalPlaces];
    double scaled = value * power;
    double whole;
    double fraction = std::modf(scaled, &whole);
    // With 0 decimals, -2.5 splits into -2 and -0.5 and becomes -3.
    if (std::fabs(fraction) >= 0.5) whole += fraction > 0 ? 1.0 : -1.0;
    return whole / power;
}

int64_t PH::FloorToLong(double value) { return ToLong(std::floor(value)); }

int64_t PH::CeilToLong(double value) { return ToLong(std::ceil(value)); }

int64_t PH::BankerRound(double value) { return ToLong(RoundHalfEven(value)); }

int64_t PH::Truncate(double value) { return ToLong(std::trunc(value)); }

double PH::SmartCorrect(double value, double threshold) {
    double nearest = RoundHalfEven(value);
    // The integer is tried first and wins where both match. With threshold 0.0001, 10.999999 gives
    // 11, while 0.499995 misses 0 and then matches 0.5.
    if (std::fabs(value - nearest) < threshold) return nearest;
    double half = std::floor(value) + 0.5;
    if (std::fabs(value - half) < threshold) return half;
    return value;
}

double PH::CorrectNearHalf(double value, double tolerance) {
    double f = std::floor(value);
    return std::fabs(value - f - 0.5) < tolerance ? f + 0.5 : value;
}

bool PH::NearlyEqual(double a, double b, double epsilon) { return std::fabs(a - b) < epsilon; }

int64_t PH::SafeCalculate(int64_t atk, int64_t def, int64_t multiplier) {
    if (multiplier == 0) return 0;
    // Wrapping arithmetic, as 64-bit machine integers behave.
    uint64_t product = (static_cast<uint64_t>(atk) - static_cast<uint64_t>(def)) * uint64_t{15000};
    int64_t p = static_cast<int64_t>(product);
    // The smallest int64 divided by -1 does not fit and is undefined, so the negation is done
    // unsigned, where it wraps.
    if (multiplier == -1) return static_cast<int64_t>(uint64_t{0} - product);
    return p / multiplier;
}

numeric::Decimal PH::PreciseCalculate(const numeric::Decimal& atk, const numeric::Decimal& def) {
    static const numeric::Decimal kOneAndHalf = numeric::Decimal::Parse("1.5");
    return (atk - def) * kOneAndHalf;
}

}  // namespace Halcyra::Core
