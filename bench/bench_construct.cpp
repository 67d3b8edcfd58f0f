// The seed-and-extend start: its speed on a generated 10,000-vertex pair
// (Google Benchmark, no arguments), and a diagnostic mode that builds the
// start for two network files, scores it and can save it as an alignment
// file, so that the start alone and the start followed by `vorna polish` can
// be measured:
//   bench_construct NETWORK1 NETWORK2 [OUTPUT_ALIGNMENT] [SEED] [ANCHOR_RANK]
// prints the time of the index and of the start, its S3, EC, conserved edges
// and node correctness, and the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "align/fast_score.hpp"
#include "generated_pair.hpp"
#include "core/status.hpp"
#include "search/construct.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

// 10,000 vertices, degree 10, 10% noise, seed 7.
bench_pair& shared_pair() {
  static bench_pair p = [] {
    generate_options o;
    o.vertices = 10000;
    o.avg_degree = 10;
    o.noise = 0.1;
    o.seed = 7;
    return bench_generated_pair(o);
  }();
  return p;
}

void BM_ConstructIndex(benchmark::State& state) {
  bench_pair& p = shared_pair();
  for (auto _ : state) benchmark::DoNotOptimize(construct_index_create(*p.g1, *p.g2));
}
BENCHMARK(BM_ConstructIndex)->Unit(benchmark::kMillisecond);

void BM_ConstructStart(benchmark::State& state) {
  bench_pair& p = shared_pair();
  const auto x = construct_index_create(*p.g1, *p.g2);
  carrier c;
  rng r(1);
  for (auto _ : state) benchmark::DoNotOptimize(construct_seed_extend(*x, c, r));
}
BENCHMARK(BM_ConstructStart)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int diagnose(int argc, char** argv) {
  const std::string out = argc > 3 ? argv[3] : "";
  const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
  construct_options o;
  o.anchor_rank = argc > 5 ? std::atoi(argv[5]) : 0;
  try {
    graph_ptr g1 = graph_read(argv[1]);
    graph_ptr g2 = graph_read(argv[2]);
    carrier c;  // S3, edges only
    auto t0 = std::chrono::steady_clock::now();
    const auto x = construct_index_create(*g1, *g2);
    const double index_s = seconds_since(t0);
    rng r(seed);
    t0 = std::chrono::steady_clock::now();
    permutation p = construct_seed_extend(*x, c, r, o);
    const double start_s = seconds_since(t0);

    auto a = alignment_calloc(g1.get(), g2.get());
    *a->perm = std::move(p);
    auto space = compute_aux_space_malloc(*g1, *g2, score_index_create(*g1, *g2));
    alignment_compute(*a, c, *space);
    c.measure = edge_measure::ec;
    alignment_compute(*a, c, *space);
    const float ec = a->edge_score;
    c.measure = edge_measure::s3;
    alignment_compute(*a, c, *space);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("index %.3f s  start %.3f s  S3 %.6f  EC %.6f  conserved %d of %d  node correctness %.6f  peak RSS %.1f MiB\n",
                index_s, start_s, static_cast<double>(a->edge_score), static_cast<double>(ec), a->conserved_edges,
                g1->n_edges, static_cast<double>(alignment_node_correctness(*a)),
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (!out.empty()) alignment_write(*a, out.c_str());
    return 0;
  } catch (const vn_abort&) {
    std::fprintf(stderr, "bench_construct: %s\n", vn_errstr().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_construct: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace vorna

int main(int argc, char** argv) {
  if (argc >= 3 && std::strncmp(argv[1], "--", 2) != 0) return vorna::diagnose(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
