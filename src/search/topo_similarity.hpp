// Starts from topological similarity: a pairwise similarity of network-1 and
// network-2 vertices computed from the networks alone and refined by
// propagation (a pair is alike when its neighbours are alike), kept sparse as
// the k best partners of every network-1 vertex; then a one-to-one matching
// that takes the most similar pairs first and rewards the edges each pair
// conserves with the pairs already matched, completed by seed-and-extend.
//
// Unlike anchors chosen by signature alone, the propagated similarity
// survives deleted and added edges: a vertex whose degree moved still has
// most of its neighbours' partners around its true partner.
#pragma once

#include <cstdint>
#include <vector>

#include "align/permutation.hpp"
#include "search/candidates.hpp"
#include "search/construct.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct topo_options {
  vn_int k = 32;             // partners kept per network-1 vertex (at least 1)
  vn_int iterations = 20;    // rounds of propagation after the signature round
  vn_int spread = 8;         // best partners of each neighbour that vote in a round
  double spread_ratio = 0.8; // ... of which only those scoring at least this share of its best
  double keep = 0.0;         // share of the signature similarity kept in every round, in [0, 1]
  double interaction = 0.1;  // matching priority per edge conserved with the pairs already matched
  std::uint32_t seed = 1;    // of the matching's tie noise and of the completion
  double noise = 0.0;        // relative random noise on the matching's priorities (diverse starts)
};

// The k most similar network-2 partners of every network-1 vertex. The round
// zero similarity compares signatures (degree, core number, triangles at the
// vertex, mean neighbour degree; network 1's values rank-matched to network
// 2's, so that a denser network 2 does not shift them), exp(-distance); each
// further round sets
//   s'(u, v) = keep * s0(u, v) + (1 - keep) * sum over neighbours u' of u of
//              max over neighbours v' of v of s(u', v') / max(deg u, deg v),
// where only the `spread` best partners of each u' vote, so that every
// candidate comes from the networks' neighbourhoods and no |V1| x |V2| table
// is built. With node similarity in the carrier (use_node_score, alpha < 1)
// the last round ranks by alpha * topological + (1 - alpha) * node
// similarity, and u's most similar partners by node similarity join its pool.
// Runs on ctl.n_threads threads; the result does not depend on their number.
// Obeys ctl (checked every few milliseconds on every thread): on expiry the
// lists of the last complete round are returned (rows not reached in the
// signature round stay padded). Throws std::invalid_argument for k < 1 or
// keep outside [0, 1]. Time O(rounds * (spread * sum of deg1(u') deg2(v')
// over the voting pairs + |V1| k log k)) plus O(E^1.5) for the triangles;
// memory O(|V| + |E| + |V1| k + threads |V2|).
candidate_lists topo_candidates(const construct_index& x, const carrier& c, const build_control& ctl,
                                const topo_options& o = {});
candidate_lists topo_candidates(const graph& g1, const graph& g2, const carrier& c, const build_control& ctl,
                                const topo_options& o = {});

// A one-to-one map from the candidate lists: pairs are taken best first by
// priority = similarity + interaction * (edges the pair conserves with the
// pairs already matched; scaled by alpha with node similarity), the
// priorities of the neighbours' candidates raised as each pair is matched;
// vertices whose candidates were all taken are then placed by the
// seed-and-extend completion (construct_complete). Returns a permutation of
// degree |V2| whose first |V1| images are the map and whose other positions
// hold the unused network-2 vertices in increasing order. Deterministic for
// the options; single-threaded. Obeys ctl (checked every 1,024 pairs and in
// the completion): on expiry the map so far is completed in vertex order.
// Throws std::invalid_argument when |V1| > |V2| or the lists do not fit x.
// Time O(|V1| k log(|V1| k) + sum over matched pairs of deg2(v) + deg1(u) k)
// plus the completion's; memory O(|V1| k + |V| + |E|).
permutation topo_start(const construct_index& x, const candidate_lists& cl, const carrier& c,
                       const build_control& ctl, const topo_options& o = {});
// The same from the networks: builds the index and the lists first.
permutation topo_start(const graph& g1, const graph& g2, const carrier& c, const build_control& ctl,
                       const topo_options& o = {});

// The run's measure (and node-similarity mix) of a start, counted on the
// index's distinct edges without self-loops: what topo_best ranks by.
// O(|E1| log + |E2|).
double topo_objective(const construct_index& x, const carrier& c, const permutation& p);

// The signature weight decides which pairs the propagation can tell apart:
// none is best when network 2 has lost edges of network 1 (signatures then
// mislead, and the similarity needs many rounds to spread from the hubs),
// some when it only gained edges (a few rounds then settle). topo_best
// builds lists and a start for each try (its weight, rounds and spread,
// o's other options; the signatures and node-similarity partners once for
// all tries) and keeps the start of the highest objective (the
// earlier try on ties) with its lists. A try with max_edges > 0 is skipped
// on pairs with more edges (|E1| + |E2|, distinct): with signatures mixed
// in, many partners score alike and all of them vote, so such a try costs
// a multiple of the first. Obeys ctl: after expiry no further try starts.
// Throws as topo_candidates and topo_start, and std::invalid_argument when
// no try fits. Cost the sum of the tries run.
struct topo_try {
  double keep = 0.0;
  vn_int iterations = 20;
  vn_int spread = 8;
  std::int64_t max_edges = 0;
};
inline const std::vector<topo_try> kTopoTries = {{0.0, 20, 8, 0}, {0.25, 6, 4, 1000000}};
struct topo_result {
  candidate_lists lists;
  permutation start;
  double objective = 0.0;
  topo_try won;  // the try whose start this is
};
topo_result topo_best(const construct_index& x, const carrier& c, const build_control& ctl, const topo_options& o = {},
                      const std::vector<topo_try>& tries = kTopoTries);

// `count` diverse starts from the same lists: start i uses the seed
// construct_start_seed(o.seed, i) and, after the first, priority noise of at
// least 0.05. Start 0 is topo_start with o. Built on ctl.n_threads threads;
// the result depends only on the options and count. Failures are rethrown
// after every thread has finished.
std::vector<permutation> topo_starts(const construct_index& x, const candidate_lists& cl, const carrier& c,
                                     const build_control& ctl, vn_int count, const topo_options& o = {});

}  // namespace vorna
