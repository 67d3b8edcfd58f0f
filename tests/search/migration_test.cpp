// The search's meeting points as islands use them: a timed search that meets
// often still ends, a one-thread search takes in only maps that beat its
// best, and a migrant better than all the members have found is the result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "align/alignment.hpp"
#include "common/graph_fixture.hpp"
#include "core/rng.hpp"
#include "search/search.hpp"

namespace {

using namespace vorna;
using vorna::testing::make_graph;
using vorna::testing::make_perm;

// Network 1: a ring of kN vertices with random chords; network 2 the same
// with two more vertices attached, so the identity is the best map, and far
// from a half-turn of the ring for a short search.
constexpr vn_int kN = 300;

struct ring_pair {
  graph_ptr g1, g2;
  carrier c;
  std::shared_ptr<const anneal_index> index;
  ring_pair() {
    rng r(17);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < kN; ++i) e.push_back({i, (i + 1) % kN});
    for (int i = 0; i < kN; ++i) e.push_back({i, static_cast<int>(r.next32() % kN)});
    g1 = make_graph(kN, e);
    e.push_back({kN, 0});
    e.push_back({kN + 1, kN});
    g2 = make_graph(kN + 2, e);
    index = anneal_index_create(*g1, *g2);
  }
  permutation map(vn_int turn) const {
    std::vector<vn_int> p(kN + 2);
    for (vn_int i = 0; i < kN; ++i) p[static_cast<std::size_t>(i)] = (i + turn) % kN;
    p[kN] = kN;
    p[kN + 1] = kN + 1;
    return make_perm(p);
  }
};

// Some threads reach a meeting point just before the deadline, others see
// the deadline first and finish short of it; the search must still end.
TEST(SearchMigration, TimedSearchThatMeetsOftenEnds) {
  ring_pair rp;
  const permutation start = rp.map(kN / 2);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A clock that advances a millisecond at every reading, so that the
    // budget holds a known number of clock checks however slow the machine.
    auto ticks = std::make_shared<std::atomic<long>>(0);
    search_options o;
    o.clock = [ticks] { return 1e-3 * static_cast<double>(ticks->fetch_add(1)); };
    o.seconds = 1.0;
    o.n_threads = 3;
    o.seed = static_cast<std::uint32_t>(attempt);
    o.migration_interval = 4096;
    int meetings = 0;
    o.on_migration = [&](const search_migration&) {
      ++meetings;
      return std::vector<permutation>{};
    };
    auto run = std::async(std::launch::async, [&] { return search_run(*rp.index, rp.c, {&start}, o); });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the timed search did not end (attempt " << attempt << ")";
      std::_Exit(1);  // the search thread cannot be joined
    }
    const search_result r = run.get();
    EXPECT_GT(meetings, 0);
    EXPECT_EQ(r.migrations, meetings);
  }
}

TEST(SearchMigration, LoneMemberTakesOnlyABetterMap) {
  ring_pair rp;
  const permutation start = rp.map(kN / 2);
  auto search = [&](const permutation* offered) {
    search_options o;
    o.moves = 3 * 8192;
    o.n_threads = 1;
    o.seed = 5;
    o.migration_interval = 8192;
    o.on_migration = [offered](const search_migration&) {
      return offered ? std::vector<permutation>{*offered} : std::vector<permutation>{};
    };
    return search_run(*rp.index, rp.c, {&start}, o);
  };
  const search_result alone = search(nullptr);
  // A map worse than anything the member has seen leaves its run unchanged.
  const permutation poor = rp.map(kN / 2);
  const search_result refused = search(&poor);
  EXPECT_EQ(refused.best->perm->elements, alone.best->perm->elements);
  EXPECT_EQ(refused.best->score, alone.best->score);
  // The best map is taken, and nothing is lost after it.
  const permutation best = rp.map(0);
  const search_result taken = search(&best);
  ASSERT_LT(alone.best->score, 0.99f) << "the pair is too easy to show anything";
  std::unique_ptr<alignment> truth = alignment_calloc(rp.g1.get(), rp.g2.get());
  truth->perm->elements = best.elements;
  std::unique_ptr<compute_aux_space> space = compute_aux_space_malloc(*rp.g1, *rp.g2);
  alignment_compute_reference(*truth, rp.c, *space);
  EXPECT_EQ(taken.best->score, truth->score);
  EXPECT_GT(truth->score, alone.best->score);
}

// Several members: the migrant replaces the worst of them and, beating that
// member's best, must become its best on arrival. The search starts hot (nine
// in ten worsening proposals accepted) and its members never beat their
// start, so the receiver soon walks away from the optimum: it is the result
// only if it was recorded when it arrived.
TEST(SearchMigration, AMigrantBetterThanEveryMemberIsTheResult) {
  ring_pair rp;
  const permutation start = rp.map(kN / 2);
  const permutation best = rp.map(0);
  auto search = [&](bool offer) {
    search_options o;
    o.moves = 1 << 16;
    o.n_threads = 3;
    o.seed = 5;
    o.start_share = 0.9;
    o.migration_interval = 4096;
    o.on_migration = [&best, offer](const search_migration& m) {
      // Once, at the first meeting.
      return offer && m.point == 1 ? std::vector<permutation>{best} : std::vector<permutation>{};
    };
    return search_run(*rp.index, rp.c, {&start}, o);
  };
  const search_result alone = search(false);
  ASSERT_NE(alone.best->perm->elements, best.elements) << "the pair is too easy to show anything";
  const search_result helped = search(true);
  EXPECT_EQ(helped.best->perm->elements, best.elements);
}

}  // namespace
