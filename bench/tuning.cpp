// The per-frame cost of the process-wide tuning accessors (read lock, reference copy, one map
// search), alone and with readers on other threads, and of the digest hasher's text feed.
#include <benchmark/benchmark.h>

#include <string>

#include "ks/game/world/digest.hpp"
#include "ks/game/world/tuning.hpp"

namespace {

namespace t = ks::game::tuning;

void BM_TuningValue(benchmark::State& state) {
    if (state.thread_index() == 0) t::install(ks::game::TuningTable::defaults());
    for (auto _ : state) {
        benchmark::DoNotOptimize(t::value(t::camera::far_plane));
        benchmark::DoNotOptimize(t::int_value(t::net::sync_check_steps));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TuningValue)->Threads(1)->Threads(4);

void BM_TuningDefaultWithoutTable(benchmark::State& state) {
    t::testing::clear_installed();
    for (auto _ : state) benchmark::DoNotOptimize(t::value(t::camera::far_plane));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TuningDefaultWithoutTable);

void BM_DigestText(benchmark::State& state) {
    const std::string text(4096, 'x');
    for (auto _ : state) {
        ks::game::DigestHasher h;
        h.write_text(text);
        benchmark::DoNotOptimize(h.finish());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DigestText);

}  // namespace

BENCHMARK_MAIN();
