// The seed-and-extend start: a valid map on awkward inputs (multigraphs,
// self-loops, several components, isolated vertices, the empty and one-vertex
// networks), recovery of hidden copies, use of node similarity, determinism.
#include "search/construct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "align/alignment.hpp"
#include "common/graph_fixture.hpp"
#include "search/start_fixture.hpp"

namespace vorna {
namespace {

using testing::awkward_pair;
using testing::awkward_pairs;
using testing::expect_valid_start;
using testing::flat_scoring;
using testing::make_graph;
using edge_list = std::vector<std::pair<int, int>>;

// Preferential attachment: each new vertex joins m distinct earlier vertices
// chosen by degree; the first m + 1 form a clique.
edge_list scale_free(rng& r, int n, int m, int offset = 0) {
  edge_list e;
  std::vector<int> ends;
  for (int a = 0; a <= m && a < n; ++a)
    for (int b = a + 1; b <= m && b < n; ++b) {
      e.emplace_back(a + offset, b + offset);
      ends.push_back(a);
      ends.push_back(b);
    }
  for (int v = m + 1; v < n; ++v) {
    std::set<int> chosen;
    while (static_cast<int>(chosen.size()) < m) chosen.insert(ends[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(ends.size())))]);
    for (int u : chosen) {
      e.emplace_back(v + offset, u + offset);
      ends.push_back(v);
      ends.push_back(u);
    }
  }
  return e;
}

// Network 2 from network 1: vertex i becomes hidden[i] (a random relabelling
// onto n2 >= n1 vertices), plus `noise` random new edges.
struct hidden_copy {
  std::vector<vn_int> hidden;
  edge_list edges;
};
hidden_copy copy_of(rng& r, const edge_list& e1, int n1, int n2, int noise) {
  hidden_copy h;
  std::vector<vn_int> all(static_cast<std::size_t>(n2));
  std::iota(all.begin(), all.end(), 0);
  for (int i = n2 - 1; i > 0; --i) std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(random_range(r, i + 1))]);
  h.hidden.assign(all.begin(), all.begin() + n1);
  for (auto [a, b] : e1) h.edges.emplace_back(h.hidden[static_cast<std::size_t>(a)], h.hidden[static_cast<std::size_t>(b)]);
  for (int k = 0; k < noise; ++k) {
    const int a = random_range(r, n2), b = random_range(r, n2);
    if (a != b) h.edges.emplace_back(a, b);
  }
  return h;
}

alignment scored(const graph& g1, const graph& g2, const carrier& c, const permutation& p) {
  alignment a;
  a.domain = &g1;
  a.range = &g2;
  a.perm = std::make_unique<permutation>(p);
  auto space = compute_aux_space_malloc(g1, g2);
  alignment_compute(a, c, *space);
  return a;
}

TEST(Construct, ValidMapOnAwkwardNetworks) {
  for (const awkward_pair& s : awkward_pairs()) {
    graph_ptr g1 = make_graph(s.n1, s.e1, "a");
    graph_ptr g2 = make_graph(s.n2, s.e2, "b");
    for (const bool with_similarity : {false, true}) {
      const carrier c = flat_scoring(with_similarity, s.n1, s.n2);
      rng r(3);
      expect_valid_start(construct_seed_extend(*g1, *g2, c, r), s.n1, s.n2, s.name);
      const auto x = construct_index_create(*g1, *g2);
      for (const permutation& p : construct_seed_extend_starts(*x, c, 9, 3, 2)) expect_valid_start(p, s.n1, s.n2, s.name);
    }
  }
}

TEST(Construct, RefusesALargerNetworkOne) {
  graph_ptr g1 = make_graph(3, {{0, 1}});
  graph_ptr g2 = make_graph(2, {{0, 1}});
  carrier c;
  rng r(1);
  EXPECT_THROW(construct_seed_extend(*g1, *g2, c, r), std::invalid_argument);
}

// A noiseless hidden copy (also split into components, and inside a larger
// network 2) is found up to automorphisms: every edge of network 1 conserved.
TEST(Construct, RecoversNoiselessCopies) {
  struct copy_case {
    const char* name;
    int n1, extra, components;
  };
  const copy_case cases[] = {
      {"one component", 400, 0, 1},
      {"extra vertices in network 2", 300, 60, 1},
      {"three components and isolated vertices", 300, 10, 3},
  };
  rng r(2024);
  for (const copy_case& cc : cases) {
    edge_list e1;
    const int per = cc.n1 / cc.components - 2;  // the last two of each block stay isolated
    for (int k = 0; k < cc.components; ++k) {
      const edge_list part = scale_free(r, per, 3 + k, k * (per + 2));
      e1.insert(e1.end(), part.begin(), part.end());
    }
    const int n2 = cc.n1 + cc.extra;
    hidden_copy h = copy_of(r, e1, cc.n1, n2, 0);
    // The extra vertices hang off random image vertices, as in a larger network.
    for (int v = 0; v < n2; ++v)
      if (std::find(h.hidden.begin(), h.hidden.end(), v) == h.hidden.end())
        h.edges.emplace_back(v, h.hidden[static_cast<std::size_t>(random_range(r, cc.n1))]);
    graph_ptr g1 = make_graph(cc.n1, e1, "a");
    graph_ptr g2 = make_graph(n2, h.edges, "b");
    carrier c;
    rng cr(5);
    const permutation p = construct_seed_extend(*g1, *g2, c, cr);
    expect_valid_start(p, cc.n1, n2, cc.name);
    EXPECT_EQ(scored(*g1, *g2, c, p).conserved_edges, g1->n_edges) << cc.name;
  }
}

// A hub too large to scan for every neighbour (the capped path): still every
// edge conserved.
TEST(Construct, RecoversAStarWithAHugeHub) {
  const int leaves = 6000;
  edge_list e1;
  for (int i = 1; i <= leaves; ++i) e1.emplace_back(0, i);
  rng r(6);
  const hidden_copy h = copy_of(r, e1, leaves + 1, leaves + 5, 0);
  graph_ptr g1 = make_graph(leaves + 1, e1, "a");
  graph_ptr g2 = make_graph(leaves + 5, h.edges, "b");
  carrier c;
  rng cr(2);
  const permutation p = construct_seed_extend(*g1, *g2, c, cr);
  expect_valid_start(p, leaves + 1, leaves + 5, "star");
  EXPECT_EQ(scored(*g1, *g2, c, p).conserved_edges, g1->n_edges);
}

TEST(Construct, ConservesMostEdgesOfANoisyCopy) {
  rng r(77);
  const int n = 1000;
  const edge_list e1 = scale_free(r, n, 4);
  const hidden_copy h = copy_of(r, e1, n, n, static_cast<int>(e1.size() / 10));
  graph_ptr g1 = make_graph(n, e1, "a");
  graph_ptr g2 = make_graph(n, h.edges, "b");
  carrier c;
  for (const bool lookahead : {true, false}) {
    construct_options o;
    o.lookahead = lookahead;
    rng cr(1);
    const permutation p = construct_seed_extend(*g1, *g2, c, cr, o);
    const alignment a = scored(*g1, *g2, c, p);
    EXPECT_GE(a.conserved_edges, g1->n_edges * 9 / 10) << lookahead;
    int correct = 0;
    for (int i = 0; i < n; ++i) correct += p.elements[static_cast<std::size_t>(i)] == h.hidden[static_cast<std::size_t>(i)];
    EXPECT_GE(correct, n * 8 / 10) << lookahead;
  }
}

// On a cycle every rotation and reflection conserves all edges; only the
// node similarity can single out the true map, and with alpha < 1 it must.
TEST(Construct, NodeSimilarityPicksAmongEquivalentMaps) {
  const int n = 24;
  edge_list e1;
  for (int i = 0; i < n; ++i) e1.emplace_back(i, (i + 1) % n);
  rng r(8);
  const hidden_copy h = copy_of(r, e1, n, n + 6, 0);
  graph_ptr g1 = make_graph(n, e1, "a");
  graph_ptr g2 = make_graph(n + 6, h.edges, "b");
  carrier c;
  c.use_node_score = 1;
  c.alpha = 0.5f;
  c.similarity_columns = n + 6;
  c.similarity.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 6), 0.0f);
  for (int i = 0; i < n; ++i)
    c.similarity[static_cast<std::size_t>(i) * static_cast<std::size_t>(n + 6) + static_cast<std::size_t>(h.hidden[static_cast<std::size_t>(i)])] = 1.0f;
  rng cr(4);
  const permutation p = construct_seed_extend(*g1, *g2, c, cr);
  for (int i = 0; i < n; ++i) EXPECT_EQ(p.elements[static_cast<std::size_t>(i)], h.hidden[static_cast<std::size_t>(i)]) << i;
}

// Between candidates with equal votes, the one with fewer network-2 edges to
// the map that no network-1 edge meets wins (they would only grow the
// union), before the signature is asked. Here a is mapped to x, b to w, and
// u, a's neighbour, may go to y (also adjacent to w, whose preimage b is not
// u's neighbour; and of the degree of u's rank-matched image, 3) or z
// (adjacent to x among the used vertices); z it is, with or without the
// lookahead's trials. On
// the yeast pairs preferring the other candidate gave better starts, but
// worse ones on the rat pair and the generated pairs (docs/search.md).
TEST(Construct, EqualVotesGoToTheCandidateAddingLeastToTheUnion) {
  graph_ptr g1 = make_graph(3, {{0, 2}}, "a");                               // a, b, u
  graph_ptr g2 = make_graph(6, {{0, 2}, {1, 2}, {2, 4}, {0, 3}, {3, 5}}, "b");  // x, w, y, z and two more
  const auto x = construct_index_create(*g1, *g2);
  carrier c;
  for (const bool lookahead : {false, true}) {
    construct_options o;
    o.random_ties = false;
    o.lookahead = lookahead;
    rng r(1);
    const permutation p = construct_complete(*x, c, r, {0, 1, -1}, build_control{}, o);
    EXPECT_EQ(p.elements[2], 3) << (lookahead ? "with" : "without") << " the lookahead";
  }
}

TEST(Construct, DeterministicForASeedAndIndependentOfThreads) {
  rng r(31);
  const int n = 600;
  const edge_list e1 = scale_free(r, n, 3);
  const hidden_copy h = copy_of(r, e1, n, n + 50, static_cast<int>(e1.size() / 4));
  graph_ptr g1 = make_graph(n, e1, "a");
  graph_ptr g2 = make_graph(n + 50, h.edges, "b");
  carrier c;
  rng a(5), b(5);
  EXPECT_EQ(construct_seed_extend(*g1, *g2, c, a).elements, construct_seed_extend(*g1, *g2, c, b).elements);

  const auto x = construct_index_create(*g1, *g2);
  const std::vector<permutation> one = construct_seed_extend_starts(*x, c, 11, 5, 1);
  const std::vector<permutation> many = construct_seed_extend_starts(*x, c, 11, 5, 4);
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(many.size(), 5u);
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].elements, many[k].elements) << k;
  }
  // Start 0 is the plain start with its generator.
  rng first(construct_start_seed(11, 0));
  EXPECT_EQ(construct_seed_extend(*x, c, first).elements, one[0].elements);
}

// A build whose budget runs out (or that is stopped) stops extending at its
// next check and still hands back a complete map.
TEST(Construct, ExpiredBuildStopsAndCompletesTheMap) {
  rng r(41);
  const int n = 3000;
  const edge_list e1 = scale_free(r, n, 3);
  const hidden_copy h = copy_of(r, e1, n, n + 100, static_cast<int>(e1.size() / 10));
  graph_ptr g1 = make_graph(n, e1, "a");
  graph_ptr g2 = make_graph(n + 100, h.edges, "b");
  carrier c;
  const auto x = construct_index_create(*g1, *g2);
  rng full_rng(3);
  const permutation full = construct_seed_extend(*x, c, full_rng);

  // A clock that advances one unit per reading: the deadline passes after a
  // fixed number of checks, so where the build stops does not depend on speed.
  std::atomic<long> readings{0};
  build_control ctl;
  ctl.clock = [&readings] { return static_cast<double>(readings.fetch_add(1) + 1); };
  ctl.deadline = 5.0;
  construct_options o;
  o.control = &ctl;
  rng cut_rng(3);
  const permutation cut = construct_seed_extend(*x, c, cut_rng, o);
  expect_valid_start(cut, n, n + 100, "deadline");
  EXPECT_NE(cut.elements, full.elements);
  EXPECT_LE(readings.load(), 6) << "the build went on reading the clock after its deadline";

  std::atomic<bool> stop{true};
  build_control stopped;
  stopped.stop = &stop;
  o.control = &stopped;
  rng stop_rng(3);
  const permutation none = construct_seed_extend(*x, c, stop_rng, o);
  expect_valid_start(none, n, n + 100, "stopped");
  // Nothing was extended: network 1 takes network 2's vertices in order.
  for (vn_int i = 0; i < n; ++i) EXPECT_EQ(none.elements[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vorna
