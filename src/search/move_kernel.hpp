// The move kernel of the search: capped pair lookups of
// network 2 and the exact count changes of a swap or a change (see
// search_state.hpp for the counting identities). Internal to src/search.
#pragma once

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/rng.hpp"
#include "core/util.hpp"
#include "search/search_state.hpp"
#include "core/workers.hpp"

namespace vorna::move_kernel {

constexpr std::uint32_t kVertexMask = 0x7fffffffu;

// Contribution of one mapped network-1 pair to the union and conserved
// counts beyond what the network-2 pairs in the image already count, by the
// capped network-2 multiplicity b (index) and whether a >= 2 (first index).
constexpr vn_int kMissing[3] = {1, 0, 0};
constexpr vn_int kKept[2][3] = {{0, 1, 0}, {1, 1, 0}};

// The change of both contributions when b goes from bo to bn, packed as
// union + conserved * 2^32 so that the neighbour loops need one load and one
// add per neighbour; indexed by multi << 4 | bo << 2 | bn.
struct step_table {
  std::int64_t v[32] = {};
  constexpr step_table() {
    for (int multi = 0; multi < 2; ++multi)
      for (int bo = 0; bo < 3; ++bo)
        for (int bn = 0; bn < 3; ++bn)
          v[multi << 4 | bo << 2 | bn] = static_cast<std::int64_t>(kMissing[bn] - kMissing[bo]) +
                                         static_cast<std::int64_t>(kKept[multi][bn] - kKept[multi][bo]) * (std::int64_t{1} << 32);
  }
};
constexpr step_table kStep;

inline void unpack_steps(std::int64_t acc, vn_int& dc, vn_int& du) {
  const auto u = static_cast<vn_int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(acc)));
  du += u;
  dc += static_cast<vn_int>((acc - u) >> 32);
}

// Multiplicities are only ever needed as 0, 1 or "at least 2".
inline std::uint8_t cap2(vn_int m) { return static_cast<std::uint8_t>(m >= 2 ? 2 : m); }

// Pair lookups: operator() gives the capped multiplicity of {p, q};
// code(row(p), row(r), q) gives m(p, q) << 2 | m(r, q).
struct dense_pairs {
  const std::uint64_t* d;
  std::size_t stride;
  using row_type = const std::uint64_t*;
  row_type row(vn_int p) const { return d + static_cast<std::size_t>(p) * stride; }
  std::uint8_t operator()(vn_int p, vn_int q) const {
    const auto uq = static_cast<std::uint32_t>(q);
    return static_cast<std::uint8_t>((row(p)[uq >> 5] >> ((uq & 31u) << 1)) & 3u);
  }
  std::uint32_t code(row_type a, row_type b, vn_int q) const {
    const auto uq = static_cast<std::uint32_t>(q);
    const std::uint32_t w = uq >> 5, sh = (uq & 31u) << 1;
    return static_cast<std::uint32_t>(((a[w] >> sh) & 3u) << 2 | ((b[w] >> sh) & 3u));
  }
};

// Lookups in network 2's adjacency rows (distinct neighbours ascending, bit
// 31 flagging multiplicity >= 2): no memory beyond the rows the moves read
// anyway, and a move asks all its questions of the same two rows, which stay
// in the first-level cache. Short rows are scanned whole without branches,
// long ones (hubs) bisected without branches.
struct sorted_pairs {
  const vn_int* start;
  const std::uint32_t* adj;
  const std::uint8_t* loop;
  struct row_type {
    const std::uint32_t* entries;
    vn_int size;
  };
  static constexpr vn_int kScan = 16;  // rows up to this length are scanned

  row_type row(vn_int p) const {
    const vn_int b = start[p];
    return {adj + b, start[p + 1] - b};
  }
  // m(p, q) for q != p from p's row.
  static std::uint32_t find(row_type r, vn_int q) {
    const auto uq = static_cast<std::uint32_t>(q);
    if (r.size <= kScan) {
      std::uint32_t found = 0;
      for (vn_int k = 0; k < r.size; ++k) {
        const std::uint32_t e = r.entries[k];
        found |= (e & kVertexMask) == uq ? 1u + (e >> 31) : 0u;
      }
      return found;
    }
    const std::uint32_t* base = r.entries;
    vn_int n = r.size;
    while (n > 1) {
      const vn_int half = n >> 1;
      base = (base[half] & kVertexMask) <= uq ? base + half : base;
      n -= half;
    }
    const std::uint32_t e = *base;
    return (e & kVertexMask) == uq ? 1u + (e >> 31) : 0u;
  }
  // Rough cost of one find in a row of d entries (units of one scanned entry).
  static vn_int cost(vn_int d) { return d <= kScan ? d : 4 * std::bit_width(static_cast<std::uint32_t>(d)); }
  std::uint8_t operator()(vn_int p, vn_int q) const {
    if (p == q) return loop[p];
    return static_cast<std::uint8_t>(find(row(p), q));
  }
  // Asked only for q distinct from both rows' own vertices.
  std::uint32_t code(row_type a, row_type b, vn_int q) const { return find(a, q) << 2 | find(b, q); }
};

inline dense_pairs make_dense(const anneal_index& x) { return {x.dense.data(), x.dense_stride}; }
inline sorted_pairs make_sorted(const anneal_index& x) { return {x.adj2_start.data(), x.adj2.data(), x.loop2.data()}; }

// Calls fn with the index's pair lookup: the matrix when it was built, else
// the adjacency rows.
template <class Fn>
decltype(auto) with_pairs(const anneal_index& x, Fn&& fn) {
  if (x.dense.empty()) return fn(make_sorted(x));
  return fn(make_dense(x));
}

// The change at the mapped pairs of w, with code(z) = m(from, z) << 2 | m(to, z).
// Large networks (Prefetch): the images of the neighbours a few entries
// ahead are requested early, since perm no longer fits in the core's cache.
template <bool Prefetch = false, class Code>
inline void mapped_pairs_delta_by(const anneal_index& x, const vn_int* perm, vn_int w, vn_int other, vn_int from,
                                  vn_int to, Code code, vn_int& dc, vn_int& du) {
  constexpr vn_int kAhead = 8;
  const std::uint32_t* a = x.adj1.data();
  const vn_int end = x.adj1_start[static_cast<std::size_t>(w) + 1];
  std::int64_t acc = 0;
  for (vn_int k = x.adj1_start[static_cast<std::size_t>(w)]; k < end; ++k) {
    const std::uint32_t e = a[k];
    const auto y = static_cast<vn_int>(e & kVertexMask);
    if constexpr (Prefetch)
      if (k + kAhead < end) __builtin_prefetch(perm + (a[k + kAhead] & kVertexMask));
    if (y == other) continue;
    acc += kStep.v[(e >> 27 & 16u) | code(perm[y])];
  }
  if (const std::uint8_t loop = x.loop1[static_cast<std::size_t>(w)]) {
    const std::uint32_t multi = loop >= 2 ? 16u : 0u;
    acc += kStep.v[multi | static_cast<std::uint32_t>(x.loop2[static_cast<std::size_t>(from)]) << 2 |
                   x.loop2[static_cast<std::size_t>(to)]];
  }
  unpack_steps(acc, dc, du);
}

// Marks on network-2 vertices for the rows of p and q: marks[z] = m(p, z) << 2
// | m(q, z) (z other than p and q). A move whose network-1 vertices have many
// neighbours, or whose images are hubs, then reads one byte per neighbour
// instead of searching two rows; the marks are cleared again after the move.
inline void mark_rows(const anneal_index& x, std::uint8_t* marks, vn_int p, vn_int q) {
  const std::uint32_t* a = x.adj2.data();
  for (vn_int k = x.adj2_start[static_cast<std::size_t>(p)]; k < x.adj2_start[static_cast<std::size_t>(p) + 1]; ++k)
    marks[a[k] & kVertexMask] = static_cast<std::uint8_t>((1u + (a[k] >> 31)) << 2);
  for (vn_int k = x.adj2_start[static_cast<std::size_t>(q)]; k < x.adj2_start[static_cast<std::size_t>(q) + 1]; ++k)
    marks[a[k] & kVertexMask] |= static_cast<std::uint8_t>(1u + (a[k] >> 31));
}
inline void clear_rows(const anneal_index& x, std::uint8_t* marks, vn_int p, vn_int q) {
  const std::uint32_t* a = x.adj2.data();
  for (vn_int k = x.adj2_start[static_cast<std::size_t>(p)]; k < x.adj2_start[static_cast<std::size_t>(p) + 1]; ++k)
    marks[a[k] & kVertexMask] = 0;
  for (vn_int k = x.adj2_start[static_cast<std::size_t>(q)]; k < x.adj2_start[static_cast<std::size_t>(q) + 1]; ++k)
    marks[a[k] & kVertexMask] = 0;
}

// Whether marking the rows of p and q (and clearing them) costs less than
// searching both for each of `queries` neighbour images. A marked entry costs
// about four scanned ones (a scattered store, and the clearing); measured on
// generated pairs of 1,000 and 100,000 vertices, always marking and a
// threshold of 16 were within the noise of this one.
constexpr std::int64_t kMarkCost = 4;
inline bool marking_pays(const anneal_index& x, vn_int queries, vn_int p, vn_int q) {
  if (x.rows != anneal_row_lookup::adaptive) return x.rows == anneal_row_lookup::mark;
  const vn_int dp = x.adj2_start[static_cast<std::size_t>(p) + 1] - x.adj2_start[static_cast<std::size_t>(p)];
  const vn_int dq = x.adj2_start[static_cast<std::size_t>(q) + 1] - x.adj2_start[static_cast<std::size_t>(q)];
  return static_cast<std::int64_t>(queries) * (sorted_pairs::cost(dp) + sorted_pairs::cost(dq)) >
         kMarkCost * (dp + dq);
}

// Network-2 pairs between v and the image (v itself excluded, `skip` too).
inline void image_pairs(const anneal_index& x, const vn_int* position, vn_int v, vn_int skip, vn_int& any,
                        vn_int& multi) {
  const std::uint32_t* a = x.adj2.data();
  const vn_int n1 = x.n1;
  const vn_int end = x.adj2_start[static_cast<std::size_t>(v) + 1];
  for (vn_int k = x.adj2_start[static_cast<std::size_t>(v)]; k < end; ++k) {
    const std::uint32_t e = a[k];
    const auto y = static_cast<vn_int>(e & kVertexMask);
    if (y != skip && position[y] < n1) {
      ++any;
      multi += static_cast<vn_int>(e >> 31);
    }
  }
  const std::uint8_t loop = x.loop2[static_cast<std::size_t>(v)];
  any += loop >= 1;
  multi += loop >= 2;
}

// The counts' change of the move (u, j), with p and q the images at u and j,
// pq(z) = m(p, z) << 2 | m(q, z) and qp(z) = m(q, z) << 2 | m(p, z).
template <bool Prefetch = false, class PQ, class QP>
inline void eval_counts_by(const anneal_index& x, const vn_int* perm, const vn_int* position, vn_int u, vn_int j,
                           PQ pq, QP qp, vn_int& dc, vn_int& du) {
  const vn_int p = perm[u], q = perm[j];
  dc = 0;
  du = 0;
  if (j < x.n1) {
    mapped_pairs_delta_by<Prefetch>(x, perm, u, j, p, q, pq, dc, du);
    mapped_pairs_delta_by<Prefetch>(x, perm, j, u, q, p, qp, dc, du);
  } else {
    vn_int lost_any = 0, lost_multi = 0, won_any = 0, won_multi = 0;
    image_pairs(x, position, p, -1, lost_any, lost_multi);
    image_pairs(x, position, q, p, won_any, won_multi);
    du = won_any - lost_any;
    dc = won_multi - lost_multi;
    mapped_pairs_delta_by<Prefetch>(x, perm, u, -1, p, q, pq, dc, du);
  }
}

template <class Pairs>
inline void eval_counts(const anneal_index& x, const Pairs& m, const vn_int* perm, const vn_int* position, vn_int u,
                        vn_int j, vn_int& dc, vn_int& du) {
  const typename Pairs::row_type rp = m.row(perm[u]), rq = m.row(perm[j]);
  eval_counts_by<std::is_same_v<Pairs, sorted_pairs>>(
      x, perm, position, u, j, [&](vn_int z) { return m.code(rp, rq, z); },
      [&](vn_int z) { return m.code(rq, rp, z); }, dc, du);
}

// The same with the adjacency rows, marking them on `marks` (|V2| zeros, left
// zero) when that is cheaper than searching.
inline void eval_counts(const anneal_index& x, const sorted_pairs& m, const vn_int* perm, const vn_int* position,
                        std::uint8_t* marks, vn_int u, vn_int j, vn_int& dc, vn_int& du) {
  const vn_int p = perm[u], q = perm[j];
  const vn_int queries = x.adj1_start[static_cast<std::size_t>(u) + 1] - x.adj1_start[static_cast<std::size_t>(u)] +
                         (j < x.n1 ? x.adj1_start[static_cast<std::size_t>(j) + 1] -
                                         x.adj1_start[static_cast<std::size_t>(j)]
                                   : 0);
  if (!marks || !marking_pays(x, queries, p, q)) {
    eval_counts(x, m, perm, position, u, j, dc, du);
    return;
  }
  mark_rows(x, marks, p, q);
  eval_counts_by<true>(
      x, perm, position, u, j, [marks](vn_int z) -> std::uint32_t { return marks[z]; },
      [marks](vn_int z) -> std::uint32_t { return (marks[z] & 3u) << 2 | marks[z] >> 2; }, dc, du);
  clear_rows(x, marks, p, q);
}

// The lookup's own evaluation: marks are of use only to the rows.
template <class Pairs>
inline void eval_counts(const anneal_index& x, const Pairs& m, const anneal_state& s, vn_int u, vn_int j, vn_int& dc,
                        vn_int& du) {
  if constexpr (std::is_same_v<Pairs, sorted_pairs>)
    eval_counts(x, m, s.perm.data(), s.position.data(), s.marks.data(), u, j, dc, du);
  else
    eval_counts(x, m, s.perm.data(), s.position.data(), u, j, dc, du);
}

// Puts a search thread's chain on `start`: its state, and the start as both
// its current and its best map.
template <class Chain>
inline void chain_start(Chain& w, const anneal_index& x, const carrier& c, const permutation& start) {
  anneal_state_init(w.s, x, c, start);
  w.objective = w.best_objective = anneal_objective(w.s);
  w.best_perm = w.s.perm;
}

// Applies a move's map change: both moves exchange the images held at
// positions u and j. The one place a move changes a map.
inline void exchange_images(vn_int* perm, vn_int* position, vn_int u, vn_int j) {
  const vn_int p = perm[u], q = perm[j];
  perm[u] = q;
  perm[j] = p;
  position[q] = u;
  position[p] = j;
}

inline double node_delta(const anneal_state& s, vn_int u, vn_int j) {
  const carrier& c = *s.scoring;
  if (!c.use_node_score) return 0.0;
  const vn_int p = s.perm[static_cast<std::size_t>(u)], q = s.perm[static_cast<std::size_t>(j)];
  double d = static_cast<double>(carrier_similarity(c, u, q)) - static_cast<double>(carrier_similarity(c, u, p));
  if (j < s.index->n1)
    d += static_cast<double>(carrier_similarity(c, j, p)) - static_cast<double>(carrier_similarity(c, j, q));
  return d;
}

// Starts loading what evaluating a move of u will read first (u's network-1
// row, its image's network-2 row), so that on large networks those misses
// overlap with the proposal's own chain of dependent loads.
inline void prefetch_move(const anneal_index& x, const vn_int* perm, vn_int u) {
  __builtin_prefetch(x.adj1_start.data() + u);
  __builtin_prefetch(x.adj2_start.data() + perm[u]);
}

inline vn_int draw_below(rng& r, vn_int n) {
  return static_cast<vn_int>((static_cast<std::uint64_t>(r.next32()) * static_cast<std::uint64_t>(n)) >> 32);
}
inline double draw_unit(rng& r) { return (static_cast<double>(r.next32()) + 0.5) * (1.0 / 4294967296.0); }

// One Metropolis step of the move (u, j) at temperature 1 / inv_t: a neutral
// move is taken, a worsening one with probability exp(delta * inv_t)
// (before_worse() runs first); `objective` follows the state. Returns true
// when the objective changed.
template <class Pairs, class BeforeWorse>
inline bool metropolis_step(anneal_state& s, const Pairs& m, rng& r, vn_int u, vn_int j, double inv_t,
                            double& objective, BeforeWorse before_worse) {
  const anneal_index& x = *s.index;
  vn_int* perm = s.perm.data();
  vn_int* position = s.position.data();
  vn_int dc, du;
  eval_counts(x, m, s, u, j, dc, du);
  const double dn = s.scoring->use_node_score ? node_delta(s, u, j) : 0.0;
  if (dc == 0 && du == 0 && dn == 0.0) {
    // Neutral: accept, the map drifts along the plateau.
    exchange_images(perm, position, u, j);
    return false;
  }
  const double next = anneal_objective(s, s.conserved + dc, s.union_count + du, s.node_sum + dn);
  const double delta = next - objective;
  if (delta < 0.0) {
    const double e = delta * inv_t;
    if (e < -40.0 || draw_unit(r) >= std::exp(e)) return false;
    before_worse();
  }
  exchange_images(perm, position, u, j);
  s.conserved += dc;
  s.union_count += du;
  s.node_sum += dn;
  objective = next;
  return true;
}


// The threads of a search: a watched team, so that the calling thread
// reports the progress while they search. A thread the system refuses fails
// the search with "WHAT: could not start N threads (only M started)" instead
// of terminating the process.
inline std::unique_ptr<worker_team> start_threads(const char* what, vn_int n) {
  vn_int started = -1;
  std::unique_ptr<worker_team> team = worker_team_create_watched(n, &started);
  if (!team)
    throw std::runtime_error(format_string("%s: could not start %d threads (only %d started)", what, n, started));
  return team;
}

// Runs fn(t) on every thread of the team, calls tick() on this thread every
// 100 ms meanwhile, and rethrows the first failure once all are done.
template <class Fn, class Tick>
void run_threads(worker_team& team, Fn fn, Tick tick) {
  worker_team_run(team, fn, tick, std::chrono::milliseconds(100));
  worker_team_rethrow(team);
}

}  // namespace vorna::move_kernel
