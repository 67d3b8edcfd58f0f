// Linear assignment, maximising: every row gets a distinct column (rows <=
// columns) so that the sum of the chosen gains is largest. Two solvers share
// one method, shortest augmenting paths with dual potentials (a row at a time,
// Dijkstra over reduced costs, then the potentials are raised so that the
// matched pairs stay tight): a dense one over a full row-major gain matrix,
// where a linear scan of the unreached columns picks the next column, and a
// sparse one over allowed pairs only, with a heap. Both start from the
// greedy map (each row on its best column while that column is free), which
// leaves few rows to augment on the gradient-like matrices they are used on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.hpp"
#include "search/candidates.hpp"

namespace vorna {

struct assignment_result {
  std::vector<vn_int> column;  // per row; empty when the control expired first
  double total = 0.0;          // sum of the chosen gains
  bool complete = false;       // false: interrupted, `column` is empty
};

// Dense: gain[r * n_cols + c] for n_rows <= n_cols. Checks ctl->expired()
// (when given) every few million entries scanned, i.e. well within 50 ms, and
// then returns an incomplete result. Throws std::invalid_argument when
// n_rows > n_cols. Time O(n_rows * n_cols) for the start plus
// O(n_cols) per column reached by each augmentation: O(n_rows^2 n_cols) worst
// case, far less in practice; memory O(n_rows + n_cols).
assignment_result assignment_dense(const float* gain, vn_int n_rows, vn_int n_cols,
                                   const build_control* ctl = nullptr);

// Sparse: the allowed pairs of row r are cols[start[r] .. start[r + 1]) with
// gains gain[start[r] .. start[r + 1]) (start has n_rows + 1 entries; repeated
// columns in a row are allowed, the best counts). Throws std::invalid_argument
// when no assignment of every row to distinct allowed columns exists, or on
// malformed input. Same control as the dense solver. Time
// O(allowed pairs) for the start plus O(pairs reached x log) per augmentation.
assignment_result assignment_sparse(vn_int n_rows, vn_int n_cols, const std::vector<std::int64_t>& start,
                                    const std::vector<vn_int>& cols, const std::vector<float>& gain,
                                    const build_control* ctl = nullptr);

}  // namespace vorna
