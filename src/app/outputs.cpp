// A run's files and the checks before its work; see outputs.hpp.
#include "app/outputs.hpp"

#include <cerrno>

#include "app/driver.hpp"
#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

std::vector<std::string> final_output_names(const std::string& prefix) {
  return {format_string("%s_final_stats.txt", prefix.c_str()), format_string("%s_final_alignment.txt", prefix.c_str()),
          format_string("%s_final_visualize.sif", prefix.c_str())};
}

run_files align_run_files(const vornaparams& p, const std::string& history_file) {
  const std::string prefix = p.output_file_prefix ? *p.output_file_prefix : "";
  run_files f;
  f.inputs = {p.source_graph_file, p.target_graph_file};
  if (p.initial_population_file) f.inputs.push_back(*p.initial_population_file);
  if (p.node_optimizing_measure != 0 && p.node_matrix_comparison_file)
    f.inputs.push_back(*p.node_matrix_comparison_file);
  f.parameter_file = parameter_file_name(p);
  f.outputs.push_back(f.parameter_file);
  for (std::string& name : final_output_names(prefix)) f.outputs.push_back(std::move(name));
  if (p.output_frequency != 0) {
    f.outputs.push_back(format_string("%s_stats.txt", prefix.c_str()));
    for (vn_int g = 1; g <= p.number_of_generations; ++g)
      if (is_interim_generation(g, p.number_of_generations, p.output_frequency))
        f.outputs.push_back(format_string("%s_%s_%d_%d_%d.txt", prefix.c_str(), measure_name(p.edge_optimizing_measure),
                                          p.population_size, p.number_of_generations, g));
  }
  f.history_file = history_file;
  if (!history_file.empty()) f.outputs.push_back(history_file);
  return f;
}

run_files final_run_files(const std::string& prefix, std::vector<std::string> inputs) {
  run_files f;
  f.inputs = std::move(inputs);
  f.outputs = final_output_names(prefix);
  return f;
}

bool check_run_files(const run_files& files) {
  for (const std::string& out : files.outputs)
    for (const std::string& in : files.inputs)
      if (same_file(out, in)) {
        vn_error("Output file %s is the same file as the input %s", out.c_str(), in.c_str());
        return false;
      }
  // Interim names differ only in their generation number: probing the
  // longest of them is enough, but probing each costs little and is simpler.
  for (const std::string& out : files.outputs) {
    // A directory under an output's name could not be replaced at the end.
    const int err = is_dir(out.c_str()) == 1 ? EISDIR : probe_output(out);
    if (err != 0) {
      if (out == files.parameter_file)
        vn_error("Error creating parameter file: %s (%s)", out.c_str(), reason_text(err).c_str());
      else if (out == files.history_file)
        vn_error("Error creating history file: %s (%s)", out.c_str(), reason_text(err).c_str());
      else
        vn_error("Couldn't create output file: %s (%s)", out.c_str(), reason_text(err).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace vorna
