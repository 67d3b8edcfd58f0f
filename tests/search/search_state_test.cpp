// The search's moves: incremental move scores against a full rescoring on
// random multigraphs, the pair lookups against a brute-force count, and a
// hand-checked case.
#include "search/search_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "common/graph_fixture.hpp"
#include "core/util.hpp"
#include "search/move_kernel.hpp"
#include "search/planted_fixture.hpp"

namespace vorna {
namespace {

using testing::edge_list;
using testing::make_graph;
using testing::random_edges;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void expect_same_scores(const alignment& fast, const alignment& ref, const char* where) {
  EXPECT_EQ(fast.conserved_edges, ref.conserved_edges) << where;
  EXPECT_EQ(fast.union_edges, ref.union_edges) << where;
  EXPECT_EQ(fast.induced_edges, ref.induced_edges) << where;
  EXPECT_EQ(bits(fast.edge_score), bits(ref.edge_score)) << where;
  EXPECT_EQ(bits(fast.node_score), bits(ref.node_score)) << where;
  EXPECT_EQ(bits(fast.score), bits(ref.score)) << where;
}

struct pair_case {
  vn_int n1, n2, m1, m2;
};

// The pair lookups of the index: the matrix, and the adjacency rows searched
// every move, marked every move, or as picked per move.
struct lookup_case {
  std::size_t dense_limit;
  anneal_row_lookup rows;
  const char* name;
};
constexpr lookup_case kLookups[] = {
    {kAnnealDenseLimit, anneal_row_lookup::adaptive, "matrix"},
    {0, anneal_row_lookup::search, "rows searched"},
    {0, anneal_row_lookup::mark, "rows marked"},
    {0, anneal_row_lookup::adaptive, "rows"},
};

// Every move, evaluated and then applied or not, must leave counts and scores
// equal to a full rescoring; evaluation alone must change nothing. The last
// cases give network 2 rows longer than a scan covers (bisected).
TEST(SearchMoves, MatchFullRescoringOnRandomMultigraphs) {
  const pair_case cases[] = {
      {1, 1, 1, 2},    {1, 3, 0, 3},     {2, 2, 2, 1},      {5, 5, 8, 9},     {6, 9, 10, 20},
      {8, 8, 0, 12},   {8, 12, 14, 0},   {12, 15, 30, 40},  {20, 20, 60, 70}, {25, 40, 50, 120},
      {20, 40, 80, 500}, {30, 34, 200, 700},
  };
  rng r(12345);
  int checked = 0;
  for (const pair_case& pc : cases) {
    for (int variant = 0; variant < 6; ++variant) {
      for (const lookup_case& lc : kLookups) {
        graph_ptr g1 = make_graph(pc.n1, random_edges(r, pc.n1, pc.m1), "a");
        graph_ptr g2 = make_graph(pc.n2, random_edges(r, pc.n2, pc.m2), "b");
        carrier c;
        c.measure = static_cast<edge_measure>(variant % 3);
        if (variant >= 3) {
          c.use_node_score = 1;
          c.alpha = 0.3f + 0.1f * static_cast<float>(variant);
          c.similarity.resize(static_cast<std::size_t>(pc.n1) * static_cast<std::size_t>(pc.n2));
          c.similarity_columns = pc.n2;
          for (float& v : c.similarity) v = static_cast<float>(random_range(r, 1000)) / 997.0f;
        }
        const auto index = anneal_index_create(*g1, *g2, lc.dense_limit, lc.rows);
        ASSERT_EQ(index->dense.empty(), lc.dense_limit == 0 && pc.n2 > 0);
        auto fast = alignment_calloc(g1.get(), g2.get());
        auto ref = alignment_calloc(g1.get(), g2.get());
        auto space = compute_aux_space_malloc(*g1, *g2);
        alignment_randomize(*ref, r);
        anneal_state s;
        anneal_state_init(s, *index, c, *ref->perm);
        for (int step = 0; step < 400; ++step) {
          const vn_int u = random_range(r, pc.n1), j = random_range(r, pc.n2);
          if (u == j) continue;
          const anneal_move m = anneal_move_eval(s, u, j);
          if (random_range(r, 3) == 0) {
            const anneal_state before = s;
            anneal_move_eval(s, u, j);
            ASSERT_EQ(s.perm, before.perm);
            ASSERT_EQ(s.conserved, before.conserved);
            ASSERT_EQ(s.marks, before.marks) << lc.name << ": the marks are not left clear";
            continue;
          }
          anneal_move_apply(s, m);
          std::swap(ref->perm->elements[static_cast<std::size_t>(u)], ref->perm->elements[static_cast<std::size_t>(j)]);
          ASSERT_EQ(s.perm, ref->perm->elements);
          alignment_compute_reference(*ref, c, *space);
          anneal_state_store(s, *fast);
          expect_same_scores(*fast, *ref, j < pc.n1 ? "swap" : "change");
          ASSERT_FALSE(::testing::Test::HasFailure())
              << lc.name << " n1=" << pc.n1 << " n2=" << pc.n2 << " step " << step;
          EXPECT_NEAR(s.node_sum, static_cast<double>(ref->node_score) * pc.n1, 1e-3);
          for (vn_int i = 0; i < pc.n2; ++i)
            ASSERT_EQ(s.position[static_cast<std::size_t>(s.perm[static_cast<std::size_t>(i)])], i);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 40000);
}

// Each lookup answers every pair, self-pairs included, with the capped
// multiplicity a count over the edge list gives, on graphs with hubs (rows
// both scanned and bisected), repeated edges and self-loops.
TEST(SearchMoves, PairLookupsMatchABruteForceCount) {
  using namespace move_kernel;
  rng r(77);
  for (const pair_case pc : {pair_case{3, 6, 4, 9}, pair_case{10, 30, 20, 200}, pair_case{10, 70, 10, 600}}) {
    edge_list e2 = random_edges(r, pc.n2, pc.m2);
    for (vn_int k = 0; k < 40; ++k) e2.emplace_back(0, random_range(r, pc.n2));  // a hub at vertex 0
    graph_ptr g1 = make_graph(pc.n1, random_edges(r, pc.n1, pc.m1), "a");
    graph_ptr g2 = make_graph(pc.n2, e2, "b");
    const auto n2 = static_cast<std::size_t>(pc.n2);
    std::vector<int> count(n2 * n2, 0);
    for (const auto& [a, b] : e2) {
      ++count[static_cast<std::size_t>(a) * n2 + static_cast<std::size_t>(b)];
      if (a != b) ++count[static_cast<std::size_t>(b) * n2 + static_cast<std::size_t>(a)];
    }
    auto expected = [&](vn_int p, vn_int q) {
      return std::min(2, count[static_cast<std::size_t>(p) * n2 + static_cast<std::size_t>(q)]);
    };
    const auto dense = anneal_index_create(*g1, *g2);
    const auto sparse = anneal_index_create(*g1, *g2, 0);
    ASSERT_FALSE(dense->dense.empty());
    ASSERT_TRUE(sparse->dense.empty());
    const dense_pairs dm = make_dense(*dense);
    const sorted_pairs sm = make_sorted(*sparse);
    std::vector<std::uint8_t> marks(n2, 0);
    for (vn_int p = 0; p < pc.n2; ++p) {
      for (vn_int q = 0; q < pc.n2; ++q) {
        ASSERT_EQ(dm(p, q), expected(p, q)) << "matrix " << p << "," << q;
        ASSERT_EQ(sm(p, q), expected(p, q)) << "rows " << p << "," << q;
        if (q == p) continue;
        mark_rows(*sparse, marks.data(), p, q);
        for (vn_int z = 0; z < pc.n2; ++z) {
          if (z == p || z == q) continue;
          const auto want = static_cast<std::uint32_t>(expected(p, z) << 2 | expected(q, z));
          ASSERT_EQ(dm.code(dm.row(p), dm.row(q), z), want);
          ASSERT_EQ(sm.code(sm.row(p), sm.row(q), z), want) << "rows " << p << "," << q << " at " << z;
          ASSERT_EQ(marks[static_cast<std::size_t>(z)], want) << "marks " << p << "," << q << " at " << z;
        }
        clear_rows(*sparse, marks.data(), p, q);
        ASSERT_EQ(std::count(marks.begin(), marks.end(), 0), pc.n2);
      }
    }
  }
}

// The hand-checked case: path a-b-c into a triangle x-y-z plus an isolated w.
TEST(SearchMoves, PathIntoTriangle) {
  graph_ptr g1 = make_graph(3, {{0, 1}, {1, 2}}, "a");
  graph_ptr g2 = make_graph(4, {{0, 1}, {1, 2}, {2, 0}}, "b");
  carrier c;  // S3
  const auto index = anneal_index_create(*g1, *g2);
  auto perm = permutation_calloc(4);  // a->x, b->y, c->z, w outside
  anneal_state s;
  anneal_state_init(s, *index, c, *perm);
  EXPECT_EQ(s.conserved, 2);
  EXPECT_EQ(s.union_count, 3);
  const anneal_move change = anneal_move_eval(s, 2, 3);  // c->w
  EXPECT_EQ(change.d_conserved, -1);
  EXPECT_EQ(change.d_union, -1);
  const anneal_move swap = anneal_move_eval(s, 0, 2);    // a<->c: still a path in the triangle
  EXPECT_EQ(swap.d_conserved, 0);
  EXPECT_EQ(swap.d_union, 0);
  anneal_move_apply(s, change);
  EXPECT_EQ(s.conserved, 1);
  EXPECT_EQ(s.union_count, 2);
  EXPECT_DOUBLE_EQ(anneal_objective(s), 0.5);
}

}  // namespace
}  // namespace vorna
