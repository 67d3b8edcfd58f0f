// A whole search on networks in memory; see align_graphs.hpp.
#include "app/align_graphs.hpp"

#include <chrono>
#include <ctime>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "app/run_config.hpp"
#include "core/status.hpp"
#include "search/polish.hpp"
#include "ga/population.hpp"
#include "search/search.hpp"

namespace vorna {

namespace {

// Runs a whole search on two networks in memory and hands back the best alignment found with its
// outcome. align_graphs checks the settings, builds a random population, runs the generations and
// optionally polishes; align_graphs_timed does the same checks of weight, threads and sizes and
// then calls timed_search. The population owns its members, so copy_of gives the result a
// permutation of its own while still pointing to the caller's networks, which must outlive it.
std::unique_ptr<alignment> copy_of(const alignment& a) {
  auto out = std::make_unique<alignment>();
  out->domain = a.domain;
  out->range = a.range;
  out->perm = std::make_unique<permutation>(*a.perm);
  out->conserved_edges = a.conserved_edges;
  out->induced_edges = a.induced_edges;
  out->union_edges = a.union_edges;
  out->score = a.score;
  out->edge_score = a.edge_score;
  out->node_score = a.node_score;
  out->is_computed = a.is_computed;
  return out;
}

}  // namespace

align_graphs_outcome align_graphs(const graph& domain, const graph& range, const carrier& car, vornaparams p,
                                  const run_options& options) {
  // `p` is the function's own copy, so these changes do not reach the caller.
  p.edge_node_weight = car.alpha;
  p.output_frequency = 0;
  if (!check_edge_node_weight(p.edge_node_weight) || !validate_search_params(p, nullptr)) vn_quit(1);
  check_network_sizes(domain, range);

  const auto start = std::chrono::steady_clock::now();
  // Drawn in the order a run draws them, so a seed repeats `vorna align`; one
  // seed for every generator.
  const std::uint32_t seed = options.seed ? *options.seed : clock_seed();
  // One generator serves both the initial population and the later polish, so the polish continues
  // from the state the earlier draws left; an extra draw in between would change the result for a
  // given seed.
  rng interface_rng(seed);
  population_options po;
  po.interface_rng = &interface_rng;
  po.seed = seed;
  po.reference = options.reference;
  population_ptr pop =
      population_random(car, p.population_size, p.elite_count, domain, range, p.number_of_threads, po);

  auto report = [&](vn_int g) {
    if (!options.on_progress) return;
    run_progress rp;
    rp.generation = g;
    rp.number_of_generations = p.number_of_generations;
    rp.best_score = pop->alignments[0]->score;
    rp.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    options.on_progress(rp);
  };
  // Progress for generation 0 reports the initial population; its elapsed time already includes
  // building it.
  report(0);
  const generations_outcome gens = run_generations(*pop, car, p.number_of_generations, options, start, report);

  align_graphs_outcome out;
  out.generations_done = gens.done;
  // A stop during the generations skips the polish, so summary_line stays empty.
  if (gens.stopped) {
    out.outcome = run_outcome::stopped;
    out.best = copy_of(*pop->alignments[0]);
    return out;
  }
  if (options.polish_seconds > 0.0) {
    polish_settings ps;
    polish_outcome polished = polish_population(*pop, car, p.number_of_threads, interface_rng, options, ps);
    // A stop during the polish changes only the outcome; the polish's best alignment and summary
    // are still returned.
    if (options.stop && options.stop->load()) out.outcome = run_outcome::stopped;
    out.summary_line = polish_summary(ps, polished);
    out.best = std::move(polished.best);
  } else {
    out.best = copy_of(*pop->alignments[0]);
  }
  return out;
}

align_graphs_outcome align_graphs_timed(const graph& domain, const graph& range, const carrier& car,
                                        vn_int number_of_threads, const timed_run_options& options) {
  // Read before the checks and the score index are done, so their time counts against the budget.
  const double t0 = search_clock_now(options.clock);
  vornaparams p;
  // These parameters exist only to pass the carrier's weight through the common check.
  p.edge_node_weight = car.alpha;
  if (!check_edge_node_weight(p.edge_node_weight)) vn_quit(1);
  if (!check_thread_count(number_of_threads)) vn_quit(1);
  check_network_sizes(domain, range);
  const std::uint32_t seed = options.seed ? *options.seed : clock_seed();
  auto space = compute_aux_space_malloc(domain, range, score_index_create(domain, range));
  search_result found = timed_search(domain, range, car, number_of_threads, seed, options, t0, *space, {});
  align_graphs_outcome out;
  out.outcome = found.stopped ? run_outcome::stopped : run_outcome::completed;
  // Needs found.best, so it must come before the move below empties that pointer.
  out.summary_line = timed_search_summary(options, number_of_threads, found, found.best->score);
  out.best = std::move(found.best);
  return out;
}

}  // namespace vorna
