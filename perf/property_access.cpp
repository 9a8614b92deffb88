// Reading battle stats by code from the three stores: switch over named fields, array, hash map.
#include <benchmark/benchmark.h>

#include "bench/PropertyPerformanceTest.h"

namespace {

constexpr Test::TestProperty kProbes[] = {Test::TestProperty::HpMax, Test::TestProperty::Atk,
                                          Test::TestProperty::Critical, Test::TestProperty::AngerDmgAdd,
                                          Test::TestProperty::EnemyRecoveryCut};

// The store is built before the timed loop, so only the Get calls are measured. A Store must be
// default-constructible and give values that add to an int.
template <class Store>
void BM_ReadProbes(benchmark::State& state) {
    Store store;
    for (auto _ : state) {
        int sum = 0;
        for (auto p : kProbes) sum += store.Get(p);
        benchmark::DoNotOptimize(sum);
    }
    // The 5 is the length of kProbes and must change with it: 1000 iterations report 5000 items.
    state.SetItemsProcessed(state.iterations() * 5);
}

BENCHMARK(BM_ReadProbes<Test::DataWithIfElse>)->Name("ReadProbes/Switch");
BENCHMARK(BM_ReadProbes<Test::DataWithArray>)->Name("ReadProbes/Array");
BENCHMARK(BM_ReadProbes<Test::DataWithDictionary>)->Name("ReadProbes/Dictionary");

}  // namespace

BENCHMARK_MAIN();
