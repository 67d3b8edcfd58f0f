// One whole run of the genetic algorithm: load, initial population,
// generations with interim outputs, final files, completion message.
// A fatal error throws vn_abort (after vn_error, or alone for output files).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/params.hpp"
#include "core/types.hpp"
#include "ga/search_types.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct alignment;
struct compute_aux_space;
struct search_result;

struct run_progress {
  vn_int generation = 0;             // generations done (0 = initial population)
  vn_int number_of_generations = 0;
  float best_score = 0.0f;
  float mean_score = 0.0f;
  float best_ec = 0.0f, best_ics = 0.0f, best_s3 = 0.0f;
  double elapsed_seconds = 0.0;
};


struct run_options {
  std::optional<std::uint32_t> seed;          // calendar time when empty
  std::optional<double> time_limit_minutes;   // finish early, write final files
  double polish_seconds = 0.0;                // annealing phase after the GA
  bool reference = false;                     // reference paths (diagnostic)
  std::string history_file;                   // CSV per generation; empty = none
  const std::atomic<bool>* stop = nullptr;    // cooperative stop, checked between generations
  std::function<void(const run_progress&)> on_progress;  // on the driver's thread
  std::function<void(const search_progress&)> on_polish_progress;  // on the driver's thread
};

enum class run_outcome { completed, stopped };

run_outcome run_simulation(const char* source_graph_file, const char* target_graph_file,
                           const char* initial_population_file, const char* output_file_prefix,
                           vn_int edge_optimizing_measure, vn_int population_size, vn_int elite_count,
                           vn_int number_of_generations, vn_int output_frequency, float edge_node_weight,
                           const char* node_matrix_comparison_file, vn_int number_of_threads,
                           const run_options& options = {});

// The two networks of a run and its scoring settings, loaded and checked as a
// run does: network 1, then network 2 (each with its load report), the size
// check, then the carrier (reading the similarity file when one is given).
struct network_pair {
  graph_ptr domain;
  graph_ptr range;
  std::unique_ptr<carrier> car;
};
network_pair load_network_pair(const char* source_graph_file, const char* target_graph_file,
                               vn_int edge_optimizing_measure, float edge_node_weight,
                               const char* node_matrix_comparison_file);

// run_simulation with the fields of a validated record.
run_outcome run_simulation(const vornaparams& p, const run_options& options = {});

// The final files of a run for its best alignment: "%s_final_stats.txt"
// (record with generation -1, file rewritten), "%s_final_alignment.txt" and
// "%s_final_visualize.sif" (rebuilds the composite graph in `space`). Each
// "... saved to %s\n" line is printed on standard output and appended to the
// completion text as its file is written; the caller sets the text's first
// line before. An output file that cannot be opened abandons the run
// (console line, vn_quit without a recorded message).
void write_final_outputs(const alignment& best, const std::string& prefix, compute_aux_space& space);

// "EC", "ICS" or "S3" for the edge measure 0, 1 or 2 (S3 for anything else).
const char* measure_name(vn_int measure);

// Generations after which an interim output is written: every multiple of
// N / F when F is not 0 (none when F is 0).
bool is_interim_generation(vn_int generation, vn_int number_of_generations, vn_int output_frequency);

// ---- the timed search: `vorna align --seconds S` (and the window's budget) ----

struct timed_run_options {
  std::optional<std::uint32_t> seed;  // calendar time when empty
  double seconds = 0.0;               // wall budget of the whole run: load, start maps, search, files
  std::int64_t moves = 0;             // > 0: deterministic budget instead, moves per thread
  const std::atomic<bool>* stop = nullptr;  // ends the search within a second; the files hold the best so far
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

}  // namespace vorna
