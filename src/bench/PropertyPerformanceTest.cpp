/*
 * Times the same property reads on three stores, a switch over fields, an array indexed by code
 * and a dictionary, and then an addition and a division method of each. The stores expand the same
 * TEST_PROPERTY_LIST, so their read sums can be checked against each other. RunTest warms up,
 * measures the reads, additions and divisions in that order, logs the figures and returns the nine
 * results as JSON.
 */
#include "bench/PropertyPerformanceTest.h"

#include <chrono>
#include <random>

#include "platform/base/Debug.h"
#include "platform/base/Format.h"

namespace Test {
namespace {

// Each iteration reads these five properties, so 1000 iterations make 5000 Get calls per store.
constexpr TestProperty kProbes[] = {TestProperty::HpMax, TestProperty::Atk, TestProperty::Critical,
                                    TestProperty::AngerDmgAdd, TestProperty::EnemyRecoveryCut};

// Measures one interval at a time: a further Start and Stop replaces the earlier result and does
// not add to it. The steady clock never runs backwards, even when the system time is changed.
class Stopwatch {
public:
    void Start() { start_ = Clock::now(); }
    void Stop() { elapsed_ = Clock::now() - start_; }
    // The cast drops the fraction, so 1,999,999 nanoseconds count as 1 millisecond.
    int64_t ElapsedMilliseconds() const { return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count(); }
    // One tick is one nanosecond here.
    int64_t ElapsedTicks() const { return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_{};
    Clock::duration elapsed_{};
};

// Uniform doubles in [0, 1) from 53 random bits, the same sequence on every run.
class Random {
public:
    // Shifting a 64-bit draw right by 11 leaves 53 bits, which a double holds exactly. The largest
    // value, 2^53 - 1, times 2^-53 stays just below 1.
    double NextDouble() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

private:
    // Default construction uses the engine's fixed default seed, which is what makes the sequence
    // repeat.
    std::mt19937_64 engine_;
};

template <class Store>
int32_t SumReads(const Store& store, int iterations, Stopwatch& watch) {
    uint32_t sum = 0;  // wraps like a 32-bit integer sum
    watch.Start();
    for (int i = 0; i < iterations; ++i) {
        // The cast to unsigned makes overflow well defined, and negative values still add up
        // correctly: -1 becomes 4294967295, and adding that lowers the sum by 1.
        for (TestProperty p : kProbes) sum += static_cast<uint32_t>(store.Get(p));
    }
    watch.Stop();
    return static_cast<int32_t>(sum);
}

template <class Store>
double SumAdds(const Store& store, int iterations, Random& random, Stopwatch& watch) {
    double sum = 0;
    watch.Start();
    // The first argument lies from 0 up to 100. Drawing the random number is part of the measured
    // time, equally for each store.
    for (int i = 0; i < iterations; ++i) sum += store.TestAdd(random.NextDouble() * 100, 1000);
    watch.Stop();
    return sum;
}

template <class Store>
double SumDivides(const Store& store, int iterations, Random& random, Stopwatch& watch) {
    double sum = 0;
    watch.Start();
    // Adding 1 keeps the second argument from ever being zero: a draw of 0 gives 1, a draw of 0.5
    // gives 51.
    for (int i = 0; i < iterations; ++i) sum += store.TestDivide(1000, random.NextDouble() * 100 + 1);
    watch.Stop();
    return sum;
}

void Info(std::string_view format, std::initializer_list<engine::FormatArg> args) {
    engine::Debug::Log(engine::Format(format, args));
}

TestResult ResultOf(const char* type, const Stopwatch& watch, double sum) {
    return TestResult{type, watch.ElapsedMilliseconds(), watch.ElapsedTicks(), sum};
}

}  // namespace

// The macro turns each list entry into one case that returns its field, so a new property needs no
// edit here. Other values give 0.
int DataWithIfElse::Get(TestProperty property) const {
    switch (property) {
#define TEST_PROPERTY_CASE(Name, field, code, value) \
    case TestProperty::Name: return field;
        TEST_PROPERTY_LIST(TEST_PROPERTY_CASE)
#undef TEST_PROPERTY_CASE
        default: return 0;
    }
}

DataWithArray::DataWithArray() {
// The list's codes serve directly as indexes, so each must fit the array, and Get finds only those
// from 1 to kTestPropertyCount.
#define TEST_PROPERTY_SET(Name, field, code, value) properties[code] = value;
    TEST_PROPERTY_LIST(TEST_PROPERTY_SET)
#undef TEST_PROPERTY_SET
}

int DataWithArray::Get(TestProperty property) const {
    int code = static_cast<int>(property);
    // The range is tested on the signed value, since a negative code cast to size_t would become a
    // huge index. Codes out of range read slot 0.
    return code >= 1 && code <= kTestPropertyCount ? properties[static_cast<size_t>(code)] : properties[0];
}

DataWithDictionary::DataWithDictionary() {
#define TEST_PROPERTY_INSERT(Name, field, code, value) properties.emplace(TestProperty::Name, value);
    TEST_PROPERTY_LIST(TEST_PROPERTY_INSERT)
#undef TEST_PROPERTY_INSERT
}

int DataWithDictionary::Get(TestProperty property) const {
    // A lookup with find adds no entry for a missing property, so reading leaves the store
    // unchanged.
    auto it = properties.find(property);
    return it == properties.end() ? 0 : it->second;
}

// With zero or negative iterations the timed loops do nothing and the sums are 0, but the warm-up
// still runs.
std::string PropertyPerformanceTest::RunTest(int iterations) {
    Info("Running {0} iterations...\n", {iterations});
    DataWithIfElse ifElse;
    DataWithArray array;
    DataWithDictionary dict;

    // Warm-up of the array and dictionary stores, untimed.
    volatile int sink = 0;
    for (int i = 0; i < 1000; ++i) {
        // Writing to a volatile variable keeps the compiler from removing these otherwise unused
        // reads.
        for (TestProperty p : kProbes) sink = array.Get(p) + dict.Get(p);
    }
    (void)sink;

    Stopwatch getIf, getArray, getDict;
    const int32_t sum1 = SumReads(ifElse, iterations, getIf);
    const int32_t sum2 = SumReads(array, iterations, getArray);
    const int32_t sum3 = SumReads(dict, iterations, getDict);

    // One generator feeds all six runs, each continuing where the last one stopped. With 1000
    // iterations the first store's additions take draws 0 to 999 and the second's take 1000 to
    // 1999, so these sums need not match across stores as the read sums should.
    Random random;
    Stopwatch addIf, addArray, addDict, divIf, divArray, divDict;
    const double sumAdd1 = SumAdds(ifElse, iterations, random, addIf);
    const double sumAdd2 = SumAdds(array, iterations, random, addArray);
    const double sumAdd3 = SumAdds(dict, iterations, random, addDict);
    const double sumDiv1 = SumDivides(ifElse, iterations, random, divIf);
    const double sumDiv2 = SumDivides(array, iterations, random, divArray);
    const double sumDiv3 = SumDivides(dict, iterations, random, divDict);

    const int64_t msIf = getIf.ElapsedMilliseconds();
    const int64_t msArray = getArray.ElapsedMilliseconds();
    const int64_t msDict = getDict.ElapsedMilliseconds();
    Info("=== Property Performance Test ===", {});
    Info("###test dict for aot : If-Else (Direct) Time: {0}ms ({1} ticks)", {msIf, getIf.ElapsedTicks()});
    Info("###test dict for aot : Array (If-Else Index) Time: {0}ms ({1} ticks)", {msArray, getArray.ElapsedTicks()});
    Info("###test dict for aot : Dictionary Time: {0}ms ({1} ticks)", {msDict, getDict.ElapsedTicks()});
    Info("\nComparisons:", {});
    // A negative difference means that the array was faster than the switch.
    Info("###test dict for aot : Array vs If-Else: {0}ms", {msArray - msIf});
    Info("###test dict for aot : Dictionary vs If-Else: {0}ms", {msDict - msIf});
    // A switch run shorter than one millisecond gives 0 here, and the ratios are left out to avoid
    // dividing by zero. With 20 ms for the switch and 30 ms for the array, the line shows 1.50.
    if (msIf > 0) {
        Info("###test dict for aot : Array is {0:F2}x times the if-else direct approach",
             {static_cast<float>(msArray) / static_cast<float>(msIf)});
        Info("###test dict for aot : Dictionary is {0:F2}x times the if-else direct approach",
             {static_cast<float>(msDict) / static_cast<float>(msIf)});
    }
    Info("\n###test dict for aot : Verification - Sum1: {0}, Sum2: {1}, Sum3: {2}", {sum1, sum2, sum3});
    Info("\n=== Addition Operation Test (double) ===", {});
    Info("###test dict for aot : If-Else Add Time: {0}ms ({1} ticks)", {addIf.ElapsedMilliseconds(), addIf.ElapsedTicks()});
    Info("###test dict for aot : Array Add Time: {0}ms ({1} ticks)", {addArray.ElapsedMilliseconds(), addArray.ElapsedTicks()});
    Info("###test dict for aot : Dictionary Add Time: {0}ms ({1} ticks)",
         {addDict.ElapsedMilliseconds(), addDict.ElapsedTicks()});
    Info("###test dict for aot : Add Verification - SumAdd1: {0:F2}, SumAdd2: {1:F2}, SumAdd3: {2:F2}",
         {sumAdd1, sumAdd2, sumAdd3});
    Info("\n=== Division Operation Test (double) ===", {});
    Info("###test dict for aot : If-Else Divide Time: {0}ms ({1} ticks)", {divIf.ElapsedMilliseconds(), divIf.ElapsedTicks()});
    Info("###test dict for aot : Array Divide Time: {0}ms ({1} ticks)",
         {divArray.ElapsedMilliseconds(), divArray.ElapsedTicks()});
    Info("###test dict for aot : Dictionary Divide Time: {0}ms ({1} ticks)",
         {divDict.ElapsedMilliseconds(), divDict.ElapsedTicks()});
    Info("###test dict for aot : Divide Verification - SumDiv1: {0:F2}, SumDiv2: {1:F2}, SumDiv3: {2:F2}",
         {sumDiv1, sumDiv2, sumDiv3});
    Info("\n###test dict for aot : === Test Complete ===", {});

    PerformanceTestResults results;
    results.iterations = iterations;
    // A double represents each 32-bit integer exactly, so the read sums reach ResultOf without
    // rounding.
    results.ifElseGet = ResultOf("IfElse-Get", getIf, sum1);
    results.arrayGet = ResultOf("Array-Get", getArray, sum2);
    results.dictGet = ResultOf("Dict-Get", getDict, sum3);
    results.ifElseAdd = ResultOf("IfElse-Add", addIf, sumAdd1);
    results.arrayAdd = ResultOf("Array-Add", addArray, sumAdd2);
    results.dictAdd = ResultOf("Dict-Add", addDict, sumAdd3);
    results.ifElseDiv = ResultOf("IfElse-Div", divIf, sumDiv1);
    results.arrayDiv = ResultOf("Array-Div", divArray, sumDiv2);
    results.dictDiv = ResultOf("Dict-Div", divDict, sumDiv3);
    return json::Mapper::ToJson(results);
}

}  // namespace Test
