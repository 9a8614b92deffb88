// Parsing a document whose one object holds many keys (a large answer of short keys), by the
// order-keeping parse every reader uses, against the library's own parses of the same text: its
// order-keeping one and its plain (key-sorted) one.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json/Json.h"

namespace {

std::string ManyKeys(int64_t n) {
    std::string s = "{";
    for (int64_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i * 7919 % n) + "\":" + std::to_string(i);
    return s + "}";
}

void BM_ParseDocumentManyKeys(benchmark::State& state) {
    const std::string text = ManyKeys(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(json::ParseDocument(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LibraryOrderedParseManyKeys(benchmark::State& state) {
    const std::string text = ManyKeys(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(json::Json::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LibraryPlainParseManyKeys(benchmark::State& state) {
    const std::string text = ManyKeys(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ParseDocumentManyKeys)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryOrderedParseManyKeys)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPlainParseManyKeys)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
