// The network record: construction, the two descending orders, the lookups and
// the diagnostic printers. Allocation failures end the run with the messages
// the rest of the system expects ("Error allocating ... Not enough memory?").
#include "graph/graph.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "core/console.hpp"
#include "core/status.hpp"

namespace vorna {

namespace {

constexpr const char* kVertexSetMsg = "Error allocating vertex set by name/number. Not enough memory?";
constexpr const char* kEdgeSetMsg = "Error allocating edge set. Not enough memory?";

// Byte-wise comparison of two names as unsigned bytes (char_traits<char>
// compares as unsigned char), shorter prefix first.
int name_cmp(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The midpoint rule of the lookups: (lo + hi) / 2 truncated; the sum is taken
// in 64 bits so arrays near the 32-bit limit cannot overflow it.
inline vn_int midpoint(vn_int lo, vn_int hi) {
  return static_cast<vn_int>((static_cast<std::int64_t>(lo) + hi) / 2);
}

}  // namespace

// ---- construction ----

std::unique_ptr<vertex> vertex_malloc(std::string_view name, vn_int number) {
  std::unique_ptr<vertex> v(new (std::nothrow) vertex);
  if (!v) vn_fail("Error allocating vertex. Not enough memory?");
  vn_alloc("Error allocating vertex name. Not enough memory?", [&] { v->name.assign(name); });
  v->number = number;
  return v;
}

edge edge_malloc(vn_int first, vn_int second) { return edge{first, second}; }

graph_ptr graph_malloc() {
  graph_ptr g(new (std::nothrow) graph);
  if (!g) vn_fail("Error allocating graph. Not enough memory?");
  return g;
}

void graph_delete(graph_ptr g) { g.reset(); }

void graph_vertex_malloc(graph& g, vn_int n) {
  if (n < 0) vn_fail(kVertexSetMsg);
  vn_alloc(kVertexSetMsg, [&] {
    std::vector<std::unique_ptr<vertex>> by_name(static_cast<std::size_t>(n));
    std::vector<vertex*> by_number(static_cast<std::size_t>(n), nullptr);
    g.vertices_by_name = std::move(by_name);
    g.vertices_by_number = std::move(by_number);
  });
  g.n_vertices = n;
}

void graph_vertex_realloc(graph& g, vn_int n) {
  if (n < 0) vn_fail(kVertexSetMsg);
  vn_alloc(kVertexSetMsg, [&] {
    // Grow the number array first: if that fails nothing has changed.
    g.vertices_by_number.resize(static_cast<std::size_t>(n), nullptr);
    g.vertices_by_name.resize(static_cast<std::size_t>(n));
  });
  g.n_vertices = n;
}

void graph_edge_malloc(graph& g, vn_int m) {
  if (m < 0) vn_fail(kEdgeSetMsg);
  vn_alloc(kEdgeSetMsg, [&] { g.edges = std::vector<edge>(static_cast<std::size_t>(m)); });
  g.n_edges = m;
}

void graph_edge_realloc(graph& g, vn_int m) {
  if (m < 0) vn_fail(kEdgeSetMsg);
  vn_alloc(kEdgeSetMsg, [&] { g.edges.resize(static_cast<std::size_t>(m)); });
  g.n_edges = m;
}

// ---- comparison and sorting ----

int vertex_cmp(const vertex& a, const vertex& b) { return name_cmp(a.name, b.name); }

int edge_cmp(const edge& a, const edge& b) {
  if (a.first > b.first) return 1;
  if (a.first < b.first) return -1;
  if (a.second > b.second) return 1;
  if (a.second < b.second) return -1;
  return 0;
}

// A stable sort on "strictly greater first" leaves equal entries in their
// original order, which is exactly the order an insertion sort towards
// descending order produces. O(n log n).
void graph_sort_vertices(graph& g) {
  auto& v = g.vertices_by_name;
  if (v.size() < 2) return;
  std::stable_sort(v.begin(), v.end(), [](const std::unique_ptr<vertex>& a, const std::unique_ptr<vertex>& b) {
    return vertex_cmp(*a, *b) > 0;
  });
}

void graph_sort_edges(graph& g) {
  auto& e = g.edges;
  if (e.size() < 2) return;
  std::stable_sort(e.begin(), e.end(), [](const edge& a, const edge& b) { return edge_cmp(a, b) > 0; });
}

// ---- lookups ----

const std::string& graph_find_vertex_name(const graph& g, vn_int number) {
  return g.vertices_by_number[static_cast<std::size_t>(number)]->name;
}

vn_int graph_find_vertex_number(const graph& g, std::string_view name) {
  vn_int lo = 0, hi = g.n_vertices - 1;
  while (lo <= hi) {
    vn_int mid = midpoint(lo, hi);
    const vertex& v = *g.vertices_by_name[static_cast<std::size_t>(mid)];
    int c = name_cmp(v.name, name);
    if (c > 0)
      lo = mid + 1;
    else if (c < 0)
      hi = mid - 1;
    else
      return v.number;
  }
  return -1;
}

vn_int graph_find_vertex_number_unsorted(const graph& g, std::string_view name) {
  for (vn_int i = 0; i < g.n_vertices; ++i) {
    const vertex* v = g.vertices_by_name[static_cast<std::size_t>(i)].get();
    if (v && v->name == name) return v->number;
  }
  return -1;
}

vn_int graph_find_edge(const graph& g, const edge& e) {
  vn_int lo = 0, hi = g.n_edges - 1;
  while (lo <= hi) {
    vn_int mid = midpoint(lo, hi);
    int c = edge_cmp(g.edges[static_cast<std::size_t>(mid)], e);
    if (c > 0)
      lo = mid + 1;
    else if (c < 0)
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

int graph_is_edge(const graph& g, vn_int a, vn_int b, edge& scratch) {
  scratch.first = a;
  scratch.second = b;
  if (graph_find_edge(g, scratch) >= 0) return 1;
  scratch.first = b;
  scratch.second = a;
  return graph_find_edge(g, scratch) >= 0 ? 1 : 0;
}

// ---- diagnostic printers ----

void edge_print(const edge& e) { console_printf("(%d, %d)\n", e.first, e.second); }

void graph_print_edges(const graph& g) {
  for (vn_int i = 0; i < g.n_edges; ++i) edge_print(g.edges[static_cast<std::size_t>(i)]);
}

void vertex_print(const vertex& v) { console_printf("%s, %d\n", v.name.c_str(), v.number); }

void graph_print_vertices(const graph& g) {
  for (vn_int i = 0; i < g.n_vertices; ++i) vertex_print(*g.vertices_by_name[static_cast<std::size_t>(i)]);
}

}  // namespace vorna
