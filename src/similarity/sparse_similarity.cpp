// Compressed rows of a sparse similarity; see sparse_similarity.hpp.
#include "similarity/sparse_similarity.hpp"

#include <algorithm>

namespace vorna {

// Sorting puts duplicates of a pair side by side, so one pass can merge each group, append its
// best value and count it under its row. Pairs whose best is zero or negative leave no trace.
sparse_similarity sparse_similarity_build(vn_int rows, std::vector<similarity_hit> hits) {
  std::sort(hits.begin(), hits.end(), [](const similarity_hit& a, const similarity_hit& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  sparse_similarity s;
  s.row_start.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (std::size_t k = 0; k < hits.size();) {
    const similarity_hit& h = hits[k];
    float best = h.value;
    std::size_t next = k + 1;
    for (; next < hits.size() && hits[next].row == h.row && hits[next].column == h.column; ++next)
      best = std::max(best, hits[next].value);
    if (best > 0.0f) {
      s.columns.push_back(h.column);
      s.values.push_back(best);
      // Counted one slot late so that the running sum below yields offsets: kept counts 2, 0, 1
      // become row_start 0, 2, 2, 3.
      ++s.row_start[static_cast<std::size_t>(h.row) + 1];
    }
    k = next;
  }
  for (std::size_t i = 1; i < s.row_start.size(); ++i) s.row_start[i] += s.row_start[i - 1];
  s.columns.shrink_to_fit();
  s.values.shrink_to_fit();
  return s;
}

}  // namespace vorna
