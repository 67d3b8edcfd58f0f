// A whole search on two networks already in memory, writing no file and
// printing nothing: the random initial population, the generations and the
// optional polish of a run, for library callers (the Python module). With the
// same networks, settings, seed and thread count it finds the same alignment
// as the run of `vorna align` on the files the networks were read from.
#pragma once

#include <memory>
#include <string>

#include "app/driver.hpp"
#include "app/params.hpp"
#include "app/timed_run.hpp"

namespace vorna {

struct align_graphs_outcome {
  std::unique_ptr<alignment> best;  // scored; refers to the two networks passed in
  run_outcome outcome = run_outcome::completed;
  vn_int generations_done = 0;
  std::string summary_line;         // summary line of the polish or the timed search; empty without one
};

// Checks the settings as a run does (the "Edge-Node Weight" from the
// carrier, then population, generations, elite fraction, threads; the
// thread count is lowered to the population size), then the network sizes;
// a failure is vn_error + vn_quit with the run's message. `p` supplies
// population_size, number_of_generations, fraction_elite and
// number_of_threads; its files, output and measure fields are not read (the
// carrier holds the measure and weight). Options used: seed, time limit,
// polish_seconds, stop, on_progress, on_polish_progress. A stop during the
// generations returns the best member so far with outcome stopped.
align_graphs_outcome align_graphs(const graph& domain, const graph& range, const carrier& car, vornaparams p,
                                  const run_options& options);

// The timed search of `vorna align --seconds S` (or --moves N) on networks in
// memory: the same checks of the weight, the thread count (at least 1) and
// the network sizes, then timed_search with options.seed (calendar time when
// empty) on number_of_threads threads, the budget counted from the call.
// generations_done is 0; summary_line holds the search's summary line.
align_graphs_outcome align_graphs_timed(const graph& domain, const graph& range, const carrier& car,
                                        vn_int number_of_threads, const timed_run_options& options);

}  // namespace vorna
