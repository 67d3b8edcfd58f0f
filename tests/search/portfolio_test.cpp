// The start portfolio: distinct valid starts ranked by their exact objective,
// the candidate lists handed on, repeatable for a seed, and nothing built
// once the control has expired.
#include "search/portfolio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "search/planted_fixture.hpp"

namespace vorna {
namespace {

using testing::make_planted;
using testing::planted_pair;

// Scores the map from scratch in a fresh state, so the result owes nothing to the objective the
// portfolio reports.
double objective_of(const anneal_index& x, const carrier& c, const permutation& p) {
  anneal_state s;
  anneal_state_init(s, x, c, p);
  return anneal_objective(s);
}

TEST(Portfolio, RanksDistinctValidStartsByTheirObjective) {
  rng r(5);
  const planted_pair pp = make_planted(r, 300, 900, 30);
  carrier c;
  const auto x = anneal_index_create(*pp.g1, *pp.g2);
  build_control ctl;
  ctl.n_threads = 3;
  portfolio_options o;
  o.seed = 9;
  const start_portfolio built = portfolio_build(*x, c, ctl, o);
  // Stops here on a shorter list: starts[0] is read below, and the order check needs a pair to
  // compare.
  ASSERT_GE(built.starts.size(), 2u);
  ASSERT_TRUE(built.candidates);
  EXPECT_EQ(built.candidates->n1, pp.g1->n_vertices);
  std::set<std::vector<vn_int>> seen;
  for (std::size_t i = 0; i < built.starts.size(); ++i) {
    const portfolio_start& s = built.starts[i];
    // Must come before is_permutation, which takes no end for its second range and would read past
    // it if the map were longer.
    ASSERT_EQ(static_cast<vn_int>(s.map.elements.size()), pp.g2->n_vertices);
    EXPECT_TRUE(std::is_permutation(s.map.elements.begin(), s.map.elements.end(),
                                    permutation_calloc(pp.g2->n_vertices)->elements.begin()));
    // Exact equality, with no tolerance: the reported objective has to be the very value a fresh
    // state gives.
    EXPECT_EQ(s.objective, objective_of(*x, c, s.map)) << s.builder;
    if (i > 0) {
      EXPECT_GE(built.starts[i - 1].objective, s.objective);
    }
    // The whole vector is compared, so two maps that differ only in the order of the unused
    // network-2 vertices count as distinct.
    EXPECT_TRUE(seen.insert(s.map.elements).second) << "a start is listed twice";
  }
  // The planted map conserves every edge of network 1: the starts come close.
  auto planted = permutation_calloc(pp.g2->n_vertices);
  // The truth covers 300 of the 330 network-2 vertices; the other 30 follow in ascending order.
  planted->elements = testing::complete_map(pp.truth, pp.g2->n_vertices);
  // The bar is relative because the 30 extra edges may fall between copied vertices and pull the
  // planted map's own score below 1.
  EXPECT_GE(built.starts[0].objective, 0.9 * objective_of(*x, c, *planted));

  const start_portfolio again = portfolio_build(*x, c, ctl, o);
  // Equal sizes first, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(again.starts.size(), built.starts.size());
  for (std::size_t i = 0; i < built.starts.size(); ++i)
    EXPECT_EQ(again.starts[i].map.elements, built.starts[i].map.elements) << i;
}

TEST(Portfolio, BuildsNothingOnceStopped) {
  rng r(6);
  const planted_pair pp = make_planted(r, 200, 600, 10);
  carrier c;
  const auto x = anneal_index_create(*pp.g1, *pp.g2);
  // Already true before the build begins, and declared ahead of the control that keeps a pointer
  // to it.
  std::atomic<bool> stop{true};
  build_control ctl;
  ctl.stop = &stop;
  const start_portfolio built = portfolio_build(*x, c, ctl, portfolio_options{});
  EXPECT_TRUE(built.starts.empty());
}

}  // namespace
}  // namespace vorna
