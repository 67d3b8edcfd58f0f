// Constructive starts, built and ranked; see portfolio.hpp.
#include "search/portfolio.hpp"

#include <algorithm>
#include <memory>

#include "search/construct.hpp"
#include "search/frank_wolfe.hpp"
#include "search/topo_similarity.hpp"

namespace vorna {

namespace {

double objective_of(const anneal_index& x, const carrier& c, const permutation& p) {
  anneal_state s;
  anneal_state_init(s, x, c, p);
  return anneal_objective(s);
}

void add_start(start_portfolio& out, const anneal_index& x, const carrier& c, permutation map, const char* builder) {
  for (const portfolio_start& s : out.starts)
    if (s.map.elements == map.elements) return;
  portfolio_start s;
  s.objective = objective_of(x, c, map);
  s.map = std::move(map);
  s.builder = builder;
  out.starts.push_back(std::move(s));
}

void rank(start_portfolio& out) {
  std::stable_sort(out.starts.begin(), out.starts.end(),
                   [](const portfolio_start& a, const portfolio_start& b) { return a.objective > b.objective; });
}

}  // namespace

start_portfolio portfolio_build(const anneal_index& x, const carrier& c, const build_control& ctl,
                                const portfolio_options& o) {
  const double t0 = search_clock_now(ctl.clock);
  start_portfolio out;
  const graph& g1 = *x.domain;
  const graph& g2 = *x.range;
  const auto cx = construct_index_create(g1, g2);
  if (o.similarity_starts > 0 && !ctl.expired()) {
    topo_options to;
    to.seed = o.seed;
    topo_result best = topo_best(*cx, c, ctl, to);
    add_start(out, x, c, std::move(best.start), "similarity");
    auto lists = std::make_shared<candidate_lists>(std::move(best.lists));
    // The matching's reward for conserved edges decides how far a wrong
    // choice spreads; the refiner does best from different weights on
    // different pairs, so a few are tried on the same lists.
    for (std::size_t i = 0; i < o.interactions.size() && !ctl.expired(); ++i) {
      topo_options ti = to;
      ti.interaction = o.interactions[i];
      add_start(out, x, c, topo_start(*cx, *lists, c, ctl, ti), "similarity");
    }
    out.candidates = std::move(lists);
  }
  if (o.seed_extend_starts > 0 && !ctl.expired()) {
    construct_options base;
    base.control = &ctl;
    for (permutation& p : construct_seed_extend_starts(*cx, c, o.seed, o.seed_extend_starts, ctl.n_threads, base))
      add_start(out, x, c, std::move(p), "seed-and-extend");
  }
  rank(out);
  // The relaxation lifts the best starts into better basins than a local
  // search finds from them. It is slow and gains little on a map that is
  // right almost nowhere (a seed-and-extend start from a wrong anchor), so
  // only starts close to the best one are refined.
  const std::size_t unrefined = out.starts.size();
  fw_options fo;
  fo.scoring = &c;
  std::unique_ptr<fw_refiner> refiner;  // set up for the first start refined, reused by the others
  for (std::size_t i = 0; i < unrefined && i < static_cast<std::size_t>(std::max<vn_int>(0, o.refined_starts)) &&
                          out.starts[i].objective >= o.refine_share * out.starts[0].objective && !ctl.expired();
       ++i) {
    if (!refiner) refiner = std::make_unique<fw_refiner>(g1, g2, ctl, fo, cx.get());
    add_start(out, x, c, refiner->run(out.starts[i].map, out.candidates.get()).map, "refined");
  }
  rank(out);
  out.seconds = search_clock_now(ctl.clock) - t0;
  return out;
}

}  // namespace vorna
