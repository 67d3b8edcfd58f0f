// The command-line options of `vorna align` and `vorna polish` and the
// steps around them that both front ends with these commands share (`vorna`
// and `vorna-mpi`), so that the two take the same options with the same
// checks and messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "align/alignment.hpp"
#include "app/driver.hpp"
#include "app/outputs.hpp"
#include "app/params.hpp"
#include "app/request.hpp"
#include "app/run_config.hpp"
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
  std::optional<std::string> similarity_format;  // the kind's name as given; checked by the request
  std::string json;
  double seconds = 0.0;
  CLI::Option* seconds_opt = nullptr;
  std::int64_t moves = 0;
  CLI::Option* moves_opt = nullptr;
  CLI::Option* history_opt = nullptr;
  CLI::Option* initial_opt = nullptr;
  go_settings go;
  std::vector<std::string> export_to;  // FORMAT FILE
  // The generation settings: any of them given selects the generational run.
  CLI::Option* population_opt = nullptr;
  CLI::Option* generations_opt = nullptr;
  CLI::Option* elite_opt = nullptr;
  CLI::Option* frequency_opt = nullptr;
};


struct polish_args {
  std::string network1, network2, alignment_file, similarity, output_dir, output_name;
  double seconds = 0.0;
  std::int64_t moves = 0;
  float alpha = 0.5f;
  edge_measure measure = edge_measure::s3;
  vn_int threads = 1;
  std::uint32_t seed = 0;
  std::optional<std::string> similarity_format;  // the kind's name as given
  network_read_options network_options;
  std::string json;
  CLI::Option* seed_opt = nullptr;
  CLI::Option* seconds_opt = nullptr;
  CLI::Option* moves_opt = nullptr;
  go_settings go;
  std::vector<std::string> export_to;  // FORMAT FILE
};

// The annotation options of a command: --annotations1, --annotations2,
// --ontology, --go-aspect and --similarity-from-annotations.
void add_go_options(CLI::App* cmd, go_settings& go);
// --export FORMAT FILE (graphml or gml).
void add_export_option(CLI::App* cmd, std::vector<std::string>& values);
// The export the option asked for (none when not given); an unknown format
// fails with vn_error + vn_quit.
export_request export_request_of(const std::vector<std::string>& values);


// An alignment file read against a loaded pair (its tail completed from `r`)
// and scored, with the scratch space that scored it.
struct scored_alignment {
  std::unique_ptr<alignment> a;
  std::unique_ptr<compute_aux_space> space;
};


// With `annotations`, also the annotation options and --export (a front end
// that cannot read them, vorna-mpi, leaves them out).
void add_align(CLI::App& app, align_args& a, bool annotations = true);
// The request of the parsed options, unchecked (request_check decides and
// checks): --time-limit, --polish, --history, --initial-population and
// --reference are the generational options that no budget may come with;
// -p, -g, -e and -f select the generational run only without a budget;
// with neither, the timed search on the default budget. The export is left
// to export_request_of, after the checks.
run_request align_request_of(const align_args& a);

void add_polish(CLI::App& app, polish_args& a, bool annotations = true);
// The checks of `polish` before anything is read: a budget, the similarity
// kind's name, the weight, the output directory (which `dir` receives, without a trailing separator). The
// message of the first that fails, or empty.
std::string polish_args_check(const polish_args& a, std::string& dir);

// The configuration of a command that reads a pair and an alignment (score,
// polish), unchecked: polish_args_check (or score's own checks) comes first.
run_config pair_config(const std::string& network1, const std::string& network2, edge_measure measure, float alpha,
                       const std::string& similarity, const std::optional<std::string>& similarity_format,
                       const network_read_options& network_options);
// Every file `polish` reads and writes, its final files at `prefix`: the
// pair, the alignment, the similarity, the annotations; the final files, the
// JSON file and the export, each when given.
run_files polish_run_files(const polish_args& a, const std::string& prefix);

// The alignment file at `path` read against a loaded pair (its tail, and the
// vertices it does not list, completed from `r`) and scored. `listed`, when
// given, receives one flag per network-1 vertex: 1 when the file names it.
scored_alignment read_scored_alignment(const network_pair& nets, const std::string& path, rng& r,
                                       std::vector<char>* listed = nullptr);

// The parts of a tool's command line every front end shares: the version
// flag, the last value of a repeated option winning, failures prefixed with
// the tool's name.
void configure_app(CLI::App& app, const std::string& tool);
// Every numeric option of every command, once all are added, takes plain
// decimal numbers within its type's range only ("--moves: must be a whole
// number from ... to ..., got ...").
void check_plain_numbers(CLI::App& app);

}  // namespace vorna
