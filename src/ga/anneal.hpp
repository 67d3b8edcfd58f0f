// Local search that polishes alignments: two moves with exact incremental
// scores, and simulated annealing over them.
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

#include <atomic>
#include <cstdint>
#include <functional>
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

// ---- simulated annealing ----

struct anneal_progress {
  double elapsed_seconds = 0.0;
  double best_score = 0.0;        // best objective over all threads so far
  double moves_per_second = 0.0;  // all threads together
  std::int64_t moves = 0;         // all threads together
};

struct anneal_options {
  double seconds = 1.0;       // time budget of the whole search
  std::int64_t moves = 0;     // > 0: exactly this many moves per thread, no time calibration
  vn_int n_threads = 1;
  std::uint32_t seed = 0;
  const std::atomic<bool>* stop = nullptr;               // cooperative stop: keep the best so far
  std::function<void(const anneal_progress&)> on_progress;  // calling thread, about once a second
  // Schedule override for experiments (0 = built-in): the first and last
  // temperature as multiples of the current cost of losing one conserved edge.
  double tau_start = 0.0, tau_end = 0.0;
};

struct anneal_result {
  vn_int thread = 0;                  // the winning thread
  std::int64_t moves_per_thread = 0;  // the budget every thread was given
  std::int64_t moves_done = 0;        // all threads together
  double seconds = 0.0;               // wall time of the whole search
  double start_temperature = 0.0, end_temperature = 0.0;  // first and last, of the winning thread
};

// Anneals one copy of starts[t % starts.size()] on each of n_threads threads,
// each with its own generator seeded from (seed, t), and stores the best map
// seen into `best` (scored as by anneal_state_store); the highest score wins,
// ties to the lowest thread. The start maps themselves count as seen, so the
// result never scores below the best start.
//
// Stopping: with options.moves every thread runs exactly that many moves, so
// the result depends only on the seed, the thread count and the move count.
// Without it the budget comes from the clock, once: every thread opens with a
// fixed number of moves at the first temperature, the median rate of that
// opening over all threads fixes one budget for all of them, rounded down to
// five leading bits so that timing noise of a few percent rarely changes it.
// The result then depends on the seed, the thread count and that budget
// (anneal_result::moves_per_thread): given back as options.moves it repeats
// the timed run exactly (for budgets of at least 2^19 moves). A run that falls far
// behind its time budget (a loaded machine) or is stopped ends early with the
// best seen. Failures on the threads are rethrown here after all of them have
// been joined.
anneal_result anneal_run(const anneal_index& x, const carrier& c, const std::vector<const permutation*>& starts,
                         const anneal_options& options, alignment& best);

}  // namespace vorna
