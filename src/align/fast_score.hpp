// The fast exact scorer: conserved, union and induced counts of an alignment
// without building the composite matrix.
//
// For every vertex pair {r, c} of network 2, the composite value is
// w = m2(r, c) + m1'(r, c), the network-2 multiplicity plus the number of
// network-1 edges mapped onto the pair. Every mapped network-1 edge joins two
// image vertices, and an injective map sends distinct network-1 pairs to
// distinct pairs, so with P the distinct network-1 pairs (multiplicity m1):
//   union     = U2(I) + |P| - #{p in P : m2(p') >= 1}
//   conserved = C2(I) + #{p : m2(p') == 1} + #{p : m2(p') == 0 and m1(p) >= 2}
// where p' is the image pair of p, U2(I) the distinct network-2 pairs between
// image vertices and C2(I) those of them with m2 >= 2. The index below holds
// what these need; one index serves a whole run and is shared read-only.
//
// The index knows graphs and permutations only: the alignment's scoring
// (alignment.cpp) uses it, never the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "align/permutation.hpp"
#include "graph/graph.hpp"
#include "graph/graph_pairs.hpp"

namespace vorna {

struct score_index {
  vn_int n1 = 0, n2 = 0;  // vertex counts
  vn_int e1 = 0, e2 = 0;  // edge counts, duplicates included

  // Distinct network-1 pairs (u <= v) with their multiplicity, sorted by (u, v).
  using pair1 = graph_pairs::pair;
  std::vector<pair1> pairs1;
  // The same pairs laid out for the scan: group g holds the pairs whose first
  // end is group_u[g], their second ends in pair_v[group_off[g] ..
  // group_off[g+1]) and a multiplicity >= 2 flag in pair_dup (parallel to
  // pair_v); dup1 tells whether any flag is set.
  std::vector<vn_int> group_u, group_off, pair_v;
  std::vector<std::uint8_t> pair_dup;
  bool dup1 = false;

  // Network 2 as CSR over distinct neighbours: the neighbours of v are
  // nbr[off[v] .. off[v+1]), ascending, a self-loop listed once, with the
  // multiplicity of each pair in mult (parallel to nbr).
  std::vector<vn_int> off, nbr, mult;
  vn_int distinct2 = 0;  // distinct network-2 pairs
  vn_int dup2 = 0;       // distinct network-2 pairs with multiplicity >= 2

  // Presence bit matrix of network 2 (row-major, |V2| x |V2|, symmetric),
  // empty when it would exceed the size limit given at creation.
  std::vector<std::uint64_t> bits;
};

inline constexpr std::size_t kScoreIndexBitMatrixLimit = std::size_t{64} << 20;  // bytes

// Builds the index of one pair of networks. The bit matrix is used when
// |V2|^2 bits fit in max_bitmatrix_bytes, the CSR search otherwise.
// Time O(|E1| log |E1| + |E2| log |E2| + |V2|^2 / 64 when the matrix is built).
std::shared_ptr<const score_index> score_index_create(const graph& domain, const graph& range,
                                                      std::size_t max_bitmatrix_bytes = kScoreIndexBitMatrixLimit);

// Network-2 multiplicity of the pair {a, b}; O(1) with the bit matrix when the
// pair is absent, else a binary search over the shorter neighbour list.
vn_int score_index_multiplicity(const score_index& x, vn_int a, vn_int b);

// Counts of the alignment's current map; `mark` is |V2| zeroed slots that are
// left zeroed. Cost O(|P| + |V2 \ I| + min(degree sum of I, of V2 \ I)).
void score_index_count(const score_index& x, const permutation& perm, std::vector<vn_int>& mark,
                       vn_int* conserved, vn_int* union_count);

}  // namespace vorna
