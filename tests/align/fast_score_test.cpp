// Differential test of the fast scorer against the composite-matrix reference:
// random multigraphs (duplicates in both orientations, self-loops, isolated
// vertices, equal and unequal sizes, empty networks), random alignments, both
// index layouts; every count and every float must be identical.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "core/util.hpp"
#include "common/graph_fixture.hpp"

namespace vorna {
namespace {

using testing::make_graph;

// m edges over the first `active` of n vertices (the rest stay isolated); about
// one edge in six repeats an earlier one, either way round, and one in ten is a
// self-loop.
std::vector<std::pair<int, int>> random_multigraph(rng& r, vn_int active, vn_int m) {
  std::vector<std::pair<int, int>> e;
  // Drawing from an empty range would be a remainder by zero, so a network without active vertices
  // returns before the first draw.
  if (active == 0) return e;
  for (vn_int k = 0; k < m; ++k) {
    // Of the 60 values, 0 to 9 repeat an edge (0 to 4 of them reversed), 10 to 15 make a self-loop
    // and the rest a random pair. While the list is still empty, 0 to 9 fall through to the
    // self-loop branch.
    const vn_int kind = random_range(r, 60);
    if (!e.empty() && kind < 10) {
      // The binding copies the pair, so the swap leaves the stored edge as it was and the append
      // cannot invalidate u and v.
      auto [u, v] = e[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(e.size())))];
      if (kind < 5) std::swap(u, v);
      e.emplace_back(u, v);
    } else if (kind < 16) {
      const vn_int u = random_range(r, active);
      e.emplace_back(u, u);
    } else {
      e.emplace_back(random_range(r, active), random_range(r, active));
    }
  }
  return e;
}

void expect_same_bits(float x, float y, const char* what) {
  // Comparing bit patterns is stricter than == in one way, since 0 and -0 differ, and looser in
  // another, since a NaN equals an identical NaN.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)) << what << ": " << x << " vs " << y;
}

// Vertex counts, the leading vertices that may carry edges, and edge counts for the two networks.
// Each row used below keeps n1 <= n2 and active <= n.
struct shape {
  vn_int n1, n2, active1, active2, m1, m2;
};

TEST(FastScore, AgreesWithTheCompositeOnRandomMultigraphs) {
  const shape shapes[] = {
      {0, 0, 0, 0, 0, 0},      {0, 5, 0, 5, 0, 8},     {3, 3, 3, 3, 0, 0},     {4, 4, 4, 4, 9, 12},
      {6, 9, 5, 8, 10, 20},    {10, 10, 8, 10, 30, 40}, {12, 30, 12, 25, 40, 90}, {25, 40, 20, 40, 120, 200},
      {1, 1, 1, 1, 3, 3},      {40, 41, 40, 41, 300, 350}, {30, 200, 30, 200, 60, 400},
  };
  rng r(2024);
  int scored = 0;
  for (const shape& sh : shapes) {
    for (int net = 0; net < 6; ++net) {
      auto g1 = make_graph(sh.n1, random_multigraph(r, sh.active1, sh.m1));
      auto g2 = make_graph(sh.n2, random_multigraph(r, sh.active2, sh.m2));
      auto ref = compute_aux_space_malloc(*g1, *g2);
      // Force both layouts: the bit matrix and the sorted neighbour lists.
      auto with_bits = compute_aux_space_malloc(*g1, *g2, score_index_create(*g1, *g2));
      // A limit of 0 rules out the bit matrix, so the sorted lists are used whatever the size.
      auto with_csr = compute_aux_space_malloc(*g1, *g2, score_index_create(*g1, *g2, 0));
      // Without network-2 vertices there are no bits to store, so an empty matrix is accepted
      // there.
      ASSERT_TRUE(sh.n2 == 0 || !with_bits->index->bits.empty());
      ASSERT_TRUE(with_csr->index->bits.empty());

      carrier c;
      c.use_node_score = 1;
      c.similarity.resize(static_cast<std::size_t>(sh.n1) * static_cast<std::size_t>(sh.n2));
      c.similarity_columns = sh.n2;
      // Since 997 is prime, only the draws 0 and 997 give an exact float. Adding the similarities
      // in another order can therefore change the last bits, which the bitwise comparison would
      // show.
      for (float& x : c.similarity) x = static_cast<float>(random_range(r, 1000)) / 997.0f;

      auto a = alignment_calloc(g1.get(), g2.get());
      auto b = alignment_calloc(g1.get(), g2.get());
      for (int trial = 0; trial < 25; ++trial) {
        alignment_randomize(*a, r);
        // The measure repeats every 3 trials and the node-score switch every 2, so 6 consecutive
        // trials meet each combination, and 25 trials go round more than four times.
        c.measure = static_cast<edge_measure>(trial % 3);
        c.use_node_score = trial % 2;
        c.alpha = static_cast<float>(random_range(r, 11)) / 10.0f;
        alignment_compute_reference(*a, c, *ref);
        for (compute_aux_space* s : {with_bits.get(), with_csr.get()}) {
          SCOPED_TRACE(::testing::Message() << "n1=" << sh.n1 << " n2=" << sh.n2 << " m1=" << g1->n_edges
                                          << " m2=" << g2->n_edges << " trial " << trial
                                          << (s == with_bits.get() ? " bits" : " csr"));
          b->perm->elements = a->perm->elements;
          // b still carries the flag from the previous layout or trial. Clearing it makes the
          // later check show that this call set it.
          b->is_computed = 0;
          alignment_compute(*b, c, *s);
          EXPECT_EQ(b->conserved_edges, a->conserved_edges);
          EXPECT_EQ(b->union_edges, a->union_edges);
          EXPECT_EQ(b->induced_edges, a->induced_edges);
          expect_same_bits(b->edge_score, a->edge_score, "edge_score");
          expect_same_bits(b->node_score, a->node_score, "node_score");
          expect_same_bits(b->score, a->score, "score");
          EXPECT_EQ(b->is_computed, 1);
          ++scored;
        }
        // The fast scorer leaves its working marks cleared for the next child.
        for (compute_aux_space* s : {with_bits.get(), with_csr.get()})
          for (vn_int m : s->scratch) ASSERT_EQ(m, 0);
      }
    }
  }
  // 11 shapes * 6 network pairs * 25 trials * 2 layouts gives 3300 comparisons; the bound catches
  // loops that were cut down by accident.
  EXPECT_GT(scored, 3000);
}

TEST(FastScore, MultiplicityLookupInBothLayouts) {
  auto g1 = make_graph(1, {});
  // The seven edges form four distinct unordered pairs: 0-1 twice, 2-2 once, 1-3 once and 4-4
  // three times. Two of them, 0-1 and 4-4, occur more than once, which is the 2 expected of dup2.
  auto g2 = make_graph(5, {{0, 1}, {1, 0}, {2, 2}, {3, 1}, {4, 4}, {4, 4}, {4, 4}});
  for (std::size_t limit : {kScoreIndexBitMatrixLimit, std::size_t{0}}) {
    auto x = score_index_create(*g1, *g2, limit);
    EXPECT_EQ(x->distinct2, 4);
    EXPECT_EQ(x->dup2, 2);
    const struct {
      vn_int a, b, m;
    } rows[] = {{0, 1, 2}, {1, 0, 2}, {2, 2, 1}, {1, 3, 1}, {3, 1, 1}, {4, 4, 3}, {0, 0, 0}, {0, 4, 0}, {2, 3, 0}};
    for (auto row : rows)
      EXPECT_EQ(score_index_multiplicity(*x, row.a, row.b), row.m) << row.a << "-" << row.b << " limit " << limit;
  }
}

TEST(FastScore, IndexForOtherNetworksFallsBackToTheDefinition) {
  auto g1 = make_graph(2, {{0, 1}});
  auto g2 = make_graph(3, {{0, 1}, {1, 2}});
  // This network has as many vertices as g2 but lacks the edge 1-2, so comparing sizes alone would
  // not reveal that the index belongs elsewhere.
  auto other = make_graph(3, {{0, 1}});
  auto s = compute_aux_space_malloc(*g1, *g2, score_index_create(*g1, *other));
  auto a = alignment_calloc(g1.get(), g2.get());
  // Edge 0-1 lands on 1-2, which g2 has and the indexed network lacks. Trusting the index would
  // give 0 conserved edges instead of 1. The union is 1 + 1 - 1 = 1.
  a->perm->elements = {1, 2, 0};
  carrier c;
  alignment_compute(*a, c, *s);
  EXPECT_EQ(a->conserved_edges, 1);
  EXPECT_EQ(a->union_edges, 1);
}

}  // namespace
}  // namespace vorna
