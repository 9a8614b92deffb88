/*
 * Implements decimal arithmetic on a coefficient, a power-of-ten scale and a sign, using 256-bit
 * integers for intermediate results. Addition and comparison first bring both operands to one
 * scale, while multiplication and division combine the scales directly. Arithmetic results pass
 * through Normalize, which rounds them back into range, and then FromParts, which checks the
 * limits and drops the sign of zero. Parsing goes straight to FromParts, so excess digits raise an
 * error there instead of being rounded.
 */
#include "platform/numeric/Decimal.h"

#include <array>
#include <cstdlib>

namespace numeric {
namespace {

using uint128 = Decimal::uint128;

// A 256-bit unsigned integer, wide enough for a 96 x 96-bit product and for a coefficient scaled by
// 10^28 during alignment. Limbs are little-endian.
struct U256 {
    std::array<uint64_t, 4> w{};

    static U256 From(uint128 v) {
        U256 r;
        r.w[0] = static_cast<uint64_t>(v);
        r.w[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    bool IsZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool IsOdd() const { return (w[0] & 1) != 0; }
    bool FitsCoefficient() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
    uint128 Low128() const { return (static_cast<uint128>(w[1]) << 64) | w[0]; }
};

int Cmp(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

U256 Add(const U256& a, const U256& b) {
    U256 r;
    uint128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        uint128 s = static_cast<uint128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<uint64_t>(s);
        carry = s >> 64;
    }
    return r;
}

// a - b with a >= b.
U256 Sub(const U256& a, const U256& b) {
    U256 r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        // When b's limb is all ones and a borrow comes in, bi wraps to 0. The test bi < borrow
        // catches this and passes the borrow on, while subtracting 0 leaves the correct limb.
        uint64_t bi = b.w[i] + borrow;
        uint64_t nb = (bi < borrow || a.w[i] < bi) ? 1 : 0;
        r.w[i] = a.w[i] - bi;
        borrow = nb;
    }
    return r;
}

// Product truncated to 256 bits; callers keep their operands small enough for it to be exact.
U256 Mul(const U256& a, const U256& b) {
    U256 r;
    for (int i = 0; i < 4; ++i) {
        uint128 carry = 0;
        for (int j = 0; i + j < 4; ++j) {
            // This cannot overflow: the largest product plus two full 64-bit addends is exactly
            // 2^128 - 1.
            uint128 t = static_cast<uint128>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = static_cast<uint64_t>(t);
            carry = t >> 64;
        }
    }
    return r;
}

U256 MulSmall(const U256& a, uint64_t m) { return Mul(a, U256::From(m)); }

// Quotient and remainder by a small divisor.
U256 DivSmall(const U256& a, uint64_t d, uint64_t& remainder) {
    U256 q;
    uint128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        // rem is below d, so the quotient of each step fits one 64-bit limb.
        uint128 cur = (rem << 64) | a.w[i];
        q.w[i] = static_cast<uint64_t>(cur / d);
        rem = cur % d;
    }
    remainder = static_cast<uint64_t>(rem);
    return q;
}

// Long division by shift and subtract.
U256 DivMod(const U256& a, const U256& b, U256& remainder) {
    U256 q, r;
    for (int bit = 255; bit >= 0; --bit) {
        // r = r << 1 | bit of a
        for (int i = 3; i > 0; --i) r.w[i] = (r.w[i] << 1) | (r.w[i - 1] >> 63);
        r.w[0] = (r.w[0] << 1) | ((a.w[bit / 64] >> (bit % 64)) & 1);
        if (Cmp(r, b) >= 0) {
            r = Sub(r, b);
            q.w[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }
    remainder = r;
    return q;
}

U256 Pow10(int n) {
    U256 r = U256::From(1);
    for (int i = 0; i < n; ++i) r = MulSmall(r, 10);
    return r;
}

const U256 kMax = U256::From(Decimal::kMaxCoefficient);

[[noreturn]] void Overflow() { throw engine::OverflowException("Value was either too large or too small for a Decimal."); }

// Rounds (midpoints to even) away whole digits until the magnitude fits 96 bits and the scale 28.
// `sticky` says the exact value already lies above `mag` (a division left a remainder below half).
Decimal Normalize(U256 mag, int scale, bool negative) {
    // Rounding up can carry the magnitude to 2^96, one past the limit, so the result is tested
    // again and may lose another digit.
    while (scale > Decimal::kMaxScale || !mag.FitsCoefficient()) {
        bool sticky = false;
        uint64_t digit = 0;
        while (scale > Decimal::kMaxScale || Cmp(mag, kMax) > 0) {
            // With no fractional digits left, dropping one more would change the value by a factor
            // of ten, so this is an overflow.
            if (scale == 0) Overflow();
            // Must run before digit is overwritten, as it records whether an earlier dropped digit
            // was nonzero. For 251 at scale 30, the digits 1 and then 5 are dropped; the 1 puts
            // the value above the midpoint, so 2 becomes 3. For 25 at scale 29 it is an exact tie
            // and the even 2 stays.
            sticky = sticky || digit != 0;
            mag = DivSmall(mag, 10, digit);
            --scale;
        }
        if (digit > 5 || (digit == 5 && (sticky || mag.IsOdd()))) mag = Add(mag, U256::From(1));
    }
    return Decimal::FromParts(mag.Low128(), scale, negative);
}

// Brings both magnitudes to the larger scale.
void Align(const Decimal& a, const Decimal& b, U256& ma, U256& mb, int& scale) {
    scale = a.Scale() > b.Scale() ? a.Scale() : b.Scale();
    // 1.5 and 0.25 become 150 and 25 at scale 2. A 96-bit coefficient times at most 10^28 stays
    // under 2^190, so both products are exact.
    ma = Mul(U256::From(a.Coefficient()), Pow10(scale - a.Scale()));
    mb = Mul(U256::From(b.Coefficient()), Pow10(scale - b.Scale()));
}

}  // namespace

Decimal::Decimal(int64_t value) {
    negative_ = value < 0;
    // Negating in unsigned arithmetic also handles the smallest int64_t, whose magnitude 2^63 has
    // no signed counterpart.
    uint64_t mag = negative_ ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    coefficient_ = mag;
}

Decimal Decimal::FromParts(uint128 coefficient, int scale, bool negative) {
    if (coefficient > kMaxCoefficient) Overflow();
    if (scale < 0 || scale > kMaxScale)
        throw engine::ArgumentOutOfRangeException("scale", "Decimal's scale value must be between 0 and 28, inclusive.");
    Decimal d;
    d.coefficient_ = coefficient;
    d.scale_ = scale;
    d.negative_ = negative && coefficient != 0;
    return d;
}

// Accepts an optional sign, digits and at most one point, with no spaces, exponent or group
// separators. Trailing zeros count towards the scale: "1.50" gives 150 at scale 2.
Decimal Decimal::Parse(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    U256 mag;
    int scale = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !point) { point = true; continue; }
        if (c < '0' || c > '9') throw engine::FormatException("Input string was not in a correct format.");
        any = true;
        mag = Add(MulSmall(mag, 10), U256::From(static_cast<uint64_t>(c - '0')));
        if (point) ++scale;
        // Checking after each digit keeps mag small enough that the next multiplication by ten
        // cannot wrap.
        if (!mag.FitsCoefficient() || scale > kMaxScale) Overflow();
    }
    if (!any) throw engine::FormatException("Input string was not in a correct format.");
    return FromParts(mag.Low128(), scale, negative);
}

std::string Decimal::ToString() const {
    // Digits from the last one backwards, with the point after `scale_` of them and at least one
    // digit before the point.
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    uint128 v = coefficient_;
    int written = 0;
    // Running until written exceeds scale_ supplies the leading zeros: 5 at scale 2 yields 5, 0,
    // the point and 0, read as "0.05". Zero at scale 0 still prints one digit.
    while (v != 0 || written <= scale_) {
        if (written == scale_ && scale_ > 0) *--p = '.';
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
        ++written;
    }
    if (IsNegative()) *--p = '-';
    return std::string(p, end);
}

double Decimal::ToDouble() const { return std::strtod(ToString().c_str(), nullptr); }

Decimal Decimal::operator-() const {
    Decimal d = *this;
    d.negative_ = !negative_ && coefficient_ != 0;
    return d;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    U256 ma, mb;
    int scale;
    Align(a, b, ma, mb, scale);
    if (a.IsNegative() == b.IsNegative()) return Normalize(Add(ma, mb), scale, a.IsNegative());
    // Opposite signs: the larger magnitude keeps its sign.
    if (Cmp(ma, mb) >= 0) return Normalize(Sub(ma, mb), scale, a.IsNegative());
    return Normalize(Sub(mb, ma), scale, b.IsNegative());
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    U256 m = Mul(U256::From(a.Coefficient()), U256::From(b.Coefficient()));
    // Two scales of up to 28 can add up to 56; Normalize rounds the excess away.
    return Normalize(m, a.Scale() + b.Scale(), a.IsNegative() != b.IsNegative());
}

Decimal operator/(const Decimal& a, const Decimal& b) {
    if (b.Coefficient() == 0) throw DivideByZeroException("Attempted to divide by zero.");
    bool negative = a.IsNegative() != b.IsNegative();
    int scale = a.Scale() - b.Scale();
    U256 dividend = U256::From(a.Coefficient());
    // A divisor with more decimals would give a negative scale, so the dividend is enlarged
    // instead: 1 / 0.5 becomes 10 / 5 at scale 0.
    if (scale < 0) {
        dividend = Mul(dividend, Pow10(-scale));
        scale = 0;
    }
    const U256 divisor = U256::From(b.Coefficient());
    U256 r;
    U256 q = DivMod(dividend, divisor, r);
    // More digits while the quotient is inexact and there is room for them.
    while (!r.IsZero() && scale < Decimal::kMaxScale && Cmp(q, kMax) <= 0) {
        // Each pass brings down one decimal digit. For 1 / 8 the digits are 1, 2 and 5, leaving
        // 125 at scale 3 and no remainder.
        U256 r10 = MulSmall(r, 10);
        U256 nr;
        U256 digit = DivMod(r10, divisor, nr);
        U256 q10 = Add(MulSmall(q, 10), digit);
        // Leaves before q, r and scale change, so the three still belong together for the rounding
        // below.
        if (Cmp(q10, kMax) > 0) break;
        q = q10;
        r = nr;
        ++scale;
    }
    if (!r.IsZero()) {
        // Comparing twice the remainder with the divisor tells whether the lost part is above, at
        // or below half, without needing another digit.
        int half = Cmp(MulSmall(r, 2), divisor);
        if (half > 0 || (half == 0 && q.IsOdd())) q = Add(q, U256::From(1));
    }
    return Normalize(q, scale, negative);
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
    bool na = a.IsNegative(), nb = b.IsNegative();
    // Zeros are equal whatever their scale.
    if (a.coefficient_ == 0 && b.coefficient_ == 0) return 0;
    if (na != nb) return na ? -1 : 1;
    U256 ma, mb;
    int scale;
    Align(a, b, ma, mb, scale);
    int c = Cmp(ma, mb);
    // Among negatives the larger magnitude is the smaller value, so the result is flipped.
    return na ? -c : c;
}

}  // namespace numeric
