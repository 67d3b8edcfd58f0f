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
#include "app/run_config.hpp"
#include "core/types.hpp"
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

struct anneal_progress;

struct run_options {
  std::optional<std::uint32_t> seed;          // the clock's (clock_seed) when empty
  std::optional<double> time_limit_minutes;   // finish early, write final files
  double polish_seconds = 0.0;                // annealing phase after the GA
  bool reference = false;                     // reference paths (diagnostic)
  std::string history_file;                   // CSV per generation; empty = none
  similarity_format similarity_kind = similarity_format::by_name;  // of the similarity file
  std::string json_file;                      // final measures as JSON; empty = none
  // Cooperative stop: checked after loading, while the initial population is
  // built and between generations.
  const std::atomic<bool>* stop = nullptr;
  // Interruption (a signal): checked where the stop is, but the run then ends
  // like a time-limited one, with final files from the best so far.
  const std::atomic<bool>* interrupt = nullptr;
  // The parameter file's text, written with the final files; none when empty.
  std::string parameter_text;
  std::function<void(const run_progress&)> on_progress;  // on the driver's thread
  std::function<void(const anneal_progress&)> on_polish_progress;  // on the driver's thread
};

enum class run_outcome { completed, stopped, interrupted };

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
// the file (vn_error + vn_quit).
void write_final_outputs(const alignment& best, const std::string& prefix, compute_aux_space& space,
                         const std::string& parameter_text = {}, const std::string& json_file = {});

// Generations after which an interim output is written: every multiple of
// N / F when F is not 0 (none when F is 0).
bool is_interim_generation(vn_int generation, vn_int number_of_generations, vn_int output_frequency);

}  // namespace vorna
