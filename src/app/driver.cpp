// One whole run of the genetic algorithm; see driver.hpp.
#include "app/driver.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

#include "align/alignment.hpp"
#include "align/alignment_export.hpp"
#include "align/alignment_io.hpp"
#include "align/stats.hpp"
#include "app/outputs.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/line_reader.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "search/polish.hpp"
#include "ga/population.hpp"
#include "ga/population_stats.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

namespace {

// Prints a completion line and appends it to the completion text.
void report_line(const std::string& line) {
  console_print(line);
  vn_finalstr_append(line);
}

// Takes a snapshot of a ranked population for the history and the progress callback. Member 0 is
// the best by rank, so no search for a maximum is made, and the edge ratios are those of that
// member alone. The population must not be empty, since the mean divides by its size.
run_progress progress_of(const population& pop, vn_int generation, vn_int number_of_generations,
                         std::chrono::steady_clock::time_point start) {
  run_progress p;
  p.generation = generation;
  p.number_of_generations = number_of_generations;
  const alignment& best = *pop.alignments[0];
  p.best_score = best.score;
  double sum = 0.0;
  // Summed in double and narrowed to float only after the division, so rounding does not build up
  // over a large population.
  for (vn_int i = 0; i < pop.size; ++i) sum += pop.alignments[static_cast<std::size_t>(i)]->score;
  p.mean_score = static_cast<float>(sum / pop.size);
  const edge_ratios r = alignment_edge_ratios(best);
  p.best_ec = r.ec;
  p.best_ics = r.ics;
  p.best_s3 = r.s3;
  p.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return p;
}

// Writes one row in the column order of the header that run_simulation puts in the file; the two
// must change together. A null file means no history was asked for, which lets the caller pass its
// pointer unchecked. The elapsed time is left out of the row.
void history_write(atomic_file* f, const run_progress& p) {
  if (!f) return;
  f->write(format_string("%d,%f,%f,%f,%f,%f\n", p.generation, static_cast<double>(p.best_score),
                         static_cast<double>(p.mean_score), static_cast<double>(p.best_ec),
                         static_cast<double>(p.best_ics), static_cast<double>(p.best_s3)));
}

}  // namespace

void write_final_outputs(const alignment& best, const std::string& prefix, compute_aux_space& space,
                         const std::string& parameter_text, const std::string& json_file, const go_data* go,
                         const export_request& export_to) {
  // The order of the names matters: 0 is the statistics file, 1 the alignment and 2 the common
  // subgraph. The indices are used again in the completion lines below.
  const std::vector<std::string> names = final_output_names(prefix);
  std::string record = alignment_stats_record(best, -1);
  if (go) record += go_measures_text(go_measures_of(*go, alignment_images(best)));
  console_print(record);
  // Every file complete on disk before the first one replaces its
  // predecessor, so the set is mixed for no longer than the renames take,
  // and a full disk leaves the previous set whole.
  atomic_file stats(names[0], "population_save_best_stats");
  stats.write(record);
  atomic_file al(names[1], "alignment_write");
  al.write(alignment_text(best));
  atomic_file sif(names[2], "alignment_graph_write");
  sif.write(alignment_common_subgraph_text(best, space));
  // A pointer that stays null marks an output that was not requested; the finish and publish steps
  // below test the pointers rather than the options again.
  std::unique_ptr<atomic_file> params, json, exported;
  if (!parameter_text.empty()) {
    params = std::make_unique<atomic_file>(prefix + "_params.txt");
    params->write(parameter_text);
  }
  if (!json_file.empty()) {
    json = std::make_unique<atomic_file>(json_file, "alignment_save_json");
    json->write(alignment_measures_json(alignment_measures_of(best, space, nullptr, go)));
  }
  if (!export_to.file.empty()) {
    exported = std::make_unique<atomic_file>(export_to.file, "alignment_export");
    exported->write(alignment_export_text(best, export_to.format, go));
  }
  stats.finish();
  al.finish();
  sif.finish();
  if (params) params->finish();
  if (json) json->finish();
  if (exported) exported->finish();
  stats.publish();
  report_line(format_string("Final alignment statistics saved to %s\n", shown_name(names[0]).c_str()));
  al.publish();
  report_line(format_string("Final alignment saved to %s\n", shown_name(names[1]).c_str()));
  sif.publish();
  report_line(format_string("Common conserved subgraph saved to %s\n", shown_name(names[2]).c_str()));
  if (json) {
    json->publish();
    report_line(format_string("Final statistics (JSON) saved to %s\n", shown_name(json_file).c_str()));
  }
  if (exported) {
    exported->publish();
    report_line(format_string("Alignment graph saved to %s\n", shown_name(export_to.file).c_str()));
  }
  // Published last and without a completion line, unlike the other files.
  if (params) params->publish();
}

// Checks the flags and the clock before each generation, never within one. A stop returns at once,
// while an interruption or the time limit leaves the loop with the population ranked as the last
// full generation left it. If the limit is found passed before generation 41 of 100, done is 40.
// With zero generations the loop does not run and done stays 0.
generations_outcome run_generations(population& pop, const carrier& car, vn_int number_of_generations,
                                    const run_options& options, std::chrono::steady_clock::time_point start,
                                    const std::function<void(vn_int)>& after_generation) {
  const bool limited = options.time_limit_minutes.has_value();
  // Minutes to seconds, so 1.5 becomes 90. The value is read only when a limit was given.
  const double limit_seconds = limited ? *options.time_limit_minutes * 60.0 : 0.0;
  generations_outcome out;
  for (vn_int g = 1; g <= number_of_generations; ++g) {
    // Tested before the interruption, so when both flags are set the run counts as stopped and its
    // final files are not written.
    if (options.stop && options.stop->load()) {
      out.stopped = true;
      return out;
    }
    if (options.interrupt && options.interrupt->load()) {
      out.interrupted = true;
      break;
    }
    // A generation that has begun runs to its end, so a run can pass its limit by up to the length
    // of one generation.
    if (limited && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit_seconds) {
      out.time_up = true;
      break;
    }
    population_step_roulette(pop, car, g);
    // Set once the step has returned, so the count covers complete generations only.
    out.done = g;
    if (after_generation) after_generation(g);
  }
  return out;
}

polish_outcome polish_population(const population& pop, const carrier& car, vn_int number_of_threads,
                                 rng& interface_rng, const run_options& options, polish_settings& ps) {
  // Anneal the best members, one per thread in rank order.
  ps.seconds = options.polish_seconds;
  ps.n_threads = number_of_threads;
  // This draw advances the run's generator, so the polish seed depends on the run seed and on the
  // draws made before it. Moving the call among other draws changes the results for a given seed.
  ps.seed = interface_rng.next32();
  // The window's stop and an interruption both end the search early; only
  // the stop abandons the final files (the two are never both given).
  ps.stop = options.stop ? options.stop : options.interrupt;
  ps.on_progress = options.on_polish_progress;
  std::vector<const alignment*> starts;
  // With 50 members and 8 threads the first 8 are annealed; with 4 members and 8 threads there are
  // 4 starts, though n_threads stays 8. The pointers are borrowed, so the population must stay
  // alive and unchanged until the search returns.
  for (vn_int i = 0; i < pop.size && i < number_of_threads; ++i)
    starts.push_back(pop.alignments[static_cast<std::size_t>(i)].get());
  return polish_alignments(car, starts, ps);
}

run_outcome run_simulation(const vornaparams& p, const run_options& options) {
  const run_config config = run_config_of(p, options.similarity_kind, options.go);
  const vn_int population_size = p.population_size, elite_count = p.elite_count;
  const vn_int number_of_generations = p.number_of_generations, output_frequency = p.output_frequency;
  const vn_int number_of_threads = config.threads;
  const char* initial_population_file = p.initial_population_file ? p.initial_population_file->c_str() : nullptr;
  // Taken before the inputs are read, so loading and building the population count towards the
  // time limit and the elapsed seconds.
  const auto start = std::chrono::steady_clock::now();
  // One seed for the whole run: the interface generator and every breeding
  // worker's (the front end usually resolved and recorded it already).
  const std::uint32_t seed = options.seed ? *options.seed : clock_seed();
  rng interface_rng(seed);

  // The history goes to a temporary file until the run has its results, so a
  // rerun keeps the previous history until then.
  std::unique_ptr<atomic_file> history;
  if (!options.history_file.empty()) {
    // Probed before the networks are loaded, so a history path that cannot be written ends the run
    // at once instead of after a long read.
    if (const int err = probe_output(options.history_file); err != 0) {
      vn_error("Error creating history file: %s (%s)", options.history_file.c_str(), reason_text(err).c_str());
      vn_quit(1);
    }
    history = std::make_unique<atomic_file>(options.history_file);
    history->write("generation,best_score,mean_score,EC,ICS,S3\n");
  }

  // A stop or a signal while the inputs are read (a similarity file may take
  // minutes) ends the run there, before anything is written.
  network_pair nets;
  // Declared after the networks, so it is destroyed before the graphs and scoring settings it was
  // built from.
  population_ptr pop;
  const graph* domain = nullptr;
  const graph* range = nullptr;
  carrier* car = nullptr;
  try {
    // Lives to the end of the try block, so it covers both the loading and the building of the
    // population; the generations have their own checks.
    read_watch watch(options.stop, options.interrupt);
    nets = load_network_pair(config);
    domain = nets.domain.get();
    range = nets.range.get();
    car = nets.car.get();

    population_options po;
    po.interface_rng = &interface_rng;
    po.seed = seed;
    po.reference = options.reference;
    po.stop = options.stop;
    // Catches a stop raised once loading is over, before work on the population starts.
    if (options.stop && options.stop->load()) return run_outcome::stopped;
    pop = initial_population_file
              ? population_read(*car, population_size, elite_count, *domain, *range, initial_population_file,
                                number_of_threads, po)
              : population_random(*car, population_size, elite_count, *domain, *range, number_of_threads, po);
  } catch (const read_cancelled& c) {
    // A stop ends silently. An interruption sets the completion text anew first, because
    // report_line only appends to it.
    if (!c.interrupted) return run_outcome::stopped;
    vn_finalstr_set("");
    report_line("Interrupted while reading the inputs: no files were written.\n");
    console_flush();
    return run_outcome::interrupted;
  }
  if (!pop) return run_outcome::stopped;  // stopped while the population was built

  const char* mname = edge_measure_name(car->measure);
  const std::string& prefix = config.output_prefix;
  const std::string stats_name = format_string("%s_stats.txt", prefix.c_str());

  auto after_generation = [&](vn_int g) {
    // The mean and the edge ratios cost work in each generation, so they are skipped when nobody
    // reads them.
    if (!history && !options.on_progress) return;
    const run_progress p = progress_of(*pop, g, number_of_generations, start);
    history_write(history.get(), p);
    if (options.on_progress) options.on_progress(p);
  };
  // Records the initial population as generation 0, before any breeding.
  after_generation(0);

  const generations_outcome gens =
      run_generations(*pop, *car, number_of_generations, options, start, [&](vn_int g) {
        // Each interim alignment gets a file of its own, as the name ends in the generation:
        // population 100, 2000 generations and g 500 give an ending of _100_2000_500.txt. The
        // statistics go to the same file name each time.
        if (is_interim_generation(g, number_of_generations, output_frequency)) {
          const std::string name = format_string("%s_%s_%d_%d_%d.txt", prefix.c_str(), mname, population_size,
                                                 number_of_generations, g);
          alignment_write(*pop->alignments[0], name.c_str());
          population_save_best_stats(g, *pop, stats_name.c_str());
        }
        after_generation(g);
        if (history) history->flush();
      });
  // Leaves before the final files and before the history is committed.
  if (gens.stopped) return run_outcome::stopped;
  // Reads the flag afresh, since an interruption may arrive during the polish, after the loop's
  // outcome was fixed.
  auto was_interrupted = [&] { return options.interrupt && options.interrupt->load(); };
  bool interrupted = gens.interrupted;

  vn_finalstr_set("VORNA++ has finished running.\n");
  if (gens.time_up)
    report_line(format_string("Time limit reached: stopped after %d of %d generations.\n", gens.done,
                              number_of_generations));
  if (interrupted && options.interrupt_is_stop)
    report_line(format_string("Stopped early after %d of %d generations: the files hold the best alignment found "
                              "so far.\n",
                              gens.done, number_of_generations));
  else if (interrupted)
    report_line(format_string("Interrupted: stopped after %d of %d generations.\n", gens.done, number_of_generations));
  // A run that reached its time limit is still polished, for the full polish_seconds on top of the
  // limit; an interrupted one goes straight to its final files.
  if (options.polish_seconds > 0.0 && !interrupted) {
    // The final files are those of the best map the search saw.
    polish_settings ps;
    const polish_outcome polished = polish_population(*pop, *car, number_of_threads, interface_rng, options, ps);
    // The polish returns a best map even when cut short by a stop, so the flag is tested again
    // here to discard it.
    if (options.stop && options.stop->load()) return run_outcome::stopped;
    report_line(polish_summary(ps, polished));
    if (was_interrupted()) {
      interrupted = true;
      report_line("Interrupted: the polish was cut short.\n");
    }
    write_final_outputs(*polished.best, prefix, *pop->compute_spaces[0], options.parameter_text, options.json_file,
                        nets.go.get(), options.export_to);
    if (options.on_final) options.on_final(*polished.best, *car, nets.go.get());
  } else {
    write_final_outputs(*pop->alignments[0], prefix, *pop->compute_spaces[0], options.parameter_text,
                        options.json_file, nets.go.get(), options.export_to);
    if (options.on_final) options.on_final(*pop->alignments[0], *car, nets.go.get());
  }
  // Committed after the final files are in place, so a failure while writing those does not
  // replace the earlier history.
  if (history) history->commit();
  console_flush();
  return interrupted ? run_outcome::interrupted : run_outcome::completed;
}

}  // namespace vorna
