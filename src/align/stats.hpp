// The statistics record of one alignment: generation, score, node score, the
// three edge ratios and the node correctness, in one fixed text form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "similarity/annotations.hpp"

namespace vorna {

// "generation %d\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\n
// S3_score %f\nnode_correctness %f\n\n". The ratios are single-precision
// quotients of the alignment's counts (a zero denominator prints as inf or
// nan), whatever measure the run optimises. The alignment must be scored.
std::string alignment_stats_record(const alignment& a, int generation);

struct edge_ratios {
  float ec = 0.0f, ics = 0.0f, s3 = 0.0f;
};
edge_ratios alignment_edge_ratios(const alignment& a);

// Every measure of one scored alignment: the record's values, the counts
// behind the edge ratios, the largest common connected subgraph and the
// sizes of the two networks. With `listed` (one flag per network-1 vertex, as
// alignment_read gives it) the alignment must have been scored by
// alignment_compute_partial; unlisted vertices count as unaligned.
struct alignment_measures {
  float score = 0.0f, node_score = 0.0f, ec = 0.0f, ics = 0.0f, s3 = 0.0f, node_correctness = 0.0f;
  vn_int conserved_edges = 0, induced_edges = 0, union_edges = 0;
  common_subgraph_size lccs;
  vn_int n1 = 0, e1 = 0, n2 = 0, e2 = 0;
  vn_int unaligned = 0;
  std::optional<go_measures> go;  // with annotations
  // Node correctness against a given true map (`vorna score --truth`).
  bool has_truth = false;
  float truth_node_correctness = 0.0f;
};
// Rebuilds the composite graph in s for the common subgraph. With `go`, also
// the functional agreement of the aligned pairs.
alignment_measures alignment_measures_of(const alignment& a, compute_aux_space& s,
                                         const std::vector<char>* listed = nullptr, const go_data* go = nullptr);

// The network-2 vertex of every network-1 vertex.
std::span<const vn_int> alignment_images(const alignment& a);

// What `vorna score` prints: "lccs_vertices %d\nlccs_edges %d\n", when some
// vertices are unaligned "unaligned %d\n", with a true map
// "truth_node_correctness %f\n", then the statistics record (generation -1)
// in the form of the final statistics file, so that it can be compared with a
// run's own record, and with annotations the GO lines after it
// (go_measures_text).
std::string alignment_score_report(const alignment_measures& m);

// One JSON object, one key a line, same key names as the record (and
// "truth_node_correctness" with a true map); a value that is not finite is
// null. `members`: more members, each "  \"key\": value,\n", placed before
// "unaligned".
std::string alignment_measures_json(const alignment_measures& m, const std::string& members = {});

// A float as JSON: "%.9g", or null when not finite.
std::string json_number(float x);

// Prints the record on standard output, then writes it to path: created or
// replaced whole for generation 0 or -1, appended to with one write otherwise.
// A file that cannot be opened also prints
// "population_save_best_stats: Couldn't open file: %s\n"; every failure is
// fatal with a message naming the file.
void alignment_save_stats(const alignment& a, int generation, const char* path);

}  // namespace vorna
