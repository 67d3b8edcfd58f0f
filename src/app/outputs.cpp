// A run's files and the checks before its work; see outputs.hpp.
#include "app/outputs.hpp"

#include <cerrno>
#include <filesystem>

#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

// Names the files a run reads and writes and refuses a set that would clash, before anything is
// written. align_run_files and final_run_files fill a run_files record, and check_run_files takes
// it through three stages: outputs against inputs, outputs against each other, then a probe that
// each can be created. Interim alignments are kept as a stem plus two counts, and this function
// decides which generations belong. The interval is a whole-number quotient, so 10 generations at
// frequency 3 give interval 3 and generations 3, 6 and 9. Generation 0 would pass the remainder
// test, so the callers here require at least 1.
bool is_interim_generation(vn_int generation, vn_int number_of_generations, vn_int output_frequency) {
  if (output_frequency == 0) return false;
  const vn_int interval = number_of_generations / output_frequency;
  return interval > 0 && generation % interval == 0;
}

// Both builders of run_files take the names from here, so the checks cover the same three files
// whichever one is used.
std::vector<std::string> final_output_names(const std::string& prefix) {
  return {format_string("%s_final_stats.txt", prefix.c_str()), format_string("%s_final_alignment.txt", prefix.c_str()),
          format_string("%s_final_visualize.sif", prefix.c_str())};
}

// Expects a record that validate_params has accepted, since that is where output_file_prefix gets
// its value; without it the names would start at the underscore.
run_files align_run_files(const vornaparams& p, const std::string& history_file, const go_settings& go,
                          const std::string& json_file, const std::string& export_file) {
  const std::string prefix = p.output_file_prefix ? *p.output_file_prefix : "";
  run_files f;
  f.inputs = {p.source_graph_file, p.target_graph_file};
  if (p.initial_population_file) f.inputs.push_back(*p.initial_population_file);
  // node_similarity_file gives null when node similarity is off, so a file that is named but
  // unused does not count as an input.
  if (const std::string* sim = node_similarity_file(p)) f.inputs.push_back(*sim);
  f.parameter_file = parameter_file_name(p);
  f.outputs.push_back(f.parameter_file);
  for (std::string& name : final_output_names(prefix)) f.outputs.push_back(std::move(name));
  if (p.output_frequency != 0) {
    f.outputs.push_back(format_string("%s_stats.txt", prefix.c_str()));
    // The population size and generation count are part of the stem, so runs that differ in either
    // write interim files under different names.
    f.interim_stem = format_string("%s_%s_%d_%d_", prefix.c_str(), edge_measure_name(p.edge_optimizing_measure),
                                   p.population_size, p.number_of_generations);
    // Both counts travel with the stem, because is_interim_generation needs them to tell which
    // numbers after the stem are names of this run.
    f.number_of_generations = p.number_of_generations;
    f.output_frequency = p.output_frequency;
  }
  f.history_file = history_file;
  if (!history_file.empty()) f.outputs.push_back(history_file);
  add_go_inputs(f, go);
  for (const std::string* out : {&json_file, &export_file})
    if (!out->empty()) f.outputs.push_back(*out);
  return f;
}

void add_go_inputs(run_files& f, const go_settings& go) {
  for (const std::string* in : {&go.annotations1, &go.annotations2, &go.ontology})
    if (!in->empty()) f.inputs.push_back(*in);
}

// Leaves the interim stem, parameter file and history file empty, so check_run_files skips the
// interim work and reports a failed probe with its general message.
run_files final_run_files(const std::string& prefix, std::vector<std::string> inputs) {
  run_files f;
  f.inputs = std::move(inputs);
  f.outputs = final_output_names(prefix);
  return f;
}

namespace {

// The interim alignments that exist already: the stem's directory is listed
// once instead of trying each of possibly millions of names.
std::vector<std::string> existing_interim_files(const run_files& f) {
  std::vector<std::string> out;
  if (f.interim_stem.empty()) return out;
  const std::filesystem::path stem(f.interim_stem);
  const std::string base = stem.filename().string();
  // With the error code overloads a directory that cannot be opened ends the loop at once and
  // yields an empty list instead of an exception.
  std::error_code ec;
  const std::filesystem::path dir = stem.has_parent_path() ? stem.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The 4 is the length of ".txt", and the strict bound leaves room for at least one digit. With
    // base "run_", "run_5.txt" has 9 characters against 8 and goes on with digits "5", while
    // "run_.txt" has 8 and is skipped.
    if (name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 || !name.ends_with(".txt"))
      continue;
    const std::string digits = name.substr(base.size(), name.size() - base.size() - 4);
    // At most ten digits reach std::stoll, so the conversion cannot overflow or throw.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long long g = std::stoll(digits);
    // The range test comes before the cast, so a number such as 9999999999 is dropped before it
    // could be narrowed to vn_int.
    if (g >= 1 && g <= f.number_of_generations &&
        is_interim_generation(static_cast<vn_int>(g), f.number_of_generations, f.output_frequency))
      out.push_back(f.interim_stem + digits + ".txt");
  }
  return out;
}

// The path an output is known by for comparison: absolute, with "." and ".."
// resolved and the symbolic links of the part that exists followed, so two
// spellings of one file not yet created compare equal.
std::string comparable_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  // The fallback still folds "." and ".." but follows no links and leaves a relative path
  // relative.
  if (ec) p = std::filesystem::path(path).lexically_normal();
  return p.string();
}

// The generation whose interim alignment `path` (as comparable_path gives
// it) names; 0 when it names none.
long long interim_generation_named(const run_files& f, const std::string& path) {
  if (f.interim_stem.empty()) return 0;
  const std::filesystem::path stem(f.interim_stem);
  // The stem's directory goes through the same resolution as `path` did, otherwise a relative stem
  // would not match an absolute path.
  const std::string dir = comparable_path(stem.has_parent_path() ? stem.parent_path().string() : ".");
  const std::filesystem::path p(path);
  if (p.parent_path().string() != dir) return 0;
  const std::string name = p.filename().string(), base = stem.filename().string();
  if (name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 || !name.ends_with(".txt"))
    return 0;
  const std::string digits = name.substr(base.size(), name.size() - base.size() - 4);
  // A leading zero is refused because the run prints g without padding: "007" is not a name it
  // would write. The length test above leaves at least one character, so front() has something to
  // read.
  if (digits.size() > 10 || digits.front() == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const long long g = std::stoll(digits);
  const bool interim = g >= 1 && g <= f.number_of_generations &&
                       is_interim_generation(static_cast<vn_int>(g), f.number_of_generations, f.output_frequency);
  return interim ? g : 0;
}

// Refuses two outputs of the run that are one file: the same path once
// resolved, the same device and inode when both exist (hard links), or an
// output named like one of the run's interim alignments.
bool check_distinct_outputs(const run_files& files, const std::vector<std::string>& existing_interim) {
  std::vector<std::string> resolved;
  // Resolved once up front, because the pair loop below compares every path with all earlier ones.
  for (const std::string& out : files.outputs) resolved.push_back(comparable_path(out));
  for (std::size_t i = 0; i < files.outputs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (resolved[i] == resolved[j] || same_file(files.outputs[i], files.outputs[j])) {
        vn_error("Output file %s is also the output %s", files.outputs[i].c_str(), files.outputs[j].c_str());
        return false;
      }
    // This test works on the name alone, so it also catches an interim file that does not exist
    // yet; the loop after it finds existing ones reached under another name.
    if (const long long g = interim_generation_named(files, resolved[i]); g != 0) {
      vn_error("Output file %s is also the output %s%lld.txt", files.outputs[i].c_str(), files.interim_stem.c_str(),
               g);
      return false;
    }
    for (const std::string& interim : existing_interim)
      if (same_file(files.outputs[i], interim)) {
        vn_error("Output file %s is also the output %s", files.outputs[i].c_str(), interim.c_str());
        return false;
      }
  }
  return true;
}

// The interim generation with the longest name: the last one.
vn_int last_interim_generation(const run_files& f) {
  // Rounds down to a multiple of the interval: 10 generations at frequency 3 give 10 / 3 * 3 = 9.
  // align_run_files sets a stem only together with a nonzero frequency, which keeps the divisor
  // from being zero.
  const vn_int interval = f.number_of_generations / f.output_frequency;
  return interval > 0 ? f.number_of_generations / interval * interval : f.number_of_generations;
}

}  // namespace

bool check_run_files(const run_files& files) {
  // Listed once and used by both comparisons, so they see the same set of interim files.
  const std::vector<std::string> existing_interim = existing_interim_files(files);
  // An interim file left by an earlier run may be given as an input to this one, so the existing
  // ones are compared along with the listed outputs.
  std::vector<std::string> compared = files.outputs;
  for (const std::string& name : existing_interim) compared.push_back(name);
  for (const std::string& out : compared)
    for (const std::string& in : files.inputs)
      if (same_file(out, in)) {
        vn_error("Output file %s is the same file as the input %s", out.c_str(), in.c_str());
        return false;
      }
  // Comes before the probes, since those create files and a refused set should leave the disk
  // untouched.
  if (!check_distinct_outputs(files, existing_interim)) return false;
  std::vector<std::string> probed = files.outputs;
  if (!files.interim_stem.empty())
    probed.push_back(format_string("%s%d.txt", files.interim_stem.c_str(), last_interim_generation(files)));
  for (const std::string& out : probed) {
    // A directory under an output's name could not be replaced at the end.
    const int err = is_dir(out.c_str()) == 1 ? EISDIR : probe_output(out);
    if (err != 0) {
      // The parameter and history files stand in the outputs with the same spelling as in their
      // own fields, so plain string equality is enough to pick the message.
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
