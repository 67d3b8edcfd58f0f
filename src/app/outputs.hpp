// The files a run reads and writes, and the checks made on them before the
// work starts, so a run never fails for an output only after its search, and
// never writes over one of its own inputs.
#pragma once

#include <string>
#include <vector>

#include "app/params.hpp"
#include "similarity/annotations.hpp"
#include "core/types.hpp"

namespace vorna {

struct run_files {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string parameter_file;  // also among the outputs; empty when none
  std::string history_file;    // likewise
  // The interim alignments "<interim_stem><g>.txt" for every interim
  // generation g (there may be millions, so they are described, not listed);
  // empty stem when there are none.
  std::string interim_stem;
  vn_int number_of_generations = 0, output_frequency = 0;
};

// Generations after which an interim output is written: every multiple of
// N / F when F is not 0 (none when F is 0). O(1).
bool is_interim_generation(vn_int generation, vn_int number_of_generations, vn_int output_frequency);

// "%s_final_stats.txt", "%s_final_alignment.txt", "%s_final_visualize.sif".
std::vector<std::string> final_output_names(const std::string& prefix);

// Every file a whole run of a validated record reads and writes: the inputs
// named by the record, then the annotation files and ontology of `go`; the
// parameter file, the final files, the interim alignments and statistics
// file when output_frequency is not 0, then `history_file`, `json_file` and
// `export_file`, each when not empty.
run_files align_run_files(const vornaparams& p, const std::string& history_file, const go_settings& go = {},
                          const std::string& json_file = {}, const std::string& export_file = {});

// The annotation files and ontology among the inputs, so that no output
// replaces them.
void add_go_inputs(run_files& f, const go_settings& go);

// The final files of `prefix` beside the inputs given.
run_files final_run_files(const std::string& prefix, std::vector<std::string> inputs);

// Refuses, with a message through vn_error, an output that is the same file as
// an input ("Output file %s is the same file as the input %s"), two outputs
// that are one file (the same path once resolved, the same device and inode,
// or a name of the run's interim alignments: "Output file %s is also the
// output %s", the later of the two named first) and an output
// that cannot be created (a probe file of its longest name, temporary suffix
// included, is created and removed): "Error creating parameter file: %s (%s)"
// "Error creating history file: %s (%s)" or "Couldn't create output file:
// %s (%s)", with the system's reason. Of the interim alignments only the
// longest name is probed, and only those that exist are compared.
bool check_run_files(const run_files& files);

}  // namespace vorna
