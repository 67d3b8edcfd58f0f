// Arbitrary bytes as a node-similarity file, read by every reader (chosen by
// suffix as a run would) against two fixed small networks. A refusal must be
// a recorded fatal error; an accepted dense matrix must be complete, finite
// and non-negative; an accepted sparse one well-formed compressed rows of
// positive finite values (at most 1 for BLAST bit scores).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "similarity/carrier.hpp"
#include "similarity/similarity_read.hpp"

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
    // The sparse readers' load report goes to standard output.
    if (!std::freopen("/dev/null", "w", stdout)) abort();
  }
  ~fixture() { rmdir(dir.c_str()); }
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

// The kind the reader takes: the ending's, except that a BLAST table is
// always read as one and an ending that names no kind leaves it to the content.
similarity_format kind_read(const std::string& path, std::string_view head) {
  const similarity_format by_ending = similarity_format_of_path(path);
  const std::optional<similarity_format> by_content = similarity_format_of_content(head, path);
  if (by_content == similarity_format::blast || by_ending == similarity_format::matrix)
    return by_content.value_or(by_ending);
  return by_ending;
}

void read_one(const fixture& fx, const std::string& path, std::string_view head) {
  vn_status_clear(true);
  try {
    auto c = carrier_create(fx.g1, fx.g2, edge_measure::s3, 0.5f, path.c_str());
    if (c->use_node_score != 1 || vornaerrorp.load()) abort();
    const similarity_format kind = kind_read(path, head);
    if (kind == similarity_format::blast || kind == similarity_format::tsv) {
      const sparse_similarity& s = c->sparse;
      if (!c->similarity.empty() || s.row_start.size() != static_cast<size_t>(fx.g1.n_vertices) + 1) abort();
      if (s.row_start.front() != 0 || s.row_start.back() != static_cast<std::int64_t>(s.columns.size()) ||
          s.values.size() != s.columns.size())
        abort();
      for (size_t i = 0; i + 1 < s.row_start.size(); ++i)
        for (auto k = s.row_start[i]; k < s.row_start[i + 1]; ++k) {
          const auto at = static_cast<size_t>(k);
          if (s.columns[at] < 0 || s.columns[at] >= fx.g2.n_vertices) abort();
          if (k > s.row_start[i] && s.columns[at - 1] >= s.columns[at]) abort();
          const float x = s.values[at];
          if (!std::isfinite(x) || x <= 0.0f || (kind == similarity_format::blast && x > 1.0f)) abort();
        }
      return;
    }
    const size_t cells = static_cast<size_t>(fx.g1.n_vertices) * static_cast<size_t>(fx.g2.n_vertices);
    if (c->similarity.size() != cells) abort();
    for (float x : c->similarity)
      if (!std::isfinite(x) || x < 0.0f) abort();
  } catch (const vn_abort&) {
    if (!vornaerrorp.load() || vn_errstr().empty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture fx;
  for (const char* name : {"/m.csv", "/m.txt", "/m.tsv", "/m.blast"}) {
    const std::string path = fx.dir + name;
    write_file(path, data, size);
    // The readers tell the kind from the first 64 KiB.
    read_one(fx, path, std::string_view(reinterpret_cast<const char*>(data), std::min<size_t>(size, 65536)));
    unlink(path.c_str());
  }
  return 0;
}
