// The topological-similarity start: planted maps recovered (exactly on a
// small asymmetric pair, almost all vertices on a noisy generated pair with
// deleted and added edges), valid lists and maps on awkward inputs, node
// similarity, determinism across threads, the stop flag and the deadline.
#include "search/topo_similarity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

// A scale-free network 1 (each new vertex joins m earlier ones by degree) and
// network 2: its copy under a random relabelling onto n + extra vertices,
// with a share of the edges deleted, as many random edges added, and the
// extra vertices attached by m edges each.
struct noisy_pair {
  graph_ptr g1, g2;
  std::vector<vn_int> truth;
};
noisy_pair make_noisy(std::uint32_t seed, int n, int m, double deleted, double added, int extra) {
  rng r(seed);
  edge_list e1;
  std::set<std::pair<int, int>> seen;
  std::vector<int> ends;
  auto add = [&](edge_list& e, std::set<std::pair<int, int>>& s, int a, int b) {
    if (a == b || !s.insert({std::min(a, b), std::max(a, b)}).second) return false;
    e.emplace_back(a, b);
    return true;
  };
  for (int a = 0; a <= m; ++a)
    for (int b = a + 1; b <= m; ++b) {
      add(e1, seen, a, b);
      ends.insert(ends.end(), {a, b});
    }
  for (int v = m + 1; v < n; ++v)
    for (int joined = 0; joined < m;) {
      const int u = ends[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(ends.size())))];
      if (!add(e1, seen, v, u)) continue;
      ends.insert(ends.end(), {v, u});
      ++joined;
    }
  noisy_pair p;
  const int n2 = n + extra;
  std::vector<vn_int> label(static_cast<std::size_t>(n2));
  std::iota(label.begin(), label.end(), 0);
  for (int i = n2 - 1; i > 0; --i) std::swap(label[static_cast<std::size_t>(i)], label[static_cast<std::size_t>(random_range(r, i + 1))]);
  p.truth.assign(label.begin(), label.begin() + n);
  edge_list e2;
  std::set<std::pair<int, int>> seen2;
  for (auto [a, b] : e1)
    if (random_range(r, 1000) >= static_cast<int>(deleted * 1000))
      add(e2, seen2, label[static_cast<std::size_t>(a)], label[static_cast<std::size_t>(b)]);
  for (int v = n; v < n2; ++v)
    for (int joined = 0; joined < m;)
      joined += add(e2, seen2, label[static_cast<std::size_t>(v)], label[static_cast<std::size_t>(random_range(r, n))]);
  for (auto target = static_cast<int>(added * static_cast<double>(e1.size())); target > 0;)
    target -= add(e2, seen2, random_range(r, n2), random_range(r, n2));
  p.g1 = make_graph(n, e1, "a");
  p.g2 = make_graph(n2, e2, "b");
  return p;
}

build_control threads(vn_int n) {
  build_control ctl;
  ctl.n_threads = n;
  return ctl;
}

// Rows best first, partners distinct and in range, padding only at the end.
void expect_valid_lists(const candidate_lists& cl, vn_int n1, vn_int n2, const char* where) {
  ASSERT_EQ(cl.n1, n1) << where;
  ASSERT_EQ(cl.n2, n2) << where;
  ASSERT_EQ(cl.partner.size(), static_cast<std::size_t>(n1) * static_cast<std::size_t>(cl.k)) << where;
  for (vn_int u = 0; u < n1; ++u) {
    std::set<vn_int> row;
    bool padded = false;
    for (vn_int i = 0; i < cl.k; ++i) {
      const vn_int v = cl.partners_of(u)[i];
      if (v < 0) {
        padded = true;
        EXPECT_EQ(cl.scores_of(u)[i], 0.0f) << where;
        continue;
      }
      EXPECT_FALSE(padded) << where << ": a partner after the padding of row " << u;
      EXPECT_LT(v, n2) << where;
      EXPECT_TRUE(row.insert(v).second) << where << ": partner " << v << " twice in row " << u;
      if (i > 0 && cl.partners_of(u)[i - 1] >= 0) {
        EXPECT_GE(cl.scores_of(u)[i - 1], cl.scores_of(u)[i]) << where;
      }
    }
    EXPECT_EQ(static_cast<vn_int>(row.size()), std::min(cl.k, n2)) << where << ": row " << u << " not filled";
  }
}

int correct(const permutation& p, const std::vector<vn_int>& truth) {
  int hits = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) hits += p.elements[i] == truth[i];
  return hits;
}

TEST(TopoSimilarity, ValidListsAndMapsOnAwkwardNetworks) {
  for (const awkward_pair& s : awkward_pairs()) {
    graph_ptr g1 = make_graph(s.n1, s.e1, "a");
    graph_ptr g2 = make_graph(s.n2, s.e2, "b");
    const auto x = construct_index_create(*g1, *g2);
    for (const bool with_similarity : {false, true}) {
      const carrier c = flat_scoring(with_similarity, s.n1, s.n2);
      topo_options o;
      o.k = 4;
      const candidate_lists cl = topo_candidates(*x, c, threads(2), o);
      expect_valid_lists(cl, s.n1, s.n2, s.name);
      expect_valid_start(topo_start(*x, cl, c, threads(2), o), s.n1, s.n2, s.name);
      const topo_result best = topo_best(*x, c, threads(2), o);
      expect_valid_lists(best.lists, s.n1, s.n2, s.name);
      expect_valid_start(best.start, s.n1, s.n2, s.name);
      for (const permutation& p : topo_starts(*x, cl, c, threads(2), 3, o)) expect_valid_start(p, s.n1, s.n2, s.name);
    }
  }
}

TEST(TopoSimilarity, RefusesBadArguments) {
  graph_ptr small = make_graph(2, {{0, 1}});
  graph_ptr large = make_graph(3, {{0, 1}, {1, 2}});
  carrier c;
  const auto x = construct_index_create(*small, *large);
  topo_options bad_k;
  bad_k.k = 0;
  EXPECT_THROW(topo_candidates(*x, c, threads(1), bad_k), std::invalid_argument);
  topo_options bad_keep;
  bad_keep.keep = 1.5;
  EXPECT_THROW(topo_candidates(*x, c, threads(1), bad_keep), std::invalid_argument);
  EXPECT_THROW(topo_best(*x, c, threads(1), {}, {}), std::invalid_argument);
  // Tries limited to fewer edges than the pair has are skipped; none left is an error.
  EXPECT_THROW(topo_best(*x, c, threads(1), {}, {topo_try{0.0, 5, 8, 1}}), std::invalid_argument);
  EXPECT_EQ(topo_best(*x, c, threads(1), {}, {topo_try{0.25, 5, 8, 1}, topo_try{0.5, 5, 8, 0}}).won.keep, 0.5);
  EXPECT_THROW(topo_start(*large, *small, c, threads(1)), std::invalid_argument);
  // Lists of another pair.
  const auto other = construct_index_create(*small, *small);
  const candidate_lists cl = topo_candidates(*other, c, threads(1));
  EXPECT_THROW(topo_start(*x, cl, c, threads(1)), std::invalid_argument);
  // A partial map that is too short, out of range or not one-to-one.
  rng r(1);
  for (const std::vector<vn_int>& partial : {std::vector<vn_int>{0}, {0, 3}, {1, 1}})
    EXPECT_THROW(construct_complete(*x, c, r, partial, threads(1)), std::invalid_argument);
}

// A spider with legs of 1, 2 and 3 edges has no symmetry, and network 2 adds
// a separate edge: the start must be the planted map itself.
TEST(TopoSimilarity, RecoversAPlantedAsymmetricMapExactly) {
  const edge_list e1 = {{0, 1}, {0, 2}, {2, 3}, {0, 4}, {4, 5}, {5, 6}};
  const std::vector<vn_int> truth = {5, 8, 0, 3, 7, 1, 2};
  edge_list e2 = {{7, 4}, {6, 4}};
  for (auto [a, b] : e1) e2.emplace_back(truth[static_cast<std::size_t>(a)], truth[static_cast<std::size_t>(b)]);
  graph_ptr g1 = make_graph(7, e1, "a");
  graph_ptr g2 = make_graph(9, e2, "b");
  carrier c;
  const topo_result best = topo_best(*construct_index_create(*g1, *g2), c, threads(1));
  EXPECT_EQ(std::vector<vn_int>(best.start.elements.begin(), best.start.elements.begin() + 7), truth);
}

// 10% of network 1's edges deleted from network 2 and 10% added (and 25% of
// each), extra vertices, relabelled: signatures alone mislead here, the
// propagated similarity must still put the true partner in the lists and
// the start must find nearly every vertex.
TEST(TopoSimilarity, RecoversMostOfANoisyPair) {
  struct noise_case {
    double share;
    double min_recall, min_correct;
  };
  for (const noise_case nc : {noise_case{0.10, 0.97, 0.97}, noise_case{0.25, 0.90, 0.90}}) {
    const int n = 2000;
    const noisy_pair p = make_noisy(11, n, 5, nc.share, nc.share, n / 10);
    carrier c;
    const auto x = construct_index_create(*p.g1, *p.g2);
    const topo_result best = topo_best(*x, c, threads(2));
    expect_valid_start(best.start, n, p.g2->n_vertices, "noisy");
    int listed = 0;
    for (vn_int u = 0; u < n; ++u) {
      const vn_int* row = best.lists.partners_of(u);
      listed += std::find(row, row + best.lists.k, p.truth[static_cast<std::size_t>(u)]) != row + best.lists.k;
    }
    EXPECT_GE(listed, nc.min_recall * n) << nc.share;
    EXPECT_GE(correct(best.start, p.truth), nc.min_correct * n) << nc.share;
    // Better than seed-and-extend from signature anchors, which a wrong first
    // anchor misleads on such pairs.
    rng r(1);
    EXPECT_GE(topo_objective(*x, c, best.start), topo_objective(*x, c, construct_seed_extend(*x, c, r))) << nc.share;
  }
}

// On a cycle every rotation and reflection conserves all edges; only the
// node similarity can single out the true map, and with alpha < 1 it must.
TEST(TopoSimilarity, NodeSimilarityPicksAmongEquivalentMaps) {
  const int n = 24;
  edge_list e1, e2;
  rng r(8);
  std::vector<vn_int> truth(n + 6);
  std::iota(truth.begin(), truth.end(), 0);
  for (int i = n + 5; i > 0; --i) std::swap(truth[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>(random_range(r, i + 1))]);
  truth.resize(n);
  for (int i = 0; i < n; ++i) {
    e1.emplace_back(i, (i + 1) % n);
    e2.emplace_back(truth[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>((i + 1) % n)]);
  }
  graph_ptr g1 = make_graph(n, e1, "a");
  graph_ptr g2 = make_graph(n + 6, e2, "b");
  for (const bool sparse : {false, true}) {
    carrier c;
    c.use_node_score = 1;
    c.alpha = 0.5f;
    c.similarity_columns = n + 6;
    if (sparse) {
      std::vector<similarity_hit> hits;
      for (int i = 0; i < n; ++i) hits.push_back({i, truth[static_cast<std::size_t>(i)], 1.0f});
      c.sparse = sparse_similarity_build(n, hits);
    } else {
      c.similarity.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 6), 0.0f);
      for (int i = 0; i < n; ++i)
        c.similarity[static_cast<std::size_t>(i) * static_cast<std::size_t>(n + 6) + static_cast<std::size_t>(truth[static_cast<std::size_t>(i)])] = 1.0f;
    }
    const topo_result best = topo_best(*construct_index_create(*g1, *g2), c, threads(2));
    EXPECT_EQ(correct(best.start, truth), n) << (sparse ? "sparse" : "dense");
  }
}

TEST(TopoSimilarity, DeterministicForOptionsAndIndependentOfThreads) {
  // Noisy enough that the start is not certain everywhere: there the
  // diverse starts must differ.
  const noisy_pair p = make_noisy(5, 1500, 3, 0.3, 0.3, 100);
  carrier c;
  const auto x = construct_index_create(*p.g1, *p.g2);
  const topo_result one = topo_best(*x, c, threads(1));
  const topo_result many = topo_best(*x, c, threads(4));
  EXPECT_EQ(one.lists.partner, many.lists.partner);
  EXPECT_EQ(one.lists.score, many.lists.score);
  EXPECT_EQ(one.start.elements, many.start.elements);
  ASSERT_LT(correct(one.start, p.truth), 1500);

  topo_options o;
  o.keep = one.won.keep;
  o.iterations = one.won.iterations;
  o.spread = one.won.spread;
  const std::vector<permutation> a = topo_starts(*x, one.lists, c, threads(1), 4, o);
  const std::vector<permutation> b = topo_starts(*x, one.lists, c, threads(3), 4, o);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].elements, b[i].elements) << i;
  // Start 0 is the plain start; the others differ from it.
  EXPECT_EQ(a[0].elements, one.start.elements);
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_NE(a[i].elements, a[0].elements) << i;
}

// A partial map is kept and completed; the vertices it leaves out go where
// the extension puts them, so a correct half of a noiseless copy grows into
// the whole map.
TEST(TopoSimilarity, CompletionKeepsAndExtendsAPartialMap) {
  const noisy_pair p = make_noisy(3, 400, 3, 0.0, 0.0, 0);
  carrier c;
  const auto x = construct_index_create(*p.g1, *p.g2);
  std::vector<vn_int> partial(400, -1);
  for (int u = 0; u < 400; u += 2) partial[static_cast<std::size_t>(u)] = p.truth[static_cast<std::size_t>(u)];
  rng r(2);
  const permutation done = construct_complete(*x, c, r, partial, threads(1));
  expect_valid_start(done, 400, 400, "completion");
  for (int u = 0; u < 400; u += 2) EXPECT_EQ(done.elements[static_cast<std::size_t>(u)], p.truth[static_cast<std::size_t>(u)]);
  EXPECT_EQ(topo_objective(*x, c, done), 1.0);
}

// Expired from the start, every builder still returns a valid map at once.
TEST(TopoSimilarity, ExpiredControlStillGivesAValidMap) {
  const noisy_pair p = make_noisy(4, 800, 4, 0.1, 0.1, 40);
  carrier c;
  const auto x = construct_index_create(*p.g1, *p.g2);
  std::atomic<bool> stop{true};
  build_control ctl = threads(2);
  ctl.stop = &stop;
  const topo_result best = topo_best(*x, c, ctl);
  expect_valid_start(best.start, 800, p.g2->n_vertices, "stopped");
  // A deadline passed on an injected clock acts the same.
  build_control late = threads(2);
  late.clock = [] { return 10.0; };
  late.deadline = 5.0;
  expect_valid_start(topo_start(*p.g1, *p.g2, c, late), 800, p.g2->n_vertices, "deadline");
  rng r(1);
  expect_valid_start(construct_complete(*x, c, r, std::vector<vn_int>(800, -1), late), 800, p.g2->n_vertices,
                     "completion");
}

// A stop raised a tenth of the way into a build ends it well before the
// build's full length, with a valid map.
TEST(TopoSimilarity, StopFlagEndsALongBuildEarly) {
  const noisy_pair p = make_noisy(9, 12000, 5, 0.1, 0.1, 600);
  carrier c;
  const auto x = construct_index_create(*p.g1, *p.g2);
  auto seconds = [](auto since) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); };
  const auto t0 = std::chrono::steady_clock::now();
  const topo_result full = topo_best(*x, c, threads(2));
  const double length = seconds(t0);
  expect_valid_start(full.start, 12000, p.g2->n_vertices, "full");

  std::atomic<bool> stop{false};
  build_control ctl = threads(2);
  ctl.stop = &stop;
  const auto t1 = std::chrono::steady_clock::now();
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(length / 10));
    stop = true;
  });
  const topo_result stopped = topo_best(*x, c, ctl);
  const double stopped_length = seconds(t1);
  raiser.join();
  expect_valid_start(stopped.start, 12000, p.g2->n_vertices, "stopped");
  EXPECT_LT(stopped_length, 0.5 * length);
}

}  // namespace
}  // namespace vorna
