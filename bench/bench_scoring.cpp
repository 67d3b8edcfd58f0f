// Per-child scoring time of the reference (composite matrix) and the fast
// (per-run index) scorer, the index build, and one crossover, on generated
// network pairs: 1,000 vertices / 8,000 edges against 1,000 / ~9,000, and
// 10,000 / 80,000 against 12,000 / 104,000. When the real yeast pair is found
// in the data folder outside the repository (bench_data.hpp) it is measured too.
// Each iteration scores one of 16 fixed random alignments in turn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_data.hpp"
#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "align/tensor.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "graph/graph_read.hpp"

namespace {

using namespace vorna;

constexpr int kAlignments = 16;

graph_ptr make_graph(vn_int n, const std::vector<edge>& edges) {
  graph_ptr g = graph_malloc();
  graph_vertex_malloc(*g, n);
  for (vn_int i = 0; i < n; ++i) {
    auto v = vertex_malloc(format_string("v%d", i), i);
    g->vertices_by_number[static_cast<std::size_t>(i)] = v.get();
    g->vertices_by_name[static_cast<std::size_t>(i)] = std::move(v);
  }
  graph_sort_vertices(*g);
  g->edges = edges;
  g->n_edges = static_cast<vn_int>(edges.size());
  graph_sort_edges(*g);
  return g;
}

// Adds simple edges over vertices 0 ... n-1 until there are m: one end uniform,
// the other half the time an end of an existing edge (preferential attachment,
// so degrees are heavy-tailed as in interaction networks).
void grow(std::vector<edge>& edges, std::unordered_set<std::uint64_t>& seen, vn_int n, std::size_t m, rng& r) {
  while (edges.size() < m) {
    vn_int u = random_range(r, n);
    vn_int v = (!edges.empty() && random_range(r, 2) == 0)
                   ? (random_range(r, 2) ? edges[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(edges.size())))].first
                                         : edges[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(edges.size())))].second)
                   : random_range(r, n);
    if (u == v) continue;
    if (u > v) std::swap(u, v);
    if (!seen.insert(static_cast<std::uint64_t>(u) << 32 | static_cast<std::uint32_t>(v)).second) continue;
    edges.push_back(edge_malloc(u, v));
  }
}

struct bench_pair {
  std::string label;
  graph_ptr g1, g2;
  std::unique_ptr<carrier> c;
  std::vector<std::unique_ptr<alignment>> alignments;
};

// Network 2 holds network 1 plus added edges (and extra vertices), like a
// noisy copy of it.
std::unique_ptr<bench_pair> generated_pair(vn_int n1, std::size_t m1, vn_int n2, std::size_t m2, std::uint32_t seed) {
  rng r(seed);
  std::vector<edge> e;
  std::unordered_set<std::uint64_t> seen;
  grow(e, seen, n1, m1, r);
  auto p = std::make_unique<bench_pair>();
  p->g1 = make_graph(n1, e);
  grow(e, seen, n2, m2, r);
  p->g2 = make_graph(n2, e);
  p->label = format_string("%d/%zu vs %d/%zu", n1, m1, n2, m2);
  return p;
}

std::unique_ptr<bench_pair> yeast_pair() {
  // The real pair lives outside the repository (bench_data.hpp).
  const std::filesystem::path dir = bench_data_dir();
  const auto p1 = dir / "syeast0.el", p2 = dir / "syeast10.gw";
  if (!std::filesystem::exists(p1) || !std::filesystem::exists(p2)) return nullptr;
  auto p = std::make_unique<bench_pair>();
  try {
    p->g1 = graph_read(p1.string());
    p->g2 = graph_read(p2.string());
  } catch (const vn_abort&) {
    std::fprintf(stderr, "%s\n", vn_errstr().c_str());
    return nullptr;
  }
  p->label = "syeast0 vs syeast10";
  return p;
}

bench_pair* get_pair(int which) {
  static std::unique_ptr<bench_pair> pairs[3];
  static bool made[3] = {};
  if (!made[which]) {
    made[which] = true;
    if (which == 0) pairs[0] = generated_pair(1000, 8000, 1000, 9000, 1);
    if (which == 1) pairs[1] = generated_pair(10000, 80000, 12000, 104000, 2);
    if (which == 2) pairs[2] = yeast_pair();
    if (bench_pair* p = pairs[which].get()) {
      p->c = std::make_unique<carrier>();
      p->c->measure = edge_measure::s3;
      rng r(99);
      for (int k = 0; k < kAlignments; ++k) {
        p->alignments.push_back(alignment_calloc(p->g1.get(), p->g2.get()));
        alignment_randomize(*p->alignments.back(), r);
      }
    }
  }
  return pairs[which].get();
}

bench_pair* setup(benchmark::State& state) {
  bench_pair* p = get_pair(static_cast<int>(state.range(0)));
  if (!p) state.SkipWithError("network pair not available");
  else state.SetLabel(p->label);
  return p;
}

void score_loop(benchmark::State& state, bench_pair& p, compute_aux_space& s, bool reference) {
  std::size_t k = 0;
  for (auto _ : state) {
    alignment& a = *p.alignments[k++ % kAlignments];
    if (reference) alignment_compute_reference(a, *p.c, s);
    else alignment_compute(a, *p.c, s);
    benchmark::DoNotOptimize(a.score);
  }
}

void BM_score_reference(benchmark::State& state) {
  bench_pair* p = setup(state);
  if (!p) return;
  auto s = compute_aux_space_malloc(*p->g1, *p->g2);
  score_loop(state, *p, *s, true);
}

void BM_score_fast(benchmark::State& state) {
  bench_pair* p = setup(state);
  if (!p) return;
  auto s = compute_aux_space_malloc(*p->g1, *p->g2, score_index_create(*p->g1, *p->g2));
  score_loop(state, *p, *s, false);
}

// The neighbour-list layout alone, as used when |V2|^2 bits exceed the limit.
void BM_score_fast_csr(benchmark::State& state) {
  bench_pair* p = setup(state);
  if (!p) return;
  auto s = compute_aux_space_malloc(*p->g1, *p->g2, score_index_create(*p->g1, *p->g2, 0));
  score_loop(state, *p, *s, false);
}

void BM_score_index_create(benchmark::State& state) {
  bench_pair* p = setup(state);
  if (!p) return;
  for (auto _ : state) benchmark::DoNotOptimize(score_index_create(*p->g1, *p->g2));
}

void BM_alignment_tensor(benchmark::State& state) {
  bench_pair* p = setup(state);
  if (!p) return;
  auto space = tensor_aux_space_malloc(p->g2->n_vertices);
  auto child = alignment_calloc(p->g1.get(), p->g2.get());
  rng r(5);
  std::size_t k = 0;
  for (auto _ : state) {
    alignment_tensor(*child, *p->alignments[k % kAlignments], *p->alignments[(k + 1) % kAlignments], *space, r);
    ++k;
    benchmark::DoNotOptimize(child->perm->elements.data());
  }
}

#define PAIRS ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_score_reference) PAIRS;
BENCHMARK(BM_score_fast) PAIRS;
BENCHMARK(BM_score_fast_csr) PAIRS;
BENCHMARK(BM_score_index_create) PAIRS;
BENCHMARK(BM_alignment_tensor) PAIRS;

}  // namespace

BENCHMARK_MAIN();
