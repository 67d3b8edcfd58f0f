// The command-line front end `vorna`: align (a whole run, the same checks,
// files and standard-output lines as the window), score (the statistics
// record of a given alignment), polish (local search on an alignment file)
// and generate (a synthetic network pair).
#include "cli/cli.hpp"
#include "cli/commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "align/fast_score.hpp"
#include "app/driver.hpp"
#include "app/generate.hpp"
#include "app/params.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "ga/polish.hpp"
#include "ga/search.hpp"
#include "ga/stats.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

namespace {

const std::map<std::string, vn_int> kMeasures{{"EC", 0}, {"ICS", 1}, {"S3", 2}};

// Time budgets: a finite number >= 0. (CLI11's NonNegativeNumber lets "nan"
// through, which would silently mean "no limit".)
const CLI::Validator kFiniteNonNegative(
    [](std::string& text) -> std::string {
      double value = 0.0;
      if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0.0)
        return "must be a finite non-negative number, got " + text;
      return {};
    },
    "NONNEGATIVE");

void print_error(const std::string& message) { std::fprintf(stderr, "vorna: %s\n", message.c_str()); }

// The report of an abandoned run: the recorded message, or (for an output
// file that could not be opened, which records none) a pointer to the console
// line the writer printed.
int report_abort() {
  std::fflush(stdout);
  if (vornaerrorp)
    print_error(vn_errstr());
  else
    print_error("the run was abandoned: an output file could not be opened (see the line above on standard output)");
  return 1;
}

std::string clock_text(double seconds) {
  if (!(seconds >= 0.0)) return "--:--";
  const auto s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return format_string("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return format_string("%02lld:%02lld", s / 60, s % 60);
}

// The progress line on a terminal: at most four refreshes a second, always
// the last generation.
class progress_line {
 public:
  progress_line() : enabled_(isatty(2) == 1) {}

  void update(const run_progress& p) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = p.generation == p.number_of_generations;
    if (shown_ && !last && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double eta = p.generation > 0
                           ? p.elapsed_seconds / p.generation * (p.number_of_generations - p.generation)
                           : -1.0;
    const std::string text =
        format_string("\rgeneration %d of %d  best %.6f  elapsed %s  left %s\033[K", p.generation,
                      p.number_of_generations, static_cast<double>(p.best_score),
                      clock_text(p.elapsed_seconds).c_str(), clock_text(eta).c_str());
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  void finish() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// ---- align ----

}  // namespace

void add_align(CLI::App& app, align_args& a) {
  CLI::App* cmd = app.add_subcommand("align", "Align network 1 into network 2 with the genetic algorithm.");
  cmd->footer(
      "Output files (PREFIX = DIR/NAME): PREFIX_params.txt, PREFIX_final_stats.txt,\n"
      "PREFIX_final_alignment.txt, PREFIX_final_visualize.sif, and with --output-frequency\n"
      "F > 0 the interim files PREFIX_MEASURE_POP_GENS_G.txt and PREFIX_stats.txt.\n"
      "Exit status: 0 on success, non-zero with a message on standard error otherwise.");
  vornaparams& p = a.p;
  p.number_of_threads = std::max(1, numprocs());
  cmd->add_option("--network1", p.source_graph_file, "Network 1, the one with fewer vertices (.gw, .sif or edge list)")
      ->type_name("FILE");
  cmd->add_option("--network2", p.target_graph_file, "Network 2, the one with more vertices")->type_name("FILE");
  cmd->add_option("-o,--output-dir", p.output_dir, "Directory of the output files (must exist)")->type_name("DIR");
  cmd->add_option("-n,--output-name", p.output_name, "Name prefix of the output files")->type_name("NAME");
  cmd->add_option("-m,--measure", p.edge_optimizing_measure, "Edge measure to optimise: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  cmd->add_option("--similarity", a.similarity,
                  "Node-similarity file (.csv pair list or a matrix with a size header); default none")
      ->type_name("FILE");
  cmd->add_option("--alpha", p.edge_node_weight, "Edge-node weight in [0, 1]: 1 = edges only, 0 = nodes only")
      ->capture_default_str();
  a.initial_opt = cmd->add_option("--initial-population", a.initial_population,
                  "List file of alignment files, one per line, relative to the list's directory; default random")
      ->type_name("FILE");
  cmd->add_option("-p,--population", p.population_size, "Population size (at least 2)")->capture_default_str();
  cmd->add_option("-g,--generations", p.number_of_generations, "Number of generations")->capture_default_str();
  cmd->add_option("-e,--elite-fraction", p.fraction_elite, "Fraction of elite members, strictly between 0 and 1")
      ->capture_default_str();
  cmd->add_option("-t,--threads", p.number_of_threads, "Worker threads (default: processors online)")
      ->capture_default_str();
  cmd->add_option("-f,--output-frequency", p.output_frequency,
                  "Number of interim outputs during the run; 0 = final output only")
      ->capture_default_str();
  a.seed_opt = cmd->add_option("-s,--seed", a.seed,
                               "Seed of the random generators; the same seed and thread count give the same files");
  a.time_opt = cmd->add_option("--time-limit", a.time_limit,
                               "Stop after the generation running when MINUTES have passed and write the final files")
                   ->check(kFiniteNonNegative)
                   ->type_name("MINUTES");
  a.polish_opt = cmd->add_option("--polish", a.polish,
                                 "After the generations, polish the best alignments by local search (simulated "
                                 "annealing) for SECONDS on the run's threads; the final files are then those of "
                                 "the polished alignment")
                     ->check(kFiniteNonNegative)
                     ->type_name("SECONDS");
  a.history_opt = cmd->add_option("--history", a.history,
                  "Write a CSV line per generation: generation,best_score,mean_score,EC,ICS,S3 (of the best)")
      ->type_name("FILE");
  a.seconds_opt = cmd->add_option("--seconds", a.seconds,
                                  "Instead of the generations: search for SECONDS in all (loading, start maps, "
                                  "search and final files) with the self-tuning search on the run's threads")
                      ->check(kFiniteNonNegative)
                      ->type_name("SECONDS");
  a.moves_opt = cmd->add_option("--moves", a.moves,
                                "Instead of --seconds: the same search with exactly N moves per thread; with a "
                                "seed and the same thread count the files repeat byte for byte")
                    ->check(CLI::PositiveNumber)
                    ->type_name("N");
  cmd->add_flag("--reference", a.reference,
                "Diagnostic: score with the reference (sparse-matrix) scorer and draw parents with the linear "
                "roulette; same results as the default, only slower");
}

void align_args_to_record(align_args& a) {
  vornaparams& p = a.p;
  if (!a.similarity.empty()) {
    p.node_optimizing_measure = 1;
    p.node_matrix_comparison_file = a.similarity;
  }
  if (!a.initial_population.empty()) p.initial_population_file = a.initial_population;
}

std::string timed_align_conflict(const align_args& a) {
  for (const CLI::Option* o : {a.polish_opt, a.time_opt, a.history_opt, a.initial_opt})
    if (o->count() > 0) return format_string("%s cannot be combined with --seconds or --moves", o->get_name().c_str());
  if (a.reference) return "--reference cannot be combined with --seconds or --moves";
  return {};
}

namespace {

// The progress line of a timed search: phase, elapsed and remaining time,
// best score; at most four refreshes a second.
class search_progress_line {
 public:
  search_progress_line() : enabled_(isatty(2) == 1) {}

  void update(const search_progress& p) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool changed = p.phase != phase_;
    if (shown_ && !changed && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    phase_ = p.phase;
    const std::string text = format_string("\r%s  elapsed %s  left %s  best %.6f\033[K", search_phase_name(p.phase),
                                           clock_text(p.elapsed_seconds).c_str(),
                                           clock_text(p.remaining_seconds).c_str(), p.best_score);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  void finish() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  search_phase phase_ = search_phase::construction;
  std::chrono::steady_clock::time_point last_{};
};

// `vorna align --seconds S` or `--moves N`: the timed search.
int run_timed_align(align_args& a) {
  vornaparams& p = a.p;
  if (const std::string conflict = timed_align_conflict(a); !conflict.empty()) {
    print_error(conflict);
    return 1;
  }
  search_progress_line progress;
  try {
    auto advise = [](const char* message) { std::fprintf(stderr, "vorna: warning: %s\n", message); };
    if (!validate_params(p, advise)) {
      print_error(vn_errstr());
      return 1;
    }
    timed_run_options options;
    if (a.seed_opt->count() > 0) options.seed = a.seed;
    if (a.moves_opt->count() > 0)
      options.moves = a.moves;
    else
      options.seconds = a.seconds;
    options.on_progress = [&progress](const search_progress& sp) { progress.update(sp); };
    run_timed_search(p, options);
    progress.finish();
    std::fflush(stdout);
    return 0;
  } catch (const vn_abort&) {
    progress.finish();
    return report_abort();
  } catch (const std::exception& e) {
    progress.finish();
    std::fflush(stdout);
    print_error(e.what());
    return 1;
  }
}

int run_align(align_args& a) {
  vornaparams& p = a.p;
  align_args_to_record(a);
  if (a.seconds_opt->count() > 0 || a.moves_opt->count() > 0) return run_timed_align(a);
  progress_line progress;
  polish_progress_line polish_progress;
  try {
    auto advise = [](const char* message) { std::fprintf(stderr, "vorna: warning: %s\n", message); };
    if (!validate_params(p, advise)) {
      print_error(vn_errstr());
      return 1;
    }
    run_extras extras;
    if (a.seed_opt->count() > 0) extras.seed = a.seed;
    if (a.time_opt->count() > 0) extras.time_limit_minutes = a.time_limit;
    if (a.polish_opt->count() > 0) extras.polish_seconds = a.polish;
    if (!write_simulation_parameters(p, extras)) {
      print_error(vn_errstr());
      return 1;
    }
    run_options options;
    options.seed = extras.seed;
    options.time_limit_minutes = extras.time_limit_minutes;
    options.reference = a.reference;
    options.history_file = a.history;
    options.on_progress = [&progress](const run_progress& rp) { progress.update(rp); };
    options.polish_seconds = a.polish;
    options.on_polish_progress = [&progress, &polish_progress](const search_progress& ap) {
      progress.finish();
      polish_progress.update(ap);
    };
    run_simulation(p, options);
    progress.finish();
    polish_progress.finish();
    std::fflush(stdout);
    return 0;
  } catch (const vn_abort&) {
    progress.finish();
    polish_progress.finish();
    return report_abort();
  } catch (const std::exception& e) {
    progress.finish();
    polish_progress.finish();
    std::fflush(stdout);
    print_error(e.what());
    return 1;
  }
}

// ---- score ----

struct score_args {
  std::string network1, network2, alignment_file, similarity;
  float alpha = 0.5f;
  vn_int measure = 2;
};

void add_score(CLI::App& app, score_args& a) {
  CLI::App* cmd = app.add_subcommand(
      "score", "Print the statistics record (generation -1) of an alignment file between two networks.");
  cmd->add_option("NETWORK1", a.network1, "Network 1 (fewer vertices)")->required();
  cmd->add_option("NETWORK2", a.network2, "Network 2")->required();
  cmd->add_option("ALIGNMENT", a.alignment_file, "Alignment file: one \"name1 name2\" pair per network-1 vertex")
      ->required();
  cmd->add_option("--similarity", a.similarity, "Node-similarity file for the node score");
  cmd->add_option("--alpha", a.alpha, "Edge-node weight in [0, 1]")->capture_default_str();
  cmd->add_option("-m,--measure", a.measure, "Edge measure of the combined score: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
}

}  // namespace

scored_alignment read_scored_alignment(const network_pair& nets, const std::string& path, rng& r) {
  scored_alignment out;
  out.a = alignment_calloc(nets.domain.get(), nets.range.get());
  alignment_read(*out.a, path.c_str(), r);
  out.space = compute_aux_space_malloc(*nets.domain, *nets.range, score_index_create(*nets.domain, *nets.range));
  alignment_compute(*out.a, *nets.car, *out.space);
  return out;
}

namespace {

int run_score(const score_args& a) {
  try {
    if (!(a.alpha >= 0.0f && a.alpha <= 1.0f)) {
      print_error("\"Edge-Node Weight\" needs to be between 0 and 1 inclusive");
      return 1;
    }
    network_pair nets = load_network_pair(a.network1.c_str(), a.network2.c_str(), a.measure, a.alpha,
                                          a.similarity.empty() ? nullptr : a.similarity.c_str());
    rng r(0);  // only orders the network-2 vertices outside the map, which no score reads
    scored_alignment al = read_scored_alignment(nets, a.alignment_file, r);
    std::fputs(alignment_stats_record(*al.a, -1).c_str(), stdout);
    std::fflush(stdout);
    return 0;
  } catch (const vn_abort&) {
    return report_abort();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    print_error(e.what());
    return 1;
  }
}

// ---- polish ----

}  // namespace

void add_polish(CLI::App& app, polish_args& a) {
  CLI::App* cmd = app.add_subcommand(
      "polish", "Improve an alignment file (from this tool or any other) by local search (simulated annealing).");
  cmd->footer(
      "Output files (PREFIX = DIR/NAME): PREFIX_final_stats.txt, PREFIX_final_alignment.txt,\n"
      "PREFIX_final_visualize.sif, for the best alignment the search saw.\n"
      "With a seed, the same thread count and --moves the result is exactly repeatable; with\n"
      "--seconds the move budget comes from the clock (rounded to a coarse grid), so repeats\n"
      "usually, but not always, agree.");
  a.threads = std::max(1, numprocs());
  cmd->add_option("NETWORK1", a.network1, "Network 1 (fewer vertices)")->required();
  cmd->add_option("NETWORK2", a.network2, "Network 2")->required();
  cmd->add_option("ALIGNMENT", a.alignment_file, "Alignment file: one \"name1 name2\" pair per network-1 vertex")
      ->required();
  a.seconds_opt = cmd->add_option("--seconds", a.seconds, "Time budget of the search")
                      ->check(kFiniteNonNegative)
                      ->type_name("S");
  a.moves_opt = cmd->add_option("--moves", a.moves, "Instead of --seconds: exactly N moves per thread")
                    ->check(CLI::PositiveNumber)
                    ->type_name("N");
  cmd->add_option("-o,--output-dir", a.output_dir, "Directory of the output files (must exist)")->required();
  cmd->add_option("-n,--output-name", a.output_name, "Name prefix of the output files")->required();
  cmd->add_option("-m,--measure", a.measure, "Edge measure to optimise: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  cmd->add_option("--similarity", a.similarity, "Node-similarity file for the node score; default none");
  cmd->add_option("--alpha", a.alpha, "Edge-node weight in [0, 1]: 1 = edges only, 0 = nodes only")
      ->capture_default_str();
  cmd->add_option("-t,--threads", a.threads, "Search threads, one annealing copy each (default: processors online)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  a.seed_opt = cmd->add_option("-s,--seed", a.seed, "Seed of the random generators (default: the calendar time)");
}

std::string polish_args_check(const polish_args& a, std::string& dir) {
  if (a.seconds_opt->count() == 0 && a.moves_opt->count() == 0) return "polish needs a budget: --seconds S or --moves N";
  if (!(a.alpha >= 0.0f && a.alpha <= 1.0f)) return "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive";
  dir = a.output_dir;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (const int kind = is_dir(dir.c_str()); kind != 1)
    return format_string(kind == 0 ? "\"Output File Directory\". Not a directory: %s"
                                   : "\"Output File Directory\". No such directory: %s",
                         dir.c_str());
  return {};
}

namespace {

int run_polish(polish_args& a) {
  polish_progress_line progress;
  try {
    std::string dir;
    if (const std::string error = polish_args_check(a, dir); !error.empty()) {
      print_error(error);
      return 1;
    }
    network_pair nets = load_network_pair(a.network1.c_str(), a.network2.c_str(), a.measure, a.alpha,
                                          a.similarity.empty() ? nullptr : a.similarity.c_str());
    const carrier* car = nets.car.get();
    rng r(a.seed_opt->count() > 0 ? a.seed : static_cast<std::uint32_t>(std::time(nullptr)));
    scored_alignment start = read_scored_alignment(nets, a.alignment_file, r);

    polish_settings ps;
    ps.seconds = a.seconds;
    ps.moves = a.moves_opt->count() > 0 ? a.moves : 0;
    ps.n_threads = a.threads;
    ps.seed = r.next32();
    ps.on_progress = [&progress](const search_progress& p) { progress.update(p); };
    const polish_outcome polished = polish_alignments(*car, {start.a.get()}, ps);
    progress.finish();
    vn_finalstr_set("VORNA++ has finished polishing.\n");
    const std::string summary = polish_summary(ps, polished);
    std::fputs(summary.c_str(), stdout);
    vn_finalstr_append(summary);
    write_final_outputs(*polished.best, format_string("%s/%s", dir.c_str(), a.output_name.c_str()), *start.space);
    std::fflush(stdout);
    return 0;
  } catch (const vn_abort&) {
    progress.finish();
    return report_abort();
  } catch (const std::exception& e) {
    progress.finish();
    std::fflush(stdout);
    print_error(e.what());
    return 1;
  }
}

// ---- generate ----

struct gen_args {
  generate_options o;
  std::string format = "el";
};

void add_generate(CLI::App& app, gen_args& a) {
  CLI::App* cmd = app.add_subcommand(
      "generate",
      "Write a synthetic network pair with a known true alignment: a scale-free network 1 and a noisy copy\n"
      "with extra vertices as network 2 (vertex names kept, so the identity by name is the true map).");
  generate_options& o = a.o;
  cmd->add_option("--vertices", o.vertices, "Vertices of network 1")->capture_default_str();
  cmd->add_option("--avg-degree", o.avg_degree, "Average degree of network 1")->capture_default_str();
  cmd->add_option("--noise", o.noise, "Extra edges of network 2 as a fraction of network 1's edges")
      ->capture_default_str();
  cmd->add_option("--extra-vertices", o.extra_vertices, "Vertices network 2 has beyond network 1")
      ->capture_default_str();
  cmd->add_option("--seed", o.seed, "Seed; the same seed gives the same files")->capture_default_str();
  cmd->add_option("--format", o.format, "Network file format: el, gw or sif")
      ->check(CLI::IsMember({"el", "gw", "sif"}))
      ->capture_default_str();
  cmd->add_option("-o,--output-dir", o.output_dir, "Directory to write the pair into (created if missing)")
      ->required();
}

int run_generate(const gen_args& a) {
  try {
    const generate_result r = generate_network_pair(a.o);
    std::printf("Network 1 written to %s\nNetwork 2 written to %s\nTrue alignment written to %s\n",
                r.network1.c_str(), r.network2.c_str(), r.alignment.c_str());
    std::fflush(stdout);
    return 0;
  } catch (const vn_abort&) {
    return report_abort();
  } catch (const std::exception& e) {
    print_error(e.what());
    return 1;
  }
}

}  // namespace

void configure_app(CLI::App& app, const std::string& tool) {
  app.set_version_flag("--version", tool + " " + VORNA_VERSION);
  app.require_subcommand(1);
  // Scripts often append to a command line: the last value of an option wins.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.footer("Run `" + tool + " COMMAND --help` for the options of a command.");
  // Parse errors start with the tool's name, like every other failure.
  app.failure_message(
      [tool](const CLI::App* a, const CLI::Error& e) { return tool + ": " + CLI::FailureMessage::simple(a, e); });
}

int cli_main(int argc, char** argv) {
  CLI::App app{"Global alignment of two networks with a multithreaded genetic algorithm.", "vorna"};
  configure_app(app, "vorna");

  align_args align;
  score_args score;
  gen_args gen;
  polish_args polish;
  add_align(app, align);
  add_score(app, score);
  add_generate(app, gen);
  add_polish(app, polish);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (app.got_subcommand("align")) return run_align(align);
  if (app.got_subcommand("score")) return run_score(score);
  if (app.got_subcommand("polish")) return run_polish(polish);
  return run_generate(gen);
}

}  // namespace vorna
