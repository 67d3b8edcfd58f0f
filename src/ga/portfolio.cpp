// Constructive starts, built and ranked; see portfolio.hpp.
#include "ga/portfolio.hpp"

#include <algorithm>

#include "ga/construct.hpp"

namespace vorna {

namespace {

// Builds a fresh annealing state from the whole map, so every start is scored on the same
// objective, whichever builder made it.
double objective_of(const anneal_index& x, const carrier& c, const permutation& p) {
  anneal_state s;
  anneal_state_init(s, x, c, p);
  return anneal_objective(s);
}

// An equal map is dropped before the costly scoring, so the first builder to produce it keeps the
// credit.
void add_start(start_portfolio& out, const anneal_index& x, const carrier& c, permutation map, const char* builder) {
  for (const portfolio_start& s : out.starts)
    if (s.map.elements == map.elements) return;
  portfolio_start s;
  // Must precede the move below, which empties map.
  s.objective = objective_of(x, c, map);
  s.map = std::move(map);
  s.builder = builder;
  out.starts.push_back(std::move(s));
}

}  // namespace

start_portfolio portfolio_build(const anneal_index& x, const carrier& c, const build_control& ctl,
                                const portfolio_options& o) {
  const double t0 = search_clock_now(ctl.clock);
  start_portfolio out;
  const graph& g1 = *x.domain;
  const graph& g2 = *x.range;
  // With no starts requested or the time already up, the index is never built and starts stays
  // empty, so callers must handle that.
  if (o.seed_extend_starts > 0 && !ctl.expired()) {
    const auto cx = construct_index_create(g1, g2);
    construct_options base;
    base.control = &ctl;
    for (permutation& p :
         construct_seed_extend_starts(*cx, c, o.seed, o.seed_extend_starts, ctl.n_threads, base))
      add_start(out, x, c, std::move(p), "seed-and-extend");
  }
  // Best first; stability keeps ties in build order: 0.5, 0.7, 0.5 becomes 0.7, then the earlier
  // 0.5.
  std::stable_sort(out.starts.begin(), out.starts.end(),
                   [](const portfolio_start& a, const portfolio_start& b) { return a.objective > b.objective; });
  out.seconds = search_clock_now(ctl.clock) - t0;
  return out;
}

}  // namespace vorna
