// Test networks of the local searches: random multigraphs, and planted
// pairs (a random graph and a relabelled copy with extra vertices and edges)
// with their true map.
#pragma once

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "align/permutation.hpp"
#include "common/graph_fixture.hpp"
#include "core/rng.hpp"

namespace vorna::testing {

using edge_list = std::vector<std::pair<vn_int, vn_int>>;

// Random multigraph: edges among the first `used` vertices only (the rest are
// isolated), with repeats in both orientations and self-loops.
inline edge_list random_edges(rng& r, vn_int n, vn_int m) {
  edge_list e;
  const vn_int used = std::max<vn_int>(1, n - random_range(r, 3));
  for (vn_int k = 0; k < m; ++k) {
    const vn_int a = random_range(r, used), b = random_range(r, used);
    e.emplace_back(a, b);
    const vn_int roll = random_range(r, 10);
    if (roll == 0) e.emplace_back(b, a);
    if (roll == 1) e.emplace_back(a, b);
    if (roll == 2) e.emplace_back(a, a);
  }
  return e;
}

// A random graph and a relabelled copy with a few extra vertices and edges.
struct planted_pair {
  graph_ptr g1, g2;
  std::vector<vn_int> truth;  // network-1 vertex -> its copy
};

inline planted_pair make_planted(rng& r, vn_int n, vn_int m, vn_int extra) {
  planted_pair pp;
  edge_list e1;
  std::set<std::pair<vn_int, vn_int>> seen;
  while (static_cast<vn_int>(e1.size()) < m) {
    vn_int a = random_range(r, n), b = random_range(r, n);
    if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
    e1.emplace_back(a, b);
  }
  auto relabel = permutation_calloc(n + extra);
  permutation_randomize(*relabel, r);
  pp.truth.assign(relabel->elements.begin(), relabel->elements.begin() + n);
  edge_list e2;
  for (auto [a, b] : e1) e2.emplace_back(pp.truth[static_cast<std::size_t>(a)], pp.truth[static_cast<std::size_t>(b)]);
  for (vn_int k = 0; k < extra; ++k) e2.emplace_back(random_range(r, n + extra), random_range(r, n + extra));
  pp.g1 = make_graph(n, e1, "v");
  pp.g2 = make_graph(n + extra, e2, "w");
  return pp;
}

// The map followed by the network-2 vertices outside it.
inline std::vector<vn_int> complete_map(const std::vector<vn_int>& map, vn_int n2) {
  std::vector<vn_int> perm = map;
  std::vector<bool> used(static_cast<std::size_t>(n2), false);
  for (vn_int v : map) used[static_cast<std::size_t>(v)] = true;
  for (vn_int v = 0; v < n2; ++v)
    if (!used[static_cast<std::size_t>(v)]) perm.push_back(v);
  return perm;
}

// The planted map as a permutation of network 2 (the unused vertices after it).
inline permutation planted_map(const planted_pair& pp) {
  permutation p;
  p.elements = complete_map(pp.truth, pp.g2->n_vertices);
  p.degree = pp.g2->n_vertices;
  return p;
}

}  // namespace vorna::testing
