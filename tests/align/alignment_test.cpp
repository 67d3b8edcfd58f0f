// The alignment record and its scoring: counts on hand-drawn networks (with
// both scorers), the measures, the zero-denominator guard, the node score and
// the ranking order.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "core/status.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using testing::make_graph;

// Sends network-1 vertex i to images[i]; the other network-2 vertices follow
// in ascending order.
void set_map(alignment& a, const std::vector<vn_int>& images) {
  // The images must be distinct and within the range. A repeated image would leave more unused
  // vertices than free slots, and the filling loop would write past the end of the elements.
  std::vector<bool> used(static_cast<std::size_t>(a.range->n_vertices));
  std::vector<vn_int>& e = a.perm->elements;
  for (std::size_t i = 0; i < images.size(); ++i) {
    e[i] = images[i];
    used[static_cast<std::size_t>(images[i])] = true;
  }
  std::size_t k = images.size();
  for (vn_int v = 0; v < a.range->n_vertices; ++v)
    if (!used[static_cast<std::size_t>(v)]) e[k++] = v;
  // The map has changed, so counts and scores from an earlier computation no longer describe it.
  a.is_computed = 0;
}

// Rows give these in the order conserved, union, induced. The three measures are quotians of them:
// conserved over the number of network-1 edges (EC), over induced (ICS) and over union (S3).
struct counts {
  vn_int conserved, union_edges, induced;
};

// Scores with the reference and the fast scorer; both must give these counts.
void expect_counts(const graph& g1, const graph& g2, const std::vector<vn_int>& images, counts want,
                   const std::string& label) {
  carrier c;
  auto a = alignment_calloc(&g1, &g2);
  ASSERT_TRUE(a);
  set_map(*a, images);
  auto ref = compute_aux_space_malloc(g1, g2);
  // Passing a score index selects the fast scorer; without one the scratch uses the reference
  // scorer.
  auto fast = compute_aux_space_malloc(g1, g2, score_index_create(g1, g2));
  for (compute_aux_space* s : {ref.get(), fast.get()}) {
    SCOPED_TRACE(label + (s == ref.get() ? " (reference)" : " (fast)"));
    // Reset before each scorer, so the flag checked below was set by this run and not by the
    // previous one.
    a->is_computed = 0;
    alignment_compute(*a, c, *s);
    EXPECT_EQ(a->is_computed, 1);
    EXPECT_EQ(a->conserved_edges, want.conserved);
    EXPECT_EQ(a->union_edges, want.union_edges);
    EXPECT_EQ(a->induced_edges, want.induced);
  }
}

TEST(AlignmentScore, PathInTriangle) {
  auto g1 = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  auto g2 = make_graph({"x", "y", "z", "w"}, {{0, 1}, {1, 2}, {2, 0}});
  // In the first row both path edges land on the triangle and its third edge is induced too: 2
  // conserved, 3 in the union, ICS 2/3. In the second, c goes to the isolated w, so one edge is
  // lost and only x-y is induced: EC 1/2, ICS 1/1.
  struct row {
    std::vector<vn_int> images;
    counts want;
    float ec, ics, s3;
  } rows[] = {
      {{0, 1, 2}, {2, 3, 3}, 1.0f, 2.0f / 3.0f, 2.0f / 3.0f},
      {{0, 1, 3}, {1, 2, 1}, 0.5f, 1.0f, 0.5f},
  };
  auto s = compute_aux_space_malloc(*g1, *g2);
  for (const row& r : rows) {
    expect_counts(*g1, *g2, r.images, r.want, "path in triangle");
    auto a = alignment_calloc(g1.get(), g2.get());
    set_map(*a, r.images);
    const float expected[] = {r.ec, r.ics, r.s3};
    // The cast relies on the enumerators being numbered ec, ics, s3 from 0, the same order as the
    // expected array.
    for (vn_int m = 0; m < 3; ++m) {
      carrier c;
      c.measure = static_cast<edge_measure>(m);
      c.alpha = 0.25f;  // ignored without a similarity
      alignment_compute(*a, c, *s);
      EXPECT_FLOAT_EQ(a->edge_score, expected[m]) << "measure " << m;
      EXPECT_EQ(a->score, a->edge_score);
      EXPECT_EQ(a->node_score, 0.0f);
    }
  }
}

TEST(AlignmentScore, MultigraphCases) {
  // Mapped network-1 edges and network-2 edges inside the image are added up per vertex pair. A
  // pair with a nonzero sum is in the union, and with a sum of 2 or more it is conserved. Induced
  // equals conserved plus union minus the listed network-1 edges: a doubled edge onto an edge
  // gives 1 + 1 - 2 = 0.
  struct row {
    const char* label;
    std::vector<std::pair<int, int>> e1, e2;
    std::vector<vn_int> images;
    counts want;
  } rows[] = {
      // Orientation does not matter.
      {"edge reversed in network 2", {{0, 1}}, {{1, 0}}, {0, 1}, {1, 1, 1}},
      {"edge reversed in network 1", {{1, 0}}, {{0, 1}}, {0, 1}, {1, 1, 1}},
      {"reversed by the map", {{0, 1}}, {{0, 1}}, {1, 0}, {1, 1, 1}},
      // Values are summed.
      {"network-2 edge listed twice, no network-1 edge", {}, {{0, 1}, {1, 0}}, {0, 1}, {1, 1, 2}},
      {"network-1 edge listed twice onto nothing", {{0, 1}, {1, 0}}, {}, {0, 1}, {1, 1, 0}},
      {"network-1 edge listed twice onto an edge", {{0, 1}, {0, 1}}, {{0, 1}}, {0, 1}, {1, 1, 0}},
      {"duplicate outside the image", {}, {{2, 3}, {3, 2}}, {0, 1}, {0, 0, 0}},
      {"duplicate with one end outside", {{0, 1}}, {{1, 2}, {1, 2}}, {0, 1}, {0, 1, 0}},
      // Self-loops.
      {"loop onto a loop", {{0, 0}}, {{1, 1}}, {1, 0}, {1, 1, 1}},
      {"loop onto a plain vertex", {{0, 0}}, {{1, 1}}, {0, 1}, {0, 2, 1}},
      {"network-2 loop on an image vertex", {}, {{0, 0}}, {0, 1}, {0, 1, 1}},
      {"network-2 loop outside the image", {}, {{3, 3}}, {0, 1}, {0, 0, 0}},
      {"doubled loop in network 2", {}, {{1, 1}, {1, 1}}, {0, 1}, {1, 1, 2}},
  };
  for (const row& r : rows) {
    auto g1 = make_graph({"a", "b"}, r.e1);
    // Two more vertices than network 1, so that rows can place edges partly or wholly outside the
    // image.
    auto g2 = make_graph({"p", "q", "r", "s"}, r.e2);
    expect_counts(*g1, *g2, r.images, r.want, r.label);
  }
}

TEST(AlignmentScore, EqualSizesInduceEveryNetwork2Edge) {
  auto g1 = make_graph({"a", "b", "c", "d", "e"}, {{0, 1}, {1, 2}, {3, 4}});
  auto g2 = make_graph({"p", "q", "r", "s", "t"}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}});
  carrier c;
  auto a = alignment_calloc(g1.get(), g2.get());
  auto s = compute_aux_space_malloc(*g1, *g2);
  // Room for the edges of both networks: 3 + 6.
  EXPECT_EQ(s->triplets.size(), 9u);
  rng r(7);
  for (int trial = 0; trial < 20; ++trial) {
    alignment_randomize(*a, r);
    alignment_compute_reference(*a, c, *s);
    // The image covers the whole of network 2, so its six edges are induced whatever the random
    // map is.
    EXPECT_EQ(a->induced_edges, 6);
  }
}

TEST(AlignmentScore, NonFiniteQuotientsScoreZeroAndKeepCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    const char* label;
    std::vector<std::string> names1;
    std::vector<std::pair<int, int>> e1, e2;
    edge_measure measure;
    vn_int use_node;
    counts want;
    float edge_score;  // nan: any NaN
  } rows[] = {
      {"EC with an edgeless network 1", {"a", "b"}, {}, {{0, 1}}, edge_measure::ec, 0, {0, 1, 1}, nan},
      {"ICS without induced edges", {"a", "b"}, {{0, 1}}, {{2, 3}}, edge_measure::ics, 0, {0, 1, 0}, nan},
      {"ICS of a doubled edge onto nothing", {"a", "b"}, {{0, 1}, {0, 1}}, {}, edge_measure::ics, 0, {1, 1, 0}, inf},
      {"S3 of two empty images", {"a", "b"}, {}, {{2, 3}}, edge_measure::s3, 0, {0, 0, 0}, nan},
      {"node score of an empty network 1", {}, {}, {{0, 1}}, edge_measure::s3, 1, {0, 0, 0}, nan},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    auto g1 = make_graph(r.names1, r.e1);
    auto g2 = make_graph({"p", "q", "r", "s"}, r.e2);
    carrier c;
    c.measure = r.measure;
    c.use_node_score = r.use_node;
    c.alpha = 1.0f;
    // Similarities are stored row by row, one row per network-1 vertex, with similarity_columns as
    // the row length. An empty network 1 gives an empty table.
    c.similarity.assign(static_cast<std::size_t>(g1->n_vertices * g2->n_vertices), 0.5f);
    c.similarity_columns = g2->n_vertices;
    auto a = alignment_calloc(g1.get(), g2.get());
    auto s = compute_aux_space_malloc(*g1, *g2);
    alignment_compute(*a, c, *s);
    EXPECT_EQ(a->conserved_edges, r.want.conserved);
    EXPECT_EQ(a->union_edges, r.want.union_edges);
    EXPECT_EQ(a->induced_edges, r.want.induced);
    // NaN is unequal even to itself, so it has to be tested with isnan. The node score is accepted
    // as well because the last row is about a mean over zero vertices.
    if (std::isnan(r.edge_score))
      EXPECT_TRUE(std::isnan(a->edge_score) || std::isnan(a->node_score));
    else
      EXPECT_EQ(a->edge_score, r.edge_score);
    // Only the final score is replaced by 0; the partial score above keeps its NaN or infinity,
    // and the record still counts as computed.
    EXPECT_EQ(a->score, 0.0f);
    EXPECT_EQ(a->is_computed, 1);
  }
}

TEST(AlignmentScore, AlphaWeighsEdgeAndNodeScores) {
  auto g1 = make_graph({"a", "b"}, {{0, 1}});
  auto g2 = make_graph({"p", "q", "r"}, {{0, 1}, {1, 2}});
  auto a = alignment_calloc(g1.get(), g2.get());
  // Vertex a goes to 2 and b to 1, so the edge falls on q-r. The similarities read are then at
  // index 2 and at 1 * 3 + 1 = 4; the other entries differ, so a wrong index would change the
  // mean.
  set_map(*a, {2, 1});  // the edge is conserved and the only induced one: S3 = 1
  auto s = compute_aux_space_malloc(*g1, *g2);
  carrier c;
  c.measure = edge_measure::s3;
  c.use_node_score = 1;
  // similarity(a, r) = 0.25 and similarity(b, q) = 0.25: node score 0.25.
  c.similarity = {0.9f, 0.1f, 0.25f, 0.0f, 0.25f, 0.3f};
  c.similarity_columns = 3;
  EXPECT_FLOAT_EQ(alignment_nodescore_compute(*a, c), 0.25f);
  const float edge = 1.0f, node = 0.25f;
  // With equal weights the result is 0.5 * 1 + 0.5 * 0.25 = 0.625.
  struct row {
    float alpha, score;
  } rows[] = {{1.0f, edge}, {0.0f, node}, {0.5f, 0.5f * edge + 0.5f * node}};
  for (const row& r : rows) {
    c.alpha = r.alpha;
    alignment_compute(*a, c, *s);
    EXPECT_FLOAT_EQ(a->edge_score, edge);
    EXPECT_FLOAT_EQ(a->node_score, node);
    EXPECT_FLOAT_EQ(a->score, r.score) << "alpha " << r.alpha;
  }
  c.use_node_score = 0;
  // An alpha of 0 would leave nothing of the edge score if it were applied, so equality below
  // shows that it is ignored when the node score is off.
  c.alpha = 0.0f;
  alignment_compute(*a, c, *s);
  EXPECT_EQ(a->node_score, 0.0f);
  EXPECT_EQ(a->score, a->edge_score);
  EXPECT_EQ(alignment_nodescore_compute(*a, c), 0.0f);
}

// Similarities are unbounded: values near the float maximum overflow a float
// sum, but their mean is representable and must be the node score (not inf,
// which the guard would turn into a score of 0).
TEST(AlignmentScore, NodeScoreOfHugeSimilaritiesIsTheirMean) {
  testing::TempDir dir;
  auto g1 = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  auto g2 = make_graph({"p", "q", "r"}, {{0, 1}, {1, 2}});
  std::string csv;
  for (const char* x : {"a", "b", "c"})
    for (const char* y : {"p", "q", "r"}) csv += std::string(x) + "," + y + ",3e38\n";
  // Three values of 3e38 add up to 9e38, above the float maximum of about 3.4e38, while their mean
  // is again 3e38.
  auto c = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, dir.write("sim.csv", csv).c_str());
  auto a = alignment_calloc(g1.get(), g2.get());
  set_map(*a, {0, 1, 2});
  auto s = compute_aux_space_malloc(*g1, *g2);
  alignment_compute(*a, *c, *s);
  EXPECT_FLOAT_EQ(a->node_score, 3e38f);
  EXPECT_FLOAT_EQ(a->score, 0.5f * 1.0f + 0.5f * 3e38f);
}

TEST(AlignmentCompare, AntisymmetricAndNanIsEqual) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, std::numeric_limits<float>::infinity()};
  // Only the scores are set; neither record has networks or a map, and the comparison does not
  // need them.
  alignment a, b;
  for (float x : values) {
    for (float y : values) {
      a.score = x;
      b.score = y;
      const int ab = alignment_compare(&a, &b, nullptr);
      EXPECT_EQ(ab, -alignment_compare(&b, &a, nullptr));
      // A negative result places the first argument ahead, so higher scores rank first.
      EXPECT_EQ(ab, x > y ? -1 : (x < y ? 1 : 0)) << x << " vs " << y;
    }
    a.score = x;
    b.score = nan;
    // Equality with NaN is not transitive: 0 and 1 both tie with it but not with each other. A
    // sort over such scores would have no consistent order, which is one reason for
    // alignment_compute to store 0 instead.
    EXPECT_EQ(alignment_compare(&a, &b, nullptr), 0);
    EXPECT_EQ(alignment_compare(&b, &a, nullptr), 0);
  }
}

TEST(AlignmentRecord, CreationValuesAndOversizedDomain) {
  auto small = make_graph({"a", "b"}, {});
  auto big = make_graph({"p", "q", "r"}, {});
  auto a = alignment_calloc(small.get(), big.get());
  ASSERT_TRUE(a);
  // A new record already holds a valid map, the identity, while -1 marks the counts and the score
  // as not yet computed.
  EXPECT_EQ(a->perm->elements, (std::vector<vn_int>{0, 1, 2}));
  EXPECT_EQ(a->conserved_edges, -1);
  EXPECT_EQ(a->induced_edges, -1);
  EXPECT_EQ(a->score, -1.0f);
  EXPECT_EQ(a->is_computed, 0);

  std::unique_ptr<alignment> none;
  // Three vertices cannot be mapped injectively into two. This is reported by a null result and a
  // console line, not by an abort, so callers have to check the pointer.
  std::string out = testing::capture_console([&] { none = alignment_calloc(big.get(), small.get()); });
  EXPECT_FALSE(none);
  EXPECT_EQ(out, "alignment_malloc: Size of domain is larger than size of range\n");
}

TEST(AlignmentRecord, RandomizeGivesAPermutationAndLeavesScores) {
  auto g1 = make_graph({"a", "b", "c"}, {});
  auto g2 = make_graph({"p", "q", "r", "s", "t", "u"}, {});
  auto a = alignment_calloc(g1.get(), g2.get());
  rng r(3);
  alignment_randomize(*a, r);
  std::vector<vn_int> sorted = a->perm->elements;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<vn_int>{0, 1, 2, 3, 4, 5}));
  // Holds for this seed: a shuffle may also return the identity, once in 720 orders of six
  // elements, so a changed seed or generator could fail here without an error in the shuffle.
  EXPECT_NE(a->perm->elements, (std::vector<vn_int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(a->score, -1.0f);
  EXPECT_EQ(a->is_computed, 0);
}

TEST(AlignmentRecord, NodeCorrectnessComparesNamesOfMappedPairs) {
  auto g1 = make_graph({"a", "b", "c", "d"}, {});
  auto g2 = make_graph({"b", "a", "c", "x", "d"}, {});
  auto a = alignment_calloc(g1.get(), g2.get());
  set_map(*a, {1, 0, 3, 4});  // a->a, b->b, c->x, d->d
  // Three of four names agree. No vertex keeps its number under this map, so comparing numbers
  // instead of names would give 0.
  EXPECT_FLOAT_EQ(alignment_node_correctness(*a), 0.75f);
  auto empty = make_graph({}, {});
  auto e = alignment_calloc(empty.get(), g2.get());
  // No mapped pairs means 0/0; the result stays NaN here and is not turned into 0.
  EXPECT_TRUE(std::isnan(alignment_node_correctness(*e)));
}

}  // namespace
}  // namespace vorna

namespace vorna {
namespace {

TEST(ComputeAuxSpace, ExhaustedMemoryGetsTheScratchMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  // A worker's scoring scratch for a range of 300 million vertices needs
  // 1.2 GB for the composite graph's column index alone; under a 1 GB
  // address-space limit (in a child process) that must end in the message.
  auto g1 = testing::make_graph({"a", "b"}, {{0, 1}});
  graph big;
  big.n_vertices = 300000000;  // only the count is read
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // The limit is 2^30 bytes, about 1.07 GB, which is below the 1.2 GB needed. It is set in the
    // child only, so the remaining tests keep their memory.
    rlimit lim{std::size_t{1} << 30, std::size_t{1} << 30};
    setrlimit(RLIMIT_AS, &lim);
    try {
      compute_aux_space_malloc(*g1, big, nullptr);
    } catch (const vn_abort& e) {
      // The exit code carries the result to the parent: 3 for the expected message, 4 for another
      // message, 5 for a different exception, 6 if the allocation succeeded. _exit skips exit
      // handlers and stream flushing, which belong to the parent.
      _exit(e.message == "Error allocating composite graph. Not enough memory?" ? 3 : 4);
    } catch (...) {
      _exit(5);
    }
    _exit(6);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code is meaningful only after a normal exit, so a child killed by a signal must fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
#endif
}

}  // namespace
}  // namespace vorna
