// Local-search speed: evaluated moves per second, and annealing moves per
// second per thread with 1 ... all threads. Runs on syeast0 vs syeast10 when
// the data folder outside the repository holds them (bench_data.hpp), otherwise on a generated
// pair of the same size (1,004 vertices, 8,323 and 9,155 edges).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_data.hpp"
#include "app/generate.hpp"
#include "core/util.hpp"
#include "ga/anneal.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

struct fixture {
  graph_ptr g1, g2;
  std::shared_ptr<const anneal_index> index;
  carrier c;  // S3
  std::unique_ptr<alignment> start;
  std::string label;

  fixture() {
    // The real pair lives outside the repository (bench_data.hpp).
    const std::string dir = bench_data_dir();
    const std::string p1 = dir + "/syeast0.el", p2 = dir + "/syeast10.gw";
    if (file_exists(p1.c_str()) && file_exists(p2.c_str())) {
      g1 = graph_read(p1);
      g2 = graph_read(p2);
      label = "syeast0-syeast10";
    } else {
      char tmpl[] = "/tmp/vorna-bench-XXXXXX";
      if (!mkdtemp(tmpl)) std::abort();
      generate_options o;
      o.vertices = 1004;
      o.avg_degree = 2.0 * 8323 / 1004;
      o.noise = 0.1;
      o.output_dir = tmpl;
      const generate_result made = generate_network_pair(o);
      g1 = graph_read(made.network1);
      g2 = graph_read(made.network2);
      std::filesystem::remove_all(tmpl);
      label = "generated-1004";
    }
    index = anneal_index_create(*g1, *g2);
    rng r(1);
    start = alignment_calloc(g1.get(), g2.get());
    alignment_randomize(*start, r);
  }
};

fixture& shared_fixture() {
  static fixture f;
  return f;
}

void BM_MoveEvaluate(benchmark::State& state) {
  fixture& f = shared_fixture();
  anneal_state s;
  anneal_state_init(s, *f.index, f.c, *f.start->perm);
  rng r(2);
  std::int64_t sum = 0;
  for (auto _ : state) {
    const vn_int u = random_range(r, f.index->n1), j = random_range(r, f.index->n2);
    if (u == j) continue;
    const anneal_move m = anneal_move_eval(s, u, j);
    sum += m.d_conserved;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(f.label);
}
BENCHMARK(BM_MoveEvaluate);

// A whole annealing schedule of a fixed number of moves per thread.
void BM_Anneal(benchmark::State& state) {
  fixture& f = shared_fixture();
  anneal_options o;
  o.moves = std::int64_t{1} << 24;
  o.n_threads = static_cast<vn_int>(state.range(0));
  auto best = alignment_calloc(f.g1.get(), f.g2.get());
  double per_thread = 0.0, s3 = 0.0;
  for (auto _ : state) {
    const anneal_result res = anneal_run(*f.index, f.c, {f.start->perm.get()}, o, *best);
    per_thread = static_cast<double>(o.moves) / res.seconds;
    s3 = best->score;
  }
  state.counters["moves_per_s_per_thread"] = per_thread;
  state.counters["S3"] = s3;
  state.SetLabel(f.label);
}
BENCHMARK(BM_Anneal)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace vorna

BENCHMARK_MAIN();
