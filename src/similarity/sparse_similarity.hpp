// The sparse node similarity: compressed rows holding only the pairs that are
// similar at all, for BLAST output, pair lists and a caller's in-memory table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/types.hpp"

namespace vorna {

// A similarity that is zero for all but a few pairs, in compressed rows: the
// pairs of network-1 vertex i are columns[row_start[i] .. row_start[i + 1]),
// ascending and distinct, with their values; every pair not stored is 0.
// Memory is proportional to the stored pairs, not to |V1| x |V2|.
struct sparse_similarity {
  std::vector<std::int64_t> row_start;  // |V1| + 1 entries; empty = not in use
  std::vector<vn_int> columns;
  std::vector<float> values;
};

// The value of the pair (i, j), 0 when it is not stored. O(log of the row's
// length), a linear scan for short rows.
inline float sparse_similarity_get(const sparse_similarity& s, vn_int i, vn_int j) {
  const vn_int* first = s.columns.data() + s.row_start[static_cast<std::size_t>(i)];
  const vn_int* last = s.columns.data() + s.row_start[static_cast<std::size_t>(i) + 1];
  // Rows hold a handful of hits each: a short linear scan beats the branches
  // of a binary search there.
  if (last - first <= 16) {
    for (const vn_int* p = first; p != last; ++p)
      if (*p >= j) return *p == j ? s.values[static_cast<std::size_t>(p - s.columns.data())] : 0.0f;
    return 0.0f;
  }
  const vn_int* p = std::lower_bound(first, last, j);
  return p != last && *p == j ? s.values[static_cast<std::size_t>(p - s.columns.data())] : 0.0f;
}

// One stored pair of a sparse similarity.
struct similarity_hit {
  vn_int row = 0;     // network-1 vertex number
  vn_int column = 0;  // network-2 vertex number
  float value = 0.0f;
};

// Compressed rows from pairs in any order: a pair given more than once keeps
// its largest value, and zeros are not stored. Every row and column must be
// within rows x (any column count). O(h log h) for h hits; throws
// std::bad_alloc when memory runs out.
sparse_similarity sparse_similarity_build(vn_int rows, std::vector<similarity_hit> hits);

}  // namespace vorna
