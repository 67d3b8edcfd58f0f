// The two shortest-augmenting-path solvers of assignment.hpp. Costs are the
// negated gains; u (rows) and v (columns) are dual potentials with reduced
// cost cost - u - v >= 0 on every allowed pair and 0 on matched ones. Free
// columns keep v = 0, which is what makes the rectangular case optimal: a
// column never used costs nothing, so its dual must not be positive.
#include "search/assignment.hpp"

#include <limits>
#include <queue>
#include <stdexcept>

namespace vorna {
namespace {

// In the sparse solver a distance of kInf marks a column that the current search has not reached;
// the dense solver uses it only to start its minimum.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Entries scanned between two looks at the control: a few ms of work (a
// sparse entry may cost a heap push, a dense one a compare).
constexpr std::int64_t kCheckEveryDense = std::int64_t{1} << 22;
constexpr std::int64_t kCheckEverySparse = std::int64_t{1} << 18;

// The matching is stored in both directions: row_of is indexed by column and col_of by row, with
// -1 for unmatched. The two must stay inverse to each other, because a search steps from a taken
// column to its row and finish() steps back from a row to its old column.
struct duals {
  std::vector<double> u, v;
  std::vector<vn_int> row_of, col_of;
  duals(vn_int n, vn_int m)
      : u(static_cast<std::size_t>(n), 0.0),
        v(static_cast<std::size_t>(m), 0.0),
        row_of(static_cast<std::size_t>(m), -1),
        col_of(static_cast<std::size_t>(n), -1) {}

  // After a search from r0 that settled `settled` (in order, the free column
  // `end` last) at distances dist: raise the potentials so that the tree
  // stays tight, then flip the path from end back to r0.
  void finish(vn_int r0, vn_int end, const std::vector<vn_int>& settled, const std::vector<double>& dist,
              const std::vector<vn_int>& pred) {
    // This runs before the path is flipped, since row_of must still name the row through which the
    // search left each settled column. That row lies at the same distance as its column, so both
    // move by the same dd in opposite directions and u + v on the matched pair is unchanged. r0
    // lies at distance 0 and gets all of d_end.
    const double d_end = dist[static_cast<std::size_t>(end)];
    u[static_cast<std::size_t>(r0)] += d_end;
    for (vn_int c : settled) {
      // The free end column has no row yet, so row_of would give the index -1. Its potential also
      // has to stay 0.
      if (c == end) continue;
      const double dd = d_end - dist[static_cast<std::size_t>(c)];
      u[static_cast<std::size_t>(row_of[static_cast<std::size_t>(c)])] += dd;
      v[static_cast<std::size_t>(c)] -= dd;
    }
    // Each row on the path takes the column it was reached from and gives up its old one, which
    // must be read before the overwrite. Example: r0 = 2, end = 5, pred[5] = 1, row 1 held column
    // 3, pred[3] = 2. Row 1 takes 5, row 2 takes 3, and the walk stops.
    for (vn_int c = end;;) {
      const vn_int r = pred[static_cast<std::size_t>(c)];
      const vn_int prev = col_of[static_cast<std::size_t>(r)];
      col_of[static_cast<std::size_t>(r)] = c;
      row_of[static_cast<std::size_t>(c)] = r;
      if (r == r0) break;
      c = prev;
    }
  }
};

// The counter carries over from one search to the next, so many short searches still reach the
// threshold together. Without a control the answer is always false.
bool expired_now(const build_control* ctl, std::int64_t& work, std::int64_t every) {
  if (work < every) return false;
  work = 0;
  return ctl && ctl->expired();
}

}  // namespace

assignment_result assignment_dense(const float* gain, vn_int n, vn_int m, const build_control* ctl) {
  // With n <= m an unmatched row implies a free column, so every dense search ends; it also means
  // that a row to scan has at least column 0.
  if (n < 0 || m < 0 || n > m) throw std::invalid_argument("assignment_dense: more rows than columns");
  assignment_result res;
  const auto mm = static_cast<std::size_t>(m);
  duals d(n, m);
  // Greedy start: each row's best column (the lowest on ties) while free.
  for (vn_int r = 0; r < n; ++r) {
    const float* row = gain + static_cast<std::size_t>(r) * mm;
    vn_int best = 0;
    for (vn_int c = 1; c < m; ++c)
      if (row[c] > row[best]) best = c;
    // With v = 0 this makes every reduced cost in the row non-negative and the best one 0: gains
    // 3, 7, 5 give u = -7 and reduced costs 4, 0, 2. It is set even when the best column is
    // already taken, as the later search relies on it.
    d.u[static_cast<std::size_t>(r)] = -static_cast<double>(row[best]);
    if (d.row_of[static_cast<std::size_t>(best)] < 0) {
      d.row_of[static_cast<std::size_t>(best)] = r;
      d.col_of[static_cast<std::size_t>(r)] = best;
    }
  }
  std::int64_t work = static_cast<std::int64_t>(n) * m;
  std::vector<double> dist(mm);
  std::vector<vn_int> pred(mm), todo(mm), settled;
  for (vn_int r0 = 0; r0 < n; ++r0) {
    if (d.col_of[static_cast<std::size_t>(r0)] >= 0) continue;
    for (vn_int c = 0; c < m; ++c) todo[static_cast<std::size_t>(c)] = c;
    std::size_t n_todo = mm;
    settled.clear();
    vn_int cur = r0, end = -1;
    double d_cur = 0.0;
    // dist and pred still hold the previous search's values; the first scan overwrites them for
    // all columns, so no refill is needed.
    bool first = true;
    while (end < 0) {
      const float* row = gain + static_cast<std::size_t>(cur) * mm;
      const double u_cur = d.u[static_cast<std::size_t>(cur)];
      std::size_t best_k = 0;
      double best_d = kInf;
      bool best_free = false;
      for (std::size_t k = 0; k < n_todo; ++k) {
        const auto c = static_cast<std::size_t>(todo[k]);
        // Path length to the row plus the reduced cost of the pair: d_cur = 1, gain 5, u = -7, v =
        // 0 gives 1 - 5 + 7 = 3.
        const double nd = d_cur - static_cast<double>(row[c]) - u_cur - d.v[c];
        if (first || nd < dist[c]) {
          dist[c] = nd;
          pred[c] = cur;
        }
        // Among equal distances a free column ends the search at once.
        const bool free = d.row_of[c] < 0;
        if (dist[c] < best_d || (dist[c] == best_d && free && !best_free)) {
          best_d = dist[c];
          best_k = k;
          best_free = free;
        }
      }
      first = false;
      work += static_cast<std::int64_t>(n_todo);
      const vn_int c = todo[best_k];
      todo[best_k] = todo[--n_todo];
      settled.push_back(c);
      if (best_free) {
        end = c;
      } else {
        // The matched pair has reduced cost 0, so the search goes on from that row at the column's
        // own distance.
        cur = d.row_of[static_cast<std::size_t>(c)];
        d_cur = best_d;
      }
      // The partial matching stays in d and is dropped, so the caller gets an empty column list.
      if (expired_now(ctl, work, kCheckEveryDense)) return res;
    }
    d.finish(r0, end, settled, dist, pred);
  }
  res.column = std::move(d.col_of);
  for (vn_int r = 0; r < n; ++r)
    res.total += gain[static_cast<std::size_t>(r) * mm + static_cast<std::size_t>(res.column[static_cast<std::size_t>(r)])];
  res.complete = true;
  return res;
}

assignment_result assignment_sparse(vn_int n, vn_int m, const std::vector<std::int64_t>& start,
                                    const std::vector<vn_int>& cols, const std::vector<float>& gain,
                                    const build_control* ctl) {
  if (n < 0 || m < 0 || n > m) throw std::invalid_argument("assignment_sparse: more rows than columns");
  // Together with the non-decreasing check below, this keeps every row's range inside cols and
  // gain. The size test comes first so that start[0] exists.
  if (start.size() != static_cast<std::size_t>(n) + 1 || start[0] != 0 ||
      start.back() != static_cast<std::int64_t>(cols.size()) || cols.size() != gain.size())
    throw std::invalid_argument("assignment_sparse: malformed pair lists");
  for (vn_int r = 0; r < n; ++r)
    if (start[static_cast<std::size_t>(r) + 1] < start[static_cast<std::size_t>(r)])
      throw std::invalid_argument("assignment_sparse: malformed pair lists");
  for (vn_int c : cols)
    if (c < 0 || c >= m) throw std::invalid_argument("assignment_sparse: column out of range");
  assignment_result res;
  const auto mm = static_cast<std::size_t>(m);
  duals d(n, m);
  for (vn_int r = 0; r < n; ++r) {
    const auto b = static_cast<std::size_t>(start[static_cast<std::size_t>(r)]);
    const auto e = static_cast<std::size_t>(start[static_cast<std::size_t>(r) + 1]);
    if (b == e) throw std::invalid_argument("assignment_sparse: no assignment of every row to a distinct allowed column");
    std::size_t best = b;
    // Ties go to the lowest column, whatever order the pairs are listed in.
    for (std::size_t k = b + 1; k < e; ++k)
      if (gain[k] > gain[best] || (gain[k] == gain[best] && cols[k] < cols[best])) best = k;
    d.u[static_cast<std::size_t>(r)] = -static_cast<double>(gain[best]);
    const auto c = static_cast<std::size_t>(cols[best]);
    if (d.row_of[c] < 0) {
      d.row_of[c] = r;
      d.col_of[static_cast<std::size_t>(r)] = cols[best];
    }
  }
  std::int64_t work = static_cast<std::int64_t>(cols.size());
  // Between searches dist is all kInf and done all 0. Only touched columns are reset, so a search
  // pays for what it reached, not for all m columns.
  std::vector<double> dist(mm, kInf);
  std::vector<vn_int> pred(mm), settled, touched;
  std::vector<char> done(mm, 0);
  // Heap entries: distance, then free columns first, then column number.
  struct entry {
    double dist;
    vn_int taken, c;
    bool operator>(const entry& o) const {
      if (dist != o.dist) return dist > o.dist;
      if (taken != o.taken) return taken > o.taken;
      return c > o.c;
    }
  };
  // std::greater puts the smallest entry on top, where the default order would give the largest.
  std::priority_queue<entry, std::vector<entry>, std::greater<>> heap;
  for (vn_int r0 = 0; r0 < n; ++r0) {
    if (d.col_of[static_cast<std::size_t>(r0)] >= 0) continue;
    settled.clear();
    vn_int cur = r0, end = -1;
    double d_cur = 0.0;
    while (end < 0) {
      const double u_cur = d.u[static_cast<std::size_t>(cur)];
      const auto b = static_cast<std::size_t>(start[static_cast<std::size_t>(cur)]);
      const auto e = static_cast<std::size_t>(start[static_cast<std::size_t>(cur) + 1]);
      for (std::size_t k = b; k < e; ++k) {
        const auto c = static_cast<std::size_t>(cols[k]);
        // A settled distance is final; rounding could otherwise make it look improvable and
        // rewrite a predecessor on the path.
        if (done[c]) continue;
        const double nd = d_cur - static_cast<double>(gain[k]) - u_cur - d.v[c];
        if (nd < dist[c]) {
          if (dist[c] == kInf) touched.push_back(cols[k]);
          dist[c] = nd;
          pred[c] = cur;
          // An improved column is pushed again and its older entry left in place. If column 4 is
          // pushed at 6 and then at 2, the entry at 2 settles it and the one at 6 is skipped when
          // popped.
          heap.push({nd, d.row_of[c] >= 0 ? 1 : 0, cols[k]});
        }
      }
      work += static_cast<std::int64_t>(e - b);
      vn_int c = -1;
      while (!heap.empty()) {
        const entry top = heap.top();
        heap.pop();
        if (!done[static_cast<std::size_t>(top.c)] && top.dist == dist[static_cast<std::size_t>(top.c)]) {
          c = top.c;
          break;
        }
      }
      // An empty heap means that all columns reachable from r0 are settled and taken: k columns
      // for their k rows plus r0, so no complete assignment exists.
      if (c < 0) throw std::invalid_argument("assignment_sparse: no assignment of every row to a distinct allowed column");
      done[static_cast<std::size_t>(c)] = 1;
      settled.push_back(c);
      if (d.row_of[static_cast<std::size_t>(c)] < 0) {
        end = c;
      } else {
        cur = d.row_of[static_cast<std::size_t>(c)];
        d_cur = dist[static_cast<std::size_t>(c)];
      }
      if (expired_now(ctl, work, kCheckEverySparse)) return res;
    }
    d.finish(r0, end, settled, dist, pred);
    for (vn_int c : touched) {
      dist[static_cast<std::size_t>(c)] = kInf;
      done[static_cast<std::size_t>(c)] = 0;
    }
    touched.clear();
    // Leftover entries belong to this search's distances and could match a distance of the next
    // one by chance.
    heap = {};
  }
  res.column = std::move(d.col_of);
  for (vn_int r = 0; r < n; ++r) {
    // The best gain of the chosen column (a row may list a column twice).
    float g = -std::numeric_limits<float>::infinity();
    for (auto k = start[static_cast<std::size_t>(r)]; k < start[static_cast<std::size_t>(r) + 1]; ++k)
      if (cols[static_cast<std::size_t>(k)] == res.column[static_cast<std::size_t>(r)] &&
          gain[static_cast<std::size_t>(k)] > g)
        g = gain[static_cast<std::size_t>(k)];
    res.total += g;
  }
  res.complete = true;
  return res;
}

}  // namespace vorna
