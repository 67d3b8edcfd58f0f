// Load times of the network formats: deterministic files of 20,000 vertices
// and 300,000 edges (edge list, SIF, GW), and a STRING-style links file of
// 1,000,000 lines (500,000 links, each in both orientations, with its header
// and scores) gzip-compressed, uncompressed, and as the same lines in a plain
// edge list; written once into a temporary directory, then read with
// graph_read. The load report lines go to /dev/null while timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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

// A temporary directory of benchmark files, removed at exit.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

class Files : public ScratchDir {
 public:
  Files() {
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
};

const Files& files() {
  static Files f;
  return f;
}

constexpr int kLinkVertices = 19000;
constexpr int kLinks = 500000;

// The STRING-style files: made only when their benchmarks run.
class LinkFiles : public ScratchDir {
 public:
  LinkFiles() {
    vorna::rng r(20261225);
    std::string links = "protein1 protein2 combined_score\n", plain;
    links.reserve(std::size_t{64} << 20);
    plain.reserve(std::size_t{48} << 20);
    auto name = [](int i) { return "9606.ENSP" + std::to_string(100000000 + i * 7919 % 1000003); };
    for (int k = 0; k < kLinks; ++k) {
      const int a = static_cast<int>(r.draw() % kLinkVertices);
      int b = static_cast<int>(r.draw() % kLinkVertices);
      if (b == a) b = (a + 1) % kLinkVertices;
      const std::string score = std::to_string(150 + r.draw() % 850);
      for (const auto& [u, v] : {std::pair{a, b}, std::pair{b, a}}) {
        const std::string line = name(u) + " " + name(v);
        links += line + " " + score + "\n";
        plain += line + "\n";
      }
    }
    std::ofstream(path("links.txt")) << links;
    std::ofstream(path("links.el")) << plain;
    gzFile z = gzopen(path("links.txt.gz").c_str(), "wb");
    if (!z || gzwrite(z, links.data(), static_cast<unsigned>(links.size())) <= 0 || gzclose(z) != Z_OK) std::abort();
  }
};

const LinkFiles& link_files() {
  static LinkFiles f;
  return f;
}

void bm_read(benchmark::State& state, const std::string& p) {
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

void bm_load(benchmark::State& state, const char* name) { bm_read(state, files().path(name)); }
void bm_links(benchmark::State& state, const char* name) {
  bm_read(state, link_files().path(name));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(link_files().path(name)));
}

BENCHMARK_CAPTURE(bm_load, edge_list, "net.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_load, sif, "net.sif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_load, gw, "net.gw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_links, string_links_gz, "links.txt.gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_links, string_links_plain, "links.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_links, same_lines_edge_list, "links.el")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
