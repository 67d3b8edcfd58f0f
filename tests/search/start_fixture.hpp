// What every constructive start must survive: awkward network pairs (empty,
// edgeless, loops, repeats, components) and the shape of a valid start map.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "align/permutation.hpp"
#include "core/types.hpp"
#include "similarity/carrier.hpp"

namespace vorna::testing {

struct awkward_pair {
  const char* name;
  vn_int n1, n2;
  std::vector<std::pair<int, int>> e1, e2;
};

inline std::vector<awkward_pair> awkward_pairs() {
  return {
      {"both empty", 0, 0, {}, {}},
      {"empty into three", 0, 3, {}, {{0, 1}}},
      {"one vertex", 1, 1, {}, {}},
      {"one vertex with a loop into an edge", 1, 2, {{0, 0}}, {{0, 1}}},
      {"no edges at all", 4, 6, {}, {}},
      {"edges only in network 2", 3, 5, {}, {{0, 1}, {1, 2}, {3, 4}}},
      {"equal sizes", 5, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {{0, 2}, {2, 4}, {4, 1}, {1, 3}}},
      {"loops and repeats", 4, 5, {{0, 1}, {1, 0}, {0, 1}, {2, 2}, {2, 3}}, {{0, 0}, {1, 2}, {2, 1}, {3, 4}, {4, 0}}},
      {"components and isolated vertices", 9, 12,
       {{0, 1}, {1, 2}, {2, 0}, {4, 5}, {5, 6}, {6, 7}},
       {{0, 1}, {1, 2}, {5, 6}, {6, 7}, {7, 8}, {10, 11}}},
      {"star into path", 5, 7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}},
  };
}

// Scoring without node similarity, or with the same similarity for every
// pair (which must not change what a start may be).
inline carrier flat_scoring(bool with_similarity, vn_int n1, vn_int n2) {
  carrier c;
  if (with_similarity) {
    c.use_node_score = 1;
    c.alpha = 0.5f;
    c.similarity_columns = n2;
    c.similarity.assign(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2), 0.25f);
  }
  return c;
}

// A permutation of degree |V2| whose tail holds the unused vertices in order.
inline void expect_valid_start(const permutation& p, vn_int n1, vn_int n2, const char* where) {
  ASSERT_EQ(p.degree, n2) << where;
  ASSERT_EQ(static_cast<vn_int>(p.elements.size()), n2) << where;
  std::vector<int> seen(static_cast<std::size_t>(n2), 0);
  for (const vn_int v : p.elements) {
    ASSERT_TRUE(v >= 0 && v < n2) << where;
    ++seen[static_cast<std::size_t>(v)];
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; })) << where;
  EXPECT_TRUE(std::is_sorted(p.elements.begin() + n1, p.elements.end())) << where;
}

}  // namespace vorna::testing
