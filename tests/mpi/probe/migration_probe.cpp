// Run under mpirun with two ranks by tests/mpi (IslandMigration): rank 0
// starts its one-thread search from the best map of a ring pair, rank 1 from
// a poor one, and the ranks meet through island_link as vorna-mpi's islands
// do. Rank 1 first searches alone, to show that its budget does not find the
// best map by itself. Each rank prints one line:
// "rank R: alone A, linked L, holds the migrant: yes|no, maps received N".
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "core/status.hpp"
#include "mpi/island_link.hpp"
#include "search/ring_fixture.hpp"
#include "search/search.hpp"

namespace {

using namespace vorna;

using testing::ring_pair;
constexpr vn_int kN = ring_pair::kN;
constexpr std::int64_t kInterval = 8192;

search_options one_thread(std::uint32_t seed) {
  search_options o;
  o.moves = 3 * kInterval;  // meeting points 1 and 2 pass maps on at the second
  o.n_threads = 1;
  o.seed = seed;
  return o;
}

int run(int& argc, char**& argv) {
  std::atomic<bool> stop{false};
  island_link link(argc, argv, &stop);
  if (link.size() != 2) {
    std::fprintf(stderr, "migration_probe: needs 2 ranks, not %d\n", link.size());
    return 2;
  }
  const ring_pair rp;
  const permutation best = rp.map(0);
  const permutation start = link.rank() == 0 ? best : rp.map(kN / 2);
  const std::uint32_t seed = island_seed(5, link.rank());

  const search_result alone = search_run(*rp.index, rp.c, {&start}, one_thread(seed));

  search_options o = one_thread(seed);
  o.migration_interval = kInterval;
  o.on_migration = [&link](const search_migration& m) { return link.migrate(m, true); };
  o.on_progress = [&link](const search_progress&) { link.poll(); };
  o.stop = &stop;
  const search_result linked = search_run(*rp.index, rp.c, {&start}, o);

  island_result own;
  own.ok = true;
  own.score = linked.best->score;
  own.perm = linked.best->perm->elements;
  link.finish(std::move(own));
  if (link.rank() == 0)
    link.send_status(0);
  else
    link.receive_status();

  const std::vector<vn_int>& got = linked.best->perm->elements;
  const bool holds = std::equal(best.elements.begin(), best.elements.begin() + kN, got.begin());
  std::printf("rank %d: alone %f, linked %f, holds the migrant: %s, maps received %lld\n", link.rank(),
              static_cast<double>(alone.best->score), static_cast<double>(linked.best->score), holds ? "yes" : "no",
              static_cast<long long>(link.maps_received()));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const vn_abort&) {
    std::fprintf(stderr, "migration_probe: %s\n", vn_errstr().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "migration_probe: %s\n", e.what());
    return 1;
  }
}
