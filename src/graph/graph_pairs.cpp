// The distinct pairs of a network and their adjacency; see graph_pairs.hpp.
#include "graph/graph_pairs.hpp"

#include <algorithm>
#include <cstdint>

namespace vorna {

graph_pairs graph_pairs_create(const graph& g, bool adjacency) {
  graph_pairs x;
  x.n = g.n_vertices;
  x.n_edges = to_vn_int(g.edges.size());

  // Vertex numbers are non-negative, so min << 32 | max sorts as (u, v) does.
  std::vector<std::uint64_t> keys;
  keys.reserve(g.edges.size());
  for (const edge& e : g.edges)
    keys.push_back(static_cast<std::uint64_t>(std::min(e.first, e.second)) << 32 |
                   static_cast<std::uint32_t>(std::max(e.first, e.second)));
  std::sort(keys.begin(), keys.end());
  for (std::size_t k = 0; k < keys.size();) {
    std::size_t j = k;
    while (j < keys.size() && keys[j] == keys[k]) ++j;
    x.pairs.push_back({static_cast<vn_int>(keys[k] >> 32), static_cast<vn_int>(keys[k] & 0xffffffffu), to_vn_int(j - k)});
    k = j;
  }
  if (!adjacency) return x;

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
