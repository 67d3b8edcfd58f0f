// Synthetic network pairs with a known true alignment: network 1 is a simple
// scale-free graph grown by preferential attachment, network 2 a copy with
// extra random edges, extra vertices and optionally a share of network 1's
// edges deleted. Vertex names are kept (so the identity by name is the true
// map) unless relabelled, and vertex numbers are shuffled (so the identity by
// number is not). Deterministic for a seed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/types.hpp"

namespace vorna {

struct generate_options {
  vn_int vertices = 1000;     // |V1|, at least 2
  double avg_degree = 8;      // of network 1: |E1| = round(avg_degree * |V1| / 2)
  double noise = 0.1;         // network 2 gets round(noise * |E1|) extra edges
  vn_int extra_vertices = 0;  // |V2| - |V1|; each attached by a few edges
  // The extra vertices' degrees: false gives each the least degree of the
  // growth (so they stand out); true draws each from network 1's degrees.
  bool matched_extra_degrees = false;
  double delete_share = 0;    // round(delete_share * |E1|) of network 1's edges are absent from network 2
  bool relabel = false;       // network 2's vertices get names of their own ("w...")
  std::uint32_t seed = 1;
  std::string format = "el";  // el | gw | sif
  std::string output_dir;     // created when missing
};

struct generate_result {
  std::string network1, network2, alignment;  // paths written: net1.<ext>, net2.<ext>, true_alignment.txt
  vn_int v1 = 0, e1 = 0, v2 = 0, e2 = 0;
};

// One generated network: names[i] is vertex i's name; edges (first <
// second) sorted, in the order the edge-list file lists them.
using edge_pair = std::pair<vn_int, vn_int>;
struct generated_network {
  std::vector<std::string> names;
  std::vector<edge_pair> edges;
};
struct generated_pair {
  generated_network network1, network2;
  std::vector<vn_int> truth;  // truth[i]: network-2 vertex of network-1 vertex i
};

// The pair generate_network_pair writes, in memory (format and output_dir are
// not read). Throws std::invalid_argument for options out of range.
generated_pair generate_pair(const generate_options& options);

// A family of noisy copies of one base network (network 1 of the pair, not
// itself part of the family): each copy is made as network 2 of the pair is,
// with its own draws, and always relabelled ("c<k>_" and a number), so that
// no two copies share a name. truth[c][i]: copy c's vertex of base vertex i.
struct generated_family {
  std::vector<generated_network> copies;
  std::vector<std::vector<vn_int>> truth;
};
// Throws std::invalid_argument for fewer than two copies or options out of
// range. O(copies * (|V2| + |E2|)) expected time.
generated_family generate_family(const generate_options& options, vn_int copies);

struct family_result {
  std::vector<std::string> copies;  // paths written: copy1.<ext>, copy2.<ext>, ...
  std::string clusters;             // true_clusters.tsv: one cluster per base vertex, then the extras alone
};
// Writes the family and its true clusters into options.output_dir; fails as
// generate_network_pair does.
family_result generate_network_family(const generate_options& options, vn_int copies);

// Writes the pair and the true alignment ("name1 name2" per network-1 vertex)
// into options.output_dir. Throws std::invalid_argument for options out of
// range (also a deletion share that would leave a vertex without edges) and
// std::runtime_error when the directory or a file cannot be written
// (files already written by the call are removed then). Messages are meant for
// the user. O(|V2| + |E2|) expected time, except near-complete graphs, where
// picking the last absent pairs scans all O(|V2|^2) pairs once.
generate_result generate_network_pair(const generate_options& options);

}  // namespace vorna
