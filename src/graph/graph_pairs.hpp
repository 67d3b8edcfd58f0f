// The distinct vertex pairs of a network with their multiplicities, and the
// adjacency over them: the one index of a network's edges that the fast
// scorer and the local search both build on. Built once per network and run,
// read-only afterwards.
#pragma once

#include <vector>

#include "graph/graph.hpp"

namespace vorna {

struct graph_pairs {
  vn_int n = 0;        // vertices
  vn_int n_edges = 0;  // edges, repeats included

  // Distinct pairs (u <= v; a self-loop is (v, v)) sorted by (u, v), with the
  // number of edges that join them.
  struct pair {
    vn_int u, v, mult;
  };
  std::vector<pair> pairs;

  // Distinct neighbours as CSR: those of v are nbr[off[v] .. off[v+1]),
  // ascending, a self-loop listed once, with the pair's multiplicity in mult
  // (parallel to nbr).
  std::vector<vn_int> off, nbr, mult;
};

// O(|E| log |E| + |V|). Without `adjacency` only the pairs are built (off,
// nbr and mult stay empty).
graph_pairs graph_pairs_create(const graph& g, bool adjacency = true);

// The neighbours of every vertex other than itself, ascending, as CSR (those
// of v are adj[start[v] .. start[v+1])): each stored as entry(neighbour,
// multiplicity); a self-loop goes to loop(v, multiplicity) instead.
template <class T, class Entry, class Loop>
void graph_pairs_adjacency(const graph_pairs& g, std::vector<vn_int>& start, std::vector<T>& adj, Entry entry,
                           Loop loop) {
  const auto n = static_cast<std::size_t>(g.n);
  start.assign(n + 1, 0);
  adj.clear();
  adj.reserve(g.nbr.size());
  for (std::size_t v = 0; v < n; ++v) {
    for (auto k = static_cast<std::size_t>(g.off[v]); k < static_cast<std::size_t>(g.off[v + 1]); ++k) {
      if (static_cast<std::size_t>(g.nbr[k]) == v)
        loop(static_cast<vn_int>(v), g.mult[k]);
      else
        adj.push_back(entry(g.nbr[k], g.mult[k]));
    }
    start[v + 1] = to_vn_int(adj.size());
  }
}

}  // namespace vorna
