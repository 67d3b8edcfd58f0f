// Node-similarity storage: the lookup of carrier_similarity from the dense
// matrix and from the compressed sparse rows (random pairs, as the local
// search asks them, and the whole node score of one alignment), and, with
// --memory, what each storage holds for a large pair:
//   bench_similarity --memory sparse 20000 200000   (reads a generated .tsv)
//   bench_similarity --memory dense 20000 200000    (the |V1| x |V2| matrix the
//                                                    dense readers allocate)
// Run under /usr/bin/time -v for the process peak.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "core/rng.hpp"
#include "core/util.hpp"
#include "similarity/carrier.hpp"

namespace {

using namespace vorna;

// Builds a graph of n vertices and no edges, as no benchmark here scores edges. Vertex i is named
// by the prefix and i, so "a" and 7 give "a7", the form memory_mode writes to its hit file.
graph_ptr named_graph(vn_int n, const char* prefix) {
  graph_ptr g = graph_malloc();
  graph_vertex_malloc(*g, n);
  for (vn_int i = 0; i < n; ++i) {
    auto v = vertex_malloc(format_string("%s%d", prefix, i), i);
    // The pointer is taken before the move empties v. The by-name slot takes over the vertex,
    // while the by-number slot only points to it.
    g->vertices_by_number[static_cast<std::size_t>(i)] = v.get();
    g->vertices_by_name[static_cast<std::size_t>(i)] = std::move(v);
  }
  g->n_vertices = n;
  graph_sort_vertices(*g);
  return g;
}

// The same seed gives the same hits, so two storages can be filled alike. A (row, column) cell may
// be drawn more than once, and values are whole numbers from 1 to 1000, so 0 can stand for "no
// hit". Both sizes must be above zero because they are divisors.
std::vector<similarity_hit> random_hits(vn_int n1, vn_int n2, long long count, std::uint32_t seed) {
  rng r(seed);
  std::vector<similarity_hit> hits(static_cast<std::size_t>(count));
  for (auto& h : hits) {
    h.row = static_cast<vn_int>(r.next32() % static_cast<std::uint32_t>(n1));
    h.column = static_cast<vn_int>(r.next32() % static_cast<std::uint32_t>(n2));
    h.value = 1.0f + static_cast<float>(r.next32() % 1000);
  }
  return hits;
}

// Both storages of one random similarity: n x n with `per_row` hits a row.
struct both {
  carrier dense, sparse;
  vn_int n;
  both(vn_int n_, int per_row) : n(n_) {
    auto hits = random_hits(n, n, static_cast<long long>(n) * per_row, 3);
    dense.use_node_score = sparse.use_node_score = 1;
    dense.similarity_columns = sparse.similarity_columns = n;
    dense.similarity.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0f);
    for (const auto& h : hits) {
      // Row-major index: row 2, column 3 with n = 5000 is element 10003. A cell hit twice keeps
      // its larger value.
      float& x = dense.similarity[static_cast<std::size_t>(h.row) * static_cast<std::size_t>(n) +
                                  static_cast<std::size_t>(h.column)];
      x = std::max(x, h.value);
    }
    // The hits are given away here, so the dense fill above has to come first.
    sparse.sparse = sparse_similarity_build(n, std::move(hits));
  }
};

both& storage() {
  // Built on the first call and then shared. Both benchmarks call this before their timed loop, so
  // the build is not measured.
  static both b(5000, 10);  // dense 100 MB, sparse 50,000 pairs
  return b;
}

// Argument 0 reads the dense matrix and 1 the sparse rows. At most 50,000 of the 25 million cells
// hold a hit, so about 998 of 1,000 random lookups find none.
void BM_Lookup(benchmark::State& state) {
  both& b = storage();
  const carrier& c = state.range(0) ? b.sparse : b.dense;
  rng r(5);
  // Pairs are drawn ahead to keep the generator out of the timing. The count is a power of two so
  // that k & 4095 wraps cheaply (4096 gives 0), and the 5000 below must not exceed the size used
  // in storage().
  std::vector<std::pair<vn_int, vn_int>> pairs(4096);
  for (auto& p : pairs) p = {static_cast<vn_int>(r.next32() % 5000u), static_cast<vn_int>(r.next32() % 5000u)};
  std::size_t k = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    const auto& p = pairs[k++ & 4095];
    sum += carrier_similarity(c, p.first, p.second);
  }
  // Using the sum after the loop keeps the lookups from being optimized away.
  benchmark::DoNotOptimize(sum);
  state.SetLabel(state.range(0) ? "sparse" : "dense");
}
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1);

void BM_NodeScore(benchmark::State& state) {
  both& b = storage();
  const carrier& c = state.range(0) ? b.sparse : b.dense;
  // The graph is aligned with itself, and its size must match the storage. The fixed seed below
  // gives both storages the same alignment.
  static graph_ptr g = named_graph(5000, "v");
  auto a = alignment_calloc(g.get(), g.get());
  rng r(8);
  alignment_randomize(*a, r);
  for (auto _ : state) benchmark::DoNotOptimize(alignment_nodescore_compute(*a, c));
  state.SetLabel(state.range(0) ? "sparse" : "dense");
}
BENCHMARK(BM_NodeScore)->Arg(0)->Arg(1);

int memory_mode(const char* kind, vn_int n, long long hits) {
  graph_ptr g1 = named_graph(n, "a");
  graph_ptr g2 = named_graph(n, "b");
  std::size_t held = 0;
  if (std::strcmp(kind, "sparse") == 0) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/vorna-bench-sim-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/hits.tsv";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    for (const auto& h : random_hits(n, n, hits, 9)) std::fprintf(f, "a%d\tb%d\t%g\n", h.row, h.column, h.value);
    std::fclose(f);
    auto c = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, path.c_str());
    // Capacity rather than size is counted, since that is what the vectors have allocated.
    held = c->sparse.row_start.capacity() * sizeof(std::int64_t) + c->sparse.columns.capacity() * sizeof(vn_int) +
           c->sparse.values.capacity() * sizeof(float);
    std::remove(path.c_str());
    rmdir(dir);
  } else {
    carrier c;
    c.use_node_score = 1;
    c.similarity_columns = n;
    c.similarity.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0f);
    for (const auto& h : random_hits(n, n, hits, 9))
      c.similarity[static_cast<std::size_t>(h.row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(h.column)] =
          h.value;
    // For n = 20000 this is 400 million floats, printed as 1600.0 MB (units of 10^6 bytes).
    held = c.similarity.capacity() * sizeof(float);
  }
  std::printf("%s similarity of %d x %d with %lld hits holds %.1f MB\n", kind, n, n, hits, held / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Any other argument count falls through to Google Benchmark, which reports --memory as
  // unrecognized.
  if (argc == 5 && std::strcmp(argv[1], "--memory") == 0)
    return memory_mode(argv[2], static_cast<vn_int>(std::atoi(argv[3])), std::atoll(argv[4]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
