// Feeds arbitrary bytes to the network readers. The first byte picks the
// reader (edge list, GW, SIF, or bare read_line); a refused file must end in
// vn_abort, an accepted one must satisfy the graph invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/status.hpp"
#include "core/util.hpp"
#include "graph/graph_read.hpp"

namespace {

// Runs one reader per input and traps on a broken result, so that the fuzzer sees a crash. The
// first byte modulo 4 selects the reader and the remaining bytes become its in-memory stream. An
// accepted graph goes through check_invariants; a refusal arrives as vn_abort and must leave the
// error flag and a message behind. The status is then cleared, since it outlives a single input.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_invariants(const vorna::graph& g, bool normalised) {
  using vorna::vn_int;
  check(g.vertices_by_name.size() == static_cast<std::size_t>(g.n_vertices));
  check(g.vertices_by_number.size() == static_cast<std::size_t>(g.n_vertices));
  check(g.edges.size() == static_cast<std::size_t>(g.n_edges));
  for (vn_int i = 0; i < g.n_vertices; ++i) {
    check(g.vertices_by_number[i]->number == i);
    check(vorna::graph_find_vertex_number(g, g.vertices_by_number[i]->name) >= 0);
    // The comparator must not be negative for a vertex and its successor, so equal neighbours
    // pass.
    if (i > 0) check(vorna::vertex_cmp(*g.vertices_by_name[i - 1], *g.vertices_by_name[i]) >= 0);
  }
  vorna::edge scratch;
  for (vn_int i = 0; i < g.n_edges; ++i) {
    const vorna::edge& e = g.edges[i];
    check(e.first >= 0 && e.first < g.n_vertices && e.second >= 0 && e.second < g.n_vertices);
    // Only the GW case passes false: there a self-loop or a larger first endpoint is accepted.
    if (normalised) check(e.first < e.second);
    if (i > 0) check(vorna::edge_cmp(g.edges[i - 1], e) >= 0);
    // Asked with the endpoints swapped, so the lookup must not depend on their stored order.
    check(vorna::graph_is_edge(g, e.second, e.first, scratch) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A first byte of 6 gives mode 2, the SIF reader.
  const int mode = data[0] % 4;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "r");
  if (!f) return 0;  // some C libraries refuse an empty buffer
  const std::string path = "fuzz-input";
  vorna::graph g;
  try {
    switch (mode) {
      case 0:
        vorna::graph_edge_list_read(g, f, path);
        check_invariants(g, true);
        break;
      case 1:
        vorna::graph_read_vertices(g, f, path);
        vorna::graph_read_edges(g, f, path);
        check_invariants(g, false);
        break;
      case 2:
        vorna::graph_sif_read(g, f, path);
        check_invariants(g, true);
        break;
      default: {
        std::string line;
        while (vorna::read_line(f, line)) check(line.empty() || !vorna::is_space(static_cast<unsigned char>(line.back())));
        break;
      }
    }
  } catch (const vorna::vn_abort&) {
    check(vorna::vornaerrorp.load() == 1);
    check(!vorna::vn_errstr().empty());
    vorna::vn_status_clear(true);
  }
  std::fclose(f);
  return 0;
}
