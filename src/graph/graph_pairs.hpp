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

// O(|E| log |E| + |V|).
graph_pairs graph_pairs_create(const graph& g);

}  // namespace vorna
