// The timed search run behind `vorna align --seconds`; see timed_run.hpp.
#include "app/timed_run.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "app/driver.hpp"
#include "app/outputs.hpp"
#include "core/console.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "search/portfolio.hpp"
#include "search/ties.hpp"
#include "search/search.hpp"

namespace vorna {

namespace {

// Time kept back at the end of a timed run for choosing the result (two full
// counts per thread) and writing the final files (a few scorings' worth), from
// how long one full scoring of a map took.
double writing_reserve(double scoring_seconds, vn_int n_threads) {
  return 0.1 + (6.0 + 2.0 * n_threads) * scoring_seconds;
}

// Constructive starts built at most.
constexpr vn_int kDistinctStarts = 4;

// Share of a timed budget kept for choosing among maps of the best score.
constexpr double kTieShare = 0.005;

// Share of a timed budget the constructive starts may take at most.
constexpr double kBuildShare = 0.4;

// Network-1 size from which most members start from constructive maps.
constexpr vn_int kLargePair = 4096;

}  // namespace

search_result timed_search(const graph& domain, const graph& range, const carrier& car, vn_int n_threads,
                           std::uint32_t seed, const timed_run_options& options, double t0, compute_aux_space& space,
                           const std::function<void(double, double)>& on_built) {
  const bool timed = options.moves <= 0;
  rng r(seed);
  const std::shared_ptr<const anneal_index> index = anneal_index_create(domain, range);
  const vn_int n = n_threads;

  // The constructive starts, within a share of the budget; the stop and
  // the budget end the build within milliseconds at any size.
  build_control ctl;
  ctl.stop = options.stop ? options.stop : options.interrupt;
  ctl.clock = options.clock;
  ctl.n_threads = n;
  if (timed) ctl.deadline = t0 + kBuildShare * options.seconds;
  portfolio_options po;
  po.seed = r.next32();
  const bool large = domain.n_vertices > kLargePair;
  // Start maps, a portfolio: some members polish the constructive starts
  // (cold), the others anneal random maps from hot. Uniform moves from a
  // random map find little on large pairs, so there most members start from
  // the constructive maps; on small ones most anneal from hot.
  // A lone thread takes the best constructive start: the refined starts beat
  // what one hot chain reaches in a short budget on every pair measured.
  const vn_int minority = n == 1 ? 0 : std::max<vn_int>(1, n / 4);
  vn_int n_built = n == 1 ? 1 : large ? n - minority : minority;
  po.seed_extend_starts = std::min(n_built, kDistinctStarts);
  const start_portfolio built = n_built > 0 ? portfolio_build(*index, car, ctl, po) : start_portfolio{};
  if (built.starts.empty()) n_built = 0;

  std::vector<std::unique_ptr<permutation>> starts;
  std::vector<std::uint8_t> cold;
  for (vn_int t = 0; t < n; ++t) {
    if (t < n_built) {
      starts.push_back(std::make_unique<permutation>(built.starts[static_cast<std::size_t>(t) % built.starts.size()].map));
    } else {
      starts.push_back(permutation_calloc(range.n_vertices));
      permutation_randomize(*starts.back(), r);
    }
    cold.push_back(t < n_built ? 1 : 0);
  }
  std::unique_ptr<alignment> probe = alignment_calloc(&domain, &range);
  probe->perm->elements = starts[0]->elements;
  const double t_score = search_clock_now(options.clock);
  alignment_compute(*probe, car, space);
  const double scoring_seconds = search_clock_now(options.clock) - t_score;
  const double t_built = search_clock_now(options.clock);

  search_options so;
  so.n_threads = n_threads;
  so.seed = r.next32();
  so.stop = options.stop ? options.stop : options.interrupt;
  so.clock = options.clock;
  so.progress_origin = t0;
  so.on_progress = options.on_progress;
  so.migration_interval = options.migration_interval;
  so.migration_count = options.migration_count;
  so.on_migration = options.on_migration;
  so.cold_starts = cold;
  so.exchange = search_exchange::crossover;
  so.exchange_rounds = 16;
  // The chains freeze far above the end temperature: reach the knee (the
  // smallest typical worsening move accepted one time in ten) at 90% of the
  // budget and quench in the rest, instead of spending the last third frozen.
  so.knee_probability = 0.1;
  so.knee_fraction = 0.9;
  // The tie-breaking climb after the search takes a small share of the budget.
  const double tie_seconds = built.candidates ? kTieShare * options.seconds : 0.0;
  if (timed)
    so.seconds =
        std::max(0.0, options.seconds - (t_built - t0) - writing_reserve(scoring_seconds, n) - tie_seconds);
  else
    so.moves = options.moves;
  if (on_built) on_built(static_cast<double>(probe->score), t_built);
  std::vector<const permutation*> start_ptrs;
  for (const auto& s : starts) start_ptrs.push_back(s.get());
  search_result res = search_run(*index, car, start_ptrs, so);
  if (built.candidates && res.best) {
    // Among maps of the best score, the one whose pairs are also alike by
    // topological similarity; never lowers the score.
    anneal_state s;
    anneal_state_init(s, *index, car, *res.best->perm);
    build_control tie_ctl = ctl;
    tie_ctl.deadline = 0.0;
    if (timed) tie_ctl.deadline = search_clock_now(options.clock) + tie_seconds;
    const tie_result tr = tie_break(s, *built.candidates, tie_ctl);
    if (tr.moves > 0) anneal_state_store(s, *res.best);
  }
  return res;
}

std::string timed_search_summary(const timed_run_options& options, vn_int n_threads, const search_result& found,
                                 float score) {
  const std::string budget =
      options.moves > 0 ? std::string("a fixed budget")
                        : format_string("%.1f s of %g s", found.seconds, options.seconds);
  return format_string("Searched for %s (%d threads, %lld moves each): score %f\n", budget.c_str(), n_threads,
                       static_cast<long long>(found.moves_per_thread), static_cast<double>(score));
}

timed_run_result run_timed_search(const vornaparams& p, const timed_run_options& options) {
  const double t0 = options.origin >= 0.0 ? options.origin : search_clock_now(options.clock);
  timed_run_result out;
  out.seed = options.seed ? *options.seed : clock_seed();
  out.n_threads = std::max<vn_int>(1, p.number_of_threads);
  const bool timed = options.moves <= 0;

  auto phase = [&](search_phase ph, double best) {
    if (!options.on_progress) return;
    search_progress sp;
    sp.phase = ph;
    sp.best_score = best;
    const double now = search_clock_now(options.clock);
    sp.elapsed_seconds = now - t0;
    sp.remaining_seconds = timed ? std::max(0.0, options.seconds - sp.elapsed_seconds) : 0.0;
    options.on_progress(sp);
  };

  run_extras extras;
  extras.seed = out.seed;  // given or drawn, so that the run can be repeated
  if (timed)
    extras.seconds = options.seconds;
  else
    extras.moves = options.moves;
  if (options.similarity_format_name) extras.similarity_format = options.similarity_format_name;
  extras.go = options.go;
  // Every output is checked before the work; the parameter file is written
  // with the final files, so a failed or interrupted rerun leaves the
  // previous results whole. (A run whose caller writes no files skips both.)
  std::string parameter_text;
  if (options.write_parameters) {
    if (!check_run_files(align_run_files(p, {}, options.go, options.json_file, options.export_to.file))) vn_quit(1);
    parameter_text = simulation_parameters_text(p, extras);
  }

  phase(search_phase::construction, 0.0);
  network_pair nets =
      options.load_pair ? options.load_pair() : load_network_pair(run_config_of(p, options.similarity_kind, options.go));
  const graph& domain = *nets.domain;
  const graph& range = *nets.range;
  const double t_loaded = search_clock_now(options.clock);
  out.load_seconds = t_loaded - t0;

  std::unique_ptr<compute_aux_space> space = compute_aux_space_malloc(domain, range, score_index_create(domain, range));
  double t_built = t_loaded;
  search_result found = timed_search(domain, range, *nets.car, out.n_threads, out.seed, options, t0, *space,
                                     [&](double start_score, double t) {
                                       t_built = t;
                                       out.construction_seconds = t_built - t_loaded;
                                       phase(search_phase::search, start_score);
                                     });
  const double t_searched = search_clock_now(options.clock);
  out.search_seconds = t_searched - t_built;
  out.moves_per_thread = found.moves_per_thread;
  const bool interrupted = found.stopped && options.interrupt && options.interrupt->load();
  out.outcome = interrupted ? run_outcome::interrupted : found.stopped ? run_outcome::stopped : run_outcome::completed;
  std::string island_lines;
  std::unique_ptr<alignment> gathered;
  if (options.gather) {
    gathered = options.gather(found, island_lines);
    if (!gathered) {
      out.total_seconds = search_clock_now(options.clock) - t0;
      return out;
    }
  }
  const alignment& best = gathered ? *gathered : *found.best;
  out.score = best.score;

  phase(search_phase::writing, static_cast<double>(best.score));
  vn_finalstr_set("VORNA++ has finished running.\n");
  std::string summary = timed_search_summary(options, out.n_threads, found, best.score);
  summary += island_lines;
  if (interrupted)
    summary += "Interrupted: the search was cut short; the files hold the best alignment found so far.\n";
  else if (found.stopped)
    summary += "Stopped early: the files hold the best alignment found so far.\n";
  console_print(summary);
  vn_finalstr_append(summary);
  const std::string prefix = p.output_file_prefix ? *p.output_file_prefix : std::string();
  write_final_outputs(best, prefix, *space, parameter_text, options.json_file, nets.go.get(), options.export_to);
  console_flush();
  const double t_end = search_clock_now(options.clock);
  out.writing_seconds = t_end - t_searched;
  out.total_seconds = t_end - t0;
  console_print(format_string("Phase times: reading %.2f s, start maps %.2f s, search %.2f s, files %.2f s\n",
                              out.load_seconds, out.construction_seconds, out.search_seconds, out.writing_seconds));
  console_flush();
  // After the budget's accounting: what the caller does with the result is
  // not part of the search.
  if (options.on_final) options.on_final(best, *nets.car, nets.go.get());
  return out;
}

}  // namespace vorna
