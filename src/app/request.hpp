// One request of an alignment run, as every front end (`vorna align`,
// `vorna-mpi align`, the window, the Python module) fills it: the networks,
// the similarity file and its kind, the measure and weight, the budget, the
// seed, the threads and the outputs. The library decides here, once, which
// run it is (timed, move budget or generational) and checks the whole
// request, with one message per fault; a front end only names the options in
// its own words (request_labels).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "app/outputs.hpp"
#include "app/params.hpp"
#include "app/timed_run.hpp"
#include "similarity/annotations.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// Which run a request asks for.
enum class budget_kind {
  seconds,          // the timed search for a wall budget
  moves,            // the same search for exactly N moves per thread
  default_seconds,  // the timed search for a budget from the pair's size (default_search_seconds)
  generational,     // the genetic algorithm
};

// What a request that names neither a budget nor a generational option runs
// (refused: every request without a budget is refused, vorna-mpi's rule).
enum class unbudgeted_run { generational, default_seconds, refused };

// How a front end names the options the checks talk about. The other
// settings are named by the window's field labels everywhere ("\"Number of
// Threads\"", "\"Edge-Node Weight\""), as the command line always has.
struct request_labels {
  const char* seconds;            // "--seconds"
  const char* moves;              // "--moves"
  const char* similarity_format;  // "--similarity-format"
  const char* threads;            // the thread count in the warning that caps it: "--threads"
  bool one_budget_only;           // seconds and moves together are refused (else the moves win)
  const char* needs_budget;       // the refusal of unbudgeted_run::refused
};

inline constexpr request_labels kCommandLineLabels{"--seconds", "--moves", "--similarity-format", "--threads", false,
                                                   ""};
inline constexpr request_labels kWindowLabels{"\"Time Budget (seconds)\"", "moves", "\"Similarity Kind\"",
                                              "\"Number of Threads\"", true, ""};
inline constexpr request_labels kPythonLabels{"seconds", "moves", "similarity_format", "threads", true, ""};

struct run_request {
  // The networks, output directory and name, measure, weight, similarity
  // file, initial population, generation settings and threads.
  vornaparams params;
  // The networks are already in memory (the Python module): their files, the
  // output directory and the similarity file are not checked (the readers
  // report a file they cannot read).
  bool networks_in_memory = false;
  std::optional<std::string> similarity_format;  // the kind's name as given; none: told by the file
  std::optional<double> seconds;                 // the timed search's wall budget
  std::optional<std::int64_t> moves;             // its move budget per thread instead
  // The generational options given, by the front end's names ("--polish"):
  // any selects the genetic algorithm, and none may come with a budget.
  std::vector<std::string> generational_options;
  // A generation setting was given (population, generations, elite fraction,
  // output frequency): without a budget it selects the genetic algorithm;
  // with one it is only checked and recorded.
  bool generation_settings = false;
  unbudgeted_run unbudgeted = unbudgeted_run::generational;
  std::optional<std::uint32_t> seed;  // none: from the clock
  go_settings go;
  std::string json_file;     // final measures as JSON; empty: none
  export_request export_to;  // export of the final alignment; none when its file is empty
  // The genetic algorithm's own options.
  std::optional<double> time_limit_minutes;
  std::optional<double> polish_seconds;
  std::string history_file;
  bool reference = false;
};

// The run the request asks for: a move budget, else a wall budget, else the
// genetic algorithm when a generational option or setting is given, else what
// `unbudgeted` says (refused counts as generational here; request_check
// refuses it). O(1).
budget_kind request_budget(const run_request& r);

// Checks the request in a fixed order and records the first failure with
// vn_error (returning false); nothing else of the run has happened then.
// The order: both budgets (when labels.one_budget_only: "give S or M, not
// both"); a generational option with a budget ("O cannot be combined with S
// or M"); no budget where one is needed (labels.needs_budget); the seconds
// ("S must be a finite number of seconds greater than 0, got X"); the moves
// ("M must be a positive integer, got N"); the similarity kind's name ("K
// must be one of auto, csv, matrix, blast, tsv, not \"X\""); then, for a
// timed search, the thread count cut to kMaxSearchThreads with a warning
// through `advise`; the annotation settings (check_go_settings); and the
// record (validate_params, or for networks in memory the weight and the
// generation settings, or the threads alone for a timed search), whose
// rewrites stay in r.params. `advise` also gets the frequency advice. O(1)
// beyond the status of the named files.
bool request_check(run_request& r, const request_labels& labels, const std::function<void(const char*)>& advise);

// The budget of every search command in every front end (align, polish,
// multialign): seconds finite and greater than 0 ("<label> must be a finite
// number of seconds greater than 0, got X"), moves at least 1 ("<label> must
// be a positive integer, got N"). A failure is recorded with vn_error. O(1).
bool check_search_seconds(double seconds, const char* label);
bool check_search_moves(std::int64_t moves, const char* label);

// The kind of the similarity file of a checked request.
similarity_format request_similarity_kind(const run_request& r);
// The kind a checked name gives (by_name when none is given). O(1).
similarity_format similarity_kind_given(const std::optional<std::string>& name);

// The options of run_timed_search for a checked timed request: seed, budget
// (the seconds of a default budget are the caller's to set), the similarity
// kind and the name it was given by, the JSON file, annotations and export.
// The caller adds the stop flag, the interruption and the progress callback.
timed_run_options request_timed_options(const run_request& r);

// The parameter file's extra lines of a checked generational request (its
// seed among them when it names one), and the options of run_simulation
// for a run from `seed`, the parameter text included. The caller adds the
// flags and callbacks.
run_extras request_extras(const run_request& r);
run_options request_generational_options(const run_request& r, std::uint32_t seed);

// Every file the run of a checked request reads and writes (align_run_files
// with its history, annotations, JSON file and export), for check_run_files.
run_files request_run_files(const run_request& r);

// The similarity kind named `name` (a name of kSimilarityFormats); anything
// else records "<label> must be one of auto, csv, matrix, blast, tsv, not
// \"<name>\"" with vn_error and returns nullopt. O(1).
std::optional<similarity_format> similarity_kind_named(const std::string& name, const char* label);

}  // namespace vorna
