// Constructive starts for the search: seed-and-extend. A few anchor pairs are
// matched by topological signature (core number, degree, neighbour degrees);
// then the unmapped network-1 vertex with the most mapped neighbours is
// repeatedly mapped to the free network-2 vertex that conserves the most edges
// to them. On large sparse pairs this finds in a fraction of a second the
// conserved structure that uniformly drawn moves almost never hit; its wrong
// choices are never undone here, which is the local search's job.
//
// Everything is linear in the networks' size up to logarithms and the sum of
// squared degrees: no |V1| x |V2| table, no scan of all pairs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "align/permutation.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// Read-only per-pair index of the constructive start, shared by the threads
// that build several starts at once. Adjacency as CSR of distinct neighbours
// without self-loops (repeated edges and loops cannot tell vertices apart for
// the extension); vertex signatures for the anchors.
inline constexpr vn_int construct_bins = 12;

struct construct_index {
  vn_int n1 = 0, n2 = 0;
  std::vector<vn_int> adj1_start, adj1, adj2_start, adj2;
  std::vector<vn_int> core1, core2;          // k-core number of each vertex
  std::vector<std::int64_t> nbr_deg1, nbr_deg2;  // sum of the neighbours' degrees
  // Neighbour degrees as a histogram of construct_bins log2 bins per vertex
  // (entry v * construct_bins + b counts the neighbours of degree 2^b ...
  // 2^(b+1) - 1, the last bin everything above): tells apart vertices of
  // equal degree.
  std::vector<std::uint16_t> hist1, hist2;
  // Network-1 degrees and core numbers rank-matched to network 2's: the
  // value network 2 has at the same rank.
  std::vector<float> degree1_as2, core1_as2;
  // log(1 + x) of the degrees and core numbers compared (network 1's rank-matched).
  std::vector<float> log_degree1, log_core1, log_degree2, log_core2;
  // Vertices by decreasing signature (degree, core, neighbour degrees), ties
  // by number: the most distinctive first.
  std::vector<vn_int> order1, order2;
};

// O(|V1| + |V2| + (|E1| + |E2|) log).
std::shared_ptr<const construct_index> construct_index_create(const graph& g1, const graph& g2);

struct construct_options {
  // Which anchor starts the first component: 0 is the most distinctive
  // network-1 vertex with its best-matching network-2 vertex; higher ranks take
  // the next network-1 vertices in signature order (for diverse starts).
  vn_int anchor_rank = 0;
  // Break ties between equally good candidates at random (from the generator)
  // instead of by vertex number.
  bool random_ties = true;
  // Relative random noise on the signature distance that ranks candidates
  // with equal votes (0 = none): breaks near-ties differently per start.
  double noise = 0.0;
};

// One start: a permutation of degree |V2| whose first |V1| images are the map
// and whose other positions hold the unused network-2 vertices in increasing
// order. Deterministic for the generator's state and the options. With node
// similarity (c.use_node_score and alpha < 1) candidates are ranked by the
// mix alpha * (share of mapped neighbours conserved) + (1 - alpha) * similarity;
// only the candidates the extension meets are looked at, never whole rows.
// Requires |V1| <= |V2| (throws std::invalid_argument otherwise).
// Time about O((|E1| + |E2|) log |V| + sum over network-1 edges of the
// network-2 degree of the neighbour's image); memory O(|V| + |E|).
permutation construct_seed_extend(const construct_index& x, const carrier& c, rng& r,
                                  const construct_options& o = {});
permutation construct_seed_extend(const graph& g1, const graph& g2, const carrier& c, rng& r,
                                  const construct_options& o = {});

// `count` starts that differ in their first anchor (ranks 0, 1, ...) and in
// their tie-breaking: start k uses anchor rank k, a generator seeded from
// (seed, k) and, after the first, some distance noise; the result depends
// only on the seed and count, not on n_threads (the threads build starts k,
// k + n_threads, ... each). Start 0 is the plain construct_seed_extend.
// The generator seed of start k.
std::uint32_t construct_start_seed(std::uint32_t seed, vn_int k);
std::vector<permutation> construct_seed_extend_starts(const construct_index& x, const carrier& c,
                                                      std::uint32_t seed, vn_int count, vn_int n_threads = 1);

}  // namespace vorna
