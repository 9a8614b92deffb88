// Life-cycle service frame pass against a plain loop over the same callbacks.
//   BM_FramePass/N       one steady per-frame pass (no awake or start items pending), N update tasks
//   BM_PlainLoop/N       a loop calling N std::function callbacks of the same kind
//   BM_RegisterTasks/N   the set-up of BM_FramePass/N: N update tasks registered on a fresh service
//                        (the service is made and destroyed outside the timed part)
// allocs_per_frame counts heap allocations per pass, allocs_per_task per registration (operator new
// is counted process-wide).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "core/LifeCycleMgr.h"
#include "platform/engine/Engine.h"
#include "perf/BenchEngine.h"

namespace {
std::atomic<int64_t> g_allocations{0};
}

// The replaced operator new allocates with malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Halcyra::Core::LifeCycleMgr;

volatile int64_t g_sink = 0;

void BM_FramePass(benchmark::State& state) {
    BenchEngine host;
    LifeCycleMgr::Initialize();
    auto* mgr = LifeCycleMgr::Instance();
    int64_t counter = 0;
    for (int64_t i = 0; i < state.range(0); ++i) mgr->AddUpdateTask([&counter] { ++counter; });
    host.engine->Step(0.02);  // first frame: the component's start step
    const int64_t allocsBefore = g_allocations.load();
    for (auto _ : state) {
        mgr->Update();
        benchmark::ClobberMemory();
    }
    const int64_t allocs = g_allocations.load() - allocsBefore;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    g_sink = counter;
}
BENCHMARK(BM_FramePass)->Arg(0)->Arg(1000)->Arg(30000);

void BM_PlainLoop(benchmark::State& state) {
    int64_t counter = 0;
    std::vector<std::function<void()>> callbacks;
    for (int64_t i = 0; i < state.range(0); ++i) callbacks.emplace_back([&counter] { ++counter; });
    for (auto _ : state) {
        for (auto& cb : callbacks) cb();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    g_sink = counter;
}
BENCHMARK(BM_PlainLoop)->Arg(1000)->Arg(30000);

void BM_RegisterTasks(benchmark::State& state) {
    BenchEngine host;
    int64_t counter = 0;
    int64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LifeCycleMgr::Initialize();
        auto* mgr = LifeCycleMgr::Instance();
        const int64_t allocsBefore = g_allocations.load();
        state.ResumeTiming();
        for (int64_t i = 0; i < state.range(0); ++i) mgr->AddUpdateTask([&counter] { ++counter; });
        state.PauseTiming();
        allocs += g_allocations.load() - allocsBefore;
        engine::Object::DestroyImmediate(mgr->sceneObject());
        state.ResumeTiming();
    }
    state.counters["allocs_per_task"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations() * std::max<int64_t>(state.range(0), 1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    g_sink = counter;
}
BENCHMARK(BM_RegisterTasks)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
