// The statistics record and its file; see stats.hpp.
#include "ga/stats.hpp"

#include <cstdio>

#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "ga/population.hpp"

namespace vorna {

// Formats an alignment's stored scores and freshly computed edge ratios as one text record, then
// sends that same string to standard output and a file. Score and node score are printed as
// stored, so scoring must come first.
edge_ratios alignment_edge_ratios(const alignment& a) {
  const auto conserved = static_cast<float>(a.conserved_edges);
  edge_ratios r;
  // The float conversion keeps the fraction: 3 conserved edges of 4 give 0.75, where integer
  // division would give 0.
  r.ec = conserved / static_cast<float>(a.domain->n_edges);
  r.ics = conserved / static_cast<float>(a.induced_edges);
  r.s3 = conserved / static_cast<float>(a.union_edges);
  return r;
}

std::string alignment_stats_record(const alignment& a, int generation) {
  const edge_ratios r = alignment_edge_ratios(a);
  return format_string(
      "generation %d\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\nnode_correctness %f\n\n",
      generation, static_cast<double>(a.score), static_cast<double>(a.node_score), static_cast<double>(r.ec),
      static_cast<double>(r.ics), static_cast<double>(r.s3), static_cast<double>(alignment_node_correctness(a)));
}

void alignment_save_stats(const alignment& a, int generation, const char* path) {
  const std::string record = alignment_stats_record(a, generation);
  std::fputs(record.c_str(), stdout);
  constexpr const char* op = "population_save_best_stats";
  // Both values start the file afresh, discarding an earlier run's records; later generations add
  // to it.
  if (generation == 0 || generation == -1)
    write_whole_file(path, record, op);
  else
    append_record(path, record, op);
}

void population_save_best_stats(vn_int generation, const population& pop, const char* path) {
  // No scores are compared here: the population must be non-empty with its best alignment already
  // at index 0.
  alignment_save_stats(*pop.alignments[0], generation, path);
}

}  // namespace vorna
