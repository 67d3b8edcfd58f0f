// `vorna-mpi`: the timed search of `vorna align --seconds/--moves` and the
// polish of `vorna polish`, one island per rank; see mpi_cli.hpp.
//
// Rank 0 checks the options, reads the input files and sends their bytes to
// every other rank, which reads them from a private copy with the same
// readers (so the other machines need no files and no shared directory).
// Every island searches on its own threads from its own seed; at each meeting
// point it passes its best maps to the next rank. At the end rank 0 takes the
// best island's map and writes the usual files. A failure anywhere is printed
// by the rank where it happened and stops every rank; SIGINT and SIGTERM (what
// mpirun sends on Ctrl-C) end the search and still write the best so far.
#include "mpi/mpi_cli.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "app/driver.hpp"
#include "app/outputs.hpp"
#include "app/params.hpp"
#include "app/request.hpp"
#include "app/timed_request.hpp"
#include "app/timed_run.hpp"
#include "cli/commands.hpp"
#include "core/interrupt.hpp"
#include "core/processors.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "search/search_state.hpp"
#include "search/polish.hpp"
#include "search/search.hpp"
#include "mpi/island_link.hpp"

namespace vorna {

namespace {

// About ten seconds of one thread's moves on the yeast pairs, a few meetings
// in a minute; more frequent meetings measured no better (user guide).
constexpr std::int64_t kDefaultMigrationInterval = 64'000'000;
constexpr vn_int kDefaultMigrants = 2;

// The search's stop (raised by a signal, or by the link when another rank
// fails), and the interruption by a signal on this rank or on another one.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_signal{false};

extern "C" void on_stop_signal(int) {
  g_signal.store(true);
  g_stop.store(true);
}

void install_stop_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

double steady_seconds() { return search_clock_now({}); }

// A failure on this rank, printed once, here. Other ranks name their rank so
// that a message from one machine of many can be traced.
void print_error(const island_link& link, const std::string& message) {
  std::fflush(stdout);
  if (link.rank() == 0)
    std::fprintf(stderr, "vorna-mpi: %s\n", message.c_str());
  else
    std::fprintf(stderr, "vorna-mpi: rank %d: %s\n", link.rank(), message.c_str());
  std::fflush(stderr);
}

// Every abandoned run carries its message.
std::string abort_message(const vn_abort& e) { return e.message.empty() ? vn_errstr() : e.message; }

// A failure that was already printed.
struct reported_failure {};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + " to send it to the other ranks");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input files of a run on the ranks other than 0: written into a private
// directory for the readers, removed when the copies have been read.
class private_copies {
 public:
  private_copies() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorna-mpi-XXXXXX";
    if (!mkdtemp(tmpl.data()))
      throw std::runtime_error(format_string("cannot create a directory for the input files in %s: %s",
                                             tmp && *tmp ? tmp : "/tmp", std::strerror(errno)));
    dir_ = tmpl;
  }
  ~private_copies() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  private_copies(const private_copies&) = delete;
  private_copies& operator=(const private_copies&) = delete;

  // The copy keeps the original's file name behind a prefix, so that the
  // readers choose the same format by suffix.
  std::string write(const std::string& prefix, const std::string& original, const std::string& bytes) const {
    const std::string path = (dir_ / (prefix + std::filesystem::path(original).filename().string())).string();
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write a copy of the input files to " + path);
    return path;
  }

 private:
  std::filesystem::path dir_;
};

// The options only vorna-mpi has, added to a subcommand of vorna's.
struct island_args {
  std::int64_t migration_interval = kDefaultMigrationInterval;
  vn_int migrants = kDefaultMigrants;
  CLI::Option* threads_opt = nullptr;
};

void add_island_options(CLI::App* cmd, island_args& a) {
  cmd->add_option("--migration-interval", a.migration_interval,
                  "Moves per thread between two meeting points at which each island sends its best alignments to "
                  "the next rank; 0: islands never meet")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str()
      ->type_name("N");
  cmd->add_option("--migrants", a.migrants, "Alignments each island sends at a meeting point")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->type_name("K");
  a.threads_opt = cmd->get_option("--threads");
  a.threads_opt->description(
      "Search threads per rank (default: the processors the rank may use, after its affinity mask and cgroup CPU "
      "quota, shared among the ranks of this machine whose masks overlap)");
}

vn_int default_threads(const island_link& link) {
  return std::max(1, usable_processors() / std::max(1, link.sharing_ranks()));
}

// The thread cap of vorna's searches, said once (by rank 0).
void warn_thread_cap(const island_link& link, vn_int& threads, const char* who, const char* verb) {
  std::string warning;
  if (cap_search_threads(threads, "--threads", warning, who, verb) && link.rank() == 0)
    std::fprintf(stderr, "vorna-mpi: warning: %s\n", warning.c_str());
}

// More threads than the rank's processors: says what limits them. A mask
// narrower than the machine comes from mpirun's binding unless mpirun was
// told --bind-to none (which it passes on as the binding policy "none").
void warn_if_bound(const island_link& link, vn_int threads) {
  if (link.rank() != 0) return;
  const processor_budget b = processor_budget_of();
  const int per_rank = std::max(1, b.usable / std::max(1, link.sharing_ranks()));
  if (per_rank >= threads) return;
  std::string cause = processor_limit_text(b);
  if (b.affinity < b.online && !(b.quota && std::ceil(*b.quota) < b.affinity)) {
    const char* policy = std::getenv("OMPI_MCA_hwloc_base_binding_policy");
    if (policy && std::string(policy) == "none")
      cause += " (a mask set before mpirun started, by taskset or a batch system)";
    else
      cause += format_string(" (mpirun binds ranks to cores unless given --bind-to none, or --map-by slot:PE=%d)",
                             threads);
  }
  if (link.sharing_ranks() > 1)
    cause += format_string("%s%d ranks of this machine share %s", cause.empty() ? "" : "; ", link.sharing_ranks(),
                           cause.empty() ? "its processors" : "them");
  std::fprintf(stderr, "vorna-mpi: warning: rank 0 may use %d processor%s for its %d threads: %s\n", per_rank,
               per_rank == 1 ? "" : "s", threads, cause.c_str());
}

// The part of a run that makes a search an island: the migration hook, the
// polling while the search runs, and the gathering of the islands' bests.
class island_search {
 public:
  island_search(island_link& link, const island_args& a, bool exact, vn_int threads)
      : link_(link), args_(a), exact_(exact), threads_(threads) {}

  std::int64_t interval() const { return link_.size() > 1 ? args_.migration_interval : 0; }

  search_migration_hook hook() {
    return [this](const search_migration& m) {
      const double t0 = steady_seconds();
      std::vector<permutation> in = link_.migrate(m, exact_);
      held_seconds_ += steady_seconds() - t0;
      return in;
    };
  }

  // While the threads search: notice failures elsewhere, take in messages.
  std::function<void(const search_progress&)> progress() {
    return [this](const search_progress&) { link_.poll(); };
  }

  // Rank 0: the best island's map, scored on this rank's pair, and the
  // completion lines about the islands; nullptr on the other ranks and when
  // an island failed.
  std::unique_ptr<alignment> gather(const search_result& own, const carrier& c, std::string& lines) {
    island_result mine;
    mine.ok = true;
    mine.score = own.best->score;
    mine.thread = own.thread;
    mine.moves_per_thread = own.moves_per_thread;
    mine.migrations = own.migrations;
    mine.maps_taken = link_.maps_received();
    mine.held_share = own.seconds > 0.0 ? held_seconds_ / own.seconds : 0.0;
    mine.mpi_share = own.seconds > 0.0 ? link_.mpi_seconds() / own.seconds : 0.0;
    mine.perm = own.best->perm->elements;
    const std::vector<island_result> all = link_.finish(std::move(mine));
    if (link_.rank() != 0 || link_.failed()) return nullptr;

    std::size_t win = 0;
    double held = 0.0, in_mpi = 0.0;
    std::int64_t taken = 0;
    std::string scores;
    for (std::size_t r = 0; r < all.size(); ++r) {
      if (all[r].score > all[win].score) win = r;
      held = std::max(held, all[r].held_share);
      in_mpi = std::max(in_mpi, all[r].mpi_share);
      taken += all[r].maps_taken;
      scores += format_string(r == 0 ? "%f" : " %f", static_cast<double>(all[r].score));
    }
    std::unique_ptr<alignment> best = alignment_calloc(own.best->domain, own.best->range);
    best->perm->elements = all[win].perm;
    std::unique_ptr<compute_aux_space> space =
        compute_aux_space_malloc(*best->domain, *best->range, score_index_create(*best->domain, *best->range));
    alignment_compute(*best, c, *space);

    lines += format_string("Islands: %d rank%s of %d thread%s, ", link_.size(), link_.size() == 1 ? "" : "s",
                           threads_, threads_ == 1 ? "" : "s");
    if (interval() > 0)
      lines += format_string("meeting every %lld moves per thread (%lld times, %lld alignments passed on)\n",
                             static_cast<long long>(interval()), static_cast<long long>(all[0].migrations),
                             static_cast<long long>(taken));
    else
      lines += "not meeting\n";
    lines += format_string("Best island: rank %d of %d (scores by rank: %s)\n", static_cast<int>(win), link_.size(),
                           scores.c_str());
    lines += format_string(
        "Communication (the most of any island): meeting points held the search up %.2f%% of its time, MPI calls "
        "took %.2f%%\n",
        100.0 * held, 100.0 * in_mpi);
    return best;
  }

 private:
  island_link& link_;
  island_args args_;
  bool exact_;
  vn_int threads_;
  double held_seconds_ = 0.0;  // in the hook, while the island's threads wait
};

// The run's seed: the one given, or the clock's on rank 0 (drawn once).
std::uint32_t run_seed(bool given, std::uint32_t seed) { return given ? seed : clock_seed(); }

// The inputs of a run, `paths`: network 1, network 2, the similarity and the
// polish's alignment ("" when not given). Rank 0 loads them, has the last one
// checked by `check_extra` (so that a bad one stops the run before anyone
// starts) and sends their bytes, or on failure the failure, and rethrows; the
// others receive them and load their private copies.
struct run_inputs {
  network_pair nets;
  std::uint32_t seed = 0;
  std::string extra_path;  // on every rank: where the extra file can be read
  std::unique_ptr<private_copies> copies;
};

// `base` says how the files are read (their formats, the measure, the
// weight), the paths where they are.
run_inputs load_inputs(island_link& link, const std::vector<std::string>& paths, std::uint32_t seed,
                       const run_config& base, const std::function<void(const network_pair&)>& check_extra) {
  auto load = [&](const std::string& n1, const std::string& n2, const std::string& similarity) {
    run_config c = base;
    c.network1 = n1;
    c.network2 = n2;
    c.similarity_file.reset();
    if (!similarity.empty()) c.similarity_file = similarity;
    return load_network_pair(c);
  };
  run_inputs in;
  if (link.rank() == 0) {
    island_setup s;
    try {
      in.nets = load(paths[0], paths[1], paths[2]);
      in.extra_path = paths[3];
      if (check_extra) check_extra(in.nets);
      for (const std::string& p : paths) {
        s.present.push_back(!p.empty());
        s.files.push_back(p.empty() ? std::string() : file_bytes(p));
      }
    } catch (...) {
      link.send_setup(island_setup{});
      throw;
    }
    s.ok = true;
    s.seed = seed;
    in.seed = seed;
    link.send_setup(s);
    return in;
  }
  island_setup s = link.receive_setup();
  if (!s.ok) throw reported_failure{};
  if (s.files.size() != 4) throw std::runtime_error("island setup: wrong number of files");
  in.seed = s.seed;
  in.copies = std::make_unique<private_copies>();
  const char* prefixes[] = {"network1-", "network2-", "similarity-", "alignment-"};
  std::vector<std::string> local(4);
  for (std::size_t i = 0; i < 4; ++i)
    if (s.present[i]) local[i] = in.copies->write(prefixes[i], paths[i].empty() ? "file" : paths[i], s.files[i]);
  in.nets = load(local[0], local[1], local[2]);
  in.extra_path = local[3];
  return in;
}

// ---- align ----

// The request's refusal when it names no budget.
constexpr request_labels kIslandLabels{kCommandLineLabels.seconds,
                                       kCommandLineLabels.moves,
                                       kCommandLineLabels.similarity_format,
                                       kCommandLineLabels.threads,
                                       kCommandLineLabels.one_budget_only,
                                       "vorna-mpi runs the timed search: give --seconds S or --moves N"};

int island_align(island_link& link, align_args& a, const island_args& ia, double origin) {
  if (ia.threads_opt->count() == 0) a.p.number_of_threads = default_threads(link);
  // Every rank runs with the capped count; rank 0 says so.
  warn_thread_cap(link, a.p.number_of_threads, "the search", "searching");
  warn_if_bound(link, a.p.number_of_threads);
  run_request request = align_request_of(a);
  request.unbudgeted = unbudgeted_run::refused;
  vornaparams& p = request.params;
  const bool exact = request_budget(request) == budget_kind::moves;
  if (link.rank() == 0) {
    auto advise = [](const char* message) { std::fprintf(stderr, "vorna-mpi: warning: %s\n", message); };
    if (!request_check(request, kIslandLabels, advise)) {
      print_error(link, vn_errstr());
      link.send_setup(island_setup{});
      throw reported_failure{};
    }
  }
  const std::uint32_t seed = run_seed(a.seed_opt->count() > 0, a.seed);
  const std::string similarity =
      p.node_optimizing_measure != 0 && p.node_matrix_comparison_file ? *p.node_matrix_comparison_file : "";
  const std::vector<std::string> paths{p.source_graph_file, p.target_graph_file, similarity, ""};
  const run_config reading = run_config_of(p, request_similarity_kind(request));

  island_search islands(link, ia, exact, p.number_of_threads);
  const carrier* car = nullptr;
  run_inputs inputs;
  timed_run_options options = request_timed_options(request);
  options.origin = origin;
  options.stop = &g_stop;
  options.interrupt = &g_signal;
  options.migration_interval = islands.interval();
  options.migration_count = ia.migrants;
  options.on_migration = islands.hook();
  options.on_progress = islands.progress();
  options.gather = [&](const search_result& found, std::string& lines) { return islands.gather(found, *car, lines); };
  if (link.rank() == 0) {
    // The parameter file comes first, as in vorna; the inputs are read and
    // sent inside the run, within its time budget.
    options.seed = seed;
    options.load_pair = [&] {
      inputs = load_inputs(link, paths, seed, reading, nullptr);
      car = inputs.nets.car.get();
      return std::move(inputs.nets);
    };
  } else {
    inputs = load_inputs(link, paths, 0, reading, nullptr);
    car = inputs.nets.car.get();
    options.seed = island_seed(inputs.seed, link.rank());
    options.write_parameters = false;
    options.json_file.clear();  // rank 0 writes the files
    options.load_pair = [&] { return std::move(inputs.nets); };
  }
  try {
    run_timed_search(p, options);
  } catch (...) {
    if (link.rank() == 0 && !link.setup_done()) link.send_setup(island_setup{});  // the parameter file failed
    throw;
  }
  return link.failed() ? 1 : link.interrupted() ? kInterruptedStatus : 0;
}

// ---- polish ----

int island_polish(island_link& link, polish_args& a, const island_args& ia) {
  if (ia.threads_opt->count() == 0) a.threads = default_threads(link);
  warn_thread_cap(link, a.threads, "polish", "polishing");
  warn_if_bound(link, a.threads);
  std::string dir;
  if (link.rank() == 0) {
    std::string error = polish_args_check(a, dir);
    if (error.empty()) {
      // As vorna polish checks its outputs: none over an input or another output.
      if (!check_run_files(polish_run_files(a, format_string("%s/%s", dir.c_str(), a.output_name.c_str()))))
        error = vn_errstr();
    }
    if (!error.empty()) {
      print_error(link, error);
      link.send_setup(island_setup{});
      throw reported_failure{};
    }
  }
  const bool exact = a.moves_opt->count() > 0;
  const std::uint32_t seed = run_seed(a.seed_opt->count() > 0, a.seed);
  // Rank 0 reads the alignment once before anything goes out, so that a bad
  // one stops the run before the islands start.
  auto check_alignment = [&](const network_pair& nets) {
    rng r(seed);
    read_scored_alignment(nets, a.alignment_file, r);
  };
  const run_config reading = pair_config(a.network1, a.network2, a.measure, a.alpha, a.similarity,
                                         a.similarity_format, a.network_options);
  run_inputs in = load_inputs(link, {a.network1, a.network2, a.similarity, a.alignment_file}, seed, reading,
                              check_alignment);
  // As in vorna polish: the start's tail, then the search's seed, from one generator.
  rng r(island_seed(in.seed, link.rank()));
  scored_alignment start = read_scored_alignment(in.nets, in.extra_path, r);

  island_search islands(link, ia, exact, a.threads);
  polish_settings ps;
  ps.seconds = a.seconds;
  ps.moves = exact ? a.moves : 0;
  ps.n_threads = a.threads;
  ps.seed = r.next32();
  ps.stop = &g_stop;
  ps.on_progress = islands.progress();
  ps.migration_interval = islands.interval();
  ps.migration_count = ia.migrants;
  ps.on_migration = islands.hook();
  polish_outcome outcome = polish_alignments(*in.nets.car, {start.a.get()}, ps);
  // The islands' bests go to rank 0 as search results do.
  search_result found;
  found.best = std::move(outcome.best);
  found.thread = outcome.search.thread;
  found.moves_per_thread = outcome.search.moves_per_thread;
  found.migrations = outcome.search.migrations;
  found.seconds = outcome.search.seconds;
  std::string lines;
  outcome.best = islands.gather(found, *in.nets.car, lines);
  if (!outcome.best) return link.failed() ? 1 : 0;
  const bool stopped = outcome.search.stopped;
  const bool interrupted = link.interrupted();

  vn_finalstr_set("VORNA++ has finished polishing.\n");
  std::string summary = polish_summary(ps, outcome) + lines;
  if (interrupted)
    summary += "Interrupted: the polish was cut short.\n";
  else if (stopped)
    summary += "Stopped early: the files hold the best alignment found so far.\n";
  std::fputs(summary.c_str(), stdout);
  vn_finalstr_append(summary);
  write_final_outputs(*outcome.best, format_string("%s/%s", dir.c_str(), a.output_name.c_str()), *start.space, {},
                      a.json);
  std::fflush(stdout);
  return interrupted ? kInterruptedStatus : 0;
}

}  // namespace

int mpi_main(int argc, char** argv) {
  const double origin = steady_seconds();
  install_stop_signals();
  island_link link(argc, argv, &g_stop);
  link.watch_interrupt(&g_signal);
  // Only rank 0 reports on standard output; the others' load reports and
  // records would repeat it.
  if (link.rank() != 0 && !std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);

  CLI::App app{"Global alignment of two networks: the timed search as islands, one per MPI rank.", "vorna-mpi"};
  configure_app(app, "vorna-mpi");
  align_args align;
  polish_args polish;
  island_args align_islands, polish_islands;
  // The islands read no annotations: their result is scored with `vorna score`.
  add_align(app, align, false);
  add_polish(app, polish, false);
  add_island_options(app.get_subcommand("align"), align_islands);
  app.get_subcommand("align")->description(
      "Align network 1 into network 2 with the self-tuning search (--seconds S or --moves N), one island per "
      "rank;\nthe generation options of `vorna align` are refused.");
  app.get_subcommand("polish")->description(
      "Improve an alignment file (from this tool or any other) by local search, one island per rank.");
  add_island_options(app.get_subcommand("polish"), polish_islands);
  check_plain_numbers(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Every rank parsed the same command line; one of them speaks.
    if (link.rank() == 0) return app.exit(e);
    return e.get_exit_code();
  }

  int status = 0;
  bool local_failure = false;
  try {
    status = app.got_subcommand("align") ? island_align(link, align, align_islands, origin)
                                         : island_polish(link, polish, polish_islands);
  } catch (const reported_failure&) {
    status = 1;
  } catch (const vn_abort& e) {
    print_error(link, abort_message(e));
    status = 1;
    local_failure = true;
  } catch (const std::exception& e) {
    print_error(link, e.what());
    status = 1;
    local_failure = true;
  }
  if (!link.setup_ok()) return status;  // nothing was started: every rank ends on its own
  if (local_failure && !link.finished()) {
    try {
      link.finish(island_result{});
    } catch (const std::exception& e) {
      print_error(link, e.what());
    }
  }
  if (link.rank() == 0) {
    link.send_status(status);
    return status;
  }
  return std::max(status, link.receive_status());
}

}  // namespace vorna
