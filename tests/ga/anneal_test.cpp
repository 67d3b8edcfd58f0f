// The local search: incremental move scores against a full rescoring on
// random multigraphs, and the annealing's determinism and guarantees.
#include "ga/anneal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/util.hpp"
#include "common/tempdir.hpp"
#include "common/graph_fixture.hpp"
#include "ga/anneal_kernel.hpp"
#include "ga/planted_fixture.hpp"

namespace vorna {
namespace {

using testing::complete_map;
using testing::edge_list;
using testing::make_graph;
using testing::make_planted;
using testing::planted_pair;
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
TEST(AnnealMoves, MatchFullRescoringOnRandomMultigraphs) {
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
TEST(AnnealMoves, PairLookupsMatchABruteForceCount) {
  using namespace anneal_kernel;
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
TEST(AnnealMoves, PathIntoTriangle) {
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

struct run_case {
  edge_measure measure;
  vn_int threads;
  bool node;   // mix in a similarity that favours the planted map
  bool table;  // the adjacency rows of large networks instead of the matrix
};

TEST(AnnealRun, ImprovesDeterministicallyAndMatchesRescoring) {
  const run_case cases[] = {
      {edge_measure::s3, 1, false, false}, {edge_measure::ec, 2, false, false}, {edge_measure::ics, 3, false, false},
      {edge_measure::s3, 2, true, false},  {edge_measure::s3, 2, true, true}};
  for (const run_case& rc : cases) {
    rng r(7);
    planted_pair pp = make_planted(r, 24, 50, 4);
    carrier c;
    c.measure = rc.measure;
    if (rc.node) {
      c.use_node_score = 1;
      c.alpha = 0.7f;
      const auto n2 = static_cast<std::size_t>(pp.g2->n_vertices);
      c.similarity.resize(static_cast<std::size_t>(pp.g1->n_vertices) * n2);
      c.similarity_columns = pp.g2->n_vertices;
      for (float& v : c.similarity) v = static_cast<float>(random_range(r, 300)) / 1000.0f;
      for (std::size_t i = 0; i < pp.truth.size(); ++i) c.similarity[i * n2 + static_cast<std::size_t>(pp.truth[i])] = 1.0f;
    }
    const auto index = anneal_index_create(*pp.g1, *pp.g2, rc.table ? 0 : kAnnealDenseLimit);
    ASSERT_EQ(index->dense.empty(), rc.table);
    auto start = alignment_calloc(pp.g1.get(), pp.g2.get());
    alignment_randomize(*start, r);
    auto space = compute_aux_space_malloc(*pp.g1, *pp.g2);
    alignment_compute_reference(*start, c, *space);

    anneal_options o;
    o.moves = 1000000;
    o.n_threads = rc.threads;
    o.seed = 99;
    auto first = alignment_calloc(pp.g1.get(), pp.g2.get());
    auto second = alignment_calloc(pp.g1.get(), pp.g2.get());
    const anneal_result res = anneal_run(*index, c, {start->perm.get()}, o, *first);
    anneal_run(*index, c, {start->perm.get()}, o, *second);
    EXPECT_EQ(first->perm->elements, second->perm->elements) << "measure " << edge_measure_name(rc.measure);
    EXPECT_EQ(res.moves_per_thread, o.moves);
    EXPECT_EQ(res.moves_done, o.moves * rc.threads);
    EXPECT_LT(res.thread, rc.threads);
    EXPECT_GT(res.start_temperature, res.end_temperature);

    // The stored scores are those of a full rescoring of the stored map.
    auto check = alignment_calloc(pp.g1.get(), pp.g2.get());
    check->perm->elements = first->perm->elements;
    alignment_compute_reference(*check, c, *space);
    expect_same_scores(*first, *check, "result");
    // A planted copy of this size is found (or something at least as good).
    auto truth = alignment_calloc(pp.g1.get(), pp.g2.get());
    truth->perm->elements = complete_map(pp.truth, pp.g2->n_vertices);
    alignment_compute_reference(*truth, c, *space);
    EXPECT_GT(first->score, start->score);
    EXPECT_GE(first->score, truth->score) << "measure " << edge_measure_name(rc.measure);
  }
}

TEST(AnnealRun, NeverEndsBelowTheBestStartAndHonoursStop) {
  rng r(3);
  planted_pair pp = make_planted(r, 30, 60, 0);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  auto optimal = alignment_calloc(pp.g1.get(), pp.g2.get());
  optimal->perm->elements = complete_map(pp.truth, pp.g2->n_vertices);
  auto random_start = alignment_calloc(pp.g1.get(), pp.g2.get());
  alignment_randomize(*random_start, r);

  // Too few moves to find anything: thread 1 keeps its (optimal) start.
  anneal_options o;
  o.moves = 64;
  o.n_threads = 2;
  auto best = alignment_calloc(pp.g1.get(), pp.g2.get());
  const anneal_result res = anneal_run(*index, c, {random_start->perm.get(), optimal->perm.get()}, o, *best);
  EXPECT_EQ(best->score, 1.0f);
  EXPECT_EQ(res.thread, 1);

  std::atomic<bool> stop{true};
  o.moves = 0;
  o.seconds = 5.0;
  o.stop = &stop;
  o.n_threads = 1;
  const anneal_result stopped = anneal_run(*index, c, {optimal->perm.get()}, o, *best);
  EXPECT_LT(stopped.moves_done, stopped.moves_per_thread);
  EXPECT_EQ(best->score, 1.0f);
}

// A time budget far beyond any move count is clamped, not overflowed, and
// the stop flag ends such a search in the middle with the best seen.
TEST(AnnealRun, StopEndsAnEndlessBudget) {
  rng r(8);
  planted_pair pp = make_planted(r, 30, 60, 3);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  auto start = alignment_calloc(pp.g1.get(), pp.g2.get());
  alignment_randomize(*start, r);
  std::atomic<bool> stop{false};
  anneal_options o;
  o.seconds = 1e30;
  o.n_threads = 2;
  o.stop = &stop;
  o.on_progress = [&](const anneal_progress&) { stop = true; };
  auto best = alignment_calloc(pp.g1.get(), pp.g2.get());
  const anneal_result res = anneal_run(*index, c, {start->perm.get()}, o, *best);
  EXPECT_GE(res.moves_per_thread, std::int64_t{1} << 61);
  EXPECT_LT(res.moves_done, res.moves_per_thread);
  auto space = compute_aux_space_malloc(*pp.g1, *pp.g2);
  alignment_compute_reference(*start, c, *space);
  EXPECT_GT(best->score, start->score);
}

TEST(AnnealRun, TimedRunReportsProgressAndFitsABudget) {
  rng r(5);
  planted_pair pp = make_planted(r, 30, 60, 3);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  auto start = alignment_calloc(pp.g1.get(), pp.g2.get());
  alignment_randomize(*start, r);
  anneal_options o;
  o.seconds = 0.3;
  o.n_threads = 2;
  int reports = 0;
  o.on_progress = [&](const anneal_progress& p) {
    ++reports;
    EXPECT_GE(p.best_score, 0.0);
  };
  auto best = alignment_calloc(pp.g1.get(), pp.g2.get());
  const anneal_result res = anneal_run(*index, c, {start->perm.get()}, o, *best);
  EXPECT_GT(res.moves_per_thread, 0);
  // Every thread makes the budget, unless the run fell far behind its time
  // (a heavily loaded machine) and ended early with the best so far.
  const bool whole = res.moves_done == 2 * res.moves_per_thread;
  EXPECT_LE(res.moves_done, 2 * res.moves_per_thread);
  EXPECT_GE(reports, 1);

  // The budget the clock gave, given back as a move count, repeats the run
  // (for budgets of at least 2^19 moves, which a slow build may not reach).
  if (whole && res.moves_per_thread >= (1 << 19)) {
    o.moves = res.moves_per_thread;
    auto repeat = alignment_calloc(pp.g1.get(), pp.g2.get());
    anneal_run(*index, c, {start->perm.get()}, o, *repeat);
    EXPECT_EQ(repeat->perm->elements, best->perm->elements);
  }
}

TEST(AnnealRun, NothingToMove) {
  graph_ptr g1 = make_graph(0, {}, "a");
  graph_ptr g2 = make_graph(2, {{0, 1}}, "b");
  carrier c;
  const auto index = anneal_index_create(*g1, *g2);
  auto start = alignment_calloc(g1.get(), g2.get());
  auto best = alignment_calloc(g1.get(), g2.get());
  anneal_options o;
  o.moves = 1000;
  const anneal_result res = anneal_run(*index, c, {start->perm.get()}, o, *best);
  EXPECT_EQ(res.moves_done, 0);
  EXPECT_EQ(best->perm->elements, start->perm->elements);
  EXPECT_EQ(best->score, 0.0f);  // 0 / 0 is worth nothing
}

}  // namespace
}  // namespace vorna
