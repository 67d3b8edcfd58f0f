// The assignment solvers and the Frank-Wolfe refiner: Google Benchmark cases
// (no arguments: dense and sparse assignment on gradient-like matrices, one
// refinement of a generated pair in both forms), and a diagnostic mode that
// refines one start of two network files and prints what it did:
//   bench_frank_wolfe NETWORK1 NETWORK2 START [SEED] [THREADS] [FORM] [ITERATIONS] [TOLERANCE] [OUTPUT_ALIGNMENT]
// START: construct (the seed-and-extend start), topo (the topological-
// similarity start; its candidate lists then also go to the refiner), random, names:F (the
// identity by names with a share F of the vertices shuffled among
// themselves) or a path to an alignment file. FORM: auto, dense or
// restricted. Maps are ranked by S3. Prints S3 and node correctness (by names) before and after,
// conserved edges, steps, seconds and peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "align/fast_score.hpp"
#include "app/generate.hpp"
#include "core/status.hpp"
#include "search/assignment.hpp"
#include "search/construct.hpp"
#include "search/frank_wolfe.hpp"
#include "search/topo_similarity.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

graph_ptr to_graph(const generated_network& n) {
  graph_ptr g = graph_malloc();
  const vn_int nv = to_vn_int(n.names.size());
  graph_vertex_malloc(*g, nv);
  for (vn_int i = 0; i < nv; ++i) {
    g->vertices_by_name[static_cast<std::size_t>(i)] = vertex_malloc(n.names[static_cast<std::size_t>(i)], i);
    g->vertices_by_number[static_cast<std::size_t>(i)] = g->vertices_by_name[static_cast<std::size_t>(i)].get();
  }
  graph_sort_vertices(*g);
  graph_edge_malloc(*g, to_vn_int(n.edges.size()));
  for (std::size_t k = 0; k < n.edges.size(); ++k) g->edges[k] = edge_malloc(n.edges[k].second, n.edges[k].first);
  graph_sort_edges(*g);
  return g;
}

struct pair_graphs {
  graph_ptr g1, g2;
};

pair_graphs generated(vn_int n) {
  generate_options o;
  o.vertices = n;
  o.avg_degree = 10;
  o.noise = 0.1;
  o.extra_vertices = n / 10;
  o.matched_extra_degrees = true;
  o.delete_share = 0.1;
  o.seed = 7;
  const generated_pair p = generate_pair(o);
  return {to_graph(p.network1), to_graph(p.network2)};
}

// A start: the identity by names with a share of the vertices shuffled.
permutation names_start(const graph& g1, const graph& g2, double share, rng& r) {
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;
  std::vector<vn_int> map(static_cast<std::size_t>(n1), -1);
  std::vector<char> used(static_cast<std::size_t>(n2), 0);
  for (vn_int u = 0; u < n1; ++u) {
    const vn_int v = graph_find_vertex_number(g2, graph_find_vertex_name(g1, u));
    if (v >= 0 && !used[static_cast<std::size_t>(v)]) {
      map[static_cast<std::size_t>(u)] = v;
      used[static_cast<std::size_t>(v)] = 1;
    }
  }
  vn_int next = 0;
  for (vn_int u = 0; u < n1; ++u)
    if (map[static_cast<std::size_t>(u)] < 0) {
      while (used[static_cast<std::size_t>(next)]) ++next;
      map[static_cast<std::size_t>(u)] = next;
      used[static_cast<std::size_t>(next)] = 1;
    }
  std::vector<vn_int> chosen;
  for (vn_int u = 0; u < n1; ++u)
    if (static_cast<double>(r.draw()) / 2147483648.0 < share) chosen.push_back(u);
  for (std::size_t i = chosen.size(); i > 1; --i) {
    const std::size_t j = static_cast<std::size_t>(random_range(r, static_cast<vn_int>(i)));
    std::swap(map[static_cast<std::size_t>(chosen[i - 1])], map[static_cast<std::size_t>(chosen[j])]);
  }
  return permutation_from_map(map, n2);
}

// Gradient-like gains: small integers, mostly zero, a few large per row.
std::vector<float> gradient_like(vn_int n, vn_int m, rng& r) {
  std::vector<float> g(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0.0f);
  for (vn_int i = 0; i < n; ++i)
    for (vn_int k = 0; k < 20; ++k)
      g[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(random_range(r, m))] +=
          static_cast<float>(1 + random_range(r, 8));
  return g;
}

void BM_AssignmentDense(benchmark::State& state) {
  const auto n = static_cast<vn_int>(state.range(0));
  rng r(3);
  const std::vector<float> g = gradient_like(n, n, r);
  for (auto _ : state) benchmark::DoNotOptimize(assignment_dense(g.data(), n, n));
}
BENCHMARK(BM_AssignmentDense)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The same matrices, only the non-zero pairs and the identity allowed.
void BM_AssignmentSparse(benchmark::State& state) {
  const auto n = static_cast<vn_int>(state.range(0));
  rng r(3);
  const std::vector<float> g = gradient_like(n, n, r);
  std::vector<std::int64_t> start{0};
  std::vector<vn_int> cols;
  std::vector<float> gain;
  for (vn_int i = 0; i < n; ++i) {
    for (vn_int c = 0; c < n; ++c) {
      const float x = g[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)];
      if (x != 0.0f || c == i) {
        cols.push_back(c);
        gain.push_back(x);
      }
    }
    start.push_back(static_cast<std::int64_t>(cols.size()));
  }
  for (auto _ : state) benchmark::DoNotOptimize(assignment_sparse(n, n, start, cols, gain));
}
BENCHMARK(BM_AssignmentSparse)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// One refinement of a generated pair (10% of the edges deleted, 10% added)
// from the true map with 30% of its vertices shuffled: arg 0 the size, arg 1
// dense (1) or restricted (0).
void BM_Refine(benchmark::State& state) {
  const auto n = static_cast<vn_int>(state.range(0));
  const pair_graphs p = generated(n);
  rng r(1);
  const permutation start = names_start(*p.g1, *p.g2, 0.3, r);
  build_control ctl;
  fw_options o;
  o.dense_limit = state.range(1) ? std::int64_t{1} << 40 : 0;
  for (auto _ : state) benchmark::DoNotOptimize(frank_wolfe_run(*p.g1, *p.g2, start, ctl, o));
}
BENCHMARK(BM_Refine)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({4000, 1})
    ->Args({4000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct scored {
  float s3, nc;
  vn_int conserved;
};

scored score(const graph& g1, const graph& g2, const permutation& p) {
  auto a = alignment_calloc(&g1, &g2);
  *a->perm = p;
  carrier c;
  auto space = compute_aux_space_malloc(g1, g2, score_index_create(g1, g2));
  alignment_compute(*a, c, *space);
  return {a->edge_score, alignment_node_correctness(*a), a->conserved_edges};
}

int diagnose(int argc, char** argv) {
  const std::string kind = argv[3];
  const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
  const vn_int threads = argc > 5 ? std::atoi(argv[5]) : 1;
  const std::string form = argc > 6 ? argv[6] : "auto";
  fw_options o;
  if (argc > 7) o.max_iterations = std::atoi(argv[7]);
  if (argc > 8) o.tolerance = std::atof(argv[8]);
  if (const char* f = std::getenv("FW_FLAT")) o.flat_share = std::atof(f);
  if (const char* f = std::getenv("FW_PARTNERS")) o.gradient_partners = std::atoi(f);
  if (const char* f = std::getenv("FW_INDUCED")) o.induced = std::atoi(f) != 0;
  if (form == "dense") o.dense_limit = std::int64_t{1} << 40;
  if (form == "restricted") o.dense_limit = 0;
  try {
    graph_ptr g1 = graph_read(argv[1]);
    graph_ptr g2 = graph_read(argv[2]);
    rng r(seed);
    carrier c;
    permutation start;
    candidate_lists lists;
    build_control ctl;
    ctl.n_threads = threads;
    double start_s = 0.0;
    if (kind == "construct") {
      start = construct_seed_extend(*g1, *g2, c, r);
    } else if (kind == "topo") {
      const auto t = std::chrono::steady_clock::now();
      topo_options to;
      to.seed = seed;
      topo_result made = topo_best(*construct_index_create(*g1, *g2), c, ctl, to);
      start_s = seconds_since(t);
      start = std::move(made.start);
      lists = std::move(made.lists);
    } else if (kind == "random") {
      auto p = permutation_calloc(g2->n_vertices);
      permutation_randomize(*p, r);
      start = *p;
    } else if (kind.rfind("names:", 0) == 0) {
      start = names_start(*g1, *g2, std::atof(kind.c_str() + 6), r);
    } else {
      auto a = alignment_calloc(g1.get(), g2.get());
      if (alignment_read(*a, kind.c_str(), r)) return 1;
      start = *a->perm;
    }
    o.scoring = &c;  // rank maps by S3, as the search scores them
    // FW_SECONDS: a budget for the refinement, to see how soon it stops.
    if (const char* f = std::getenv("FW_SECONDS")) ctl.deadline = search_clock_now(ctl.clock) + std::atof(f);
    const auto t0 = std::chrono::steady_clock::now();
    const fw_result res = frank_wolfe_run(*g1, *g2, start, ctl, o, lists.k > 0 ? &lists : nullptr);
    const double secs = seconds_since(t0);
    const scored before = score(*g1, *g2, start), after = score(*g1, *g2, res.map);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("start %s  S3 %.6f -> %.6f  NC %.4f -> %.4f  conserved %d -> %d  steps %d  %s  %.3f s  pairs %lld  peak RSS %.1f MiB\n",
                kind.c_str(), static_cast<double>(before.s3), static_cast<double>(after.s3),
                static_cast<double>(before.nc), static_cast<double>(after.nc), before.conserved, after.conserved,
                res.iterations, res.dense ? "dense" : "restricted", secs, static_cast<long long>(res.pairs),
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (start_s > 0.0) std::printf("(the start took %.3f s)\n", start_s);
    if (argc > 9) {
      auto a = alignment_calloc(g1.get(), g2.get());
      *a->perm = res.map;
      alignment_write(*a, argv[9]);
    }
    return 0;
  } catch (const vn_abort&) {
    std::fprintf(stderr, "bench_frank_wolfe: %s\n", vn_errstr().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frank_wolfe: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace vorna

int main(int argc, char** argv) {
  if (argc >= 4 && std::strncmp(argv[1], "--", 2) != 0) return vorna::diagnose(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
