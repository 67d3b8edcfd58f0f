// The distinct pairs of a network and their adjacency; see graph_pairs.hpp.
#include "graph/graph_pairs.hpp"

#include <algorithm>
#include <utility>

namespace vorna {

graph_pairs graph_pairs_create(const graph& g) {
  graph_pairs x;
  x.n = g.n_vertices;
  x.n_edges = to_vn_int(g.edges.size());

  std::vector<std::pair<vn_int, vn_int>> sorted;
  sorted.reserve(g.edges.size());
  for (const edge& e : g.edges) sorted.emplace_back(std::min(e.first, e.second), std::max(e.first, e.second));
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < sorted.size();) {
    std::size_t j = k;
    while (j < sorted.size() && sorted[j] == sorted[k]) ++j;
    x.pairs.push_back({sorted[k].first, sorted[k].second, to_vn_int(j - k)});
    k = j;
  }

  // Appending each pair to both ends' lists in (u, v) order leaves every list
  // ascending: a vertex v receives its neighbours u < v (from pairs (u, v))
  // before those w >= v.
  const auto n = static_cast<std::size_t>(x.n);
  x.off.assign(n + 1, 0);
  for (const graph_pairs::pair& p : x.pairs) {
    ++x.off[static_cast<std::size_t>(p.u) + 1];
    if (p.v != p.u) ++x.off[static_cast<std::size_t>(p.v) + 1];
  }
  for (std::size_t v = 0; v < n; ++v) x.off[v + 1] += x.off[v];
  x.nbr.resize(static_cast<std::size_t>(x.off[n]));
  x.mult.resize(x.nbr.size());
  std::vector<vn_int> fill(x.off.begin(), x.off.end() - 1);
  for (const graph_pairs::pair& p : x.pairs) {
    auto put = [&](vn_int at, vn_int other) {
      const auto slot = static_cast<std::size_t>(fill[static_cast<std::size_t>(at)]++);
      x.nbr[slot] = other;
      x.mult[slot] = p.mult;
    };
    put(p.u, p.v);
    if (p.v != p.u) put(p.v, p.u);
  }
  return x;
}

}  // namespace vorna
