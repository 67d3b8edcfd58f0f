// The options of the commands align and polish, their checks and the reading
// of a given alignment, shared by
// the command-line tools `vorna` and `vorna-mpi` so that both accept exactly
// the same command lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "align/alignment.hpp"
#include "app/driver.hpp"
#include "app/params.hpp"
#include "core/rng.hpp"
#include "core/types.hpp"

namespace vorna {

struct align_args {
  vornaparams p;
  std::string similarity;
  std::string initial_population;
  std::uint32_t seed = 0;
  double time_limit = 0.0;
  std::string history;
  bool reference = false;
  CLI::Option* seed_opt = nullptr;
  CLI::Option* time_opt = nullptr;
  double polish = 0.0;
  CLI::Option* polish_opt = nullptr;
  double seconds = 0.0;
  CLI::Option* seconds_opt = nullptr;
  std::int64_t moves = 0;
  CLI::Option* moves_opt = nullptr;
  CLI::Option* history_opt = nullptr;
  CLI::Option* initial_opt = nullptr;
};

// The subcommand "align" with every option, bound to `a`.
void add_align(CLI::App& app, align_args& a);
// Moves the similarity and initial-population options into the record.
void align_args_to_record(align_args& a);
// The message for an option that the timed search (--seconds, --moves)
// does not take; empty when there is none.
std::string timed_align_conflict(const align_args& a);

struct polish_args {
  std::string network1, network2, alignment_file, similarity, output_dir, output_name;
  double seconds = 0.0;
  std::int64_t moves = 0;
  float alpha = 0.5f;
  vn_int measure = 2;
  vn_int threads = 1;
  std::uint32_t seed = 0;
  CLI::Option* seed_opt = nullptr;
  CLI::Option* seconds_opt = nullptr;
  CLI::Option* moves_opt = nullptr;
};

// The subcommand "polish" with every option, bound to `a`.
void add_polish(CLI::App& app, polish_args& a);
// The checks of a polish before anything is read: a budget, the weight, the
// output directory (returned in `dir` without a trailing separator). The
// message of the first failure; empty when all pass.
std::string polish_args_check(const polish_args& a, std::string& dir);

// An alignment file read against a loaded pair (its tail completed from `r`)
// and scored, with the scratch space that scored it.
struct scored_alignment {
  std::unique_ptr<alignment> a;
  std::unique_ptr<compute_aux_space> space;
};
scored_alignment read_scored_alignment(const network_pair& nets, const std::string& path, rng& r);

// Version flag, one subcommand, last value wins, parse errors prefixed with
// the tool's name.
void configure_app(CLI::App& app, const std::string& tool);

}  // namespace vorna
