// One whole run of the genetic algorithm; see driver.hpp.
#include "app/driver.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "ga/polish.hpp"
#include "ga/population.hpp"
#include "ga/stats.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

namespace {

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void print_line(const std::string& line) { std::fputs(line.c_str(), stdout); }

// Prints a completion line and appends it to the completion text.
void report_line(const std::string& line) {
  print_line(line);
  vn_finalstr_append(line);
}

run_progress progress_of(const population& pop, vn_int generation, vn_int number_of_generations,
                         std::chrono::steady_clock::time_point start) {
  run_progress p;
  p.generation = generation;
  p.number_of_generations = number_of_generations;
  const alignment& best = *pop.alignments[0];
  p.best_score = best.score;
  double sum = 0.0;
  for (vn_int i = 0; i < pop.size; ++i) sum += pop.alignments[static_cast<std::size_t>(i)]->score;
  p.mean_score = static_cast<float>(sum / pop.size);
  const edge_ratios r = alignment_edge_ratios(best);
  p.best_ec = r.ec;
  p.best_ics = r.ics;
  p.best_s3 = r.s3;
  p.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return p;
}

void history_write(std::FILE* f, const run_progress& p) {
  if (!f) return;
  std::fputs(format_string("%d,%f,%f,%f,%f,%f\n", p.generation, static_cast<double>(p.best_score),
                           static_cast<double>(p.mean_score), static_cast<double>(p.best_ec),
                           static_cast<double>(p.best_ics), static_cast<double>(p.best_s3))
                 .c_str(),
             f);
  std::fflush(f);
}

}  // namespace

const char* measure_name(vn_int measure) {
  switch (measure) {
    case 0:
      return "EC";
    case 1:
      return "ICS";
    default:
      return "S3";
  }
}

bool is_interim_generation(vn_int generation, vn_int number_of_generations, vn_int output_frequency) {
  if (output_frequency == 0) return false;
  const vn_int interval = number_of_generations / output_frequency;
  return interval > 0 && generation % interval == 0;
}

void write_final_outputs(const alignment& best, const std::string& prefix, compute_aux_space& space) {
  const std::string stats_name = format_string("%s_final_stats.txt", prefix.c_str());
  alignment_save_stats(best, -1, stats_name.c_str());
  report_line(format_string("Final alignment statistics saved to %s\n", stats_name.c_str()));

  const std::string alignment_name = format_string("%s_final_alignment.txt", prefix.c_str());
  alignment_write(best, alignment_name.c_str());
  report_line(format_string("Final alignment saved to %s\n", alignment_name.c_str()));

  const std::string sif_name = format_string("%s_final_visualize.sif", prefix.c_str());
  alignment_common_subgraph_write(best, sif_name.c_str(), space);
  report_line(format_string("Common conserved subgraph saved to %s\n", sif_name.c_str()));
}

void check_network_sizes(const graph& domain, const graph& range) {
  if (domain.n_vertices > range.n_vertices) {
    vn_error("%s", "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
    vn_quit(1);
  }
}

generations_outcome run_generations(population& pop, const carrier& car, vn_int number_of_generations,
                                    const run_options& options, std::chrono::steady_clock::time_point start,
                                    const std::function<void(vn_int)>& after_generation) {
  const bool limited = options.time_limit_minutes.has_value();
  const double limit_seconds = limited ? *options.time_limit_minutes * 60.0 : 0.0;
  generations_outcome out;
  for (vn_int g = 1; g <= number_of_generations; ++g) {
    if (options.stop && options.stop->load()) {
      out.stopped = true;
      return out;
    }
    if (limited && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit_seconds) {
      out.time_up = true;
      break;
    }
    population_step_roulette(pop, car, g);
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
  ps.seed = interface_rng.next32();
  ps.stop = options.stop;
  ps.on_progress = options.on_polish_progress;
  std::vector<const alignment*> starts;
  for (vn_int i = 0; i < pop.size && i < number_of_threads; ++i)
    starts.push_back(pop.alignments[static_cast<std::size_t>(i)].get());
  return polish_alignments(car, starts, ps);
}

network_pair load_network_pair(const char* source_graph_file, const char* target_graph_file,
                               vn_int edge_optimizing_measure, float edge_node_weight,
                               const char* node_matrix_comparison_file) {
  network_pair p;
  p.domain = graph_read(source_graph_file);
  p.range = graph_read(target_graph_file);
  check_network_sizes(*p.domain, *p.range);
  p.car = carrier_create(*p.domain, *p.range, edge_optimizing_measure, edge_node_weight,
                         node_matrix_comparison_file);
  return p;
}

run_outcome run_simulation(const char* source_graph_file, const char* target_graph_file,
                           const char* initial_population_file, const char* output_file_prefix,
                           vn_int edge_optimizing_measure, vn_int population_size, vn_int elite_count,
                           vn_int number_of_generations, vn_int output_frequency, float edge_node_weight,
                           const char* node_matrix_comparison_file, vn_int number_of_threads,
                           const run_options& options) {
  const auto start = std::chrono::steady_clock::now();
  rng interface_rng(options.seed ? *options.seed : static_cast<std::uint32_t>(std::time(nullptr)));

  file_ptr history(nullptr, &std::fclose);
  if (!options.history_file.empty()) {
    history.reset(std::fopen(options.history_file.c_str(), "w"));
    if (!history) {
      vn_error("Error creating history file: %s", options.history_file.c_str());
      vn_quit(1);
    }
    std::fputs("generation,best_score,mean_score,EC,ICS,S3\n", history.get());
  }

  network_pair nets = load_network_pair(source_graph_file, target_graph_file, edge_optimizing_measure,
                                        edge_node_weight, node_matrix_comparison_file);
  const graph* domain = nets.domain.get();
  const graph* range = nets.range.get();
  carrier* car = nets.car.get();

  population_options po;
  po.interface_rng = &interface_rng;
  po.seed = options.seed;
  po.reference = options.reference;
  population_ptr pop =
      initial_population_file
          ? population_read(*car, population_size, elite_count, *domain, *range, initial_population_file,
                            number_of_threads, po)
          : population_random(*car, population_size, elite_count, *domain, *range, number_of_threads, po);

  const char* mname = measure_name(car->measure);
  const std::string prefix = output_file_prefix;
  const std::string stats_name = format_string("%s_stats.txt", prefix.c_str());

  auto after_generation = [&](vn_int g) {
    if (!history && !options.on_progress) return;
    const run_progress p = progress_of(*pop, g, number_of_generations, start);
    history_write(history.get(), p);
    if (options.on_progress) options.on_progress(p);
  };
  after_generation(0);

  const generations_outcome gens =
      run_generations(*pop, *car, number_of_generations, options, start, [&](vn_int g) {
        if (is_interim_generation(g, number_of_generations, output_frequency)) {
          const std::string name = format_string("%s_%s_%d_%d_%d.txt", prefix.c_str(), mname, population_size,
                                                 number_of_generations, g);
          alignment_write(*pop->alignments[0], name.c_str());
          population_save_best_stats(g, *pop, stats_name.c_str());
        }
        after_generation(g);
      });
  if (gens.stopped) return run_outcome::stopped;

  vn_finalstr_set("VORNA++ has finished running.\n");
  if (gens.time_up)
    report_line(format_string("Time limit reached: stopped after %d of %d generations.\n", gens.done,
                              number_of_generations));
  if (options.polish_seconds > 0.0) {
    // The final files are those of the best map the search saw.
    polish_settings ps;
    const polish_outcome polished = polish_population(*pop, *car, number_of_threads, interface_rng, options, ps);
    if (options.stop && options.stop->load()) return run_outcome::stopped;
    report_line(polish_summary(ps, polished));
    write_final_outputs(*polished.best, prefix, *pop->compute_spaces[0]);
  } else {
    write_final_outputs(*pop->alignments[0], prefix, *pop->compute_spaces[0]);
  }
  std::fflush(stdout);
  return run_outcome::completed;
}

run_outcome run_simulation(const vornaparams& p, const run_options& options) {
  return run_simulation(p.source_graph_file.c_str(), p.target_graph_file.c_str(),
                        p.initial_population_file ? p.initial_population_file->c_str() : nullptr,
                        p.output_file_prefix ? p.output_file_prefix->c_str() : "", p.edge_optimizing_measure,
                        p.population_size, p.elite_count, p.number_of_generations, p.output_frequency,
                        p.edge_node_weight,
                        p.node_optimizing_measure != 0 && p.node_matrix_comparison_file
                            ? p.node_matrix_comparison_file->c_str()
                            : nullptr,
                        p.number_of_threads, options);
}

}  // namespace vorna
