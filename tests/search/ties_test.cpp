// The secondary key among maps of equal score: it swaps twins towards their
// candidates, never takes a move that lowers the score, and stops when told.
#include "search/ties.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "common/graph_fixture.hpp"

namespace vorna {
namespace {

using testing::make_graph;
using testing::make_perm;

candidate_lists lists(vn_int n1, vn_int n2, const std::vector<std::vector<std::pair<vn_int, float>>>& rows) {
  candidate_lists c;
  c.n1 = n1;
  c.n2 = n2;
  c.k = 2;
  c.partner.assign(static_cast<std::size_t>(n1 * c.k), -1);
  c.score.assign(static_cast<std::size_t>(n1 * c.k), 0.0f);
  for (vn_int u = 0; u < n1; ++u)
    for (std::size_t i = 0; i < rows[static_cast<std::size_t>(u)].size(); ++i) {
      c.partner[static_cast<std::size_t>(u * c.k) + i] = rows[static_cast<std::size_t>(u)][i].first;
      c.score[static_cast<std::size_t>(u * c.k) + i] = rows[static_cast<std::size_t>(u)][i].second;
    }
  return c;
}

// Network 1: a path 0-1-2 plus the twins 3 and 4, both joined to 2 only.
// Network 2: the same shape on 0..4 and an isolated vertex 5.
struct twins : ::testing::Test {
  graph_ptr g1 = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {2, 4}}, "a");
  graph_ptr g2 = make_graph(6, {{0, 1}, {1, 2}, {2, 3}, {2, 4}}, "b");
  carrier c;
  std::shared_ptr<const anneal_index> x = anneal_index_create(*g1, *g2);
  anneal_state s;
  void start(std::vector<vn_int> perm) { anneal_state_init(s, *x, c, make_perm(std::move(perm))); }
};

TEST_F(twins, SwapsTwinsTowardsTheirCandidatesAtEqualScore) {
  start({0, 1, 2, 4, 3, 5});  // twins crossed: every edge still conserved
  const double before = anneal_objective(s);
  const candidate_lists cand = lists(5, 6, {{}, {}, {}, {{3, 0.9f}}, {{4, 0.8f}}});
  const tie_result r = tie_break(s, cand, build_control{});
  EXPECT_EQ(anneal_objective(s), before);
  EXPECT_EQ(s.perm[3], 3);
  EXPECT_EQ(s.perm[4], 4);
  EXPECT_EQ(r.moves, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(r.similarity), 1.7f);
}

TEST_F(twins, NeverLowersTheScore) {
  start({0, 1, 2, 3, 4, 5});  // the optimum
  const double before = anneal_objective(s);
  // Candidates that would move the path's middle onto the isolated vertex, or
  // swap two vertices of the path: each loses edges.
  const candidate_lists cand = lists(5, 6, {{{2, 1.0f}}, {{5, 1.0f}}, {{0, 1.0f}}, {}, {}});
  const tie_result r = tie_break(s, cand, build_control{});
  EXPECT_EQ(r.moves, 0);
  EXPECT_EQ(anneal_objective(s), before);
  EXPECT_EQ(s.perm, (std::vector<vn_int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(twins, StopsWhenTheControlHasExpired) {
  start({0, 1, 2, 4, 3, 5});
  std::atomic<bool> stop{true};
  build_control ctl;
  ctl.stop = &stop;
  const tie_result r = tie_break(s, lists(5, 6, {{}, {}, {}, {{3, 0.9f}}, {{4, 0.8f}}}), ctl);
  EXPECT_EQ(r.moves, 0);
  EXPECT_EQ(s.perm[3], 4);
}

}  // namespace
}  // namespace vorna
