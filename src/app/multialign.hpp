// The multiple alignment behind `vorna multialign`: K networks into one set
// of clusters, each with at most one vertex of each network.
//
// Search. The network with the most vertices is the pivot. First every other
// network is aligned into it by the pairwise timed search (its starts, moves
// and schedule), which puts every vertex into one of the pivot's slots. Then,
// with three or more networks, a shadow network is built on the slots: an
// edge joins two slots when most of the networks that have vertices in both
// join those vertices, so an edge that one copy lost or gained is outvoted.
// Every network (the pivot too) is then polished into the shadow from its
// current map with the pairwise polish, and the shadow rebuilt, for a few
// rounds. The slots that hold a vertex are the clusters, less the vertices
// that conserve no edge with their cluster (clusters_split_unsupported):
// maps into the pivot are one-to-one, so a network's extra vertices must sit
// somewhere, and alone is where they belong.
//
// Budget. The wall budget is shared out over the steps as they come, by
// weight, from what is left, so a step that overran takes from the later
// ones and the call ends on time. Stop and interrupt end the running step
// at once; the networks not yet aligned then get their start maps only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/clusters.hpp"
#include "core/edge_measure.hpp"
#include "search/search_types.hpp"
#include "graph/graph.hpp"

namespace vorna {

struct multialign_step {
  vn_int round = 1;    // 1: into the pivot; 2, 3, ...: into the shadow
  vn_int network = 0;  // index into the networks
  double score = 0;    // of its map, into the pivot or the shadow
  double seconds = 0;  // the step's wall time
};

struct multialign_options {
  double seconds = 60.0;  // wall budget from `origin`
  // > 0: instead of the clock, exactly this many moves per thread in every
  // search and polish, so that a seed and thread count repeat the result.
  std::int64_t moves = 0;
  double origin = -1.0;   // clock reading the budget counts from; < 0: the call
  double reserve_seconds = 0.1;  // kept back at the end for the caller's files
  vn_int n_threads = 1;
  std::uint32_t seed = 1;
  edge_measure measure = edge_measure::s3;
  vn_int shadow_rounds = 2;  // polishes into the shadow (with three or more networks)
  double shadow_weight = 0.3;  // budget of one network's polish against one pairwise search
  const std::atomic<bool>* stop = nullptr;
  const std::atomic<bool>* interrupt = nullptr;  // as stop; the result then says interrupted
  search_clock clock;
  std::function<void(const multialign_step&)> on_step;  // on the calling thread, after each step
};

struct multialign_result {
  cluster_table clusters;
  vn_int pivot = 0;
  bool stopped = false;      // a stop or an interrupt cut the search short
  bool interrupted = false;
  vn_int shadow_edges = 0;   // of the last shadow (0 when none was built)
  vn_int split = 0;          // vertices that conserved nothing with their cluster, left alone

};

// Needs two or more networks, each with at least one edge (throws
// std::invalid_argument otherwise). Fatal errors as the pairwise search.
// Memory: the pairwise search's for the largest pair, plus O(K * |V| + sum |E|).
multialign_result multialign(const std::vector<const graph*>& nets, const multialign_options& o);

}  // namespace vorna
