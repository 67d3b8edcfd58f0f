// Arbitrary bytes as a node-similarity file, read by both readers (chosen by
// suffix as a run would) against two fixed small networks. A refusal must be
// a recorded fatal error; an accepted matrix must be complete, finite and
// non-negative.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/status.hpp"
#include "similarity/carrier.hpp"

namespace {

using namespace vorna;

graph make_graph(std::initializer_list<const char*> names) {
  graph g;
  vn_int i = 0;
  for (const char* n : names) {
    g.vertices_by_name.push_back(vertex_malloc(n, i++));
    g.vertices_by_number.push_back(g.vertices_by_name.back().get());
  }
  g.n_vertices = i;
  graph_sort_vertices(g);
  return g;
}

struct fixture {
  graph g1 = make_graph({"b", "a"});
  graph g2 = make_graph({"y", "z", "x"});
  std::string dir;
  fixture() {
    char tmpl[] = "/tmp/vorna-fuzz-sim-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
  }
  ~fixture() { rmdir(dir.c_str()); }
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

void read_one(const fixture& fx, const std::string& path) {
  vn_status_clear(true);
  try {
    auto c = carrier_create(fx.g1, fx.g2, 2, 0.5f, path.c_str());
    const size_t cells = static_cast<size_t>(fx.g1.n_vertices) * static_cast<size_t>(fx.g2.n_vertices);
    if (c->use_node_score != 1 || c->similarity.size() != cells) abort();
    for (float x : c->similarity)
      if (!std::isfinite(x) || x < 0.0f) abort();
    if (vornaerrorp.load()) abort();
  } catch (const vn_abort&) {
    if (!vornaerrorp.load() || vn_errstr().empty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture fx;
  const std::string csv = fx.dir + "/m.csv";
  const std::string plain = fx.dir + "/m.txt";
  write_file(csv, data, size);
  write_file(plain, data, size);
  read_one(fx, csv);
  read_one(fx, plain);
  unlink(csv.c_str());
  unlink(plain.c_str());
  return 0;
}
