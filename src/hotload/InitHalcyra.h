#pragma once
// The loader component: the one loader instance of the run, its module key, and the double-precision
// self-test with the rounding helpers it recommends to the game module.
#include <cstdint>
#include <string>

#include "platform/engine/Object.h"
#include "platform/numeric/Decimal.h"

namespace Halcyra::Core {

class InitHalcyra : public engine::Component {
public:
    // The loader registered by the latest awake step, or null when none is alive.
    static InitHalcyra* Instance();
    // True once a load has found the module's entry type; never set back.
    static inline bool Success = false;

    // Scene values.
    std::string key;      // decryption key of the module (16 characters)
    bool usePdb = false;  // debug-symbol switch; loads turn it off
    bool debug = true;

    // Destroys the object of an earlier live loader, registers this one and keeps it across scene loads.
    void Awake() override;

    // Write the comparison of double and exact decimal arithmetic on battle-sized numbers, and of the
    // correction routines below, to the engine's log (info lines).
    void TestDoublePrecision();
    void TestPrecisionCorrection();

    // Rounding and comparison routines for game numbers. Conversions to 64-bit integers saturate at the
    // type's limits and give 0 for NaN.
    class PrecisionHelper {
    public:
        // Rounds to `decimalPlaces` (0 to 15) decimals, midpoints away from zero.
        static double RoundTo(double value, int decimalPlaces);
        static int64_t FloorToLong(double value);
        static int64_t CeilToLong(double value);
        // Nearest integer, midpoints to the even neighbour.
        static int64_t BankerRound(double value);
        static int64_t Truncate(double value);
        // The nearest integer when within `threshold`, else the nearest half when within it, else value.
        static double SmartCorrect(double value, double threshold);
        static double CorrectNearHalf(double value, double tolerance);
        static bool NearlyEqual(double a, double b, double epsilon);
        // (atk - def) * 15000 / multiplier in 64-bit integers (wrapping), truncated; 0 for multiplier 0.
        static int64_t SafeCalculate(int64_t atk, int64_t def, int64_t multiplier);
        static numeric::Decimal PreciseCalculate(const numeric::Decimal& atk, const numeric::Decimal& def);
    };

private:
    static engine::Ref<InitHalcyra>& InstanceRef();
};

}  // namespace Halcyra::Core
