// Validation of the run parameters in their fixed order, and the parameter
// file; see params.hpp.
#include "app/params.hpp"

#include <cstdlib>

#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// An input must be a regular file or a pipe. Only its status is read: a pipe
// opened here would lose what this check read, or cut off its writer.
bool check_input(const char* field, const char* path) {
  // Only -1 and 0 are refused; any other kind passes. The field name goes into the message so that
  // the user can tell which input was meant.
  switch (input_file_kind(path)) {
    case -1:
      vn_error("\"%s\". No such file: %s", field, path);
      return false;
    case 0:
      vn_error("\"%s\". Not a regular file: %s", field, path);
      return false;
    default:
      return true;
  }
}

// A budget as the parameter file records it: six decimals as every other
// number there when that reads back as the same value, else the fewest
// significant digits that do (1e-9 s would read "0.000000", 1e300 s as a
// 300-digit number).
std::string repeatable_number(double x) {
  // 1.5 gives "1.500000", which reads back equal and is kept. 1e-9 gives "0.000000", which reads
  // back as 0 and goes on to the loop.
  std::string text = format_string("%f", x);
  // The limit of 24 characters lets 1e16 through, with 17 digits, a point and 6 decimals. 1e17
  // needs 25 and becomes "1e+17".
  if (text.size() <= 24 && std::strtod(text.c_str(), nullptr) == x) return text;
  // Seventeen significant digits are enough to restore any finite double, so the loop finds a
  // match by its last pass. One third needs 16 of them.
  for (int digits = 1; digits <= 17; ++digits) {
    text = format_string("%.*g", digits, x);
    if (std::strtod(text.c_str(), nullptr) == x) break;
  }
  return text;
}

}  // namespace

bool check_edge_node_weight(float alpha) {
  // Written as the accepted range rather than the refused one: a NaN makes both comparisons false
  // and so falls through to the error.
  if (alpha >= 0.0f && alpha <= 1.0f) return true;
  vn_error("%s", "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive");
  return false;
}

bool check_thread_count(vn_int threads) {
  if (threads >= 1) return true;
  vn_error("%s", "\"Number of Threads\" must be a positive integer");
  return false;
}

bool check_output_dir(std::string& dir) {
  // Changes the caller's string, so that validate_params can add its own '/' without doubling it:
  // "out/" becomes "out".
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  switch (is_dir(dir.c_str())) {
    case -1:
      vn_error("\"Output File Directory\". No such directory: %s", dir.c_str());
      return false;
    case 0:
      vn_error("\"Output File Directory\". Not a directory: %s", dir.c_str());
      return false;
    default:
      return true;
  }
}

// Stops at the first failure, so one message is recorded per call. Fields rewritten before that
// point keep their new values even though the result is false.
bool validate_params(vornaparams& p, const std::function<void(const char*)>& advise) {
  if (!check_input("Network 1", p.source_graph_file.c_str())) return false;
  if (!check_input("Network 2", p.target_graph_file.c_str())) return false;
  if (!check_output_dir(p.output_dir)) return false;
  // Must follow check_output_dir, which trims the directory. Directory "out/" and name "run" give
  // "out/run", from which the parameter file becomes "out/run_params.txt".
  p.output_file_prefix = format_string("%s/%s", p.output_dir.c_str(), p.output_name.c_str());
  if (p.initial_population_file && !check_input("Initial Population File", p.initial_population_file->c_str()))
    return false;
  if (!check_edge_node_weight(p.edge_node_weight)) return false;
  if (uses_node_similarity(p)) {
    // A similarity run without a named file goes to the check as an empty path, so the absence is
    // reported there and no null pointer is passed on.
    const char* sim = p.node_matrix_comparison_file ? p.node_matrix_comparison_file->c_str() : "";
    if (!check_input("Node Comparison File", sim)) return false;
  }
  return validate_search_params(p, advise);
}

bool validate_search_params(vornaparams& p, const std::function<void(const char*)>& advise) {
  // A population that can breed: two different parents are drawn.
  if (p.population_size < 1) {
    // Sizes of 0 and below get this message, and a size of exactly 1 gets the next one.
    vn_error("%s", "\"Population Size\" must be a positive integer");
    return false;
  }
  if (p.population_size < 2) {
    vn_error("%s", "\"Population Size\" must be at least 2");
    return false;
  }
  if (p.number_of_generations < 1) {
    vn_error("%s", "\"Number of Generations\" must be a positive integer");
    return false;
  }
  // The negated form refuses NaN as well as both end points, 0 and 1.
  if (!(p.fraction_elite > 0.0f && p.fraction_elite < 1.0f)) {
    vn_error("%s", "\"Fraction of Elite Members\" must be between 0 and 1 exclusive");
    return false;
  }
  // Single-precision product, truncated toward zero.
  const float elite = p.fraction_elite * static_cast<float>(p.population_size);
  // The fraction is cut off, not rounded: 0.5 of 5 members is 2.5 and gives 2. A small product
  // such as 0.1 of 5 gives 0, so elite_count can be zero after a successful check.
  p.elite_count = static_cast<vn_int>(elite);
  // Keeping the frequency at or below the generation count makes the interim interval, their
  // quotient, at least 1. Zero is allowed and means no interim output. An uneven division passes
  // with advice only: 10 generations at frequency 3 write after 3, 6 and 9, and none after the
  // last.
  if (p.output_frequency < 0 || p.output_frequency > p.number_of_generations) {
    vn_error("%s",
             "\"Frequency of Output\" must be a non-negative integer no more than the number of generations");
    return false;
  }
  // Advice only.
  if (p.output_frequency != 0 && p.number_of_generations % p.output_frequency != 0 && advise)
    advise("You probably want the \"Frequency of Output\" to divide the \"Number of Generations\".");
  if (!check_thread_count(p.number_of_threads)) return false;
  // Lowered without a message: 8 threads for a population of 4 become 4. The parameter file then
  // records the lowered number.
  if (p.number_of_threads > p.population_size) p.number_of_threads = p.population_size;
  return true;
}

std::string parameter_file_name(const vornaparams& p) {
  // The same name serves the check before the run and the write after it, so both must see the
  // same prefix. Before validation has set the prefix the name is just "_params.txt".
  return format_string("%s_params.txt", p.output_file_prefix ? p.output_file_prefix->c_str() : "");
}

// Builds the whole text in memory as "key = value" lines in a fixed order. Optional values get a
// line only when present, so a missing line means that the option was not given or kept its
// default.
std::string simulation_parameters_text(const vornaparams& p, const run_extras& extras) {
  std::string text;
  text += format_string("source_graph_file = %s\n", p.source_graph_file.c_str());
  text += format_string("target_graph_file = %s\n", p.target_graph_file.c_str());
  text += format_string("output_file_prefix = %s\n", p.output_file_prefix ? p.output_file_prefix->c_str() : "");
  if (p.initial_population_file)
    text += format_string("initial_population_file = %s\n", p.initial_population_file->c_str());
  text += format_string("edge_optimizing_measure = %s\n", edge_measure_name(p.edge_optimizing_measure));
  if (uses_node_similarity(p)) {
    // Null when no file was named, in which case the line is written with an empty value.
    const std::string* sim = node_similarity_file(p);
    text += "node_optimizing_measure = M\n";
    text += format_string("node_matrix_comparison_file = %s\n", sim ? sim->c_str() : "");
  } else {
    text += "node_optimizing_measure = Z\n";
  }
  text += format_string("edge_node_weight = %f\n", static_cast<double>(p.edge_node_weight));
  text += format_string("population_size = %d\n", p.population_size);
  text += format_string("number_of_generations = %d\n", p.number_of_generations);
  text += format_string("fraction_elite = %f\n", static_cast<double>(p.fraction_elite));
  text += format_string("output_frequency = %d\n", p.output_frequency);
  text += format_string("number_of_threads = %d\n", p.number_of_threads);
  // How the networks were read, when not by their content with the defaults.
  const network_read_options& n = p.network_options;
  if (n.format != network_format::by_content)
    text += format_string("network_format = %s\n", network_format_name(n.format));
  // Tests whether a value is present, not whether it is nonzero, so a threshold of 0 is recorded
  // too. The seed and the budgets below work the same way.
  if (n.min_score) text += format_string("min_score = %g\n", *n.min_score);
  if (n.ids != biogrid_ids::entrez) text += format_string("biogrid_ids = %s\n", biogrid_ids_name(n.ids));
  if (extras.seed) text += format_string("seed = %u\n", *extras.seed);
  // Budgets go through repeatable_number because six decimals could lose them: a limit of 1e-9
  // would be recorded as zero.
  if (extras.time_limit_minutes)
    text += "time_limit = " + repeatable_number(*extras.time_limit_minutes) + "\n";
  if (extras.polish_seconds) text += "polish = " + repeatable_number(*extras.polish_seconds) + "\n";
  if (extras.similarity_format) text += format_string("similarity_format = %s\n", extras.similarity_format->c_str());
  if (extras.seconds) text += "seconds = " + repeatable_number(*extras.seconds) + "\n";
  if (extras.moves) text += format_string("moves = %lld\n", static_cast<long long>(*extras.moves));
  const go_settings& go = extras.go;
  // Both annotation lines are written together, even if one name is empty, while the ontology line
  // needs a name.
  if (go.given()) {
    text += format_string("annotations1 = %s\nannotations2 = %s\n", go.annotations1.c_str(), go.annotations2.c_str());
    if (!go.ontology.empty()) text += format_string("ontology = %s\n", go.ontology.c_str());
    text += format_string("go_aspect = %s\n", go_aspect_name(go.aspect));
    if (go.as_similarity) text += "similarity_from_annotations = 1\n";
  }
  return text;
}

int write_simulation_parameters(const vornaparams& p, const run_extras& extras) {
  const std::string name = parameter_file_name(p);
  // Probing first turns a file that cannot be created into a message and a return of 0. A failure
  // in write_whole_file, by contrast, ends the program.
  if (const int err = probe_output(name); err != 0) {
    vn_error("Error creating parameter file: %s (%s)", name.c_str(), reason_text(err).c_str());
    return 0;
  }
  write_whole_file(name, simulation_parameters_text(p, extras));
  return 1;
}

}  // namespace vorna
