// The statistics record of one alignment: generation, score, node score, the
// three edge ratios and the node correctness, in one fixed text form.
#pragma once

#include <string>

#include "align/alignment.hpp"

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

// Prints the record on standard output, then writes it to path: created or
// replaced whole for generation 0 or -1, appended to with one write otherwise.
// A file that cannot be opened also prints
// "population_save_best_stats: Couldn't open file: %s\n"; every failure is
// fatal with a message naming the file.
void alignment_save_stats(const alignment& a, int generation, const char* path);

}  // namespace vorna
