// The command-line front end `vorna`: align (a whole run, the same checks,
// files and standard-output lines as the window), score (the statistics
// record of a given alignment), polish (local search on an alignment file)
// and generate (a synthetic network pair).
#include "cli/cli.hpp"
#include "cli/commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "align/alignment.hpp"
#include "align/alignment_export.hpp"
#include "align/alignment_io.hpp"
#include "align/baseline.hpp"
#include "align/fast_score.hpp"
#include "align/stats.hpp"
#include "app/clusters.hpp"
#include "app/driver.hpp"
#include "app/generate.hpp"
#include "app/guard.hpp"
#include "app/multialign.hpp"
#include "app/outputs.hpp"
#include "app/run_config.hpp"
#include "app/params.hpp"
#include "app/request.hpp"
#include "app/timed_request.hpp"
#include "app/timed_run.hpp"
#include "cli/progress.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/interrupt.hpp"
#include "core/line_reader.hpp"
#include "core/numbers.hpp"
#include "core/processors.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "search/polish.hpp"
#include "search/search.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

namespace {

// The measures by name, for CLI11 (matched ignoring case).
std::map<std::string, edge_measure> measures_by_name() {
  // Built from kEdgeMeasures, so a measure added to that table is accepted by the commands without
  // a second list to keep in step. emplace keeps the first entry should a name occur twice.
  std::map<std::string, edge_measure> out;
  for (const edge_measure_entry& e : kEdgeMeasures) out.emplace(e.name, e.measure);
  return out;
}
// Filled once during static initialisation and shared by the -m options of align, score, polish
// and multialign, which map a name to its enum value through it.
const std::map<std::string, edge_measure> kMeasures = measures_by_name();

// Time budgets: a finite number >= 0. (CLI11's NonNegativeNumber lets "nan"
// through, which would silently mean "no limit".)
const CLI::Validator kFiniteNonNegative(
    [](std::string& text) -> std::string {
      double value = 0.0;
      // The tests run left to right: text that is no number fails the cast, "nan" and "inf" fail
      // isfinite, and "-0.5" fails the sign test. The finiteness test has to stand on its own,
      // because a comparison with nan is false and `value < 0.0` would let it pass.
      if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0.0)
        return "must be a finite non-negative number, got " + text;
      // For a CLI11 validator the returned string is the error message, so an empty one means the
      // value is accepted.
      return {};
    },
    "NONNEGATIVE");

constexpr const char* kSimilarityFormatHelp =
    "Kind of the similarity file: csv, matrix (dense), blast (tabular BLAST output), tsv "
    "(name1 name2 value); auto (default) goes by its ending: .csv, .blast/.m8, .tsv, else matrix";

// The kind's name as given, checked as the request checks it
// (similarity_kind_named) when the command runs.
void add_similarity_format_name(CLI::App* cmd, std::optional<std::string>& name) {
  // The callback runs when the option is given, so `name` stays empty otherwise and later code can
  // tell "no kind named" from a named one. It holds a reference to `name`, which therefore has to
  // live until parsing is over.
  cmd->add_option_function<std::string>(
         "--similarity-format", [&name](const std::string& v) { name = v; }, kSimilarityFormatHelp)
      ->type_name("KIND");
}

// The numeric options by long name: whole numbers with their type's range,
// real numbers in double or single precision. Every value must be a plain
// decimal number (CLI11 alone reads "010" as octal, takes hex and "+5", and
// lets 2^64 wrap around).
enum class number_kind { int32, uint32, int64, real, single };
// The name keeps its leading "--"; check_plain_numbers skips those two characters when it looks
// the option up. The kind selects both the range and whether the text is rewritten.
struct numeric_option {
  const char* name;
  number_kind kind;
};
// Entries are matched by long name in each command, so one line covers, for example, the --seed of
// align, score, polish, generate and multialign. An option that shares a name here must therefore
// hold a type of the listed kind in each command that has it.
constexpr numeric_option kNumericOptions[] = {
    {"--population", number_kind::int32},     {"--generations", number_kind::int32},
    {"--threads", number_kind::int32},        {"--output-frequency", number_kind::int32},
    {"--vertices", number_kind::int32},       {"--extra-vertices", number_kind::int32},
    {"--migrants", number_kind::int32},       {"--seed", number_kind::uint32},
    {"--moves", number_kind::int64},          {"--migration-interval", number_kind::int64},
    {"--alpha", number_kind::single},         {"--elite-fraction", number_kind::single},
    {"--time-limit", number_kind::real},      {"--polish", number_kind::real},
    {"--seconds", number_kind::real},         {"--avg-degree", number_kind::real},
    {"--noise", number_kind::real},
};

// For whole numbers the validator also rewrites the text it is given, so it must be attached as a
// transform, since CLI11's check() discards changes to the text. For real numbers it leaves the
// text alone and either way of attaching it would do.
CLI::Validator plain_number(number_kind kind) {
  return CLI::Validator(
      [kind](std::string& text) -> std::string {
        if (text.empty()) return {};  // refused by refuse_empty_values with its own message
        if (kind == number_kind::real || kind == number_kind::single) {
          // The parsed value is thrown away: the parse serves to judge the text, and CLI11
          // converts the same text into the option's variable afterwards.
          double x = 0.0;
          // The flag picks the range to test against: --alpha and --elite-fraction are stored as
          // single-precision numbers, the other real options as double precision. Each of the
          // three results returns from the switch, so control does not fall through to the
          // whole-number part.
          switch (parse_plain_real(text, kind == number_kind::single, x)) {
            case number_check::ok:
              return {};
            case number_check::not_plain:
              return "must be a plain decimal number, got " + text;
            case number_check::out_of_range:
              return format_string("is out of the range of a %s number, got %s",
                                   kind == number_kind::single ? "single-precision" : "double-precision",
                                   text.c_str());
          }
        }
        // The 64-bit counts (moves, intervals) are never negative.
        const std::int64_t min = kind == number_kind::int32 ? INT32_MIN : 0;
        // The range is that of the option's type and nothing narrower. --seed 4294967295 passes
        // and --seed 4294967296 is refused instead of wrapping to 0. An int32 option may still be
        // negative here; whether such a count makes sense is a separate question from whether its
        // type can hold it.
        const std::int64_t max =
            kind == number_kind::int32 ? INT32_MAX : kind == number_kind::uint32 ? UINT32_MAX : INT64_MAX;
        std::int64_t v = 0;
        // For "010" the parse gives v = 10 and the text becomes "10", so the conversion that
        // follows sees ten and not eight. Text that is no plain integer and text outside [min,
        // max] share the one message below, which names the range.
        if (parse_plain_integer(text, min, max, v) == number_check::ok) {
          text = std::to_string(v);  // without leading zeros, which CLI11 reads as octal
          return {};
        }
        // The casts are needed because %lld expects long long, while std::int64_t is plain long on
        // some platforms.
        return format_string("must be a whole number from %lld to %lld, got %s", static_cast<long long>(min),
                             static_cast<long long>(max), text.c_str());
      },
      "");
}

// Turns the table of formats into the map the --format transformer needs. The names are matched
// exactly as they are spelled there, since add_network_format passes no case-folding filter.
std::map<std::string, network_format> network_formats_by_name() {
  std::map<std::string, network_format> out;
  for (const network_format_entry& e : kNetworkFormats) out.emplace(e.name, e.format);
  return out;
}

// How the network files are read: both by one format (default: each by its
// content), the STRING score threshold and the BioGRID identifier columns.
void add_network_format(CLI::App* cmd, network_read_options& o) {
  // The transformer replaces the name by its enum value and refuses a name outside the map. Its
  // empty description keeps the generated list of pairs out of the help, where the option's own
  // text already explains the formats.
  cmd->add_option("--format", o.format,
                  "Format of both network files: auto (default: told by the content, the ending a hint), el (edge "
                  "list), csv, tsv, gw, sif, string (STRING links), biogrid (BioGRID TAB 2.0/3.0), mitab (PSI-MITAB)")
      ->transform(CLI::CheckedTransformer(network_formats_by_name()).description(""))
      ->type_name("FORMAT");
  // Set through a callback, so o.min_score keeps its initial state when the option is absent, and
  // a threshold of 0 that was typed in stays distinct from no threshold if the field can express
  // it. The finite, non-negative check comes before the callback.
  cmd->add_option_function<double>(
         "--min-score", [&o](const double& v) { o.min_score = v; },
         "STRING links files: keep only links whose combined_score is at least N (commonly 700)")
      ->check(kFiniteNonNegative)
      ->type_name("N");
  cmd->add_option("--biogrid-ids", o.ids,
                  "BioGRID files: the identifiers that name the vertices: entrez (default), systematic or symbol")
      ->transform(CLI::CheckedTransformer(std::map<std::string, biogrid_ids>{{"entrez", biogrid_ids::entrez},
                                                                             {"systematic", biogrid_ids::systematic},
                                                                             {"symbol", biogrid_ids::symbol}})
                      .description(""))
      ->type_name("KIND");
}

// Every message reaches the terminal with its control characters escaped
// (escaping twice changes nothing); a message of two lines (the second says
// where in an input and how to mend it) keeps its line break.
void print_error(const std::string& message) {
  // Walks the message one line at a time so that each line gets its own "vorna: " prefix. Escaping
  // the whole message at once would also escape the line break that is meant to stay. For "a\nb"
  // the first pass prints "a" and moves start to 2, the second finds no further break, prints "b"
  // and stops.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = message.find('\n', start);
    // On the last line `end` is npos, and npos - start is still a huge count; substr cuts it to
    // the characters that are left. A message ending in a line break therefore yields one more,
    // empty, line.
    const std::string_view line = std::string_view(message).substr(start, end - start);
    std::fprintf(stderr, "vorna: %s\n", shown_name(line).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}


// An empty value would be read as 0 (or as no file name at all).
const CLI::Validator kNonEmpty(
    [](std::string& text) { return text.empty() ? std::string("an empty value is not allowed") : std::string(); }, "");

// Refuses an empty value for every option and argument of every command
// (added as a transform, which goes before the option's own checks, so the
// message says what is wrong).
void refuse_empty_values(CLI::App& app) {
  // The filter that accepts everything matters: get_subcommands without an argument returns the
  // commands already parsed, and there are none yet when this runs. Options of type size 0 are
  // flags, which take no value and are passed over. Options added after this call are not covered,
  // so it has to follow the add_ functions.
  for (CLI::App* cmd : app.get_subcommands([](CLI::App*) { return true; }))
    for (CLI::Option* opt : cmd->get_options([](const CLI::Option* o) { return o->get_type_size() != 0; }))
      opt->transform(kNonEmpty);
}

// A first argument that is neither an option nor a command would otherwise
// get only "A subcommand is required".
bool unknown_command(CLI::App& app, int argc, char** argv) {
  // No argument at all, or one starting with a dash, is left to CLI11, which handles --help and
  // --version. An empty first argument starts with the terminating zero, not a dash, so it goes on
  // to the name check and is reported as an unknown command.
  if (argc < 2 || argv[1][0] == '-') return false;
  for (CLI::App* cmd : app.get_subcommands([](CLI::App*) { return true; }))
    if (cmd->check_name(argv[1])) return false;
  print_error(format_string("unknown command \"%s\"; the commands are align, score, polish, generate and multialign "
                            "(run `vorna --help`)",
                            argv[1]));
  // True means the message has already been printed, so the caller has only to return its exit
  // status without parsing.
  return true;
}

// One command's failure path: the body's exit status, or, when it fails in
// any way, `cleanup` (ends a progress line), its message on standard error
// after what standard output holds, and status 1.
int run_command(const std::function<int()>& body, const std::function<void()>& cleanup = {}) {
  // A body may also return a non-zero status itself, such as 1 after printing its own error or the
  // interrupted status. That status is passed on and neither cleanup nor a message follows, so
  // such a body has to finish its progress line and report the reason on its own.
  int status = 0;
  const std::optional<std::string> failure = run_guarded([&] { status = body(); });
  if (!failure) return status;
  // The order matters on a terminal: cleanup ends the progress line, the flush pushes out buffered
  // standard output, and then the error is printed. Otherwise the message could run into the
  // progress line or appear ahead of results printed earlier.
  if (cleanup) cleanup();
  std::fflush(stdout);
  print_error(*failure);
  return 1;
}

// A refusal already recorded with vn_error (a failed check) ends the command
// through its failure path.
void refuse_if(bool failed) {
  // The argument is the failure, not the check's result, so a check that returns true on success
  // is passed negated, as in refuse_if(!check_run_files(files)). It is called inside a run_command
  // body, which turns the quit into exit status 1.
  if (failed) vn_quit(1);
}

// ---- align ----

}  // namespace

// Binds the annotation options of align, score and polish directly to the fields of `go`, so that
// struct must stay in place until parsing is done. The aspects map may be local because the
// transformer keeps a copy of it.
void add_go_options(CLI::App* cmd, go_settings& go) {
  const std::map<std::string, go_aspect> aspects{
      {"P", go_aspect::process}, {"F", go_aspect::function}, {"C", go_aspect::component}, {"all", go_aspect::all}};
  cmd->add_option("--annotations1", go.annotations1,
                  "GO annotations of network 1's proteins: a GAF file (plain or .gz) or \"protein GO:id\" lines")
      ->type_name("FILE");
  cmd->add_option("--annotations2", go.annotations2, "GO annotations of network 2's proteins")->type_name("FILE");
  cmd->add_option("--ontology", go.ontology,
                  "OBO ontology (e.g. go-basic.obo): each protein's terms count with their ancestors (is_a, part_of)")
      ->type_name("FILE");
  cmd->add_option("--go-aspect", go.aspect, "Which GO terms count: P (process), F (function), C (component) or all")
      ->transform(CLI::CheckedTransformer(aspects, CLI::ignore_case).description(""))
      ->default_str("all")
      ->type_name("P|F|C|all");
  cmd->add_flag("--similarity-from-annotations", go.as_similarity,
                "Use the Jaccard index of the two proteins' GO terms as node similarity (mixed by --alpha)");
}

void add_export_option(CLI::App* cmd, std::vector<std::string>& values) {
  // expected(2) makes CLI11 take two values for the option, and they land in the vector in the
  // order typed: format first, file second. export_request_of reads them by that position.
  cmd->add_option("--export", values,
                  "Also write the whole alignment as a graph for a network viewer: FORMAT graphml or gml, then FILE")
      ->expected(2)
      ->type_name("FORMAT FILE");
}

// A vector without exactly two values means the option was not given, and the default request
// returned then has an empty file name, which callers test to see whether to export at all. An
// unknown format fails through vn_fail, so the function is called from inside a run_command body
// rather than during parsing.
export_request export_request_of(const std::vector<std::string>& values) {
  export_request r;
  if (values.size() != 2) return r;
  const std::optional<export_format> f = export_format_from_name(values[0]);
  if (!f) vn_fail(format_string("Unknown export format \"%s\": graphml or gml", values[0].c_str()));
  r.format = *f;
  r.file = values[1];
  return r;
}

// Registers the options and binds them to `a`; nothing is read or checked against the file system
// here. The option pointers kept in `a` let align_request_of ask later which options were typed.
// With `annotations` false the command lacks the annotation and export options, and the matching
// fields keep their defaults.
void add_align(CLI::App& app, align_args& a, bool annotations) {
  CLI::App* cmd = app.add_subcommand(
      "align",
      "Align network 1 into network 2 with the self-tuning search (--seconds S; by default a budget from the\n"
      "pair's size), or with the classic genetic algorithm when a generation option (-p, -g, ...) is given.");
  cmd->footer(
      "Output files (PREFIX = DIR/NAME): PREFIX_params.txt, PREFIX_final_stats.txt,\n"
      "PREFIX_final_alignment.txt, PREFIX_final_visualize.sif, and with --output-frequency\n"
      "F > 0 the interim files PREFIX_MEASURE_POP_GENS_G.txt and PREFIX_stats.txt.\n"
      "Exit status: 0 on success, 130 when interrupted (SIGINT or SIGTERM: the final files are\n"
      "written from the best alignment so far; a second signal ends at once), otherwise\n"
      "non-zero with a message on standard error.");
  vornaparams& p = a.p;
  // Has to come before the --threads option is added, because capture_default_str copies the
  // variable's current value into the help text. The same order is kept in add_score, add_polish
  // and add_multialign.
  p.number_of_threads = usable_processors();
  cmd->add_option("--network1", p.source_graph_file,
                  "Network 1, the one with fewer vertices (any format of --format; .gz and pipes too)")
      ->type_name("FILE")
      ->required();
  cmd->add_option("--network2", p.target_graph_file, "Network 2, the one with more vertices")
      ->type_name("FILE")
      ->required();
  cmd->add_option("-o,--output-dir", p.output_dir, "Directory of the output files (must exist)")
      ->type_name("DIR")
      ->required();
  cmd->add_option("-n,--output-name", p.output_name, "Name prefix of the output files")->type_name("NAME");
  // default_str changes what the help shows and nothing else. The measure used when -m is absent
  // is the initial value of the bound field, so the two have to be changed together.
  cmd->add_option("-m,--measure", p.edge_optimizing_measure, "Edge measure to optimise: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  // Bound to `a` and not to the parameters, because a similarity file also switches on the node
  // measure; align_request_of sets both together.
  cmd->add_option("--similarity", a.similarity,
                  "Node-similarity file (.csv pair list, a matrix with a size header, or a sparse .blast/.m8 "
                  "or .tsv pair list); default none")
      ->type_name("FILE");
  add_similarity_format_name(cmd, a.similarity_format);
  add_network_format(cmd, p.network_options);
  cmd->add_option("--alpha", p.edge_node_weight, "Edge-node weight in [0, 1]: 1 = edges only, 0 = nodes only")
      ->capture_default_str();
  a.initial_opt = cmd->add_option("--initial-population", a.initial_population,
                  "List file of alignment files, one per line, relative to the list's directory; default random")
      ->type_name("FILE");
  // The pointer is kept because the value alone cannot show whether the option was given: -p with
  // the default size leaves population_size unchanged, yet its count is 1 and marks the run as one
  // with generation settings. The pointers for -g, -e and -f serve the same purpose.
  a.population_opt = cmd->add_option("-p,--population", p.population_size,
                                     "Generational run: population size (at least 2)")
                         ->capture_default_str();
  a.generations_opt =
      cmd->add_option("-g,--generations", p.number_of_generations, "Generational run: number of generations")
          ->capture_default_str();
  a.elite_opt = cmd->add_option("-e,--elite-fraction", p.fraction_elite,
                                "Generational run: fraction of elite members, strictly between 0 and 1")
                    ->capture_default_str();
  cmd->add_option("-t,--threads", p.number_of_threads,
                  format_string("Worker threads (default: the processors this process may use, after its affinity "
                                "mask and cgroup CPU quota; the timed search uses at most %d)",
                                kMaxSearchThreads))
      ->capture_default_str();
  a.frequency_opt = cmd->add_option("-f,--output-frequency", p.output_frequency,
                                    "Generational run: number of interim outputs; 0 = final output only")
                        ->capture_default_str();
  a.seed_opt = cmd->add_option("-s,--seed", a.seed,
                               "Seed of the random generators; the same seed and thread count give the same files");
  // This limit is in minutes, while --polish and --seconds are in seconds. The value is passed on
  // in its own unit, as time_limit_minutes in the request.
  a.time_opt = cmd->add_option("--time-limit", a.time_limit,
                               "Generational run: stop after the generation running when MINUTES have passed "
                               "and write the final files")
                   ->check(kFiniteNonNegative)
                   ->type_name("MINUTES");
  a.polish_opt = cmd->add_option("--polish", a.polish,
                                 "Generational run: after the generations, polish the best alignments by local "
                                 "search (simulated annealing) for SECONDS on the run's threads; the final files are "
                                 "then those of the polished alignment")
                     ->check(kFiniteNonNegative)
                     ->type_name("SECONDS");
  a.history_opt = cmd->add_option("--history", a.history,
                  "Generational run: write a CSV line per generation: "
                  "generation,best_score,mean_score,EC,ICS,S3 (of the best)")
      ->type_name("FILE");
  cmd->add_option("--json", a.json, "Also write the final statistics, with the largest common connected subgraph, "
                                    "as one JSON object to FILE")
      ->type_name("FILE");
  a.seconds_opt = cmd->add_option("--seconds", a.seconds,
                                  "Search for SECONDS in all (loading, start maps, search and final files) with the "
                                  "self-tuning search on the run's threads")
                      ->type_name("SECONDS:POSITIVE");
  // The type name, "POSITIVE" included, is help text and does not itself test the value. What is
  // tested during parsing comes from plain_number, which accepts whole numbers from 0 upwards for
  // this option.
  a.moves_opt = cmd->add_option("--moves", a.moves,
                                "Instead of --seconds: the same search with exactly N moves per thread; with a "
                                "seed and the same thread count the files repeat byte for byte")
                    ->type_name("N:POSITIVE");
  cmd->add_flag("--reference", a.reference,
                "Diagnostic: score with the reference (sparse-matrix) scorer and draw parents with the linear "
                "roulette; same results as the default, only slower");
  if (annotations) {
    add_go_options(cmd, a.go);
    add_export_option(cmd, a.export_to);
  }
}

namespace {

// `vorna align --seconds S` or `--moves N`: the timed search; with neither
// (`default_budget`), for the budget default_search_seconds gives the pair,
// counted from `origin`.
int run_timed_align(const run_request& r, bool default_budget, double origin, progress_line& progress,
                    const std::function<void(const char*)>& advise) {
  const vornaparams& p = r.params;
  // The options hold a pointer to the interrupt flag and a reference to `progress`, so both must
  // outlive the run. The progress line does, since run_align owns it and waits for this function
  // to return.
  timed_run_options options = request_timed_options(r);
  // The signal flag goes into `interrupt` and not `stop`: both end the search, but only the former
  // gives the outcome `interrupted`, from which the exit status below is taken.
  options.interrupt = &interrupt_flag();
  options.on_progress = [&progress](const search_progress& sp) { progress.update_search(sp); };
  if (default_budget) {
    // The budget comes from the pair, so the pair is loaded here once
    // (after the output checks, as the run itself orders them).
    refuse_if(!check_run_files(request_run_files(r)));
    // A signal while the pair is read ends the run there, as inside the run.
    std::shared_ptr<network_pair> nets;
    // The watch lives as long as this block, so reading can be cancelled during the load and at no
    // later point. After it a signal acts through options.interrupt, where the run still writes
    // its files; here there is no alignment yet and thus nothing to write.
    try {
      read_watch watch(nullptr, &interrupt_flag());
      nets = std::make_shared<network_pair>(load_network_pair(run_config_of(p, options.similarity_kind, r.go)));
    } catch (const read_cancelled&) {
      console_print("Interrupted while reading the inputs: no files were written.\n");
      console_flush();
      return kInterruptedStatus;
    }
    // Needs the graphs, so it must be worked out before load_pair runs and moves them out of
    // `nets`.
    options.seconds = default_search_seconds(*nets->domain, *nets->range);
    // Without the origin the budget would start at the call below and the loading done here would
    // come on top. With a budget of 60 s and 10 s spent loading, 50 s remain for start maps,
    // search and files.
    options.origin = origin;
    // std::function needs a copyable callable, hence the shared pointer around a pair that is
    // moved and not copied. The loader gives the pair away, so it can serve one call; a second
    // would hand out a pair already emptied.
    options.load_pair = [nets] { return std::move(*nets); };
    console_printf("Time budget: %g s (no --seconds given: %s)\n", options.seconds, kDefaultBudgetRule);
  }
  const timed_run_result result = run_timed_request(p, options, advise);
  progress.finish();
  std::fflush(stdout);
  // Only an interruption changes the status. A run that came to the end of its budget returns 0,
  // and errors do not reach this line because they leave through run_command.
  return result.outcome == run_outcome::interrupted ? kInterruptedStatus : 0;
}

// The generational run of a checked request.
int run_generational_align(run_request& r, progress_line& progress, progress_line& polish_progress) {
  const vornaparams& p = r.params;
  // Done before the seed is drawn and before any network is read, so a bad output path costs no
  // loading time.
  refuse_if(!check_run_files(request_run_files(r)));
  // Resolved here, once, so that the parameter file records the seed of
  // every run, given or drawn from the clock.
  if (!r.seed) r.seed = clock_seed();
  // Built after the seed is settled, since the seed is one of its inputs; dereferencing r.seed
  // relies on the line above having filled it.
  run_options options = request_generational_options(r, *r.seed);
  options.interrupt = &interrupt_flag();
  options.on_progress = [&progress](const run_progress& rp) { progress.update(rp); };
  // Each polish report first ends the generations' line, so that the polish's line starts below
  // it. finish() is thus called on that line many times, and once more after the run, so it has to
  // be harmless to repeat.
  options.on_polish_progress = [&progress, &polish_progress](const search_progress& ap) {
    progress.finish();
    polish_progress.update_polish(ap);
  };
  const run_outcome outcome = run_simulation(p, options);
  progress.finish();
  polish_progress.finish();
  std::fflush(stdout);
  return outcome == run_outcome::interrupted ? kInterruptedStatus : 0;
}

// Sets up the signal flag, the time origin and the two progress lines, then builds and checks the
// request and hands it to one of the two kinds of run. The progress lines are declared outside the
// body because both the callbacks and the failure path use them.
int run_align(align_args& a) {
  // From the start, so that a signal at any moment ends the run at its next
  // safe point (or before it begins) rather than killing it.
  interrupt_install();
  // A default budget counts from here, loading included, as --seconds does.
  const double origin = search_clock_now({});
  // The generations' line, then the polish's line below it.
  progress_line progress, polish_progress;
  // Passed to run_command as cleanup, for a body that fails partway. Either line may be the open
  // one, depending on the phase in which the failure came, so both are finished.
  auto end_progress = [&] {
    progress.finish();
    polish_progress.finish();
  };
  return run_command(
      [&] {
        // Warnings go to standard error, which leaves the run's lines on standard output
        // undisturbed.
        auto advise = [](const char* message) { std::fprintf(stderr, "vorna: warning: %s\n", message); };
        run_request r = align_request_of(a);
        // The request is checked as a whole before its budget is asked for, so the choice of run
        // below works on settings that have passed.
        refuse_if(!request_check(r, kCommandLineLabels, advise));
        // Filled in here and not in align_request_of, so an unknown export format is reported
        // after the other refusals. It must be set before either run starts, since both take their
        // options from the request.
        r.export_to = export_request_of(a.export_to);
        // Generation options lead to the classic run. Of the other kinds, default_seconds means
        // that neither --seconds nor --moves was given, and run_timed_align then has to load the
        // pair itself to find the budget.
        const budget_kind kind = request_budget(r);
        if (kind == budget_kind::generational) return run_generational_align(r, progress, polish_progress);
        return run_timed_align(r, kind == budget_kind::default_seconds, origin, progress, advise);
      },
      end_progress);
}

// ---- score ----

struct score_args {
  // Empty strings stand for files that were not given: `similarity` and `truth` are tested that
  // way in run_score, while the first three are required by the command line.
  std::string network1, network2, alignment_file, similarity, truth;
  float alpha = 0.5f;
  edge_measure measure = edge_measure::s3;
  std::optional<std::string> similarity_format;
  network_read_options network_options;
  bool json = false;
  go_settings go;
  std::vector<std::string> export_to;
  // 0 means no baseline was asked for. The option's own range starts at 1, so a typed value cannot
  // be mistaken for it.
  vn_int baseline = 0;
  // A fixed default, unlike the clock seed of align and polish, so repeating the command draws the
  // same random maps even when no seed is named.
  std::uint32_t seed = 1;
  vn_int threads = 1;
};

void add_score(CLI::App& app, score_args& a) {
  CLI::App* cmd = app.add_subcommand(
      "score",
      "Print the largest common connected subgraph and the statistics record (generation -1) of an alignment\n"
      "file between two networks.");
  cmd->add_option("NETWORK1", a.network1, "Network 1 (fewer vertices)")->required();
  cmd->add_option("NETWORK2", a.network2, "Network 2")->required();
  cmd->add_option("ALIGNMENT", a.alignment_file,
                  "Alignment file: \"name1 name2\" or \"name1 -> name2\" pairs; network-1 vertices it leaves out "
                  "count as unaligned")
      ->required();
  cmd->add_flag("--json", a.json,
                "Print every measure as one JSON object on standard output (the load reports go to standard error)");
  cmd->add_option("--similarity", a.similarity, "Node-similarity file for the node score");
  add_similarity_format_name(cmd, a.similarity_format);
  add_network_format(cmd, a.network_options);
  cmd->add_option("--truth", a.truth,
                  "True map (an alignment file that maps every network-1 vertex, such as the generator's "
                  "true_alignment.txt): also print truth_node_correctness, the share of vertices mapped as it maps "
                  "them, whatever the names")
      ->type_name("FILE");
  cmd->add_option("--alpha", a.alpha, "Edge-node weight in [0, 1]")->capture_default_str();
  cmd->add_option("-m,--measure", a.measure, "Edge measure of the combined score: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  add_go_options(cmd, a.go);
  add_export_option(cmd, a.export_to);
  // Bounded during parsing, so run_score can treat any positive count as a request and pass it on
  // without another check.
  cmd->add_option("--baseline", a.baseline,
                  "Also score N uniformly random maps and print, for each measure, their mean and standard "
                  "deviation, the alignment's z-score and its empirical p-value")
      ->check(CLI::Range(1, 100000000))
      ->type_name("N");
  cmd->add_option("-s,--seed", a.seed, "Seed of the baseline's random maps")->capture_default_str();
  // The lower bound of 1 keeps the default inside the range that the option demands of typed
  // values, should the processor count come back as less.
  a.threads = std::max(1, numprocs());
  cmd->add_option("-t,--threads", a.threads, "Threads of the baseline (default: processors online)")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
}

}  // namespace

// Reads the file into a new alignment, then creates the scoring workspace, then scores; that order
// is needed because scoring fills results from both. The alignment is built on raw pointers to the
// graphs in `nets`, so `nets` must outlive the result. Vertices missing from the file get
// positions from `r`, and `listed`, when not null, reports which vertices the file did name.
scored_alignment read_scored_alignment(const network_pair& nets, const std::string& path, rng& r,
                                       std::vector<char>* listed) {
  scored_alignment out;
  out.a = alignment_calloc(nets.domain.get(), nets.range.get());
  alignment_read(*out.a, path.c_str(), r, listed);
  out.space = compute_aux_space_malloc(*nets.domain, *nets.range, score_index_create(*nets.domain, *nets.range));
  alignment_compute(*out.a, *nets.car, *out.space);
  return out;
}

namespace {

// The console lines on standard error, so that what the readers print keeps
// out of a machine-read result.
void console_to_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// pair_config after the checks a run makes of its own: the similarity kind's
// name, then the weight.
run_config checked_pair_config(const std::string& network1, const std::string& network2, edge_measure measure,
                               float alpha, const std::string& similarity,
                               const std::optional<std::string>& similarity_format,
                               const network_read_options& network_options) {
  // The kind's name is looked up only when one was given; a missing name is legal and leaves the
  // choice to pair_config. Both refusals come before the networks are loaded, so a typing error
  // does not cost the reading time.
  refuse_if(similarity_format && !similarity_kind_named(*similarity_format, kCommandLineLabels.similarity_format));
  refuse_if(!check_edge_node_weight(alpha));
  return pair_config(network1, network2, measure, alpha, similarity, similarity_format, network_options);
}

// A true map must map every network-1 vertex: a vertex it leaves out would
// count against any alignment.
std::unique_ptr<alignment> read_truth(const network_pair& nets, const std::string& path, rng& r) {
  // The truth is held in the same form as the alignment it is compared with, on the same two
  // graphs, so vertex numbers mean the same in both.
  std::unique_ptr<alignment> truth = alignment_calloc(nets.domain.get(), nets.range.get());
  std::vector<char> listed;
  alignment_read(*truth, path.c_str(), r, &listed);
  // `listed` has one entry per network-1 vertex, 0 where the file does not name it, and its index
  // is the vertex number. With {1, 0, 1, 0} the first gap is vertex 1 and two are missing; the
  // message gives that count and the first vertex's name.
  const auto first = std::find(listed.begin(), listed.end(), 0);
  if (first != listed.end()) {
    const vn_int missing = static_cast<vn_int>(std::count(listed.begin(), listed.end(), 0));
    const std::string name = graph_find_vertex_name(*nets.domain, static_cast<vn_int>(first - listed.begin()));
    vn_fail(format_string("True map %s leaves out %d of network 1's %d vertices (the first: \"%s\"); it must map "
                          "every one",
                          path.c_str(), missing, nets.domain->n_vertices, name.c_str()));
  }
  return truth;
}

// Checks settings and output paths first, then loads, scores and formats the result as text, and
// prints that text in one go at the end. A failure on the way therefore leaves no half-printed
// record on standard output.
int run_score(const score_args& a) {
  interrupt_install();
  return run_command([&] {
    run_config config = checked_pair_config(a.network1, a.network2, a.measure, a.alpha, a.similarity,
                                            a.similarity_format, a.network_options);
    config.go = a.go;
    refuse_if(!check_go_settings(config));
    const export_request export_to = export_request_of(a.export_to);
    // An exported graph is the one file this command writes, so the path check is needed only when
    // it was asked for. All the inputs are listed beside it so that the check can compare the
    // output with them.
    if (!export_to.file.empty()) {
      run_files files;
      files.inputs = {a.network1, a.network2, a.alignment_file};
      files.outputs = {export_to.file};
      if (!a.similarity.empty()) files.inputs.push_back(a.similarity);
      if (!a.truth.empty()) files.inputs.push_back(a.truth);
      add_go_inputs(files, a.go);
      refuse_if(!check_run_files(files));
    }
    // Declared outside the block below so that the result outlives the networks and the console
    // capture, both of which end with that block.
    std::string text;
    {
      // With --json the console lines of everything in this block go to standard error, leaving
      // the JSON object alone on standard output. Without it the optional stays empty and the
      // lines appear as usual.
      std::optional<console_capture> quiet;
      if (a.json) quiet.emplace(console_to_stderr);
      network_pair nets = load_network_pair(config);
      rng r(0);  // only fills positions that no score reads
      std::vector<char> listed;
      scored_alignment al = read_scored_alignment(nets, a.alignment_file, r, &listed);
      const bool partial = std::find(listed.begin(), listed.end(), 0) != listed.end();
      // A null pointer tells the measures, the baseline and the export that every vertex counts.
      // The list is passed only when some vertex is missing from the file, so a complete alignment
      // takes the ordinary path.
      const std::vector<char>* only = partial ? &listed : nullptr;
      // read_scored_alignment has already scored the map with random places for the missing
      // vertices. This second scoring counts the listed ones alone and must come before the
      // measures are taken, or they would rest on those random places.
      if (partial) alignment_compute_partial(*al.a, *nets.car, *al.space, listed);
      alignment_measures m = alignment_measures_of(*al.a, *al.space, only, nets.go.get());
      if (!a.truth.empty()) {
        const std::unique_ptr<alignment> truth = read_truth(nets, a.truth, r);
        m.has_truth = true;
        // has_truth is set together with the value, so the report can tell a correctness of 0 from
        // no true map at all.
        m.truth_node_correctness = alignment_truth_correctness(*al.a, *truth, only);
      }
      std::optional<baseline_result> base;
      // The map under test and the random maps are given the same annotations and the same `only`
      // list, which keeps the z-score a comparison of like with like. The interrupt flag lets a
      // long baseline stop early.
      if (a.baseline > 0)
        base = alignment_baseline(*al.a, *nets.car, nets.go.get(), a.baseline, a.threads, a.seed, only,
                                  &interrupt_flag());
      if (a.json)
        text = alignment_measures_json(m, base ? baseline_json_member(*base) : std::string());
      else
        text = alignment_score_report(m) + (base ? baseline_table(*base) : std::string());
      if (!export_to.file.empty()) {
        // Has to stay inside the block, since the alignment and the networks are gone after it.
        // The console line that follows is also under the capture, so with --json it goes to
        // standard error.
        alignment_export_write(*al.a, export_to.format, export_to.file, nets.go.get(), only);
        console_printf("Alignment graph saved to %s\n", shown_name(export_to.file).c_str());
      }
    }
    // The result on standard output is this command's result: losing it (a
    // full disk under a redirection) is a failure.
    errno = 0;
    // fputs may merely fill the buffer, so a full disk can first show at the flush; both results
    // have to be tested. errno was cleared above so that an older error is not reported as the
    // cause.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      // EIO stands in when the library reports a failure without setting errno, since strerror(0)
      // would describe a success.
      vn_error("Error writing standard output (%s)", std::strerror(errno != 0 ? errno : EIO));
      vn_quit(1);
    }
    // An interrupted baseline prints what it has, marked "cut short".
    return interrupted() ? kInterruptedStatus : 0;
  });
}

// ---- polish ----

}  // namespace

// Registers the options on `a` and keeps the pointers for budget and seed, which polish_args_check
// and run_polish use to tell typed values from defaults. The excludes on --moves makes CLI11
// refuse both budgets together; that one of them is given is left to polish_args_check.
void add_polish(CLI::App& app, polish_args& a, bool annotations) {
  CLI::App* cmd = app.add_subcommand(
      "polish", "Improve an alignment file (from this tool or any other) by local search (simulated annealing).");
  cmd->footer(
      "Output files (PREFIX = DIR/NAME): PREFIX_final_stats.txt, PREFIX_final_alignment.txt,\n"
      "PREFIX_final_visualize.sif, for the best alignment the search saw.\n"
      "With a seed, the same thread count and --moves the result is exactly repeatable; with\n"
      "--seconds the move budget comes from the clock (rounded to a coarse grid), so repeats\n"
      "usually, but not always, agree.");
  a.threads = usable_processors();
  cmd->add_option("NETWORK1", a.network1, "Network 1 (fewer vertices)")->required();
  cmd->add_option("NETWORK2", a.network2, "Network 2")->required();
  cmd->add_option("ALIGNMENT", a.alignment_file,
                  "Alignment file: \"name1 name2\" or \"name1 -> name2\" pairs; network-1 vertices it leaves out "
                  "start at random (from the seed)")
      ->required();
  a.seconds_opt = cmd->add_option("--seconds", a.seconds, "Time budget of the search")->type_name("S:POSITIVE");
  a.moves_opt = cmd->add_option("--moves", a.moves, "Instead of --seconds: exactly N moves per thread")
                    ->type_name("N:POSITIVE")
                    ->excludes(a.seconds_opt);
  cmd->add_option("-o,--output-dir", a.output_dir, "Directory of the output files (must exist)")->required();
  cmd->add_option("-n,--output-name", a.output_name, "Name prefix of the output files")->required();
  cmd->add_option("-m,--measure", a.measure, "Edge measure to optimise: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  cmd->add_option("--similarity", a.similarity, "Node-similarity file for the node score; default none");
  add_similarity_format_name(cmd, a.similarity_format);
  add_network_format(cmd, a.network_options);
  cmd->add_option("--alpha", a.alpha, "Edge-node weight in [0, 1]: 1 = edges only, 0 = nodes only")
      ->capture_default_str();
  // A count below 1 is refused during parsing, but one above the maximum is not: run_polish lowers
  // it and prints a warning.
  cmd->add_option("-t,--threads", a.threads,
                  format_string("Search threads, one annealing copy each (default: the processors this process may use; at "
                                "most %d)",
                                kMaxSearchThreads))
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  a.seed_opt = cmd->add_option("-s,--seed", a.seed, "Seed of the random generators (default: the calendar time)");
  cmd->add_option("--json", a.json, "Also write the final statistics as one JSON object to FILE")->type_name("FILE");
  if (annotations) {
    add_go_options(cmd, a.go);
    add_export_option(cmd, a.export_to);
  }
}

namespace {

int run_polish(polish_args& a) {
  interrupt_install();
  progress_line progress;
  return run_command([&] {
    // polish_args_check returns its message instead of failing, so it is printed here and the body
    // returns 1 itself. `dir` is needed for the call and then dropped, because set_output_prefix
    // below starts again from a.output_dir.
    if (std::string dir, error = polish_args_check(a, dir); !error.empty()) {
      print_error(error);
      return 1;
    }
    run_config config = pair_config(a.network1, a.network2, a.measure, a.alpha, a.similarity, a.similarity_format,
                                    a.network_options);
    config.go = a.go;
    refuse_if(!check_go_settings(config));
    const export_request export_to = export_request_of(a.export_to);
    // May lower a.threads in place, which is why the arguments are not const here and why
    // config.threads is copied after this line. The cap is a warning and the command goes on.
    if (std::string warning; cap_search_threads(a.threads, "--threads", warning, "polish", "polishing"))
      std::fprintf(stderr, "vorna: warning: %s\n", warning.c_str());
    config.threads = a.threads;
    refuse_if(!set_output_prefix(config, a.output_dir, a.output_name));
    // A reference into `config`, used until the files are written, so config.output_prefix must
    // not be changed after this point.
    const std::string& prefix = config.output_prefix;
    // Every file the command will read or write is checked before loading starts, so a bad path is
    // found before the search has used its budget.
    refuse_if(!check_run_files(polish_run_files(a, prefix)));
    // A signal while the inputs are read ends the command there, as in align.
    network_pair nets;
    // One generator serves the whole command: it first places the vertices the alignment file
    // leaves out, then yields the search seed. A typed seed fixes both. The count decides and not
    // the value, so -s with any number, 0 included, is taken as given.
    rng r(a.seed_opt->count() > 0 ? a.seed : clock_seed());
    // Declared outside the try block because the search and the output need it, and after `nets`
    // so that it is destroyed first: its alignment points into those graphs.
    scored_alignment start;
    try {
      read_watch watch(nullptr, &interrupt_flag());
      nets = load_network_pair(config);
      start = read_scored_alignment(nets, a.alignment_file, r);
    } catch (const read_cancelled&) {
      std::fputs("Interrupted while reading the inputs: no files were written.\n", stdout);
      std::fflush(stdout);
      return kInterruptedStatus;
    }
    const carrier* car = nets.car.get();

    // A move budget replaces the time budget: with --moves 1000 the search gets moves = 1000,
    // without it 0, which leaves the seconds in charge. Copying a.moves unconditionally would let
    // its initial value count as a choice.
    polish_settings ps;
    ps.seconds = a.seconds;
    ps.moves = a.moves_opt->count() > 0 ? a.moves : 0;
    ps.n_threads = config.threads;
    // Drawn after the alignment file was read, so it depends on how many numbers the missing
    // vertices took. Moving this draw ahead of the read would change the results for a given seed.
    ps.seed = r.next32();
    ps.stop = &interrupt_flag();
    ps.on_progress = [&progress](const search_progress& p) { progress.update_polish(p); };
    // The function takes a list of starting maps and here gets one. The raw pointer leaves
    // ownership with `start`, which must stay alive during the call; the best map comes back in
    // `polished`.
    const polish_outcome polished = polish_alignments(*car, {start.a.get()}, ps);
    progress.finish();
    // Starts the completion text afresh, so it has to come before the summary is appended and
    // before write_final_outputs.
    vn_finalstr_set("VORNA++ has finished polishing.\n");
    std::string summary = polish_summary(ps, polished);
    // Read once and kept, so the summary and the exit status agree. A signal that arrives while
    // the files are being written then changes neither.
    const bool cut_short = interrupted();
    if (cut_short) summary += "Interrupted: the polish was cut short.\n";
    std::fputs(summary.c_str(), stdout);
    vn_finalstr_append(summary);
    // Runs after an interruption as well, with the best map found so far. The workspace made for
    // the starting map is used again, which fits because the polished map lies between the same
    // two networks.
    write_final_outputs(*polished.best, prefix, *start.space, {}, a.json, nets.go.get(), export_to);
    std::fflush(stdout);
    return cut_short ? kInterruptedStatus : 0;
  }, [&] { progress.finish(); });
}

// ---- generate ----

struct generate_args {
  generate_options o;
  // 0 selects a single pair; any other value asks for a family of copies instead, as run_generate
  // tests.
  vn_int copies = 0;
};

void add_generate(CLI::App& app, generate_args& a) {
  generate_options& o = a.o;
  CLI::App* cmd = app.add_subcommand(
      "generate",
      "Write a synthetic network pair with a known true alignment: a scale-free network 1 and a noisy copy\n"
      "with extra vertices as network 2 (vertex names kept unless --relabel, so the identity by name is the\n"
      "true map); true_alignment.txt holds the true map.");
  cmd->add_option("--vertices", o.vertices, "Vertices of network 1")->capture_default_str();
  cmd->add_option("--avg-degree", o.avg_degree, "Average degree of network 1")->capture_default_str();
  cmd->add_option("--noise", o.noise, "Extra edges of network 2 as a fraction of network 1's edges")
      ->capture_default_str();
  cmd->add_option("--extra-vertices", o.extra_vertices, "Vertices network 2 has beyond network 1")
      ->capture_default_str();
  // The two words stand for a boolean field, so the transformer turns "matched" into true and
  // "minimum" into false. The default shown in the help is plain text and has to agree with the
  // field's initial value.
  const std::map<std::string, bool> extra_kinds{{"minimum", false}, {"matched", true}};
  cmd->add_option("--extra-degrees", o.matched_extra_degrees,
                  "Degrees of the extra vertices: minimum (each the least degree of the growth) or matched "
                  "(each drawn from network 1's degrees, so that they look like the others)")
      ->transform(CLI::CheckedTransformer(extra_kinds).description(""))
      ->default_str("minimum")
      ->type_name("minimum|matched");
  cmd->add_option("--delete", o.delete_share,
                  "Share of network 1's edges that network 2 lacks (never a vertex's last edge)")
      ->capture_default_str();
  cmd->add_flag("--relabel", o.relabel,
                "Give network 2's vertices names of their own; the true map is then only in true_alignment.txt");
  cmd->add_option("--seed", o.seed, "Seed; the same seed gives the same files")->capture_default_str();
  cmd->add_option("--format", o.format, "Network file format: el, gw or sif")
      ->check(CLI::IsMember({"el", "gw", "sif"}))
      ->capture_default_str();
  cmd->add_option("--copies", a.copies,
                  "Instead of a pair: K noisy copies of one network (copy1.<ext> ... copyK.<ext>, each with its own "
                  "deletions, noise and extra vertices, relabelled) and their true clusters, true_clusters.tsv")
      ->type_name("K");
  cmd->add_option("-o,--output-dir", o.output_dir, "Directory to write the pair into (created if missing)")
      ->required();
}

int run_generate(const generate_args& a) {
  const generate_options& o = a.o;
  return run_command([&] {
    // The two modes share the options in `o` but write different files: a family gives copies and
    // a cluster table, a pair gives two networks and a true alignment. Paths pass through
    // shown_name before printing.
    if (a.copies != 0) {
      const family_result f = generate_network_family(o, a.copies);
      // The index starts at 0 and the printed number at 1, matching the copy1, copy2 names that
      // the help promises.
      for (std::size_t c = 0; c < f.copies.size(); ++c)
        std::printf("Copy %zu written to %s\n", c + 1, shown_name(f.copies[c]).c_str());
      std::printf("True clusters written to %s\n", shown_name(f.clusters).c_str());
      std::fflush(stdout);
      return 0;
    }
    const generate_result r = generate_network_pair(o);
    std::printf("Network 1 written to %s\nNetwork 2 written to %s\nTrue alignment written to %s\n",
                shown_name(r.network1).c_str(), shown_name(r.network2).c_str(), shown_name(r.alignment).c_str());
    std::fflush(stdout);
    return 0;
  });
}

// ---- multialign ----

struct multialign_args {
  // In the order given on the command line. That position is the network's number throughout
  // run_multialign: in the step reports, the pivot and the columns of the clusters file.
  std::vector<std::string> networks;
  double seconds = 60.0;
  vn_int threads = 1;
  // Not used as it stands: run_multialign takes it only when seed_opt shows that the option was
  // typed, and draws from the clock otherwise.
  std::uint32_t seed = 0;
  CLI::Option* seed_opt = nullptr;
  edge_measure measure = edge_measure::s3;
  std::string output_dir, output_name, json, truth, clusters;
};

void add_multialign(CLI::App& app, multialign_args& a) {
  CLI::App* cmd = app.add_subcommand(
      "multialign", "Align two or more networks at once into clusters holding at most one vertex of each.");
  cmd->footer(
      "Output file: DIR/NAME_clusters.tsv, a header line with the networks' files, then one cluster per\n"
      "line with one tab-separated column per network (\"-\" where it has no vertex in the cluster).\n"
      "Exit status: 0 on success, 130 when interrupted (the file then holds the clusters found so far).");
  a.threads = usable_processors();
  // TakeAll collects the repeated values, in contrast to the rule set in configure_app that the
  // last value of an option wins. One --network alone satisfies required(), so the minimum of two
  // is tested in run_multialign.
  cmd->add_option("--network", a.networks, "A network to align; give it once per network (two or more)")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->required();
  cmd->add_option("--seconds", a.seconds, "Time budget of the whole run (loading and files included)")
      ->capture_default_str()
      ->type_name("SECONDS:POSITIVE");
  // Neither this nor -n is marked as required, because measuring an existing file with --clusters
  // writes no clusters file. run_multialign asks for both when it has to search.
  cmd->add_option("-o,--output-dir", a.output_dir, "Directory of the clusters file (must exist)")->type_name("DIR");
  cmd->add_option("-n,--output-name", a.output_name, "Name prefix of the clusters file")->type_name("NAME");
  cmd->add_option("-m,--measure", a.measure, "Edge measure of the pairwise searches: EC, ICS or S3")
      ->transform(CLI::CheckedTransformer(kMeasures, CLI::ignore_case).description(""))
      ->default_str("S3")
      ->type_name("EC|ICS|S3");
  cmd->add_option("-t,--threads", a.threads, "Search threads (default: the processors this process may use)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  a.seed_opt = cmd->add_option("-s,--seed", a.seed, "Seed of the random generators (default: the calendar time)");
  cmd->add_option("--json", a.json, "Also write the measures as one JSON object to FILE")->type_name("FILE");
  cmd->add_option("--truth", a.truth,
                  "True clusters (a clusters file such as `vorna generate --copies` writes): also measure cluster "
                  "correctness and adjusted node correctness")
      ->type_name("FILE");
  cmd->add_option("--clusters", a.clusters,
                  "Instead of searching: print the measures of this clusters file (no output files)")
      ->type_name("FILE");
}

int run_multialign(multialign_args& a) {
  interrupt_install();
  // Taken before anything is read, since --seconds covers the whole run. It becomes the search's
  // origin and also the start of the total time printed at the end.
  const double t0 = search_clock_now({});
  return run_command([&] {
    if (a.networks.size() < 2) {
      print_error("multialign needs two or more networks: give --network FILE for each");
      return 1;
    }
    // Compares each network with those before it, so a pair is looked at once. For files A, B, A
    // the match is found at i = 2, j = 0 and reported as networks 1 and 3. Comparing the text
    // first settles identical paths without touching the files.
    for (std::size_t i = 0; i < a.networks.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        // Under any two paths (an unreadable one is reported when it is read).
        if (a.networks[i] == a.networks[j] || same_file(a.networks[i], a.networks[j])) {
          print_error(format_string("the network file %s is given twice (networks %zu and %zu)",
                                    a.networks[i].c_str(), j + 1, i + 1));
          return 1;
        }
      }
    // Naming a clusters file turns the search off. The budget, the output directory and the name
    // are then neither needed nor checked, and the table is read instead of computed.
    const bool search = a.clusters.empty();
    std::string prefix;
    if (search) {
      refuse_if(!check_search_seconds(a.seconds, kCommandLineLabels.seconds));
      if (a.output_dir.empty() || a.output_name.empty()) {
        print_error("multialign needs -o DIR and -n NAME for its clusters file (or --clusters FILE to measure one)");
        return 1;
      }
      // A copy, because check_output_dir takes its argument by reference and may change it; the
      // prefix is built from the copy as the check leaves it.
      std::string dir = a.output_dir;
      refuse_if(!check_output_dir(dir));
      prefix = (std::filesystem::path(dir) / a.output_name).string();
      run_files files = final_run_files(prefix, a.networks);
      // final_run_files is used for its handling of the inputs. Its list of outputs is replaced,
      // since this command writes one clusters file and perhaps a JSON file.
      files.outputs = {prefix + "_clusters.tsv"};
      if (!a.json.empty()) files.outputs.push_back(a.json);
      refuse_if(!check_run_files(files));
    }
    // `owned` keeps the graphs alive while `nets` holds plain pointers to them for the calls
    // below. Both follow the order of a.networks, so one index fits all three. Growth of `owned`
    // moves the smart pointers and not the graphs, so the pointers stay valid.
    std::vector<graph_ptr> owned;
    std::vector<const graph*> nets;
    for (const std::string& f : a.networks) {
      owned.push_back(graph_read(f));
      if (owned.back()->n_edges == 0) vn_fail(format_string("Network %s has no edges: nothing to align it by", f.c_str()));
      nets.push_back(owned.back().get());
    }
    std::optional<cluster_table> truth;
    // Read before the search, so an unusable truth file ends the command at once and not after the
    // time budget has been spent.
    if (!a.truth.empty()) truth = clusters_read(a.truth, nets, true);

    cluster_table table;
    bool interrupted_run = false;
    if (search) {
      multialign_options mo;
      mo.seconds = a.seconds;
      mo.origin = t0;
      mo.n_threads = a.threads;
      mo.seed = a.seed_opt->count() > 0 ? a.seed : clock_seed();
      mo.measure = a.measure;
      mo.interrupt = &interrupt_flag();
      // Prints a line as each step ends and flushes it, so progress shows even through a pipe.
      // s.network is an index into a.networks. The first round aligns into the pivot, later rounds
      // into the shadow, and the wording follows the round number.
      mo.on_step = [&](const multialign_step& s) {
        std::printf("Round %d: %s %s: %s %f (%.1f s)\n", s.round,
                    shown_name(a.networks[static_cast<std::size_t>(s.network)]).c_str(),
                    s.round == 1 ? "into the pivot" : "into the shadow", edge_measure_name(a.measure), s.score,
                    s.seconds);
        std::fflush(stdout);
      };
      multialign_result r = multialign(nets, mo);
      interrupted_run = r.interrupted;
      // Moves the table out of the result; the interruption flag was copied before, and r.pivot,
      // read further down, is a separate member that the move leaves intact.
      table = std::move(r.clusters);
      const std::string path = prefix + "_clusters.tsv";
      // Written before the summary and the "saved to" line, so a failed write ends the command
      // without having claimed success. An interrupted search passes through here too and leaves
      // its clusters in the file.
      write_whole_file(path, clusters_text(a.networks, nets, table));
      // Prints mo.seed and not a.seed, so a seed drawn from the clock can be read off and given
      // again with -s.
      std::printf("Aligned %zu networks in %.1f s (%d threads, seed %u, pivot %s): %d clusters\n", nets.size(),
                  search_clock_now({}) - t0, a.threads, mo.seed, shown_name(a.networks[static_cast<std::size_t>(r.pivot)]).c_str(),
                  table.size());
      if (interrupted_run) std::printf("Interrupted: the clusters are the best found so far.\n");
      std::printf("Clusters saved to %s\n", shown_name(path).c_str());
    } else {
      table = clusters_read(a.clusters, nets, true);
    }
    // Both ways of getting a table meet here, so a searched result and a file given with
    // --clusters are measured alike. A null truth pointer leaves out the measures that need true
    // clusters.
    const cluster_measures m = cluster_measures_of(nets, table, truth ? &*truth : nullptr);
    std::fputs(cluster_measures_report(m, a.networks).c_str(), stdout);
    if (!a.json.empty()) write_whole_file(a.json, cluster_measures_json(m, a.networks));
    std::fflush(stdout);
    return interrupted_run ? kInterruptedStatus : 0;
  });
}

}  // namespace

// Translates the parsed options into a request without checking them; request_check does that
// afterwards. What matters is to keep "not given" apart from "given with the default value", which
// is why the option counts are asked and not the values. The export values are left for run_align
// to add.
run_request align_request_of(const align_args& a) {
  run_request r;
  r.params = a.p;
  vornaparams& p = r.params;
  if (!a.similarity.empty()) {
    // The file name and this switch belong together: without the switch the parameters would name
    // a similarity file while still asking for no node measure.
    p.node_optimizing_measure = 1;
    p.node_matrix_comparison_file = a.similarity;
  }
  if (!a.initial_population.empty()) p.initial_population_file = a.initial_population;
  r.similarity_format = a.similarity_format;
  // Both are optional in the request and stay empty unless typed. With --seconds 60 alone,
  // r.seconds holds 60 and r.moves is empty, which lets the budget be chosen from what is present.
  if (a.seconds_opt->count() > 0) r.seconds = a.seconds;
  if (a.moves_opt->count() > 0) r.moves = a.moves;
  // These options are recorded by name, which keeps available which one was typed. The four
  // settings further down raise a single flag instead: `--polish 10` adds "--polish" to the list,
  // while `-p 100` sets generation_settings and leaves the list as it is.
  for (const CLI::Option* o : {a.polish_opt, a.time_opt, a.history_opt, a.initial_opt})
    if (o->count() > 0) r.generational_options.push_back(o->get_name());
  if (a.reference) r.generational_options.push_back("--reference");
  for (const CLI::Option* o : {a.population_opt, a.generations_opt, a.elite_opt, a.frequency_opt})
    if (o->count() > 0) r.generation_settings = true;
  // States what a request with neither a budget nor generation options means for this command: a
  // search with a default number of seconds.
  r.unbudgeted = unbudgeted_run::default_seconds;
  if (a.seed_opt->count() > 0) r.seed = a.seed;
  r.go = a.go;
  r.json_file = a.json;
  // Set only when typed, so a limit of 0, which the option's check accepts, is not confused with
  // no limit having been given. The same holds for the polish seconds below.
  if (a.time_opt->count() > 0) r.time_limit_minutes = a.time_limit;
  if (a.polish_opt->count() > 0) r.polish_seconds = a.polish;
  r.history_file = a.history;
  r.reference = a.reference;
  return r;
}

run_config pair_config(const std::string& network1, const std::string& network2, edge_measure measure, float alpha,
                       const std::string& similarity, const std::optional<std::string>& similarity_format,
                       const network_read_options& network_options) {
  // Fills the part of the configuration that concerns the pair and its scoring. Annotations,
  // threads and the output prefix keep their defaults and are set by the callers that need them.
  // No check is made here, so callers validate the format's name and the weight themselves, before
  // or after.
  run_config c;
  c.network1 = network1;
  c.network2 = network2;
  c.network_options = network_options;
  c.measure = measure;
  c.alpha = alpha;
  // Assigned only for a non-empty name, so that "no similarity" stays the field's initial state
  // and is not turned into a file with an empty name.
  if (!similarity.empty()) c.similarity_file = similarity;
  c.similarity_kind = similarity_kind_given(similarity_format);
  return c;
}

// Lists what polish reads and writes for check_run_files and opens nothing itself. A new input or
// output of the command has to be added here too, or it escapes that check. An unknown export
// format fails through vn_fail, so the call belongs inside a run_command body.
run_files polish_run_files(const polish_args& a, const std::string& prefix) {
  std::vector<std::string> inputs{a.network1, a.network2, a.alignment_file};
  if (!a.similarity.empty()) inputs.push_back(a.similarity);
  run_files files = final_run_files(prefix, std::move(inputs));
  add_go_inputs(files, a.go);
  if (!a.json.empty()) files.outputs.push_back(a.json);
  if (const export_request e = export_request_of(a.export_to); !e.file.empty()) files.outputs.push_back(e.file);
  return files;
}

// Returns the message of the first failed test, or an empty string when all pass. `dir` is set at
// the end, just before the directory is checked, so it is untouched after an earlier refusal. The
// checks record their message, and vn_errstr fetches it at once, before another call could replace
// it.
std::string polish_args_check(const polish_args& a, std::string& dir) {
  if (a.seconds_opt->count() == 0 && a.moves_opt->count() == 0) return "polish needs a budget: --seconds S or --moves N";
  // A budget is tested only if it was typed: with --moves alone the seconds keep their initial
  // value, which need not be a legal budget.
  if (a.seconds_opt->count() > 0 && !check_search_seconds(a.seconds, kCommandLineLabels.seconds)) return vn_errstr();
  if (a.moves_opt->count() > 0 && !check_search_moves(a.moves, kCommandLineLabels.moves)) return vn_errstr();
  if (a.similarity_format && !similarity_kind_named(*a.similarity_format, kCommandLineLabels.similarity_format))
    return vn_errstr();
  if (!check_edge_node_weight(a.alpha)) return vn_errstr();
  dir = a.output_dir;
  if (!check_output_dir(dir)) return vn_errstr();
  return {};
}

void check_plain_numbers(CLI::App& app) {
  // Visits each command, each table entry and each option with that long name; a command without
  // the option is simply passed over. check_lname expects the bare name, so n.name + 2 turns
  // "--seed" into "seed". Options must exist already, hence the call after all the add_ functions.
  for (CLI::App* cmd : app.get_subcommands([](CLI::App*) { return true; }))
    for (const numeric_option& n : kNumericOptions)
      for (CLI::Option* opt : cmd->get_options([&](const CLI::Option* o) { return o->check_lname(n.name + 2); })) {
        // Whole numbers are rewritten without leading zeros (a transform, run
        // before the other checks); real numbers are only checked, after the
        // option's own checks, so their messages come first.
        if (n.kind == number_kind::real || n.kind == number_kind::single)
          opt->check(plain_number(n.kind));
        else
          opt->transform(plain_number(n.kind));
      }
}

// Must run before any command is added, because a subcommand copies its parent's option defaults
// when it is created; set later, the rule that the last value wins would not reach the commands.
// `tool` is the name shown in the version line, the footer and the parse errors.
void configure_app(CLI::App& app, const std::string& tool) {
  app.set_version_flag("--version", tool + " " + VORNA_VERSION);
  // Exactly one command has to be given, which the chain of tests at the end of cli_main relies
  // on.
  app.require_subcommand(1);
  // Scripts often append to a command line: the last value of an option wins.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.footer("Run `" + tool + " COMMAND --help` for the options of a command.");
  // Parse errors start with the tool's name, like every other failure.
  app.failure_message(
      [tool](const CLI::App* a, const CLI::Error& e) { return tool + ": " + CLI::FailureMessage::simple(a, e); });
}

int cli_main(int argc, char** argv) {
  CLI::App app{"Global alignment of two networks: a self-tuning timed search (or the classic genetic algorithm).",
               "vorna"};
  configure_app(app, "vorna");

  // The options registered below hold references to these structs, so they must stay where they
  // are until parsing is done and the chosen command has returned.
  align_args align;
  score_args score;
  generate_args gen;
  polish_args polish;
  multialign_args multi;
  add_align(app, align);
  add_score(app, score);
  add_generate(app, gen);
  add_polish(app, polish);
  CLI::App* align_cmd = app.get_subcommand("align");
  // Puts the advice on the timed search ahead of the footer add_align has set. get_footer is
  // evaluated while the argument is being built, before the new text replaces the old one, so both
  // parts survive.
  align_cmd->footer(
      "The timed search is the way to align: `vorna align --network1 A --network2 B -o DIR --seconds 60`.\n"
      "With neither --seconds nor --moves nor any of -p, -g, -e, -f, --time-limit, --polish, --history,\n"
      "--initial-population, --reference, it searches for\n" + std::string(kDefaultBudgetRule) +
      " (printed first).\nAny of those options selects the classic generational run.\n" +
      align_cmd->get_footer());
  add_multialign(app, multi);
  // A transform is put in front of the validators already there, so the call made last acts first.
  // For `--threads ""` the empty-value message therefore wins; with the two calls swapped, the
  // number check would see the empty text first.
  check_plain_numbers(app);
  refuse_empty_values(app);  // after: its transform goes first
  if (unknown_command(app, argc, argv)) return static_cast<int>(CLI::ExitCodes::ExtrasError);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version through this exception as well. exit() prints the fitting
    // text and returns 0 for those, or the error's own code otherwise.
    return app.exit(e);
  }
  // Parsing has made sure that one command was named, so after the four tests only generate is
  // left and needs no test of its own. A further command would need its own line above the last
  // return.
  if (app.got_subcommand("align")) return run_align(align);
  if (app.got_subcommand("score")) return run_score(score);
  if (app.got_subcommand("polish")) return run_polish(polish);
  if (app.got_subcommand("multialign")) return run_multialign(multi);
  return run_generate(gen);
}

}  // namespace vorna
