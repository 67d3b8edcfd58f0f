// Whole generations of the genetic algorithm: generations per second with 1,
// 2, 4, 8 and all threads (population 2,000, half of it elite, S3, fixed
// seed), on the fast paths and, for the side-by-side ratio, on the reference
// paths (sparse-matrix scoring, linear roulette). The network pair is made by
// the synthetic generator: 1,000 vertices, 8,000 edges against the same
// vertices with 9,000 edges. Each iteration is one population_step_roulette
// of a population that keeps evolving, as in a run. Also the per-child
// scoring time of both scorers on evolved members.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "align/fast_score.hpp"
#include "ga/population.hpp"
#include "generated_pair.hpp"
#include "similarity/carrier.hpp"

namespace vorna {
namespace {

constexpr vn_int kSize = 2000;
constexpr vn_int kElite = 1000;
constexpr std::uint32_t kSeed = 1;

struct fixture {
  graph_ptr g1, g2;
  std::unique_ptr<carrier> c;

  fixture() {
    generate_options o;
    o.vertices = 1000;
    o.avg_degree = 16;   // 8,000 edges
    o.noise = 0.125;     // + 1,000 in network 2
    o.seed = kSeed;
    bench_pair p = bench_generated_pair(o);
    g1 = std::move(p.g1);
    g2 = std::move(p.g2);
    c = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, nullptr);
  }
};

fixture& shared_fixture() {
  static fixture f;
  return f;
}

void run_generations(benchmark::State& state, bool reference) {
  fixture& f = shared_fixture();
  const auto threads = static_cast<vn_int>(state.range(0));
  rng interface_rng(kSeed);
  population_options o;
  o.interface_rng = &interface_rng;
  o.seed = kSeed;
  o.reference = reference;
  population_ptr pop = population_random(*f.c, kSize, kElite, *f.g1, *f.g2, threads, o);
  vn_int generation = 0;
  for (auto _ : state) {
    population_step_roulette(*pop, *f.c, ++generation);
    benchmark::DoNotOptimize(pop->alignments[0]->score);
  }
  state.counters["generations/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
  state.counters["children/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (kSize - kElite),
                                                    benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(f.g1->n_vertices) + "/" + std::to_string(f.g1->edges.size()) + " vs " +
                 std::to_string(f.g2->n_vertices) + "/" + std::to_string(f.g2->edges.size()));
}

void BM_generation(benchmark::State& state) { run_generations(state, false); }
void BM_generation_reference(benchmark::State& state) { run_generations(state, true); }

// Per-child scoring of members of an evolved population (200 generations on
// all threads), whose maps conserve many edges: unlike random maps, whether a
// pair is conserved is then hard to predict, which is what the scorer meets
// during most of a run.
std::vector<std::unique_ptr<alignment>>& evolved_members() {
  static std::vector<std::unique_ptr<alignment>> members;
  if (members.empty()) {
    fixture& f = shared_fixture();
    rng interface_rng(kSeed);
    population_options o;
    o.interface_rng = &interface_rng;
    o.seed = kSeed;
    const auto threads = static_cast<vn_int>(std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)));
    population_ptr pop = population_random(*f.c, kSize, kElite, *f.g1, *f.g2, threads, o);
    for (vn_int g = 1; g <= 200; ++g) population_step_roulette(*pop, *f.c, g);
    for (vn_int i = 0; i < kSize; ++i) members.push_back(std::move(pop->alignments[static_cast<std::size_t>(i)]));
  }
  return members;
}

void score_evolved(benchmark::State& state, bool reference) {
  fixture& f = shared_fixture();
  auto& members = evolved_members();
  auto space = reference ? compute_aux_space_malloc(*f.g1, *f.g2)
                         : compute_aux_space_malloc(*f.g1, *f.g2, score_index_create(*f.g1, *f.g2));
  std::size_t k = 0;
  for (auto _ : state) {
    alignment& a = *members[k++ % members.size()];
    if (reference)
      alignment_compute_reference(a, *f.c, *space);
    else
      alignment_compute(a, *f.c, *space);
    benchmark::DoNotOptimize(a.score);
  }
}

void BM_score_evolved_fast(benchmark::State& state) { score_evolved(state, false); }
void BM_score_evolved_reference(benchmark::State& state) { score_evolved(state, true); }
BENCHMARK(BM_score_evolved_fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_score_evolved_reference)->Unit(benchmark::kMicrosecond);

// 1, 2, 4, 8 and the processors online, in increasing order without repeats.
std::vector<std::int64_t> thread_counts() {
  std::vector<std::int64_t> t = {1, 2, 4, 8};
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) t.push_back(online);
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

void thread_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t t : thread_counts()) b->Arg(t);
}

// Real time: the work runs on the population's own threads, not the
// benchmark's, so CPU time of the calling thread would say nothing.
BENCHMARK(BM_generation)->Apply(thread_args)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generation_reference)
    ->Arg(1)
    ->Arg(std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)))
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorna

BENCHMARK_MAIN();
