// The run-parameter record filled by the form (or the command line), its
// checks in their fixed order, and the parameter file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/edge_measure.hpp"
#include "core/types.hpp"
#include "graph/graph_read.hpp"
#include "similarity/annotations.hpp"

namespace vorna {

struct vornaparams {
  std::string source_graph_file;
  std::string target_graph_file;
  std::string output_dir;
  std::string output_name;
  std::optional<std::string> output_file_prefix;
  vn_int population_size = 15000;
  vn_int number_of_generations = 2000;
  vn_int number_of_threads = 1;
  std::optional<std::string> initial_population_file;
  float fraction_elite = 0.5f;
  vn_int output_frequency = 0;
  float edge_node_weight = 0.5f;
  vn_int node_optimizing_measure = 0;
  std::optional<std::string> node_matrix_comparison_file;
  edge_measure edge_optimizing_measure = edge_measure::s3;
  vn_int elite_count = 0;
  // How both network files are read (format, STRING score threshold,
  // BioGRID identifiers); by default each file's content decides.
  network_read_options network_options;
};

// Whether the run mixes in node similarity, and from which file: the node
// measure is on (the file may still be missing, which validation refuses).
// The one reading of node_optimizing_measure and node_matrix_comparison_file.
inline bool uses_node_similarity(const vornaparams& p) { return p.node_optimizing_measure != 0; }
// The similarity file of a run: null when node similarity is off or no file is named.
inline const std::string* node_similarity_file(const vornaparams& p) {
  return uses_node_similarity(p) && p.node_matrix_comparison_file ? &*p.node_matrix_comparison_file : nullptr;
}

// Extras beyond the record that a front end may set; written to the parameter
// file as extra last lines only when given.
struct run_extras {
  std::optional<std::uint32_t> seed;
  std::optional<double> time_limit_minutes;
  std::optional<double> polish_seconds;
  std::optional<std::string> similarity_format;  // as named on the command line
  std::optional<double> seconds;        // the timed search
  std::optional<std::int64_t> moves;    // its deterministic budget
  go_settings go;                       // functional annotations, recorded when given
};

// The field checks the entry points share, each recording its message with
// vn_error and returning false on failure.
// The weight lies in [0, 1] (NaN fails): "\"Edge-Node Weight\" needs to be
// between 0 and 1 inclusive".
bool check_edge_node_weight(float alpha);
// At least one thread: "\"Number of Threads\" must be a positive integer".
bool check_thread_count(vn_int threads);
// Drops one trailing separator ('/' or '\\') from `dir` (so "dir//" needs two
// checks), then requires a directory: "\"Output File Directory\". No such
// directory: %s" or "... Not a directory: %s".
bool check_output_dir(std::string& dir);

// Checks the record in a fixed order (inputs, output directory, weights,
// sizes, threads), rewriting the fields the checks rewrite: the output
// directory loses one trailing separator, the prefix and the elite count are
// computed, the thread count is cut to the population size. On the first
// failure records its message with vn_error and returns false. `advise` shows
// the frequency advice (a modal box in the window, a warning on standard
// error in the command-line tool).
bool validate_params(vornaparams& p, const std::function<void(const char*)>& advise);
// The checks of validate_params that concern no file, for runs on networks
// already in memory: the population, generations, elite fraction, output
// frequency and threads (computing elite_count and perhaps lowering
// number_of_threads). The weight's check is check_edge_node_weight.
bool validate_search_params(vornaparams& p, const std::function<void(const char*)>& advise);

// The parameter file: its name (the prefix and "_params.txt") and its text.
std::string parameter_file_name(const vornaparams& p);
std::string simulation_parameters_text(const vornaparams& p, const run_extras& extras = {});

// Writes the parameter file whole (a run writes it with its final files, so a
// rerun leaves the previous one alone until it has results). 1 when written;
// 0 after "Error creating parameter file: %s (reason)" when it cannot be
// created; a failure while writing is fatal (vn_error + vn_quit).
int write_simulation_parameters(const vornaparams& p, const run_extras& extras = {});

}  // namespace vorna
