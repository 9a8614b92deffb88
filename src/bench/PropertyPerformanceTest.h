#pragma once
// Micro-benchmark of three ways to store a unit's 34 battle stats and read them by stat code: named
// fields behind a switch, an array indexed by the code, and a hash map keyed by the code. It also
// times double addition and division through the three stores, logs its measurements and returns
// them as JSON text.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/json/Json.h"

namespace Test {

// Stat codes and their initial values, in code order.
#define TEST_PROPERTY_LIST(X)                                                                                   \
    X(HpMax, hpMax, 1, 100) X(Atk, atk, 2, 50) X(Def, def, 3, 30) X(Spd, spd, 4, 20)                           \
    X(Critical, critical, 5, 15) X(Combo, combo, 6, 10) X(Counter, counter, 7, 8)                               \
    X(AntiCritical, antiCritical, 8, 12) X(AntiCombo, antiCombo, 9, 9) X(AntiCounter, antiCounter, 10, 7)       \
    X(NormalDmgAdd, normalDmgAdd, 11, 5) X(NormalDmgCut, normalDmgCut, 12, 3) X(CrtDmgAdd, crtDmgAdd, 13, 25)   \
    X(CrtDmgCut, crtDmgCut, 14, 15) X(ComboDmgAdd, comboDmgAdd, 15, 20) X(ComboDmgCut, comboDmgCut, 16, 10)     \
    X(CounterDmgAdd, counterDmgAdd, 17, 18) X(CounterDmgCut, counterDmgCut, 18, 12)                             \
    X(AngerDmgAdd, angerDmgAdd, 19, 30) X(AngerDmgCut, angerDmgCut, 20, 20) X(PetDmgAdd, petDmgAdd, 21, 22)     \
    X(PetDmgCut, petDmgCut, 22, 11) X(PoisonDmgAdd, poisonDmgAdd, 23, 19) X(PoisonDmgCut, poisonDmgCut, 24, 9)  \
    X(IceDmgAdd, iceDmgAdd, 25, 21) X(IceDmgCut, iceDmgCut, 26, 10) X(FireDmgAdd, fireDmgAdd, 27, 23)           \
    X(FireDmgCut, fireDmgCut, 28, 13) X(ThunderDmgAdd, thunderDmgAdd, 29, 24)                                   \
    X(ThunderDmgCut, thunderDmgCut, 30, 14) X(AllDmgAdd, allDmgAdd, 31, 28) X(AllDmgCut, allDmgCut, 32, 18)     \
    X(DoRecoveryAdd, doRecoveryAdd, 33, 16) X(EnemyRecoveryCut, enemyRecoveryCut, 34, 8)

#define TEST_PROPERTY_ENUM(Name, field, code, value) Name = code,
enum class TestProperty : int32_t { None = 0, TEST_PROPERTY_LIST(TEST_PROPERTY_ENUM) };
#undef TEST_PROPERTY_ENUM

constexpr int kTestPropertyCount = 34;

// The double operations every store offers: a + b, and a / b (0 when b is 0).
class StoreArithmetic {
public:
    double TestAdd(double a, double b) const { return a + b; }
    double TestDivide(double a, double b) const { return b == 0 ? 0 : a / b; }
};

// Named fields read through a switch.
class DataWithIfElse : public StoreArithmetic {
public:
    DataWithIfElse() = default;
    int Get(TestProperty property) const;

private:
#define TEST_PROPERTY_FIELD(Name, field, code, value) int32_t field = value;
    TEST_PROPERTY_LIST(TEST_PROPERTY_FIELD)
#undef TEST_PROPERTY_FIELD
};

// An array indexed by the code; element 0 stays 0 and answers every code outside 1..34.
class DataWithArray : public StoreArithmetic {
public:
    DataWithArray();
    int Get(TestProperty property) const;

private:
    std::array<int32_t, kTestPropertyCount + 1> properties{};
};

// A hash map keyed by the code.
class DataWithDictionary : public StoreArithmetic {
public:
    DataWithDictionary();
    int Get(TestProperty property) const;

private:
    std::unordered_map<TestProperty, int32_t> properties;
};

struct TestResult {
    std::string testType;
    int64_t timeMs = 0;
    int64_t timeTicks = 0;  // steady-clock nanoseconds
    double sum = 0;
    JSON_FIELDS(testType, timeMs, timeTicks, sum)
};

struct PerformanceTestResults {
    int iterations = 0;
    TestResult ifElseGet, arrayGet, dictGet, ifElseAdd, arrayAdd, dictAdd, ifElseDiv, arrayDiv, dictDiv;
    JSON_FIELDS(iterations, ifElseGet, arrayGet, dictGet, ifElseAdd, arrayAdd, dictAdd, ifElseDiv, arrayDiv, dictDiv)
};

class PropertyPerformanceTest {
public:
    // Runs the benchmark with `iterations` rounds per loop and returns its results as JSON text.
    static std::string RunTest(int iterations);
    static void RunTest2() {}
};

}  // namespace Test
