// One whole run of the genetic algorithm: load, initial population,
// generations with interim outputs, final files, completion message.
// A fatal error throws vn_abort (after vn_error, or alone for output files).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "align/export_format.hpp"
#include "app/params.hpp"
#include "app/run_config.hpp"
#include "core/rng.hpp"
#include "core/types.hpp"
#include "search/search_types.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct alignment;
struct compute_aux_space;

struct run_progress {
  vn_int generation = 0;             // generations done (0 = initial population)
  vn_int number_of_generations = 0;
  float best_score = 0.0f;
  float mean_score = 0.0f;
  float best_ec = 0.0f, best_ics = 0.0f, best_s3 = 0.0f;
  double elapsed_seconds = 0.0;
};

// An export of the final alignment for a network viewer; none when file is empty.
struct export_request {
  export_format format = export_format::graphml;
  std::string file;
};

// Called on the run's thread once the final files are written, with the
// alignment they hold and the run's scoring settings and annotations (null
// without), while the networks are still loaded.
using final_hook = std::function<void(const alignment&, const carrier&, const go_data*)>;

struct run_options {
  std::optional<std::uint32_t> seed;          // the clock's (clock_seed) when empty
  std::optional<double> time_limit_minutes;   // finish early, write final files
  double polish_seconds = 0.0;                // annealing phase after the GA
  bool reference = false;                     // reference paths (diagnostic)
  std::string history_file;                   // CSV per generation; empty = none
  similarity_format similarity_kind = similarity_format::by_name;  // of the similarity file
  std::string json_file;                      // final measures as JSON; empty = none
  go_settings go;                             // functional annotations; none when not given
  export_request export_to;                   // written with the final files
  final_hook on_final;
  // Cooperative stop: checked after loading, while the initial population is
  // built and between generations.
  const std::atomic<bool>* stop = nullptr;
  // Interruption (a signal): checked where the stop is, but the run then ends
  // like a time-limited one, with final files from the best so far.
  const std::atomic<bool>* interrupt = nullptr;
  // The interruption is the window's Stop button: the completion line says
  // the run was stopped rather than interrupted (the files are the same).
  bool interrupt_is_stop = false;
  // The parameter file's text, written with the final files; none when empty.
  std::string parameter_text;
  std::function<void(const run_progress&)> on_progress;  // on the driver's thread
  std::function<void(const search_progress&)> on_polish_progress;  // on the driver's thread
};

enum class run_outcome { completed, stopped, interrupted };

// The generation loop of a run on a ranked population: generations 1 ... N,
// each preceded by the stop check and the time-limit check (options.stop,
// options.time_limit_minutes counted from `start`), `after_generation(g)`
// after each. The run's other options are not read here.
struct population;
struct generations_outcome {
  vn_int done = 0;       // generations completed
  bool time_up = false;  // ended by the time limit
  bool stopped = false;  // ended by the stop flag
  bool interrupted = false;  // ended by an interruption (a signal)
};
generations_outcome run_generations(population& pop, const carrier& car, vn_int number_of_generations,
                                    const run_options& options, std::chrono::steady_clock::time_point start,
                                    const std::function<void(vn_int)>& after_generation);

// Polishes the best min(size, threads) members by local search for
// options.polish_seconds (stop flag and progress from options), seeded with
// one draw from the run's generator; `ps` receives the settings used.
struct polish_settings;
struct polish_outcome;
polish_outcome polish_population(const population& pop, const carrier& car, vn_int number_of_threads,
                                 rng& interface_rng, const run_options& options, polish_settings& ps);

// One whole run of a record that validate_params accepted: its configuration
// (run_config_of) loads the networks and makes the scoring settings, the
// record's generation fields drive the genetic algorithm.
run_outcome run_simulation(const vornaparams& p, const run_options& options = {});

// The final files of a run for its best alignment: "%s_final_stats.txt"
// (record with generation -1, file rewritten), "%s_final_alignment.txt" and
// "%s_final_visualize.sif" (rebuilds the composite graph in `space`), the
// parameter file "%s_params.txt" when `parameter_text` is not empty, and the
// final measures as one JSON object in `json_file` when it is not empty. All
// are written to temporary files first and then renamed into place one after
// the other; each "... saved to %s\n" line is printed on standard output and
// appended to the completion text once its file is in place. The caller sets
// the text's first line before. Any failure is fatal with a message naming
// the file (vn_error + vn_quit). With `go`, the GO lines follow the record in
// the statistics file and on standard output, and join the JSON; with an
// export file, the export is written with the others.
void write_final_outputs(const alignment& best, const std::string& prefix, compute_aux_space& space,
                         const std::string& parameter_text = {}, const std::string& json_file = {},
                         const go_data* go = nullptr, const export_request& export_to = {});

}  // namespace vorna
