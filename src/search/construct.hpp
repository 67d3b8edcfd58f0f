// Constructive starts for the search: seed-and-extend. Candidate anchor pairs
// are matched by topological signature (degree and core number rank-matched
// across the networks, neighbour-degree histograms) and the best is chosen by
// a short trial extension; then the unmapped network-1 vertex with the most
// mapped neighbours is repeatedly mapped to the free network-2 vertex that
// conserves the most edges to them (signatures, and a short trial between
// equally voted candidates, decide ties). Each component of network 1 is
// seeded the same way. On large sparse pairs this finds in a fraction of a
// second the conserved structure that uniformly drawn moves almost never hit;
// its wrong choices are never undone here, which is the local search's job.
//
// No |V1| x |V2| table and no scan of all pairs: the cost is bounded below.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "align/permutation.hpp"
#include "search/candidates.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// For each value of `a`, the value of `b` at the same rank (both in
// decreasing order, the middle rank of a run of equal values), as an R; all
// zeros when either is empty. Network 2 has its own density: with edges added
// in proportion to degree a hub of degree 110 becomes one of 121, and
// comparing raw values then prefers the wrong vertex; ranks survive any such
// monotone change (of degrees, core numbers, triangle counts).
template <class R, class T>
std::vector<R> rank_matched(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<R> out(a.size(), R{});
  if (a.empty() || b.empty()) return out;
  std::vector<T> sa(a), sb(b);
  std::sort(sa.begin(), sa.end(), std::greater<>());
  std::sort(sb.begin(), sb.end(), std::greater<>());
  std::vector<std::pair<T, R>> table;  // distinct value of a (decreasing) -> matched value
  for (std::size_t i = 0; i < sa.size();) {
    std::size_t j = i;
    while (j < sa.size() && sa[j] == sa[i]) ++j;
    table.emplace_back(sa[i], static_cast<R>(sb[std::min(sb.size() - 1, (i + j - 1) / 2)]));
    i = j;
  }
  for (std::size_t k = 0; k < a.size(); ++k)
    out[k] = std::lower_bound(table.begin(), table.end(), a[k],
                              [](const std::pair<T, R>& t, const T& value) { return t.first > value; })
                 ->second;
  return out;
}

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
  // Decide between equally voted candidates by short trial extensions (a
  // bounded share of the build's time; off: by signature alone, faster).
  bool lookahead = true;
  // Budget and stop of the build (not owned; null: none). Once expired, the
  // build stops extending and maps the rest of network 1 in vertex order.
  const build_control* control = nullptr;
};

// One start: a permutation of degree |V2| whose first |V1| images are the map
// and whose other positions hold the unused network-2 vertices in increasing
// order. Deterministic for the generator's state and the options. With node
// similarity (c.use_node_score and alpha < 1) candidates are ranked by the
// mix alpha * (share of mapped neighbours conserved) + (1 - alpha) * similarity;
// only the candidates the extension meets are looked at, never whole rows.
// Requires |V1| <= |V2| (throws std::invalid_argument otherwise).
// Time O((|E1| + |E2|) log |V|) plus the neighbour entries examined: for each
// network-1 edge at most the image's network-2 degree capped at 4096, and for
// the lookahead trials at most 2^22 + 8 times that plus |E1| + |E2|;
// memory O(|V| + |E|).
permutation construct_seed_extend(const construct_index& x, const carrier& c, rng& r,
                                  const construct_options& o = {});
permutation construct_seed_extend(const graph& g1, const graph& g2, const carrier& c, rng& r,
                                  const construct_options& o = {});

// Completes a partial map (partial[u] = image of u, -1 when unmapped; |V1|
// entries, one-to-one) by the same extension: the unmapped vertex with the
// most mapped neighbours first, components without any mapped vertex seeded
// as above. Obeys `ctl` (checked every 16 steps): once it has expired, the
// vertices still unmapped take the free network-2 vertices in order. Throws
// std::invalid_argument for a larger network 1 or a malformed partial map.
// Cost as construct_seed_extend.
permutation construct_complete(const construct_index& x, const carrier& c, rng& r, const std::vector<vn_int>& partial,
                               const build_control& ctl, const construct_options& o = {});

// The generator seed of stream k drawn from `seed`, mixed so that
// neighbouring (seed, k) give unrelated streams: start k of
// construct_seed_extend_starts and of topo_starts, and the search's members
// (k their thread) and its exchange streams (k < 0).
std::uint32_t construct_start_seed(std::uint32_t seed, vn_int k);

// `count` starts that differ in their tie-breaking: start k uses a generator
// seeded from construct_start_seed(seed, k) and, after the first, a little
// distance noise; `base` supplies the other options (anchor rank,
// lookahead, ties, a minimum noise). The
// result depends only on the seed, count and options, not on n_threads (the
// threads build starts k, k + n_threads, ... each). Start 0 is
// construct_seed_extend with `base`. Failures on the threads are rethrown
// here after all of them have finished.
std::vector<permutation> construct_seed_extend_starts(const construct_index& x, const carrier& c,
                                                      std::uint32_t seed, vn_int count, vn_int n_threads = 1,
                                                      const construct_options& base = {});

}  // namespace vorna
