// The self-tuning search: its schedule pieces, the freezing end on a low-S3
// pair, the budget logic against an injected clock, determinism of the move
// budget with exchange and migration, exact counts on multigraphs, and the
// recount that catches counts gone wrong.
#include "search/search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "search/planted_fixture.hpp"

namespace vorna {
namespace {

using testing::complete_map;
using testing::make_graph;
using testing::make_planted;
using testing::planted_map;
using testing::planted_pair;
using testing::random_edges;

std::unique_ptr<permutation> random_start(rng& r, vn_int n2) {
  auto p = permutation_calloc(n2);
  permutation_randomize(*p, r);
  return p;
}

TEST(SearchSchedule, TemperatureForShareHitsTheShare) {
  struct share_case {
    std::vector<double> deltas;
    double share;
  };
  const share_case cases[] = {
      {{-1.0}, 0.5},
      {{-1.0, -1.0, 2.0, 0.0}, 1e-6},  // improving and neutral deltas are ignored
      {{-1e-7, -3e-6, -5e-5, -2e-4, -1e-3}, 0.3},
      {{-1e-7, -3e-6, -5e-5, -2e-4, -1e-3}, 1e-9},
  };
  for (const share_case& c : cases) {
    const double t = temperature_for_share(c.deltas, c.share);
    ASSERT_GT(t, 0.0);
    EXPECT_NEAR(std::log(accepted_share(c.deltas, t)), std::log(c.share), 1e-6) << c.share;
  }
  // A single size has the closed form: exp(-1 / t) = share.
  EXPECT_NEAR(temperature_for_share({-1.0}, 0.5), 1.0 / std::log(2.0), 1e-9);
  EXPECT_EQ(temperature_for_share({0.0, 1.0}, 0.5), 0.0);
  EXPECT_EQ(accepted_share({1.0}, 1.0), 0.0);
}

TEST(SearchSchedule, FreezingTemperatureFollowsTheSmallestTypicalMove) {
  std::vector<double> d;
  for (int k = 1; k <= 1000; ++k) d.push_back(-static_cast<double>(k));
  d.push_back(5.0);
  // The 1% quantile of the sizes is the eleventh smallest, 11.
  EXPECT_NEAR(freezing_temperature(d, 1e-6), 11.0 / std::log(1e6), 1e-12);
  EXPECT_EQ(freezing_temperature({1.0, 0.0}, 1e-6), 0.0);
}

TEST(SearchSchedule, KneeSplitsTheExponentialFall) {
  struct knee_case {
    double knee_fraction, f, expected;
  };
  // first 1, knee 1e-2, last 1e-6: two decades over the first knee_fraction,
  // four over the rest.
  const knee_case cases[] = {
      {0.8, 0.0, 1.0},   {0.8, 0.4, 1e-1}, {0.8, 0.8, 1e-2}, {0.8, 0.85, 1e-3},
      {0.8, 1.0, 1e-6},  {0.8, 2.0, 1e-6}, {0.0, 0.5, 1e-4},  // no first part: knee to last
      {1.0, 0.5, 1e-3},  // no knee: straight from first to last
  };
  for (const knee_case& c : cases)
    EXPECT_NEAR(std::log10(schedule_temperature(1.0, 1e-2, 1e-6, c.knee_fraction, c.f)), std::log10(c.expected),
                1e-9)
        << c.knee_fraction << " " << c.f;
}

// Two unrelated random graphs give a low S3, where a move that only adds a
// union pair costs a small fraction of losing a conserved edge. The derived
// end temperature must still freeze such moves; the former fixed end (0.15
// of the cost of one lost edge plus one union pair gained) did not.
TEST(SearchSchedule, FreezesOnALowS3Pair) {
  rng r(21);
  graph_ptr g1 = make_planted(r, 150, 400, 0).g1;
  graph_ptr g2 = make_planted(r, 160, 450, 0).g1;
  carrier c;
  const auto index = anneal_index_create(*g1, *g2);
  const auto start = random_start(r, 160);
  search_options o;
  o.moves = 400000;
  o.seed = 3;
  const search_result res = search_run(*index, c, {start.get()}, o);
  ASSERT_LT(res.best->score, 0.4f);
  EXPECT_GT(res.start_temperature, 20.0 * res.end_temperature);

  anneal_state s;
  anneal_state_init(s, *index, c, *res.best->perm);
  rng sr(5);
  const std::vector<double> d = sample_deltas(s, sr, 4096, o.edge_move_share);
  double smallest = 1.0;
  for (double x : d)
    if (x < 0.0) smallest = std::min(smallest, -x);
  ASSERT_LT(smallest, 1.0);
  EXPECT_LT(std::exp(-smallest / res.end_temperature), 1e-3);

  // A move that only adds one union pair: frozen now, but the former end
  // still accepted it often.
  const double s3 = anneal_objective(s);
  const double union_only = s3 - anneal_objective(s, s.conserved, s.union_count + 1, 0.0);
  const double old_end = 0.15 * (s3 - anneal_objective(s, s.conserved - 1, s.union_count + 1, 0.0));
  EXPECT_LT(std::exp(-union_only / res.end_temperature), 1e-3) << "S3 " << s3;
  EXPECT_GT(std::exp(-union_only / old_end), 0.1) << "S3 " << s3;
}

TEST(SearchRun, MoveBudgetRepeatsWithExchangeAndFindsThePlantedMap) {
  struct run_case {
    edge_measure measure;
    vn_int threads;
    search_exchange exchange;
    bool table;
    bool tempering = false;
    bool node = false;  // mix in a similarity that favours the planted map
  };
  const run_case cases[] = {{edge_measure::s3, 1, search_exchange::none, false},
                            {edge_measure::ec, 3, search_exchange::crossover, false},
                            {edge_measure::ics, 4, search_exchange::copy, true},
                            {edge_measure::s3, 4, search_exchange::crossover, true},
                            {edge_measure::s3, 4, search_exchange::none, false, true},
                            {edge_measure::ics, 3, search_exchange::none, true, true},
                            {edge_measure::s3, 2, search_exchange::none, false, false, true},
                            {edge_measure::s3, 2, search_exchange::crossover, true, false, true}};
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
    const auto start = random_start(r, pp.g2->n_vertices);
    search_options o;
    o.moves = 1200000;  // the calibration's moves included
    o.n_threads = rc.threads;
    o.seed = 99;
    o.exchange = rc.exchange;
    o.exchange_rounds = 8;
    o.tempering = rc.tempering;
    o.tempering_moves = 8192;
    const search_result first = search_run(*index, c, {start.get()}, o);
    const search_result second = search_run(*index, c, {start.get()}, o);
    EXPECT_EQ(first.best->perm->elements, second.best->perm->elements) << edge_measure_name(rc.measure);
    EXPECT_EQ(first.moves_per_thread, o.moves);
    EXPECT_EQ(first.moves_done, o.moves * rc.threads);
    EXPECT_FALSE(first.stopped);
    if (rc.tempering) {
      // Neighbouring rungs traded maps, and the ladder kept some height.
      EXPECT_GT(first.swap_share, 0.0);
      EXPECT_GT(first.ladder_height, 1.0);
    }

    auto space = compute_aux_space_malloc(*pp.g1, *pp.g2);
    auto check = alignment_calloc(pp.g1.get(), pp.g2.get());
    check->perm->elements = first.best->perm->elements;
    alignment_compute_reference(*check, c, *space);
    EXPECT_EQ(first.best->score, check->score);
    EXPECT_EQ(first.best->conserved_edges, check->conserved_edges);
    EXPECT_EQ(first.best->union_edges, check->union_edges);
    auto truth = alignment_calloc(pp.g1.get(), pp.g2.get());
    truth->perm->elements = complete_map(pp.truth, pp.g2->n_vertices);
    alignment_compute_reference(*truth, c, *space);
    EXPECT_GE(first.best->score, truth->score) << "measure " << edge_measure_name(rc.measure) << ", threads " << rc.threads;
  }
}

// The knee's temperature is derived per member from sampled deltas; a move
// budget must still repeat exactly and never end below the start.
TEST(SearchRun, KneeScheduleRepeatsWithAMoveBudget) {
  rng r(11);
  planted_pair pp = make_planted(r, 30, 70, 4);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  const auto start = random_start(r, pp.g2->n_vertices);
  search_options o;
  o.moves = 200000;
  o.n_threads = 3;
  o.seed = 5;
  o.exchange = search_exchange::crossover;
  o.exchange_rounds = 4;
  o.knee_fraction = 0.9;
  const search_result first = search_run(*index, c, {start.get()}, o);
  const search_result second = search_run(*index, c, {start.get()}, o);
  EXPECT_EQ(first.best->perm->elements, second.best->perm->elements);
  EXPECT_GT(first.start_temperature, first.end_temperature);
  auto space = compute_aux_space_malloc(*pp.g1, *pp.g2);
  auto from = alignment_calloc(pp.g1.get(), pp.g2.get());
  from->perm->elements = start->elements;
  alignment_compute_reference(*from, c, *space);
  EXPECT_GE(first.best->score, from->score);
}

// Edge-biased proposals on multigraphs with loops and repeated edges: the
// search checks its carried counts against a full recount at the end and
// throws if they differ.
TEST(SearchRun, CountsStayExactOnMultigraphs) {
  rng r(31);
  for (int variant = 0; variant < 6; ++variant) {
    const vn_int n1 = 10 + 5 * variant, n2 = n1 + variant % 3 * 4;
    graph_ptr g1 = make_graph(n1, random_edges(r, n1, 3 * n1), "a");
    graph_ptr g2 = make_graph(n2, random_edges(r, n2, 4 * n2), "b");
    carrier c;
    c.measure = static_cast<edge_measure>(variant % 3);
    if (variant >= 3) {
      c.use_node_score = 1;
      c.alpha = 0.6f;
      c.similarity.resize(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2));
      c.similarity_columns = n2;
      for (float& v : c.similarity) v = static_cast<float>(random_range(r, 1000)) / 997.0f;
    }
    const auto index = anneal_index_create(*g1, *g2, variant % 2 ? 0 : kAnnealDenseLimit);
    const auto start = random_start(r, n2);
    search_options o;
    o.moves = 200000;
    o.n_threads = 2;
    o.edge_move_share = 1.0;
    o.exchange = search_exchange::crossover;
    o.exchange_rounds = 4;
    EXPECT_NO_THROW(search_run(*index, c, {start.get()}, o)) << "variant " << variant;
  }
}

// The recount at the end is live: an index whose matrix of network-2 pairs
// disagrees with itself (each pair kept in one direction only) makes the
// moves' counted changes wrong, as a fault in the move code would, and the
// search throws instead of reporting a result it cannot vouch for.
TEST(SearchRun, CountsThatDriftFromTheRecountAreAnError) {
  rng r(8);
  const vn_int n1 = 30, n2 = 34;
  graph_ptr g1 = make_graph(n1, random_edges(r, n1, 3 * n1), "a");
  graph_ptr g2 = make_graph(n2, random_edges(r, n2, 4 * n2), "b");
  carrier c;
  auto x = std::make_shared<anneal_index>(*anneal_index_create(*g1, *g2));
  ASSERT_FALSE(x->dense.empty());
  for (std::size_t a = 0; a < static_cast<std::size_t>(n2); ++a)
    for (std::size_t b = 0; b < a; ++b) x->dense[a * x->dense_stride + (b >> 5)] &= ~(std::uint64_t{3} << ((b & 31) << 1));
  const auto start = random_start(r, n2);
  search_options o;
  o.moves = 20000;
  o.n_threads = 1;
  try {
    search_run(*x, c, {start.get()}, o);
    ADD_FAILURE() << "the drifted counts went unnoticed";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "search: incremental counts disagree with a full recount");
  }
}

// In Debug builds the end of the search also checks the carried counts
// against the reference scoring, which does not share the search's index: an
// index of another network 2 (one edge short) misleads the moves and the
// recount alike, and only that check notices.
TEST(SearchRun, DebugBuildsCheckTheCountsAgainstTheReferenceScoring) {
#ifdef NDEBUG
  GTEST_SKIP() << "the reference check is built in Debug builds only";
#endif
  rng r(12);
  planted_pair pp = make_planted(r, 20, 40, 2);
  testing::edge_list fewer;
  for (std::size_t k = 1; k < pp.g2->edges.size(); ++k) fewer.emplace_back(pp.g2->edges[k].first, pp.g2->edges[k].second);
  graph_ptr short_of_one = make_graph(pp.g2->n_vertices, fewer, "w");
  carrier c;
  auto x = std::make_shared<anneal_index>(*anneal_index_create(*pp.g1, *short_of_one));
  x->range = pp.g2.get();
  const auto start = random_start(r, pp.g2->n_vertices);
  search_options o;
  o.moves = 20000;
  EXPECT_THROW(search_run(*x, c, {start.get()}, o), std::logic_error);
}

// `moves` is every move a thread makes, the calibration's included: a budget
// of k moves changes at most 2k positions of the start's permutation (a move
// exchanges two), however good a map the calibration could have reached, and
// the counts reported are the budget.
TEST(SearchRun, MoveBudgetCountsTheCalibrationsMoves) {
  rng r(3);
  planted_pair pp = make_planted(r, 40, 90, 4);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  permutation damaged = planted_map(pp);
  for (std::size_t k = 0; k < 6; k += 2) std::swap(damaged.elements[k], damaged.elements[k + 20]);
  const auto random = random_start(r, pp.g2->n_vertices);
  struct budget_case {
    const permutation* start;
    bool cold;
    vn_int threads;
    std::int64_t moves;
  };
  const budget_case cases[] = {{&damaged, true, 1, 1},    {&damaged, true, 2, 2},   {random.get(), false, 1, 1},
                               {random.get(), false, 3, 5}, {&damaged, true, 2, 40}, {random.get(), false, 2, 40}};
  for (const budget_case& bc : cases) {
    search_options o;
    o.moves = bc.moves;
    o.n_threads = bc.threads;
    o.seed = 6;
    o.cold_start = bc.cold;
    std::int64_t reported = 0;
    o.on_progress = [&](const search_progress& p) { reported = p.moves; };
    const search_result res = search_run(*index, c, {bc.start}, o);
    const std::string where = "moves " + std::to_string(bc.moves) + (bc.cold ? ", cold" : ", hot");
    EXPECT_EQ(res.moves_per_thread, bc.moves) << where;
    EXPECT_EQ(res.moves_done, bc.moves * bc.threads) << where;
    EXPECT_EQ(reported, bc.moves * bc.threads) << where;
    std::int64_t changed = 0;
    for (std::size_t i = 0; i < bc.start->elements.size(); ++i) changed += res.best->perm->elements[i] != bc.start->elements[i];
    EXPECT_LE(changed, 2 * bc.moves) << where;
  }
}

// The result never scores below the best start, and it says which member
// held it; a search stopped before it starts keeps its start.
TEST(SearchRun, NeverEndsBelowTheBestStart) {
  rng r(3);
  planted_pair pp = make_planted(r, 30, 60, 0);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  const permutation optimal = planted_map(pp);
  const auto random = random_start(r, pp.g2->n_vertices);
  search_options o;
  o.moves = 64;  // too few moves to find anything: member 1 keeps its optimal start
  o.n_threads = 2;
  const search_result res = search_run(*index, c, {random.get(), &optimal}, o);
  EXPECT_EQ(res.best->score, 1.0f);
  EXPECT_EQ(res.thread, 1);

  std::atomic<bool> stop{true};
  o.moves = 0;
  o.seconds = 5.0;
  o.stop = &stop;
  o.n_threads = 1;
  const search_result stopped = search_run(*index, c, {&optimal}, o);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.best->score, 1.0f);
}

// No network-1 vertex to move: the start is the result, and 0 / 0 is worth nothing.
TEST(SearchRun, NothingToMove) {
  graph_ptr g1 = make_graph(0, {}, "a");
  graph_ptr g2 = make_graph(2, {{0, 1}}, "b");
  carrier c;
  const auto index = anneal_index_create(*g1, *g2);
  auto start = permutation_calloc(2);
  search_options o;
  o.moves = 1000;
  const search_result res = search_run(*index, c, {start.get()}, o);
  EXPECT_EQ(res.moves_done, 0);
  EXPECT_EQ(res.best->perm->elements, start->elements);
  EXPECT_EQ(res.best->score, 0.0f);
}

// A cold start from a good but imperfect map (the planted map with a few
// images exchanged) repairs it instead of throwing it away, and one from the
// optimum keeps it.
TEST(SearchRun, ColdStartRepairsAGoodMap) {
  rng r(3);
  planted_pair pp = make_planted(r, 40, 90, 4);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  permutation truth = planted_map(pp);
  permutation damaged = truth;
  for (std::size_t k = 0; k < 6; k += 2) std::swap(damaged.elements[k], damaged.elements[k + 20]);
  search_options o;
  o.moves = 100000;
  o.seed = 4;
  o.cold_start = true;
  for (const permutation* start : {&truth, &damaged}) {
    const search_result res = search_run(*index, c, {start}, o);
    EXPECT_EQ(res.best->conserved_edges, 90);
    EXPECT_GT(res.start_temperature, res.end_temperature);
  }
}

// A clock that advances a fixed step at every reading: the timed mode then
// runs a known number of clock checks, with no real time involved.
struct step_clock {
  std::shared_ptr<std::atomic<long long>> ticks = std::make_shared<std::atomic<long long>>(0);
  double step;
  double operator()() const { return static_cast<double>(ticks->fetch_add(1)) * step; }
};

TEST(SearchRun, TimedBudgetFollowsTheInjectedClock) {
  rng r(5);
  planted_pair pp = make_planted(r, 30, 60, 3);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  const auto start = random_start(r, pp.g2->n_vertices);
  step_clock clock{.step = 0.01};
  search_options o;
  o.seconds = 20.0;  // 2,000 readings of the clock
  o.clock = clock;
  std::vector<search_progress> reports;
  o.on_progress = [&](const search_progress& p) { reports.push_back(p); };
  const search_result res = search_run(*index, c, {start.get()}, o);
  // The search ends at its budget on the injected clock, whatever the real time.
  EXPECT_GE(res.seconds, 20.0);
  EXPECT_LT(res.seconds, 20.5);
  EXPECT_FALSE(res.stopped);
  EXPECT_GT(res.moves_per_thread, 1000 * 4096);
  ASSERT_FALSE(reports.empty());
  EXPECT_NEAR(reports.back().remaining_seconds, 0.0, 0.1);
  for (const search_progress& p : reports) {
    EXPECT_EQ(p.phase, search_phase::search);
    EXPECT_NEAR(p.elapsed_seconds + p.remaining_seconds, 20.0, 0.5);
  }

  // A stop raised from a progress report ends the search early with the best so far.
  std::atomic<bool> stop{false};
  o.seconds = 1e6;
  o.stop = &stop;
  o.on_progress = [&](const search_progress&) { stop = true; };
  const search_result stopped = search_run(*index, c, {start.get()}, o);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_LT(stopped.seconds, 1e5);
}

TEST(SearchRun, MigrationSeesTheBestAndInsertsInPlaceOfTheWorst) {
  rng r(9);
  planted_pair pp = make_planted(r, 40, 90, 4);
  carrier c;
  const auto index = anneal_index_create(*pp.g1, *pp.g2);
  const auto start = random_start(r, pp.g2->n_vertices);
  const permutation truth = planted_map(pp);
  search_options o;
  o.moves = 40960;
  o.n_threads = 3;
  o.migration_interval = 8192;
  o.migration_count = 2;
  std::vector<std::int64_t> points;
  o.on_migration = [&](const search_migration& m) {
    points.push_back(m.moves_per_thread);
    EXPECT_EQ(m.best.size(), 2u);
    EXPECT_GE(m.best_scores[0], m.best_scores[1]);
    EXPECT_EQ(m.best[0].elements.size(), static_cast<std::size_t>(pp.g2->n_vertices));
    return m.point == 1 ? std::vector<permutation>{truth} : std::vector<permutation>{};
  };
  const search_result res = search_run(*index, c, {start.get()}, o);
  EXPECT_EQ(points, (std::vector<std::int64_t>{8192, 16384, 24576, 32768}));
  EXPECT_EQ(res.migrations, 4);
  EXPECT_EQ(res.best->conserved_edges, 90);

  permutation bad;
  bad.elements.assign(static_cast<std::size_t>(pp.g2->n_vertices), 0);
  o.on_migration = [&](const search_migration&) { return std::vector<permutation>{bad}; };
  EXPECT_THROW(search_run(*index, c, {start.get()}, o), std::invalid_argument);
}

}  // namespace
}  // namespace vorna
