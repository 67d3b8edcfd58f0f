// The topological-similarity start: its speed on a generated 10,000-vertex
// pair (Google Benchmark, no arguments), and a diagnostic mode for two
// network files that prints the time of each phase, the start's S3, EC and
// node correctness (by identical names), how often the true partner (same
// name) is among a vertex's candidates, and the peak resident memory:
//   bench_topo NETWORK1 NETWORK2 [OUTPUT_ALIGNMENT] [key=value ...]
// keys: threads, k, spread_ratio, interaction, seed, noise,
// tries=KEEP:ROUNDS:SPREAD[:MAX_EDGES],... (the signature weights tried), starts (build that
// many diverse starts from the winning lists and report each).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "align/fast_score.hpp"
#include "generated_pair.hpp"
#include "core/status.hpp"
#include "search/topo_similarity.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

// 10,000 vertices, degree 10, 10% noise, 1,000 extra vertices, seed 7.
bench_pair& shared_pair() {
  // The lambda runs once, on the first call. Both benchmarks call this before their timed loop, so
  // writing and reading the generated files is never part of a measurement.
  static bench_pair p = [] {
    generate_options o;
    o.vertices = 10000;
    o.avg_degree = 10;
    o.noise = 0.1;
    o.extra_vertices = 1000;
    o.seed = 7;
    return bench_generated_pair(o);
  }();
  return p;
}

build_control threads_control(vn_int n) {
  build_control ctl;
  ctl.n_threads = n;
  return ctl;
}

// The state argument is the thread count. The index is built once outside the loop, so only the
// making of the candidate lists is timed.
void BM_TopoCandidates(benchmark::State& state) {
  bench_pair& p = shared_pair();
  const auto x = construct_index_create(*p.g1, *p.g2);
  carrier c;
  const build_control ctl = threads_control(static_cast<vn_int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(topo_candidates(*x, c, ctl));
}
// Wall-clock time is used because the default CPU time covers the main thread only and would miss
// work done on other threads.
BENCHMARK(BM_TopoCandidates)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The candidate lists are made once before the loop, which leaves the matching alone to be timed,
// on one thread.
void BM_TopoStart(benchmark::State& state) {
  bench_pair& p = shared_pair();
  const auto x = construct_index_create(*p.g1, *p.g2);
  carrier c;
  const build_control ctl = threads_control(1);
  const candidate_lists cl = topo_candidates(*x, c, ctl);
  for (auto _ : state) benchmark::DoNotOptimize(topo_start(*x, cl, c, ctl));
}
BENCHMARK(BM_TopoStart)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Network-1 vertices whose same-named network-2 vertex is among their candidates.
double recall(const graph& g1, const graph& g2, const candidate_lists& cl) {
  // The share is taken over the vertices that have a namesake in network 2, not over all of
  // network 1. With 10 vertices, 8 of them with a namesake and 6 of those listed, the result is
  // 0.75. Without any namesake it is 0.
  vn_int hit = 0, named = 0;
  for (vn_int u = 0; u < g1.n_vertices; ++u) {
    const vn_int t = graph_find_vertex_number(g2, g1.vertices_by_number[static_cast<std::size_t>(u)]->name);
    if (t < 0) continue;
    ++named;
    const vn_int* p = cl.partners_of(u);
    // Each comparison adds 0 or 1, so a vertex counts once as long as its k partners are distinct.
    for (vn_int i = 0; i < cl.k; ++i) hit += p[i] == t;
  }
  return named > 0 ? static_cast<double>(hit) / named : 0.0;
}

// Parses the keys, then times loading, indexing, the best start, a repeat of its matching and any
// further starts, and finally scores each map. Returns 0 on success, 1 when the run fails and 2
// for an unknown key, which is found before a file is read.
int diagnose(int argc, char** argv) {
  std::string out;
  int first_key = 3;
  // The third argument is the output file only when it has no '='. "out.align" is a path, while
  // "k=20" is already the first key.
  if (argc > 3 && std::strchr(argv[3], '=') == nullptr) {
    out = argv[3];
    first_key = 4;
  }
  topo_options o;
  vn_int threads = static_cast<vn_int>(std::thread::hardware_concurrency());
  vn_int starts = 1;
  std::vector<topo_try> tries = kTopoTries;
  for (int i = first_key; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    const std::string key = a.substr(0, eq);
    // Without an '=' eq is npos, and npos + 1 wraps to 0, so value points to the whole argument
    // and stays within the string.
    const char* value = a.c_str() + eq + 1;
    if (key == "threads") threads = std::atoi(value);
    else if (key == "k") o.k = std::atoi(value);
    else if (key == "spread_ratio") o.spread_ratio = std::atof(value);
    else if (key == "interaction") o.interaction = std::atof(value);
    else if (key == "seed") o.seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    else if (key == "noise") o.noise = std::atof(value);
    else if (key == "starts") starts = std::atoi(value);
    else if (key == "tries") {  // keep:rounds:spread[:max_edges],...
      // The given list replaces the default tries. "0.5:3:2,0.8:4" gives two: keep 0.5, 3 rounds,
      // spread 2, and keep 0.8, 4 rounds. Fields left out at the end keep the defaults of
      // topo_try.
      tries.clear();
      for (const char* q = value; *q;) {
        char* end = nullptr;
        topo_try t;
        t.keep = std::strtod(q, &end);
        if (*end == ':') t.iterations = static_cast<vn_int>(std::strtol(end + 1, &end, 10));
        if (*end == ':') t.spread = static_cast<vn_int>(std::strtol(end + 1, &end, 10));
        if (*end == ':') t.max_edges = std::strtoll(end + 1, &end, 10);
        tries.push_back(t);
        q = *end == ',' ? end + 1 : end;
      }
    }
    else {
      std::fprintf(stderr, "bench_topo: unknown key %s\n", key.c_str());
      return 2;
    }
  }
  try {
    auto t0 = std::chrono::steady_clock::now();
    graph_ptr g1 = graph_read(argv[1]);
    graph_ptr g2 = graph_read(argv[2]);
    const double load_s = seconds_since(t0);
    carrier c;  // S3, edges only
    const build_control ctl = threads_control(threads);
    t0 = std::chrono::steady_clock::now();
    const auto x = construct_index_create(*g1, *g2);
    const double index_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    topo_result best = topo_best(*x, c, ctl, o, tries);
    const double best_s = seconds_since(t0);
    // The winning weights are copied into the options so that the matching below, and any extra
    // starts, run with the settings that won.
    o.keep = best.won.keep;
    o.iterations = best.won.iterations;
    o.spread = best.won.spread;
    // The matching alone again, to split the time between lists and matching.
    t0 = std::chrono::steady_clock::now();
    const permutation again = topo_start(*x, best.lists, c, ctl, o);
    const double match_s = seconds_since(t0);
    // This has to compare before the next lines move best.start away.
    if (again.elements != best.start.elements) std::fprintf(stderr, "bench_topo: the matching did not repeat\n");
    std::vector<permutation> maps;
    maps.push_back(std::move(best.start));
    t0 = std::chrono::steady_clock::now();
    // The diverse starts replace the single best map rather than join it. With starts = 1 the map
    // of topo_best is the one reported, and the time printed for this phase is close to zero.
    if (starts > 1) {
      maps = topo_starts(*x, best.lists, c, ctl, starts, o);
    }
    const double starts_s = seconds_since(t0);
    std::printf("load %.3f s  index %.3f s  best %.3f s (recall %.4f, keep %g rounds %d)  %d start(s) %.3f s  threads %d  "
                "(of which matching %.3f s)\n",
                load_s, index_s, best_s, recall(*g1, *g2, best.lists), best.won.keep, best.won.iterations, starts, starts_s,
                threads, match_s);
    // One index and one work space serve every map, and neither is part of the printed times.
    auto space = compute_aux_space_malloc(*g1, *g2, score_index_create(*g1, *g2));
    for (std::size_t i = 0; i < maps.size(); ++i) {
      auto a = alignment_calloc(g1.get(), g2.get());
      *a->perm = std::move(maps[i]);
      // Both scorings write to the same edge_score, so EC is computed first and saved. S3 comes
      // second, which leaves the alignment holding its S3 score when it is printed and written.
      c.measure = edge_measure::ec;
      alignment_compute(*a, c, *space);
      const float ec = a->edge_score;
      c.measure = edge_measure::s3;
      alignment_compute(*a, c, *space);
      std::printf("start %zu: S3 %.6f  EC %.6f  conserved %d of %d  node correctness %.6f\n", i,
                  static_cast<double>(a->edge_score), static_cast<double>(ec), a->conserved_edges, g1->n_edges,
                  static_cast<double>(alignment_node_correctness(*a)));
      // Only the first map is written, however many starts were built.
      if (i == 0 && !out.empty()) alignment_write(*a, out.c_str());
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB, so 524288 prints as 512.0 MiB. It is the peak of the whole
    // process, loading and scoring included.
    std::printf("peak RSS %.1f MiB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
  } catch (const vn_abort&) {
    // The message of an abandoned run is fetched from vn_errstr, not from the exception, hence a
    // handler of its own.
    std::fprintf(stderr, "bench_topo: %s\n", vn_errstr().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_topo: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace vorna

int main(int argc, char** argv) {
  // Two arguments start the diagnosis only if the first does not begin with "--", so benchmark
  // flags still reach Google Benchmark.
  if (argc >= 3 && std::strncmp(argv[1], "--", 2) != 0) return vorna::diagnose(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
