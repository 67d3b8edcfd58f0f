// What the search works on: the read-only index of both networks, the state
// of one map being searched, its two moves with exact incremental counts, and
// the searched objective.
//
// Moves on an alignment's permutation:
//   swap   — exchange the images of network-1 vertices u and v (positions
//            u, v < |V1|); O(deg1(u) + deg1(v));
//   change — give network-1 vertex u the network-2 vertex held at position
//            j >= |V1| (outside the image); O(deg1(u) + deg2(old) + deg2(new)).
//
// The counts follow the composite graph (network-2 edges plus mapped
// network-1 edges, repeated edges summed, self-loops on the diagonal) exactly.
// With I the image vertices, b the network-2 multiplicity of a pair and a the
// network-1 multiplicity of a distinct network-1 pair mapped onto it:
//   union     = #{pairs in I with b >= 1} + #{mapped pairs with b == 0}
//   conserved = #{pairs in I with b >= 2} + #{mapped pairs: a == 1, b == 1}
//                                         + #{mapped pairs: a >= 2, b <= 1}
// A swap keeps I, so only the mapped pairs at u and v change; a change moves
// one vertex of I, so the network-2 pairs at the old and new image change too.
// Only whether a multiplicity is 0, 1 or at least 2 matters, so the index
// stores multiplicities capped at 2.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "align/alignment.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// How a move asks the adjacency rows of its two network-2 vertices (without
// the matrix): search both rows for every neighbour's image, or mark both
// rows on a per-state byte array once and read one byte per neighbour;
// adaptive takes whichever costs fewer steps for the move's degrees.
enum class anneal_row_lookup : std::uint8_t { adaptive, search, mark };

// Read-only per-run index of both networks, shared by all search threads.
struct anneal_index {
  const graph* domain = nullptr;  // not owned
  const graph* range = nullptr;   // not owned
  vn_int n1 = 0, n2 = 0;          // |V1|, |V2|
  vn_int e1 = 0;                  // |E1|, repeated edges included

  // Distinct neighbours other than the vertex itself, as CSR; each entry is
  // the neighbour's number with bit 31 set when the pair's multiplicity >= 2.
  std::vector<vn_int> adj1_start, adj2_start;  // n + 1 offsets
  std::vector<std::uint32_t> adj1, adj2;
  std::vector<std::uint8_t> loop1, loop2;      // self-loop multiplicity, capped at 2

  // Network-2 pair multiplicity capped at 2, for small networks: a |V2| x
  // |V2| matrix of 2-bit entries (rows of dense_stride words, 32 entries a
  // word; a quarter of a byte matrix, so that it stays in a core's cache).
  // Empty above the limit: the pairs are then looked up in adj2's sorted
  // rows, which beat the matrix once it no longer fits in the cache.
  std::vector<std::uint64_t> dense;
  std::size_t dense_stride = 0;
  anneal_row_lookup rows = anneal_row_lookup::adaptive;
};

// The matrix wins while it stays near the core: measured side by side it is
// faster up to about 4,400 network-2 vertices (4.8 MB) and slower from 6,600
// (11 MB), so it is built up to 8 MiB (about 5,800 vertices).
inline constexpr std::size_t kAnnealDenseLimit = std::size_t{8} << 20;

// Time O(|E1| log |E1| + |E2| log |E2|) plus O(|V2|^2) bytes when the matrix is
// used (dense_limit bytes at most). `rows` fixes how the adjacency rows are
// asked (for tests; the default picks per move).
std::shared_ptr<const anneal_index> anneal_index_create(const graph& domain, const graph& range,
                                                        std::size_t dense_limit = kAnnealDenseLimit,
                                                        anneal_row_lookup rows = anneal_row_lookup::adaptive);

// One alignment being searched: its permutation, the inverse, and the counts.
struct anneal_state {
  const anneal_index* index = nullptr;
  const carrier* scoring = nullptr;
  std::vector<vn_int> perm;      // |V2|; positions < |V1| are the map
  std::vector<vn_int> position;  // inverse of perm: position[perm[i]] == i
  vn_int conserved = 0;
  vn_int union_count = 0;
  double node_sum = 0.0;         // similarity sum of the map (double; see anneal_objective)
  // Scratch of the move evaluation without the matrix: |V2| zeros between
  // moves (a state is evaluated by one thread at a time).
  mutable std::vector<std::uint8_t> marks;
};

// A move evaluated but not applied: u < |V1|, j < |V2|, j != u (j < |V1| is a
// swap, j >= |V1| a change), and what applying it would add to the counts.
struct anneal_move {
  vn_int u = 0, j = 0;
  vn_int d_conserved = 0, d_union = 0;
  double d_node = 0.0;
};

// O(|V1| + |V2| + |E1| + |E2|). perm must be a permutation of degree |V2|.
void anneal_state_init(anneal_state& s, const anneal_index& x, const carrier& c, const permutation& perm);
anneal_move anneal_move_eval(const anneal_state& s, vn_int u, vn_int j);
// The similarity sum of the state's map, summed afresh (0 without node
// similarity): what node_sum carries, free of rounding drift. O(|V1|).
double node_sum_of(const anneal_state& s);
void anneal_move_apply(anneal_state& s, const anneal_move& m);

// The searched objective from counts: the run's score computed in double
// precision (the node mean as node_sum / |V1|), 0 when the edge quotient has a
// zero denominator. Orders maps as the single-precision score does, up to
// rounding of the node mean.
double anneal_objective(const anneal_state& s, vn_int conserved, vn_int union_count, double node_sum);
inline double anneal_objective(const anneal_state& s) {
  return anneal_objective(s, s.conserved, s.union_count, s.node_sum);
}

// Copies the map into a (whose networks are the index's) and fills its scores
// with the shared score arithmetic, so they equal a full rescoring bit for bit.
void anneal_state_store(const anneal_state& s, alignment& a);

}  // namespace vorna
