// The network record: vertices in number order and in descending name order,
// edges as pairs of 0-based vertex numbers in descending order, and the
// lookups, sorts and diagnostic printers over them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace vorna {

struct vertex {
  std::string name;   // exactly as read; compared byte by byte as unsigned bytes
  vn_int number = 0;  // index in vertices_by_number
};

struct edge {
  vn_int first = 0;
  vn_int second = 0;
};

struct graph {
  // Descending byte-wise name order (the greatest name first). Owns the records.
  std::vector<std::unique_ptr<vertex>> vertices_by_name;
  // Entry i is the vertex whose number is i; refers to the same records.
  std::vector<vertex*> vertices_by_number;
  vn_int n_vertices = 0;
  // Descending by first, ties descending by second. Duplicates are kept.
  std::vector<edge> edges;
  vn_int n_edges = 0;
};

using graph_ptr = std::unique_ptr<graph>;

// ---- construction ----
std::unique_ptr<vertex> vertex_malloc(std::string_view name, vn_int number);
edge edge_malloc(vn_int first, vn_int second);  // ends kept in the order passed
graph_ptr graph_malloc();
void graph_delete(graph_ptr g);                 // releases everything (RAII does the work)
void graph_vertex_malloc(graph& g, vn_int n);   // both vertex arrays get n (null) entries
void graph_vertex_realloc(graph& g, vn_int n);  // resize both, keeping the entries that fit
void graph_edge_malloc(graph& g, vn_int m);
void graph_edge_realloc(graph& g, vn_int m);

// ---- comparison and sorting ----
int vertex_cmp(const vertex& a, const vertex& b);  // byte-wise name comparison: <0, 0, >0
int edge_cmp(const edge& a, const edge& b);        // by first, then second: -1, 0, 1
// Stable sorts into descending order; O(n log n), same order as an insertion sort.
void graph_sort_vertices(graph& g);
void graph_sort_edges(graph& g);

// ---- lookups ----
const std::string& graph_find_vertex_name(const graph& g, vn_int number);
// Binary search over vertices_by_name with the midpoint rule (lo + hi) / 2;
// -1 when absent. Among equal names, whichever the midpoint rule meets first.
vn_int graph_find_vertex_number(const graph& g, std::string_view name);
// Linear scan of vertices_by_name from the front; first equal name wins; -1.
vn_int graph_find_vertex_number_unsorted(const graph& g, std::string_view name);
// Binary search over edges; orientation counts; -1 when absent.
vn_int graph_find_edge(const graph& g, const edge& e);
// 1 if (a, b) or (b, a) is stored; scratch keeps the last pair searched.
int graph_is_edge(const graph& g, vn_int a, vn_int b, edge& scratch);

// ---- diagnostic printers (standard output) ----
void edge_print(const edge& e);
void graph_print_edges(const graph& g);
void vertex_print(const vertex& v);
void graph_print_vertices(const graph& g);

}  // namespace vorna
