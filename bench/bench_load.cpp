// Load times of the three network formats: deterministic files of 20,000
// vertices and 300,000 edges (edge list, SIF, GW) written once into a
// temporary directory, then read with graph_read. The load report lines go to
// /dev/null while timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/rng.hpp"
#include "graph/graph_read.hpp"

namespace {

constexpr int kVertices = 20000;
constexpr int kEdges = 300000;

// The same edge multiset for every format: a cycle through all vertices (so
// each is named at least once) and random pairs without self-loops.
std::vector<std::pair<int, int>> make_edges() {
  vorna::rng r(20240601);
  std::vector<std::pair<int, int>> edges;
  edges.reserve(kEdges);
  for (int i = 0; i < kVertices; ++i) edges.emplace_back(i, (i + 1) % kVertices);
  while (static_cast<int>(edges.size()) < kEdges) {
    int a = r.draw() % kVertices, b = r.draw() % kVertices;
    if (a != b) edges.emplace_back(a, b);
  }
  return edges;
}

std::string vname(int i) { return "PROT" + std::to_string(i * 7919 % 1000003) + "_HUMAN"; }

class Files {
 public:
  Files() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    auto edges = make_edges();
    {
      std::ofstream out(path("net.txt"));
      for (auto [a, b] : edges) out << vname(a) << '\t' << vname(b) << "\t0.5\n";
    }
    {
      // Up to three targets per line, as interaction files often group them.
      std::ofstream out(path("net.sif"));
      for (std::size_t i = 0; i < edges.size();) {
        out << vname(edges[i].first) << " pp";
        int source = edges[i].first;
        for (int k = 0; k < 3 && i < edges.size() && edges[i].first == source; ++k, ++i)
          out << ' ' << vname(edges[i].second);
        out << '\n';
      }
    }
    {
      std::ofstream out(path("net.gw"));
      out << "LEDA.GRAPH\nstring\nlong\n-2\n" << kVertices << '\n';
      for (int i = 0; i < kVertices; ++i) out << "|{" << vname(i) << "}|\n";
      out << edges.size() << '\n';
      for (auto [a, b] : edges) out << a + 1 << ' ' << b + 1 << " 0 |{}|\n";
    }
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

const Files& files() {
  static Files f;
  return f;
}

void bm_load(benchmark::State& state, const char* name) {
  const std::string p = files().path(name);
  std::fflush(stdout);
  int saved = dup(1);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  vorna::graph_ptr g;
  for (auto _ : state) {
    g = vorna::graph_read(p);
    benchmark::DoNotOptimize(g.get());
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(devnull);
  state.counters["vertices"] = g->n_vertices;
  state.counters["edges"] = g->n_edges;
  state.SetItemsProcessed(state.iterations() * g->n_edges);
}

BENCHMARK_CAPTURE(bm_load, edge_list, "net.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_load, sif, "net.sif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_load, gw, "net.gw")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
