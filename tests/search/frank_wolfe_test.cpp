// The Frank-Wolfe refiner: a planted map recovered from a damaged start in
// both forms, never worse than its start on awkward inputs, deterministic
// (also across thread counts), node similarity used, and a stop mid-run.
#include "search/frank_wolfe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "align/alignment.hpp"
#include "search/planted_fixture.hpp"

namespace vorna {
namespace {

using testing::complete_map;
using testing::make_graph;
using testing::make_perm;
using testing::make_planted;
using testing::planted_pair;

constexpr std::int64_t kAlwaysDense = std::int64_t{1} << 40;

// The map scored by the reference scorer (S3, edges only).
std::unique_ptr<alignment> scored(const graph& g1, const graph& g2, const permutation& p) {
  auto a = alignment_calloc(&g1, &g2);
  *a->perm = p;
  carrier c;
  auto s = compute_aux_space_malloc(g1, g2);
  alignment_compute(*a, c, *s);
  return a;
}
vn_int conserved_of(const graph& g1, const graph& g2, const permutation& p) { return scored(g1, g2, p)->conserved_edges; }
float s3_of(const graph& g1, const graph& g2, const permutation& p) { return scored(g1, g2, p)->score; }

// A permutation of degree |V2|: the map first, then the others ascending.
void expect_well_formed(const permutation& p, vn_int n1, vn_int n2) {
  ASSERT_EQ(p.degree, n2);
  ASSERT_EQ(p.elements.size(), static_cast<std::size_t>(n2));
  std::set<vn_int> seen(p.elements.begin(), p.elements.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(n2));
  EXPECT_TRUE(*seen.begin() >= 0 && *seen.rbegin() < n2);
  EXPECT_TRUE(std::is_sorted(p.elements.begin() + n1, p.elements.end()));
}

// The truth with a share of the vertices shuffled among themselves.
permutation damaged(const planted_pair& pp, double share, rng& r) {
  std::vector<vn_int> map = pp.truth;
  std::vector<std::size_t> chosen;
  for (std::size_t u = 0; u < map.size(); ++u)
    if (random_range(r, 1000) < static_cast<vn_int>(share * 1000)) chosen.push_back(u);
  for (std::size_t i = chosen.size(); i > 1; --i)
    std::swap(map[chosen[i - 1]], map[chosen[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(i)))]]);
  return make_perm(complete_map(map, pp.g2->n_vertices));
}

// Candidates as the tests' stand-in for topological similarity: the start's
// image and the k network-2 vertices nearest in degree.
candidate_lists degree_candidates(const graph& g1, const graph& g2, const permutation& start, vn_int k) {
  auto degrees = [](const graph& g) {
    std::vector<vn_int> d(static_cast<std::size_t>(g.n_vertices), 0);
    for (const edge& e : g.edges) ++d[static_cast<std::size_t>(e.first)], ++d[static_cast<std::size_t>(e.second)];
    return d;
  };
  const std::vector<vn_int> d1 = degrees(g1), d2 = degrees(g2);
  candidate_lists c;
  c.n1 = g1.n_vertices;
  c.n2 = g2.n_vertices;
  c.k = k + 1;
  for (vn_int u = 0; u < c.n1; ++u) {
    std::vector<vn_int> order(static_cast<std::size_t>(c.n2));
    for (vn_int v = 0; v < c.n2; ++v) order[static_cast<std::size_t>(v)] = v;
    auto gap = [&](vn_int v) { return std::abs(d2[static_cast<std::size_t>(v)] - d1[static_cast<std::size_t>(u)]); };
    std::stable_sort(order.begin(), order.end(), [&](vn_int a, vn_int b) { return gap(a) < gap(b); });
    c.partner.push_back(start.elements[static_cast<std::size_t>(u)]);
    c.score.push_back(1.0f);
    for (vn_int i = 0; i < k; ++i) {
      c.partner.push_back(i < c.n2 ? order[static_cast<std::size_t>(i)] : -1);
      c.score.push_back(0.5f);
    }
  }
  return c;
}

TEST(FrankWolfe, RecoversPlantedMapFromDamagedStart) {
  for (int variant = 0; variant < 4; ++variant) {
    // Both forms, each from the start alone and mixed half with the flat matrix.
    const bool dense = variant % 2 == 0;
    SCOPED_TRACE(::testing::Message() << (dense ? "dense" : "restricted") << (variant >= 2 ? ", half flat" : ""));
    rng r(5);
    const planted_pair pp = make_planted(r, 80, 240, 8);
    const permutation truth = make_perm(complete_map(pp.truth, pp.g2->n_vertices));
    const vn_int best = conserved_of(*pp.g1, *pp.g2, truth);
    const permutation start = damaged(pp, 0.4, r);
    const vn_int before = conserved_of(*pp.g1, *pp.g2, start);
    ASSERT_LT(before, best * 3 / 4);
    build_control ctl;
    fw_options o;
    o.dense_limit = dense ? kAlwaysDense : 0;
    if (variant >= 2) o.flat_share = 0.5;
    const candidate_lists cand = degree_candidates(*pp.g1, *pp.g2, start, 4);
    const fw_result res = frank_wolfe_run(*pp.g1, *pp.g2, start, ctl, o, dense ? nullptr : &cand);
    EXPECT_EQ(res.dense, dense);
    expect_well_formed(res.map, pp.g1->n_vertices, pp.g2->n_vertices);
    EXPECT_EQ(res.start_conserved, before);
    EXPECT_EQ(res.conserved, conserved_of(*pp.g1, *pp.g2, res.map));
    EXPECT_EQ(res.conserved, best);
    EXPECT_GT(res.iterations, 0);
    EXPECT_FALSE(res.interrupted);
  }
}

// The relaxed objective, with and without a flat share and node similarity:
// it starts where the formula says, every step lands where its line search
// said, and no step lowers it.
TEST(FrankWolfe, RelaxedObjectiveFollowsTheLineSearch) {
  rng r(13);
  const planted_pair pp = make_planted(r, 120, 360, 12);
  const graph &g1 = *pp.g1, &g2 = *pp.g2;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;
  const permutation start = damaged(pp, 0.8, r);
  // f(start) = twice the conserved edges (simple graphs); the flat matrix J
  // (1 / |V2| everywhere) has <start, A J B> = sum d1(u) d2(start(u)) / |V2|
  // and f(J) = (sum d1)(sum d2) / |V2|^2.
  std::vector<double> d1(static_cast<std::size_t>(n1), 0.0), d2(static_cast<std::size_t>(n2), 0.0);
  for (const edge& e : g1.edges) ++d1[static_cast<std::size_t>(e.first)], ++d1[static_cast<std::size_t>(e.second)];
  for (const edge& e : g2.edges) ++d2[static_cast<std::size_t>(e.first)], ++d2[static_cast<std::size_t>(e.second)];
  double cross = 0.0, s1 = 0.0, s2 = 0.0;
  for (vn_int u = 0; u < n1; ++u) {
    cross += d1[static_cast<std::size_t>(u)] * d2[static_cast<std::size_t>(start.elements[static_cast<std::size_t>(u)])] / n2;
    s1 += d1[static_cast<std::size_t>(u)];
  }
  for (double d : d2) s2 += d;
  const double f_start = 2.0 * conserved_of(g1, g2, start), f_flat = s1 * s2 / (static_cast<double>(n2) * n2);
  carrier sim;
  sim.use_node_score = 1;
  sim.alpha = 0.7f;
  sim.similarity_columns = n2;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n1) * n2; ++k)
    sim.similarity.push_back(static_cast<float>(random_range(r, 100)) / 100.0f);
  for (double share : {0.0, 0.3, 1.0})
    for (int variant = 0; variant < 4; ++variant) {
      const bool dense = variant % 2 == 0, node = variant >= 2;
      SCOPED_TRACE(::testing::Message() << "flat share " << share << (dense ? " dense" : " restricted")
                                        << (node ? " with node similarity" : ""));
      fw_options o;
      o.dense_limit = dense ? kAlwaysDense : 0;
      o.flat_share = share;
      if (node) o.scoring = &sim;
      o.tolerance = 0.0;
      build_control ctl;
      const fw_result res = frank_wolfe_run(g1, g2, start, ctl, o);
      ASSERT_GE(res.objective.size(), 3u);
      ASSERT_EQ(res.objective.size(), res.predicted.size());
      const double expected0 = (1 - share) * (1 - share) * f_start + 2 * share * (1 - share) * cross + share * share * f_flat;
      if (!node) {
        EXPECT_NEAR(res.objective[0], expected0, 1e-6 * expected0);
      }
      // With the scoring a second descent (another objective) follows the first.
      EXPECT_EQ(res.induced_charge > 0.0, node);
      EXPECT_EQ(res.first_descent_steps < res.iterations, node);
      for (std::size_t k = 0; k + 1 < res.objective.size(); ++k) {
        if (static_cast<vn_int>(k) + 1 == res.first_descent_steps) continue;
        EXPECT_NEAR(res.objective[k + 1], res.predicted[k], 1e-6 * res.predicted[k]) << "step " << k;
        EXPECT_GE(res.objective[k + 1], res.objective[k] * (1 - 1e-9)) << "step " << k;
      }
    }
}

// With an S3 scoring the second descent charges induced edges: on noisy
// planted pairs (10% of the copied edges dropped, 10% random ones added,
// extra vertices) it ends above the first descent, which stops at the most
// conserved edges. Its objective starts at f - charge * g of the first
// descent's best map (f, g: twice its conserved and induced pairs) and
// follows its line search.
TEST(FrankWolfe, InducedChargeRaisesS3) {
  for (std::uint32_t seed : {1u, 4u, 8u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    rng r(seed);
    const vn_int n = 400, n2 = n + 40;
    const planted_pair pp = make_planted(r, n, 1600, 0);
    testing::edge_list e2;
    for (const edge& e : pp.g2->edges)
      if (random_range(r, 10) != 0) e2.emplace_back(e.first, e.second);
    for (int k = 0; k < 160; ++k) {
      const vn_int a = random_range(r, n2), b = random_range(r, n2);
      if (a != b) e2.emplace_back(a, b);
    }
    graph_ptr g2 = make_graph(n2, e2, "w");
    const permutation d = damaged(pp, 0.3, r);
    const permutation start = make_perm(complete_map(std::vector<vn_int>(d.elements.begin(), d.elements.begin() + n), n2));
    carrier s3;
    fw_options o;
    o.scoring = &s3;
    o.induced = false;
    build_control ctl;
    const fw_result plain = frank_wolfe_run(*pp.g1, *g2, start, ctl, o);
    o.induced = true;
    const fw_result charged = frank_wolfe_run(*pp.g1, *g2, start, ctl, o);
    EXPECT_EQ(plain.induced_charge, 0.0);
    EXPECT_GT(charged.score, plain.score);
    EXPECT_EQ(charged.score, s3_of(*pp.g1, *g2, charged.map));
    EXPECT_EQ(charged.first_descent_steps, plain.iterations);
    ASSERT_GE(charged.iterations, charged.first_descent_steps + 2);

    // f and g of the first descent's best map over distinct pairs.
    std::set<std::pair<vn_int, vn_int>> pairs2;
    for (const edge& e : g2->edges) pairs2.insert(std::minmax(e.first, e.second));
    std::set<std::pair<vn_int, vn_int>> pairs1;
    for (const edge& e : pp.g1->edges) pairs1.insert(std::minmax(e.first, e.second));
    const std::vector<vn_int>& m = plain.map.elements;
    double f = 0.0, g = 0.0;
    for (auto [u, w] : pairs1) f += 2.0 * pairs2.count(std::minmax(m[static_cast<std::size_t>(u)], m[static_cast<std::size_t>(w)]));
    std::vector<char> image(static_cast<std::size_t>(n2), 0);
    for (vn_int u = 0; u < n; ++u) image[static_cast<std::size_t>(m[static_cast<std::size_t>(u)])] = 1;
    for (auto [a, b] : pairs2) g += 2.0 * (image[static_cast<std::size_t>(a)] && image[static_cast<std::size_t>(b)]);
    const double s = plain.score;
    EXPECT_NEAR(charged.induced_charge, s / (1 + s), 1e-6);
    const auto first = static_cast<std::size_t>(charged.first_descent_steps);
    EXPECT_NEAR(charged.objective[first], f - charged.induced_charge * g, 1e-6 * f);
    for (std::size_t k = first; k + 1 < charged.objective.size(); ++k)
      EXPECT_NEAR(charged.objective[k + 1], charged.predicted[k], 1e-6 * f) << "step " << k;
  }
}

// Multigraphs with loops and repeats, isolated vertices, an edgeless network
// 1, a single vertex, equal sizes: the result is a valid map with at least
// the start's conserved edges, counted exactly, and with a scoring at least
// the start's score (more conserved edges can mean a lower S3).
TEST(FrankWolfe, NeverWorseThanItsStart) {
  struct shape {
    vn_int n1, m1, n2, m2;
  };
  const shape shapes[] = {{1, 0, 1, 0}, {1, 1, 3, 4}, {5, 0, 7, 9}, {12, 30, 12, 30}, {20, 45, 30, 90}, {40, 120, 45, 100}};
  rng r(8);
  for (const shape& s : shapes)
    for (int trial = 0; trial < 4; ++trial)
      for (bool dense : {true, false}) {
        SCOPED_TRACE(::testing::Message() << s.n1 << "/" << s.n2 << " trial " << trial << (dense ? " dense" : " restricted"));
        graph_ptr g1 = make_graph(s.n1, testing::random_edges(r, s.n1, s.m1));
        graph_ptr g2 = make_graph(s.n2, testing::random_edges(r, s.n2, s.m2), "w");
        auto start = permutation_calloc(s.n2);
        permutation_randomize(*start, r);
        build_control ctl;
        ctl.n_threads = 2;
        fw_options o;
        o.dense_limit = dense ? kAlwaysDense : 0;
        o.gradient_partners = 2;
        const fw_result res = frank_wolfe_run(*g1, *g2, *start, ctl, o);
        expect_well_formed(res.map, s.n1, s.n2);
        const vn_int before = conserved_of(*g1, *g2, *start), after = conserved_of(*g1, *g2, res.map);
        EXPECT_EQ(res.start_conserved, before);
        EXPECT_EQ(res.conserved, after);
        EXPECT_GE(after, before);
        carrier c;
        o.scoring = &c;
        const fw_result by_s3 = frank_wolfe_run(*g1, *g2, *start, ctl, o);
        expect_well_formed(by_s3.map, s.n1, s.n2);
        EXPECT_GE(s3_of(*g1, *g2, by_s3.map), s3_of(*g1, *g2, *start));
        EXPECT_EQ(by_s3.score, s3_of(*g1, *g2, by_s3.map));
      }
}

TEST(FrankWolfe, RefusesMismatchedInputs) {
  graph_ptr small = make_graph(3, {{0, 1}}), big = make_graph(5, {{0, 1}, {1, 2}});
  build_control ctl;
  fw_options o;
  EXPECT_THROW(frank_wolfe_run(*big, *small, make_perm({0, 1, 2}), ctl, o), std::invalid_argument);
  EXPECT_THROW(frank_wolfe_run(*small, *big, make_perm({0, 1, 2}), ctl, o), std::invalid_argument);
  candidate_lists other;
  other.n1 = 4;
  other.n2 = 5;
  other.k = 1;
  other.partner.assign(4, 0);
  other.score.assign(4, 1.0f);
  EXPECT_THROW(frank_wolfe_run(*small, *big, make_perm({0, 1, 2, 3, 4}), ctl, o, &other), std::invalid_argument);
}

TEST(FrankWolfe, SameResultForSameInputsAndAnyThreadCount) {
  rng r(21);
  const planted_pair pp = make_planted(r, 300, 900, 30);
  const permutation start = damaged(pp, 0.7, r);
  for (bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "restricted");
    fw_options o;
    o.dense_limit = dense ? kAlwaysDense : 0;
    build_control one, three;
    three.n_threads = 3;
    const fw_result a = frank_wolfe_run(*pp.g1, *pp.g2, start, one, o);
    const fw_result b = frank_wolfe_run(*pp.g1, *pp.g2, start, one, o);
    const fw_result c = frank_wolfe_run(*pp.g1, *pp.g2, start, three, o);
    EXPECT_EQ(a.map.elements, b.map.elements);
    EXPECT_EQ(a.map.elements, c.map.elements);
    EXPECT_EQ(a.iterations, c.iterations);
    EXPECT_EQ(a.relaxed, c.relaxed);
  }
}

// With node similarity that names the true partners, the mixed objective
// pulls the map to them even where the edges alone cannot tell (network 1
// has no edges at all here).
TEST(FrankWolfe, NodeSimilarityTermIsUsed) {
  rng r(4);
  const vn_int n1 = 30, n2 = 34;
  // Network 2 simple: repeated network-2 edges would count as conserved.
  graph_ptr g1 = make_graph(n1, {}), g2 = std::move(make_planted(r, n2, 40, 0).g1);
  auto truth = permutation_calloc(n2);
  permutation_randomize(*truth, r);
  carrier c;
  c.use_node_score = 1;
  c.alpha = 0.5f;
  c.similarity_columns = n2;
  c.similarity.assign(static_cast<std::size_t>(n1) * n2, 0.1f);
  for (vn_int u = 0; u < n1; ++u)
    c.similarity[static_cast<std::size_t>(u) * n2 + static_cast<std::size_t>(truth->elements[static_cast<std::size_t>(u)])] = 1.0f;
  for (bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "restricted");
    fw_options o;
    o.dense_limit = dense ? kAlwaysDense : 0;
    o.scoring = &c;
    // Restricted: the true partners must be allowed, through the candidates.
    candidate_lists cand;
    cand.n1 = n1;
    cand.n2 = n2;
    cand.k = 1;
    cand.partner.assign(truth->elements.begin(), truth->elements.begin() + n1);
    cand.score.assign(static_cast<std::size_t>(n1), 1.0f);
    build_control ctl;
    std::vector<vn_int> identity(static_cast<std::size_t>(n1));
    for (vn_int u = 0; u < n1; ++u) identity[static_cast<std::size_t>(u)] = u;
    const permutation got =
        frank_wolfe_refine(*g1, *g2, make_perm(complete_map(identity, n2)), ctl, o, dense ? nullptr : &cand);
    EXPECT_TRUE(std::equal(got.elements.begin(), got.elements.begin() + n1, truth->elements.begin()));
  }
}

// A stop raised during the run: counted clock reads raise the flag part-way,
// so the point is the same on any machine; the run then returns its best map
// so far at once, no worse than the start, after fewer steps than a full run.
TEST(FrankWolfe, StopMidRunReturnsBestSoFar) {
  rng r(9);
  const planted_pair pp = make_planted(r, 1500, 4500, 150);
  auto start = permutation_calloc(pp.g2->n_vertices);
  permutation_randomize(*start, r);
  fw_options o;
  o.dense_limit = 0;
  o.tolerance = 0.0;
  o.max_iterations = 40;
  build_control full;
  full.n_threads = 2;
  const auto t0 = std::chrono::steady_clock::now();
  const fw_result whole = frank_wolfe_run(*pp.g1, *pp.g2, *start, full, o);
  const double whole_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_GE(whole.iterations, 20);

  // Counted: the flag goes up on the clock read half-way through the reads
  // of a full run.
  {
    std::atomic<long> all{0};
    build_control counting = full;
    counting.deadline = 1e300;
    counting.clock = [&] {
      ++all;
      return 0.0;
    };
    frank_wolfe_run(*pp.g1, *pp.g2, *start, counting, o);
    ASSERT_GT(all.load(), 100);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    build_control ctl = counting;
    ctl.stop = &stop;
    ctl.clock = [&] {
      if (++reads == all / 2) stop = true;
      return 0.0;
    };
    const fw_result res = frank_wolfe_run(*pp.g1, *pp.g2, *start, ctl, o);
    EXPECT_TRUE(res.interrupted);
    EXPECT_LT(res.iterations, whole.iterations);
    expect_well_formed(res.map, pp.g1->n_vertices, pp.g2->n_vertices);
    EXPECT_GE(res.conserved, res.start_conserved);
    EXPECT_EQ(res.conserved, conserved_of(*pp.g1, *pp.g2, res.map));
  }
  // By the wall: raised after a tenth of a full run's length, the run ends
  // well before a full run would (a ratio, not a time).
  {
    std::atomic<bool> stop{false};
    build_control ctl = full;
    ctl.stop = &stop;
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(whole_s / 10));
      stop = true;
    });
    const auto t1 = std::chrono::steady_clock::now();
    const fw_result res = frank_wolfe_run(*pp.g1, *pp.g2, *start, ctl, o);
    const double stopped_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    raiser.join();
    EXPECT_TRUE(res.interrupted);
    EXPECT_LT(stopped_s, whole_s * 0.6);
    EXPECT_GE(res.conserved, res.start_conserved);
  }
}

}  // namespace
}  // namespace vorna
