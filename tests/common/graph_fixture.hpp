// Small hand-made networks and permutations for tests: vertices numbered in
// the order given, both vertex orders and the edge order as a reader leaves them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "align/permutation.hpp"
#include "graph/graph.hpp"

namespace vorna::testing {

inline graph_ptr make_graph(const std::vector<std::string>& names,
                            const std::vector<std::pair<int, int>>& edges = {}) {
  graph_ptr g = graph_malloc();
  graph_vertex_malloc(*g, static_cast<vn_int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto v = vertex_malloc(names[i], static_cast<vn_int>(i));
    g->vertices_by_number[i] = v.get();
    g->vertices_by_name[i] = std::move(v);
  }
  graph_sort_vertices(*g);
  for (auto [u, v] : edges) g->edges.push_back(edge_malloc(u, v));
  g->n_edges = static_cast<vn_int>(edges.size());
  graph_sort_edges(*g);
  return g;
}

// n vertices named prefix0, prefix1, ...
inline graph_ptr make_graph(vn_int n, const std::vector<std::pair<int, int>>& edges,
                            const std::string& prefix = "v") {
  std::vector<std::string> names;
  for (vn_int i = 0; i < n; ++i) names.push_back(prefix + std::to_string(i));
  return make_graph(names, edges);
}

inline permutation make_perm(std::vector<vn_int> e) {
  permutation p;
  p.degree = static_cast<vn_int>(e.size());
  p.elements = std::move(e);
  return p;
}

}  // namespace vorna::testing
