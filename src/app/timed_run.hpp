// The timed search run of `vorna align --seconds S` (or --moves N), the
// window's time budget and the islands of vorna-mpi: its options, its
// result, the whole run and the search on networks already loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/driver.hpp"
#include "app/params.hpp"
#include "app/run_config.hpp"
#include "core/types.hpp"
#include "search/search_types.hpp"
#include "graph/graph.hpp"
#include "similarity/annotations.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct alignment;
struct compute_aux_space;
struct search_result;

struct timed_run_options {
  std::optional<std::uint32_t> seed;  // calendar time when empty
  double seconds = 0.0;               // wall budget of the whole run: load, start maps, search, files
  std::int64_t moves = 0;             // > 0: deterministic budget instead, moves per thread
  const std::atomic<bool>* stop = nullptr;  // ends the search within a second; the files hold the best so far
  // Interruption (a signal): ends the search as the stop does, but the run's
  // outcome is `interrupted` and its completion text says so.
  const std::atomic<bool>* interrupt = nullptr;
  similarity_format similarity_kind = similarity_format::by_name;  // of the similarity file
  std::optional<std::string> similarity_format_name;  // recorded in the parameter file when named
  std::string json_file;                              // final measures as JSON; empty = none
  go_settings go;                                     // functional annotations; none when not given
  export_request export_to;                           // written with the final files
  final_hook on_final;
  search_clock clock;                       // empty: the steady clock
  // On the driver's thread: about once a second and at every phase change.
  std::function<void(const search_progress&)> on_progress;
  std::int64_t migration_interval = 0;  // see search_options
  vn_int migration_count = 1;
  search_migration_hook on_migration;

  // One island of a run on several processes (vorna-mpi); empty: on its own.
  double origin = -1.0;                     // clock reading the wall budget counts from; < 0: the call
  bool write_parameters = true;             // false: the caller writes the parameter file (or nobody)
  std::function<network_pair()> load_pair;  // the pair, instead of reading the record's files
  // After the search, with this process's best: returns the alignment whose
  // files are written, or nullptr to write none and print no summary; may
  // add lines to the completion text.
  std::function<std::unique_ptr<alignment>(const search_result&, std::string& lines)> gather;
};

struct timed_run_result {
  run_outcome outcome = run_outcome::completed;  // stopped when the stop flag ended the search
  std::uint32_t seed = 0;                        // the seed used
  float score = 0.0f;                            // of the final alignment, as `vorna score` gives it
  std::int64_t moves_per_thread = 0;
  vn_int n_threads = 1;
  // Phase timings in seconds: loading the networks, building the start maps,
  // the search, writing the files, and the whole run.
  double load_seconds = 0.0, construction_seconds = 0.0, search_seconds = 0.0, writing_seconds = 0.0,
         total_seconds = 0.0;
};

// One timed (or move-budgeted) search run for a validated record: writes the
// parameter file (the record's lines, then "seed = %u" when a seed was given
// and "seconds = %f" or "moves = %lld"), loads the pair, builds the start
// maps, searches on p.number_of_threads threads and writes the final files
// of the best alignment, all within options.seconds. The population and
// generation fields are not used. The completion text starts with
// "VORNA++ has finished running.\n", then one summary line, then the
// "saved to" lines. A stopped run still writes its files. Fatal errors throw
// vn_abort as run_simulation does.
timed_run_result run_timed_search(const vornaparams& p, const timed_run_options& options);

// The search of run_timed_search on networks already loaded: the
// constructive starts (portfolio_build, within 40% of the budget, obeying the
// stop), a start map per thread (constructive ones cold, random ones hot,
// from `seed`), one scoring of the first (its time sets aside the reserve for
// writing the final files, which `space` scores), then the search within what
// is left of options.seconds counted from the clock reading t0 (or
// options.moves per thread), then the tie-breaking climb among maps of the
// best score. `on_built(start score, clock reading)` runs once the start maps
// are built, before the search.
search_result timed_search(const graph& domain, const graph& range, const carrier& car, vn_int n_threads,
                           std::uint32_t seed, const timed_run_options& options, double t0, compute_aux_space& space,
                           const std::function<void(double, double)>& on_built);
// The summary line of a timed search: "Searched for %.1f s of %g s (%d
// threads, %lld moves each): score %f\n", the time the search took and the
// budget ("a fixed budget" for a move budget).
std::string timed_search_summary(const timed_run_options& options, vn_int n_threads, const search_result& found,
                                 float score);

}  // namespace vorna
