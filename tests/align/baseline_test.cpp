// The random-map baseline: its figures against the exact distribution of a
// pair small enough to enumerate, independence from the thread count, the
// partial alignment and the stop flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "align/baseline.hpp"
#include "common/graph_fixture.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

using testing::make_graph;

// One edge a-b into the path x-y-z: of the 6 injective maps, 4 put the edge
// on a network-2 edge, so EC is 1 with probability 2/3 and 0 otherwise.
struct tiny_pair {
  graph_ptr g1 = make_graph({"a", "b"}, {{0, 1}});
  graph_ptr g2 = make_graph({"x", "y", "z"}, {{0, 1}, {1, 2}});
  std::unique_ptr<carrier> car = carrier_create(*g1, *g2, edge_measure::s3, 1.0f, nullptr);
  std::unique_ptr<alignment> a = alignment_calloc(g1.get(), g2.get());
  std::unique_ptr<compute_aux_space> s = compute_aux_space_malloc(*g1, *g2);
  tiny_pair() {
    // a -> x, b -> y: conserved.
    a->perm->elements = {graph_find_vertex_number(*g2, "x"), graph_find_vertex_number(*g2, "y"),
                         graph_find_vertex_number(*g2, "z")};
    const vn_int ia = graph_find_vertex_number(*g1, "a");
    if (ia != 0) std::swap(a->perm->elements[0], a->perm->elements[1]);
    alignment_compute(*a, *car, *s);
  }
};

const baseline_row& row(const baseline_result& b, const std::string& name) {
  for (const baseline_row& r : b.rows)
    if (r.name == name) return r;
  throw std::runtime_error("no row " + name);
}

TEST(Baseline, MatchesTheExactDistribution) {
  tiny_pair t;
  ASSERT_FLOAT_EQ(t.a->edge_score, 1.0f);
  const baseline_result b = alignment_baseline(*t.a, *t.car, nullptr, 6000, 2, 7);
  ASSERT_EQ(b.rows.size(), 3u);  // no GO row without annotations
  const baseline_row& ec = row(b, "EC_score");
  EXPECT_EQ(ec.samples, 6000);
  EXPECT_NEAR(ec.mean, 2.0 / 3.0, 0.03);
  EXPECT_NEAR(ec.sd, std::sqrt(2.0 / 9.0), 0.03);
  EXPECT_DOUBLE_EQ(ec.value, 1.0);
  // Maps scoring at least 1 are those with EC 1: the p-value is their share.
  EXPECT_NEAR(ec.p, 2.0 / 3.0, 0.03);
  EXPECT_NEAR(ec.z, (1.0 - ec.mean) / ec.sd, 1e-9);
  EXPECT_THAT(baseline_table(b), ::testing::HasSubstr("baseline: 6000 random maps (seed 7)\n"
                                                      "measure mean sd alignment z p\nEC_score "));
}

TEST(Baseline, SameSeedSameFiguresWhateverTheThreads) {
  tiny_pair t;
  const baseline_result one = alignment_baseline(*t.a, *t.car, nullptr, 301, 1, 3);
  const baseline_result many = alignment_baseline(*t.a, *t.car, nullptr, 301, 5, 3);
  const baseline_result other = alignment_baseline(*t.a, *t.car, nullptr, 301, 1, 4);
  ASSERT_EQ(one.rows.size(), many.rows.size());
  for (std::size_t k = 0; k < one.rows.size(); ++k) {
    EXPECT_EQ(one.rows[k].mean, many.rows[k].mean);
    EXPECT_EQ(one.rows[k].p, many.rows[k].p);
  }
  EXPECT_NE(one.rows[0].mean, other.rows[0].mean);
}

TEST(Baseline, PartialMapsKeepTheUnalignedVerticesOut) {
  tiny_pair t;
  // Only a is aligned: no edge can be conserved by any map, the spread is
  // zero and the z-score undefined; every map ties, so p is 1.
  const std::vector<char> listed{1, 0};
  alignment_compute_partial(*t.a, *t.car, *t.s, listed);
  const baseline_result b = alignment_baseline(*t.a, *t.car, nullptr, 50, 2, 1, &listed);
  const baseline_row& ec = row(b, "EC_score");
  EXPECT_EQ(ec.mean, 0.0);
  EXPECT_EQ(ec.sd, 0.0);
  EXPECT_TRUE(std::isnan(ec.z));
  EXPECT_DOUBLE_EQ(ec.p, 1.0);
}

TEST(Baseline, StopCutsItShort) {
  tiny_pair t;
  std::atomic<bool> stop{true};
  const baseline_result b = alignment_baseline(*t.a, *t.car, nullptr, 1000, 2, 1, nullptr, &stop);
  EXPECT_TRUE(b.stopped);
  EXPECT_EQ(row(b, "EC_score").samples, 0);
  EXPECT_THAT(baseline_table(b), ::testing::HasSubstr("cut short"));
}

}  // namespace
}  // namespace vorna
