// The search at scale. Google Benchmark mode: moves per second per thread of
// the timed search's move loop (search_run with a fixed budget, cold start,
// proposals along edges as in `vorna align --seconds`) on generated pairs of
// 1,000 to 100,000 vertices (average degree 10, 20 at 100,000: about
// 1,000,000 edges; 10% added edges, 10% extra vertices) and on syeast0
// against syeast10 (vertices:0, when the data folder of bench_data.hpp has
// them), started from the true map with 5% of its vertices displaced, which
// is where a search from a good constructive start spends its time:
//   bench_scale [--benchmark_filter=...]
// Pipeline mode: the phases before the search on a pair of network files,
// each timed alone, and the peak resident memory:
//   vorna generate --vertices 100000 --avg-degree 20 --extra-vertices 10000 -o DIR
//   bench_scale --pipeline DIR/net1.el DIR/net2.el THREADS [SEARCH_SECONDS]
// loads both files, builds the search index, the constructive start index
// and the constructive starts (as many as a timed run builds, on THREADS
// threads), then optionally searches SEARCH_SECONDS from them.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/generate.hpp"
#include "bench_data.hpp"
#include "core/util.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "search/search_state.hpp"
#include "search/construct.hpp"
#include "search/search.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

graph_ptr graph_of(const generated_network& net) {
  std::vector<std::pair<std::string, std::string>> edges;
  edges.reserve(net.edges.size());
  for (const edge_pair& e : net.edges)
    edges.emplace_back(net.names[static_cast<std::size_t>(e.first)], net.names[static_cast<std::size_t>(e.second)]);
  return graph_from_names(net.names, edges);
}

generate_options scale_options(vn_int vertices, double degree) {
  generate_options o;
  o.vertices = vertices;
  o.avg_degree = degree;
  o.noise = 0.1;
  o.extra_vertices = vertices / 10;
  o.seed = 11;
  return o;
}

// The pair lookup of the search index: as the program picks it, or forced
// (the matrix; the rows as picked per move, always searched, always marked).
enum lookup { picked = 0, matrix = 1, rows = 2, rows_search = 3, rows_mark = 4 };

struct scale_pair {
  graph_ptr g1, g2;
  std::shared_ptr<const anneal_index> indices[5];
  std::unique_ptr<permutation> start;

  const anneal_index& index(std::int64_t kind) {
    auto& x = indices[kind];
    if (!x) {
      const std::size_t limit = kind == picked ? kAnnealDenseLimit : kind == matrix ? ~std::size_t{0} : 0;
      const anneal_row_lookup how = kind == rows_search ? anneal_row_lookup::search
                                    : kind == rows_mark ? anneal_row_lookup::mark
                                                        : anneal_row_lookup::adaptive;
      x = anneal_index_create(*g1, *g2, limit, how);
    }
    return *x;
  }

  scale_pair(vn_int vertices, double degree) {
    const generated_pair made = generate_pair(scale_options(vertices, degree));
    g1 = graph_of(made.network1);
    g2 = graph_of(made.network2);
    damaged_true_start();
  }
  // syeast0 against syeast10 (the same proteins, so the same names).
  scale_pair(graph_ptr a, graph_ptr b) : g1(std::move(a)), g2(std::move(b)) { damaged_true_start(); }

  void damaged_true_start() {
    // The true map (same names), then 5% of the network-1 vertices displaced
    // by random swaps and changes.
    std::unordered_map<std::string, vn_int> number2;
    for (vn_int v = 0; v < g2->n_vertices; ++v) number2[g2->vertices_by_number[static_cast<std::size_t>(v)]->name] = v;
    std::vector<vn_int> map;
    for (vn_int u = 0; u < g1->n_vertices; ++u)
      map.push_back(number2.at(g1->vertices_by_number[static_cast<std::size_t>(u)]->name));
    std::vector<vn_int> perm = permutation_from_map(map, g2->n_vertices).elements;
    rng r(5);
    for (vn_int k = 0; k < g1->n_vertices / 20; ++k)
      std::swap(perm[static_cast<std::size_t>(random_range(r, g1->n_vertices))],
                perm[static_cast<std::size_t>(random_range(r, g2->n_vertices))]);
    start = std::make_unique<permutation>();
    start->degree = g2->n_vertices;
    start->elements = std::move(perm);
  }
};

// vertices 0: the yeast pair, or null when the data folder lacks it.
scale_pair* pair_of(vn_int vertices) {
  static std::map<vn_int, std::unique_ptr<scale_pair>> made;
  auto& p = made[vertices];
  if (!p && vertices > 0) p = std::make_unique<scale_pair>(vertices, vertices >= 100000 ? 20.0 : 10.0);
  if (!p && vertices == 0) {
    const std::string p1 = bench_data_dir() + "/syeast0.el", p2 = bench_data_dir() + "/syeast10.gw";
    if (file_exists(p1.c_str()) && file_exists(p2.c_str()))
      p = std::make_unique<scale_pair>(graph_load(p1), graph_load(p2));
  }
  return p.get();
}

// range(0): vertices of network 1; range(1): threads; range(2): lookup.
void BM_SearchMoves(benchmark::State& state) {
  scale_pair* pp = pair_of(static_cast<vn_int>(state.range(0)));
  if (!pp) {
    state.SkipWithError("syeast0.el and syeast10.gw are not in the data folder");
    return;
  }
  scale_pair& p = *pp;
  const anneal_index& x = p.index(state.range(2));
  carrier c;  // S3
  search_options o;
  o.moves = std::int64_t{1} << 23;
  o.n_threads = static_cast<vn_int>(state.range(1));
  o.seed = 3;
  o.cold_start = true;
  double per_thread = 0.0, s3 = 0.0;
  for (auto _ : state) {
    const search_result res = search_run(x, c, {p.start.get()}, o);
    per_thread = static_cast<double>(res.moves_done) / res.seconds / o.n_threads;
    s3 = res.best->score;
  }
  state.counters["moves_per_s_per_thread"] = per_thread;
  state.counters["S3"] = s3;
  state.counters["V2"] = p.g2->n_vertices;
  state.counters["E2"] = p.g2->n_edges;
  state.counters["matrix"] = x.dense.empty() ? 0 : 1;
}
BENCHMARK(BM_SearchMoves)
    ->ArgNames({"vertices", "threads", "lookup"})
    ->Args({0, 1, picked})
    ->Args({0, 1, rows})
    ->ArgsProduct({{1000, 2000, 4000, 6000, 10000}, {1}, {matrix, rows}})
    ->ArgsProduct({{1000, 100000}, {1}, {rows_search, rows_mark}})
    ->Args({50000, 1, picked})
    ->Args({100000, 1, picked})
    ->Args({1000, 8, picked})
    ->Args({100000, 8, picked})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One move evaluated (uniform proposals, nothing applied): the lookups alone.
void BM_MoveEvaluate(benchmark::State& state) {
  scale_pair& p = *pair_of(static_cast<vn_int>(state.range(0)));
  const anneal_index& x = p.index(picked);
  carrier c;
  anneal_state s;
  anneal_state_init(s, x, c, *p.start);
  rng r(2);
  std::int64_t sum = 0;
  for (auto _ : state) {
    const vn_int u = random_range(r, x.n1), j = random_range(r, x.n2);
    if (u == j) continue;
    sum += anneal_move_eval(s, u, j).d_conserved;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveEvaluate)->ArgName("vertices")->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double peak_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

int pipeline(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_scale --pipeline NETWORK1 NETWORK2 THREADS [SEARCH_SECONDS]\n");
    return 2;
  }
  const auto threads = static_cast<vn_int>(std::max(1, std::atoi(argv[4])));
  const double search_seconds = argc > 5 ? std::atof(argv[5]) : 0.0;
  try {
    auto t = std::chrono::steady_clock::now();
    graph_ptr g1 = graph_load(argv[2]);
    graph_ptr g2 = graph_load(argv[3]);
    std::printf("pair: %d vertices / %d edges against %d / %d\n", g1->n_vertices, g1->n_edges, g2->n_vertices,
                g2->n_edges);
    std::printf("load both files       %7.3f s\n", seconds_since(t));
    t = std::chrono::steady_clock::now();
    const auto index = anneal_index_create(*g1, *g2);
    std::printf("search index          %7.3f s\n", seconds_since(t));
    t = std::chrono::steady_clock::now();
    const auto cx = construct_index_create(*g1, *g2);
    std::printf("start index           %7.3f s\n", seconds_since(t));
    carrier c;
    t = std::chrono::steady_clock::now();
    // As many distinct starts as a timed run builds at most.
    const std::vector<permutation> starts =
        construct_seed_extend_starts(*cx, c, 1, std::min<vn_int>(threads, 4), threads);
    std::printf("constructive starts   %7.3f s  (%zu on %d threads)\n", seconds_since(t), starts.size(), threads);
    if (search_seconds > 0.0) {
      search_options o;
      o.seconds = search_seconds;
      o.n_threads = threads;
      o.seed = 1;
      o.cold_start = true;
      std::vector<const permutation*> ptrs;
      for (const permutation& p : starts) ptrs.push_back(&p);
      const search_result res = search_run(*index, c, ptrs, o);
      std::printf("search %.1f s: S3 %.6f, %.3g moves/s per thread\n", res.seconds,
                  static_cast<double>(res.best->score),
                  static_cast<double>(res.moves_done) / res.seconds / threads);
    }
    std::printf("peak RSS              %.1f MiB\n", peak_mib());
  } catch (const vn_abort&) {
    std::fprintf(stderr, "bench_scale: %s\n", vn_errstr().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_scale: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vorna

int main(int argc, char** argv) {

  if (argc >= 2 && std::strcmp(argv[1], "--pipeline") == 0) return vorna::pipeline(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
