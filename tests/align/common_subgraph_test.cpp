// The largest common connected subgraph and the scoring of a map that leaves
// part of network 1 unaligned.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/util.hpp"

namespace vorna {
namespace {

using testing::make_graph;

// Checks how a vertex map is measured by the largest connected piece of its conserved edges, and
// how scores change when some network-1 vertices count as unaligned. The helper here turns a short
// list of images into a full permutation of network 2's vertices, which the hand-made cases then
// measure. A second helper recomputes the largest component from the written subgraph file, so
// random maps can be compared with the library's own count. The last test scores one map both
// fully and partially through the same alignment and work space, so values needed later are copied
// before the next scoring overwrites them.
void set_map(alignment& a, const std::vector<vn_int>& images) {
  std::vector<char> used(static_cast<std::size_t>(a.range->n_vertices), 0);
  for (std::size_t i = 0; i < images.size(); ++i) {
    a.perm->elements[i] = images[i];
    used[static_cast<std::size_t>(images[i])] = 1;
  }
  // The places after the listed images take the unused network-2 vertices in ascending order, so
  // elements stays a permutation. With images {0, 1, 7, 3, 4, 5} and 8 vertices, the last two
  // places get 2 and 6.
  std::size_t next = images.size();
  for (vn_int v = 0; v < a.range->n_vertices; ++v)
    if (!used[static_cast<std::size_t>(v)]) a.perm->elements[next++] = v;
}

TEST(LargestCommonSubgraph, ComponentsOfTheConservedEdges) {
  struct row {
    const char* label;
    std::vector<std::pair<int, int>> e1, e2;
    std::vector<vn_int> images;  // network-1 vertices 0..5 onto network 2 (0..7)
    vn_int vertices, edges;
  } rows[] = {
      {"nothing conserved", {{0, 1}}, {{2, 3}}, {0, 1, 2, 3, 4, 5}, 0, 0},
      {"path onto a triangle", {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}, {2, 0}}, {0, 1, 2, 3, 4, 5}, 3, 2},
      {"the larger of two components", {{0, 1}, {1, 2}, {3, 4}}, {{0, 1}, {1, 2}, {3, 4}}, {0, 1, 2, 3, 4, 5}, 3, 2},
      {"equal vertices: more edges wins",
       {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}},  // the path on the lower numbers, met first
       {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}},
       {0, 1, 2, 3, 4, 5}, 3, 3},
      {"a conserved self-loop alone", {{2, 2}}, {{7, 7}}, {0, 1, 7, 3, 4, 5}, 1, 1},
      {"a doubled edge is one pair", {{0, 1}, {1, 0}}, {{6, 7}}, {6, 7, 0, 1, 2, 3}, 2, 1},
      {"network-2 edges outside the map join nothing", {{0, 1}, {2, 3}}, {{0, 1}, {1, 6}, {6, 2}, {2, 3}},
       {0, 1, 2, 3, 4, 5}, 2, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // Network 1 has 6 vertices and network 2 has 8 in each row, whatever the edges touch. Vertices
    // without a conserved edge count for nothing: the first row expects 0 vertices, not 1.
    auto g1 = make_graph(6, r.e1, "a");
    auto g2 = make_graph(8, r.e2, "b");
    auto a = alignment_calloc(g1.get(), g2.get());
    set_map(*a, r.images);
    auto s = compute_aux_space_malloc(*g1, *g2);
    // No scoring comes first: the result has to follow from the permutation and the two graphs
    // alone.
    const common_subgraph_size got = alignment_largest_common_subgraph(*a, *s);
    EXPECT_EQ(got.vertices, r.vertices);
    EXPECT_EQ(got.edges, r.edges);
  }
}

// The component sizes of the conserved-subgraph file, found by a search over
// its lines: an independent count to hold the union-find against.
common_subgraph_size largest_in_sif(const std::string& text) {
  std::map<std::string, std::set<std::string>> adj;
  std::vector<std::pair<std::string, std::string>> edges;
  std::istringstream in(text);
  // Each line is read as three tokens, of which the middle one is not used.
  for (std::string a, i, b; in >> a >> i >> b;) {
    // Neighbours go into a set under both ends, so the search can walk an edge either way. The
    // edge list below keeps one entry per line for the edge count.
    adj[a].insert(b);
    adj[b].insert(a);
    edges.emplace_back(a, b);
  }
  std::map<std::string, int> comp;
  int n = 0;
  for (const auto& [v, _] : adj) {
    if (comp.count(v)) continue;
    std::vector<std::string> stack{v};
    comp[v] = n;
    while (!stack.empty()) {
      const std::string u = stack.back();
      stack.pop_back();
      // A vertex is labelled when it is pushed, not when it is popped, so it enters the stack once
      // even if several neighbours reach it.
      for (const auto& w : adj[u])
        if (!comp.count(w)) comp[w] = n, stack.push_back(w);
    }
    ++n;
  }
  std::vector<common_subgraph_size> size(static_cast<std::size_t>(n));
  for (const auto& [v, c] : comp) ++size[static_cast<std::size_t>(c)].vertices;
  // Both ends of an edge lie in the same component, so looking up the first end is enough.
  for (const auto& [a, b] : edges) ++size[static_cast<std::size_t>(comp[a])].edges;
  common_subgraph_size best;
  for (const auto& s : size)
    if (s.vertices > best.vertices || (s.vertices == best.vertices && s.edges > best.edges)) best = s;
  return best;
}

TEST(LargestCommonSubgraph, AgreesWithASearchOverTheSubgraphFile) {
  rng r(21);
  std::vector<std::pair<int, int>> e1, e2;
  // Ends are drawn independently, so self-loops and repeated pairs can occur in both networks.
  for (int k = 0; k < 40; ++k) e1.emplace_back(random_range(r, 25), random_range(r, 25));
  for (int k = 0; k < 30; ++k) e1.push_back(e1[static_cast<std::size_t>(k)]);  // planted copies
  for (int k = 0; k < 60; ++k) e2.emplace_back(random_range(r, 30), random_range(r, 30));
  // The first 40 edges of network 1 are put into network 2 under the same indices. Those are below
  // 25 and so valid among its 30 vertices.
  for (int k = 0; k < 40; ++k) e2.push_back(e1[static_cast<std::size_t>(k)]);
  auto g1 = make_graph(25, e1, "a");
  auto g2 = make_graph(30, e2, "b");
  auto s = compute_aux_space_malloc(*g1, *g2);
  testing::TempDir dir;
  carrier c;
  bool some = false;
  for (int trial = 0; trial < 20; ++trial) {
    auto a = alignment_calloc(g1.get(), g2.get());
    if (trial > 0) alignment_randomize(*a, r);  // trial 0: the identity, which conserves much
    // Scoring must come before the conserved_edges check below, which reads the count it stores.
    alignment_compute(*a, c, *s);
    alignment_common_subgraph_write(*a, dir.file("c.sif").c_str(), *s);
    const common_subgraph_size want = largest_in_sif(testing::read_file(dir.file("c.sif")));
    const common_subgraph_size got = alignment_largest_common_subgraph(*a, *s);
    EXPECT_EQ(got.vertices, want.vertices) << trial;
    EXPECT_EQ(got.edges, want.edges) << trial;
    // One component cannot hold more edges than the whole map conserves.
    EXPECT_LE(got.edges, a->conserved_edges);
    // Two counts of zero would agree as well, so at least one trial must give a component of more
    // than 3 vertices for the comparison to mean something.
    some = some || got.vertices > 3;
  }
  EXPECT_TRUE(some) << "the fixture should have sizeable common subgraphs";
}

TEST(PartialScore, UnlistedVerticesAreUnalignedNotMapped) {
  // Path a-b-c; network 2 a triangle x-y-z plus w; a->x, b->y listed, c left
  // out (its completion c->z would conserve b-c).
  auto g1 = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  // The third vertex is named c as in network 1, so the full map has one name match in three. That
  // match is lost once c is unlisted.
  auto g2 = make_graph({"x", "y", "c", "w"}, {{0, 1}, {1, 2}, {2, 0}});
  auto a = alignment_calloc(g1.get(), g2.get());
  set_map(*a, {0, 1, 2});
  auto s = compute_aux_space_malloc(*g1, *g2);
  carrier c;
  c.use_node_score = 1;
  c.alpha = 0.5f;
  // One row of 4 columns per network-1 vertex: 3 * 4 = 12 entries, with (i, j) at i * 4 + j.
  c.similarity.assign(12, 0.0f);
  c.similarity_columns = 4;
  c.similarity[0 * 4 + 0] = 0.5f;  // (a, x)
  c.similarity[2 * 4 + 2] = 0.9f;  // (c, c): not counted when c is unaligned
  const std::vector<char> listed = {1, 1, 0};

  alignment_compute(*a, c, *s);
  EXPECT_EQ(a->conserved_edges, 2);
  EXPECT_FLOAT_EQ(alignment_node_correctness(*a), 1.0f / 3.0f);

  alignment_compute_partial(*a, c, *s, listed);
  EXPECT_EQ(a->conserved_edges, 1);  // a-b onto x-y
  EXPECT_EQ(a->induced_edges, 1);    // x-y only
  EXPECT_EQ(a->union_edges, 2);      // |E1| + induced - conserved
  EXPECT_FLOAT_EQ(a->edge_score, 0.5f);
  // The sum runs over listed vertices but is still divided by all three of network 1: (0.5 + 0) /
  // 3. Leaving a vertex out therefore lowers the score and does not rescale it.
  EXPECT_FLOAT_EQ(a->node_score, 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(a->score, 0.5f * 0.5f + 0.5f * (0.5f / 3.0f));
  EXPECT_FLOAT_EQ(alignment_node_correctness(*a, &listed), 0.0f);
  const common_subgraph_size lccs = alignment_largest_common_subgraph(*a, *s, &listed);
  EXPECT_EQ(lccs.vertices, 2);
  EXPECT_EQ(lccs.edges, 1);

  // With every vertex listed the partial scorer is the full one.
  const std::vector<char> all = {1, 1, 1};
  alignment_compute_partial(*a, c, *s, all);
  // Saved now because the full scoring below writes into the same alignment.
  const float partial_score = a->score;
  const vn_int partial_union = a->union_edges;
  alignment_compute(*a, c, *s);
  EXPECT_EQ(a->score, partial_score);
  EXPECT_EQ(a->union_edges, partial_union);
}

}  // namespace
}  // namespace vorna
