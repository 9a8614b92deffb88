/*
 * Checks three property stores against one another and then the benchmark that times them. The
 * stores must return the same value for each code and divide in the same way, or their timings
 * could not be compared. RunTest returns its figures as JSON text and also writes a report to the
 * engine log, so RunWith gathers both for the tests. Random values and timings vary from run to
 * run; they are checked by range, while fixed sums and report lines are checked exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/PropertyPerformanceTest.h"
#include "platform/json/Json.h"
#include "support/TestEngine.h"

using namespace Test;

namespace {

TEST(PropertyStores, AllStoresAgreeOnEveryCode) {
    DataWithIfElse a;
    DataWithArray b;
    DataWithDictionary c;
    // The position in this table is the property code: code 1 gives 100, code 13 gives 25 and code
    // 34, the last, gives 8.
    const int expected[] = {0,  100, 50, 30, 20, 15, 10, 8,  12, 9,  7,  5,  3,  25, 15, 20, 10, 18,
                            12, 30,  20, 22, 11, 19, 9,  21, 10, 23, 13, 24, 14, 28, 18, 16, 8};
    // The loop runs past both ends of the table, from -3 to 40, because a store must answer 0 for
    // a code it doesn't know instead of reading outside its data.
    for (int code = -3; code <= 40; ++code) {
        auto p = static_cast<TestProperty>(code);
        // The bounds are tested before the table is indexed, so codes such as -3 or 35 never reach
        // it.
        int want = code >= 0 && code <= 34 ? expected[code] : 0;
        EXPECT_EQ(a.Get(p), want) << code;
        EXPECT_EQ(b.Get(p), want) << code;
        EXPECT_EQ(c.Get(p), want) << code;
    }
}

TEST(PropertyStores, DivisionByZeroGivesZero) {
    DataWithIfElse a;
    DataWithArray b;
    DataWithDictionary c;
    EXPECT_EQ(a.TestDivide(5, 0), 0);
    EXPECT_EQ(b.TestDivide(5, 0), 0);
    EXPECT_EQ(c.TestDivide(5, 0), 0);
    // The quotient is not cut to an integer. 0.25 has an exact binary form, so plain equality
    // works here.
    EXPECT_EQ(a.TestDivide(1, 4), 0.25);
    EXPECT_EQ(b.TestDivide(1, 4), 0.25);
    EXPECT_EQ(c.TestDivide(1, 4), 0.25);
    EXPECT_EQ(c.TestAdd(1.5, 2), 3.5);
}

struct BenchRun {
    json::Json result;
    std::vector<std::string> lines;
};

BenchRun RunWith(int iterations) {
    testing_support::TestEngine engine;
    BenchRun r;
    r.result = json::Json::parse(PropertyPerformanceTest::RunTest(iterations));
    // The lines are copied out because the engine, and its log with it, ends when this function
    // returns.
    r.lines = engine.Lines();
    return r;
}

TEST(PropertyPerformanceTest, ThousandIterationsGiveTheExpectedSums) {
    BenchRun r = RunWith(1000);
    EXPECT_EQ(r.result["iterations"], 1000);
    std::vector<std::string> keys;
    // The keys are collected in the order the parsed object yields them, so the comparison below
    // also fixes the order of the fields.
    for (auto& [k, v] : r.result.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"iterations", "ifElseGet", "arrayGet", "dictGet", "ifElseAdd",
                                              "arrayAdd", "dictAdd", "ifElseDiv", "arrayDiv", "dictDiv"}));
    // The bounds are for 1000 iterations. A get sum is exactly 203 per iteration, so low equals
    // high. An add gives between 1000 and 1100 per iteration, and a division between 9.901 and
    // 1000.
    const struct {
        const char* field;
        const char* type;
        double low, high;
    } cases[] = {
        {"ifElseGet", "IfElse-Get", 203000, 203000}, {"arrayGet", "Array-Get", 203000, 203000},
        {"dictGet", "Dict-Get", 203000, 203000},     {"ifElseAdd", "IfElse-Add", 1000000, 1100000},
        {"arrayAdd", "Array-Add", 1000000, 1100000}, {"dictAdd", "Dict-Add", 1000000, 1100000},
        {"ifElseDiv", "IfElse-Div", 9901, 1000000},  {"arrayDiv", "Array-Div", 9901, 1000000},
        {"dictDiv", "Dict-Div", 9901, 1000000},
    };
    for (const auto& c : cases) {
        const auto& t = r.result[c.field];
        EXPECT_EQ(t["testType"], c.type);
        double sum = t["sum"].get<double>();
        EXPECT_GE(sum, c.low) << c.field;
        EXPECT_LE(sum, c.high) << c.field;
        // Timings depend on the machine, so zero or more is all that can be asked of them.
        EXPECT_GE(t["timeTicks"].get<int64_t>(), 0) << c.field;
        EXPECT_GE(t["timeMs"].get<int64_t>(), 0) << c.field;
    }
    // Each loop draws its own random values, so the add sums are not all the same.
    EXPECT_NE(r.result["ifElseAdd"]["sum"], r.result["arrayAdd"]["sum"]);
    EXPECT_EQ(r.lines.front(), "Running 1000 iterations...\n");
    EXPECT_EQ(r.lines.back(), "\n###test dict for aot : === Test Complete ===");
    bool verification = false;
    // Searches the whole log, so the check doesn't depend on where the verification line stands.
    for (const auto& l : r.lines)
        verification |= l == "\n###test dict for aot : Verification - Sum1: 203000, Sum2: 203000, Sum3: 203000";
    EXPECT_TRUE(verification);
}

TEST(PropertyPerformanceTest, ZeroIterationsGiveZeroSumsAndTheFixedLines) {
    // A negative count must act like zero in the loops, although the first line still prints it as
    // given: "Running -5 iterations...".
    for (int iterations : {0, -5}) {
        BenchRun r = RunWith(iterations);
        for (const char* f : {"ifElseGet", "arrayGet", "dictGet", "ifElseAdd", "arrayAdd", "dictAdd", "ifElseDiv",
                              "arrayDiv", "dictDiv"}) {
            EXPECT_EQ(r.result[f]["sum"].get<double>(), 0) << f;
        }
        // The ratio lines appear only when the switch loop measured more than 0 ms (an empty loop
        // normally measures 0 ms, unless the thread was preempted between the two clock reads).
        const bool ratios = r.result["ifElseGet"]["timeMs"].get<int64_t>() > 0;
        // This must stop the test on a mismatch, since the checks below index up to the last line:
        // 19 of 20, or 21 of 22 with the ratio lines.
        ASSERT_EQ(r.lines.size(), ratios ? 22u : 20u) << iterations;
        // The ratio lines come after the heading at index 5 and before the first verification, so
        // later lines move down by two: that verification is at 8 without them and at 10 with
        // them.
        const size_t k = ratios ? 2 : 0;
        EXPECT_EQ(r.lines[0], "Running " + std::to_string(iterations) + " iterations...\n");
        EXPECT_EQ(r.lines[1], "=== Property Performance Test ===");
        EXPECT_EQ(r.lines[5], "\nComparisons:");
        EXPECT_EQ(r.lines[8 + k], "\n###test dict for aot : Verification - Sum1: 0, Sum2: 0, Sum3: 0");
        EXPECT_EQ(r.lines[13 + k],
                  "###test dict for aot : Add Verification - SumAdd1: 0.00, SumAdd2: 0.00, SumAdd3: 0.00");
        EXPECT_EQ(r.lines[18 + k],
                  "###test dict for aot : Divide Verification - SumDiv1: 0.00, SumDiv2: 0.00, SumDiv3: 0.00");
        EXPECT_EQ(r.lines[19 + k], "\n###test dict for aot : === Test Complete ===");
    }
}

}  // namespace
