// The linear assignment solvers against brute force on small random matrices
// (square and rectangular, with ties, sparse pair lists with repeats), their
// refusals, and the stop flag.
#include "search/assignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <vector>

#include "core/rng.hpp"
#include "align/permutation.hpp"

namespace vorna {
namespace {

// The best total over every injective map of the rows into the columns, over
// allowed pairs only (allowed empty: all); -inf when none exists.
double brute_force(const std::vector<float>& g, const std::vector<char>& allowed, vn_int n, vn_int m) {
  double best = -std::numeric_limits<double>::infinity();
  std::vector<vn_int> cols(static_cast<std::size_t>(n));
  std::vector<char> used(static_cast<std::size_t>(m), 0);
  auto rec = [&](auto&& self, vn_int r, double sum) -> void {
    if (r == n) {
      best = std::max(best, sum);
      return;
    }
    for (vn_int c = 0; c < m; ++c) {
      const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(m) + static_cast<std::size_t>(c);
      if (used[static_cast<std::size_t>(c)] || (!allowed.empty() && !allowed[k])) continue;
      used[static_cast<std::size_t>(c)] = 1;
      self(self, r + 1, sum + g[k]);
      used[static_cast<std::size_t>(c)] = 0;
    }
  };
  rec(rec, 0, 0.0);
  return best;
}

// Distinct columns in range, allowed, and the stated total.
void expect_valid(const assignment_result& res, const std::vector<float>& g, const std::vector<char>& allowed,
                  vn_int n, vn_int m) {
  ASSERT_TRUE(res.complete);
  ASSERT_EQ(res.column.size(), static_cast<std::size_t>(n));
  std::set<vn_int> seen;
  double total = 0.0;
  for (vn_int r = 0; r < n; ++r) {
    const vn_int c = res.column[static_cast<std::size_t>(r)];
    ASSERT_GE(c, 0);
    ASSERT_LT(c, m);
    EXPECT_TRUE(seen.insert(c).second) << "column " << c << " used twice";
    const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(m) + static_cast<std::size_t>(c);
    if (!allowed.empty()) {
      EXPECT_TRUE(allowed[k]) << "row " << r << " on a pair not allowed";
    }
    total += g[k];
  }
  EXPECT_NEAR(res.total, total, 1e-4);
}

TEST(Assignment, MatchesBruteForceOnRandomMatrices) {
  struct shape {
    vn_int n, m;
  };
  const shape shapes[] = {{1, 1}, {1, 5}, {2, 2}, {3, 3}, {3, 7}, {4, 4}, {4, 6}, {5, 5}, {5, 8}, {6, 6}, {6, 7}, {7, 7}};
  rng r(11);
  for (const shape& s : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << s.n << " x " << s.m << " trial " << trial);
      const std::size_t cells = static_cast<std::size_t>(s.n) * static_cast<std::size_t>(s.m);
      std::vector<float> g(cells);
      // Half the trials small integers (many ties, as in gradients), half
      // reals, some negative.
      for (float& x : g)
        x = trial % 2 ? static_cast<float>(random_range(r, 4)) : static_cast<float>(random_range(r, 2001) - 1000) / 97.0f;
      const assignment_result dense = assignment_dense(g.data(), s.n, s.m);
      expect_valid(dense, g, {}, s.n, s.m);
      EXPECT_NEAR(dense.total, brute_force(g, {}, s.n, s.m), 1e-3);

      // Sparse: a random share of the pairs plus a hidden feasible map, each
      // row's pairs shuffled and one of them listed twice.
      std::vector<char> allowed(cells, 0);
      auto hidden = permutation_calloc(s.m);
      permutation_randomize(*hidden, r);
      for (vn_int row = 0; row < s.n; ++row)
        allowed[static_cast<std::size_t>(row) * static_cast<std::size_t>(s.m) +
                static_cast<std::size_t>(hidden->elements[static_cast<std::size_t>(row)])] = 1;
      for (char& a : allowed)
        if (random_range(r, 3) == 0) a = 1;
      std::vector<std::int64_t> start{0};
      std::vector<vn_int> cols;
      std::vector<float> gain;
      for (vn_int row = 0; row < s.n; ++row) {
        std::vector<vn_int> mine;
        for (vn_int c = 0; c < s.m; ++c)
          if (allowed[static_cast<std::size_t>(row) * static_cast<std::size_t>(s.m) + static_cast<std::size_t>(c)])
            mine.push_back(c);
        mine.push_back(mine[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(mine.size())))]);
        for (std::size_t i = mine.size(); i > 1; --i)
          std::swap(mine[i - 1], mine[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(i)))]);
        for (vn_int c : mine) {
          cols.push_back(c);
          gain.push_back(g[static_cast<std::size_t>(row) * static_cast<std::size_t>(s.m) + static_cast<std::size_t>(c)]);
        }
        start.push_back(static_cast<std::int64_t>(cols.size()));
      }
      const assignment_result sparse = assignment_sparse(s.n, s.m, start, cols, gain);
      expect_valid(sparse, g, allowed, s.n, s.m);
      EXPECT_NEAR(sparse.total, brute_force(g, allowed, s.n, s.m), 1e-3);
    }
  }
}

TEST(Assignment, EmptyProblemAndRefusals) {
  const assignment_result none = assignment_dense(nullptr, 0, 3);
  EXPECT_TRUE(none.complete);
  EXPECT_TRUE(none.column.empty());
  EXPECT_TRUE(assignment_sparse(0, 0, {0}, {}, {}).complete);

  const std::vector<float> g(6, 1.0f);
  EXPECT_THROW(assignment_dense(g.data(), 3, 2), std::invalid_argument);
  // Two rows that can only take column 0; a row with no pair at all.
  EXPECT_THROW(assignment_sparse(2, 3, {0, 1, 2}, {0, 0}, {1.0f, 2.0f}), std::invalid_argument);
  EXPECT_THROW(assignment_sparse(2, 3, {0, 1, 1}, {0}, {1.0f}), std::invalid_argument);
  // Malformed lists: offsets not matching, column out of range.
  EXPECT_THROW(assignment_sparse(2, 3, {0, 1}, {0}, {1.0f}), std::invalid_argument);
  EXPECT_THROW(assignment_sparse(1, 3, {0, 1}, {3}, {1.0f}), std::invalid_argument);
}

// Every row wants column 0 most, so all but one row need an augmenting search:
// with the stop flag up the solver gives up instead of finishing.
TEST(Assignment, StopFlagLeavesItIncomplete) {
  const vn_int n = 2048;
  std::vector<float> g(static_cast<std::size_t>(n) * n);
  for (vn_int r = 0; r < n; ++r)
    for (vn_int c = 0; c < n; ++c) g[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)] = c == 0 ? 10.0f : static_cast<float>((r * 7 + c * 13) % 5);
  std::atomic<bool> stop{true};
  build_control ctl;
  ctl.stop = &stop;
  std::vector<std::int64_t> start{0};
  std::vector<vn_int> cols;
  for (vn_int r = 0; r < n; ++r) {
    for (vn_int c = 0; c < n; ++c) cols.push_back(c);
    start.push_back(static_cast<std::int64_t>(cols.size()));
  }
  for (bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "sparse");
    stop = true;
    const assignment_result res = dense ? assignment_dense(g.data(), n, n, &ctl) : assignment_sparse(n, n, start, cols, g, &ctl);
    EXPECT_FALSE(res.complete);
    EXPECT_TRUE(res.column.empty());
    stop = false;
    EXPECT_TRUE((dense ? assignment_dense(g.data(), n, n, &ctl) : assignment_sparse(n, n, start, cols, g, &ctl)).complete);
  }
}

}  // namespace
}  // namespace vorna
