#pragma once
// An exact decimal number: a 96-bit unsigned coefficient, a sign and a power-of-ten scale from 0 to 28.
//
// The value is (-1)^negative x coefficient / 10^scale. Addition, subtraction and multiplication are
// exact while the result fits; otherwise (and for division) the result is rounded to the digits that
// fit, midpoints to the even neighbour. The text form shows every digit of the coefficient with the
// scale, trailing zeros included: 1.5m x 10668910 prints as "16003365.0".
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Exception.h"

namespace numeric {

ENGINE_DECLARE_EXCEPTION(DivideByZeroException, engine::SystemException)

class Decimal {
public:
    using uint128 = unsigned __int128;
    static constexpr int kMaxScale = 28;
    // 2^96 - 1.
    static constexpr uint128 kMaxCoefficient = (uint128{1} << 96) - 1;

    constexpr Decimal() = default;
    Decimal(int value) : Decimal(static_cast<int64_t>(value)) {}
    Decimal(int64_t value);

    // Raises engine::OverflowException when `coefficient` needs more than 96 bits and
    // engine::ArgumentOutOfRangeException for a scale outside 0 to 28.
    static Decimal FromParts(uint128 coefficient, int scale, bool negative);
    // "-12.3400": sign, digits, an optional point and digits; the scale is the number of digits after
    // the point. Raises engine::FormatException for other text, engine::OverflowException when the
    // value does not fit.
    static Decimal Parse(std::string_view text);

    uint128 Coefficient() const { return coefficient_; }
    int Scale() const { return scale_; }
    bool IsNegative() const { return negative_ && coefficient_ != 0; }

    // Invariant text: "-" when below zero, the integer digits, then "." and exactly Scale() digits.
    std::string ToString() const;
    // The double nearest to the value.
    double ToDouble() const;

    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Raises DivideByZeroException for a zero divisor.
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    Decimal operator-() const;

    // Compares values: 1.50 == 1.5.
    friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return Compare(a, b) <=> 0; }

private:
    static int Compare(const Decimal& a, const Decimal& b);
    uint128 coefficient_ = 0;
    int scale_ = 0;
    bool negative_ = false;
};

}  // namespace numeric
