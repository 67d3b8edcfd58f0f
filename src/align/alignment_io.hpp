// Alignment files ("name1 name2" per network-1 vertex) and the conserved-
// subgraph SIF writer.
#pragma once

#include <string>

#include "align/alignment.hpp"

namespace vorna {

// The alignment file's text: "name1 name2\n" per network-1 vertex, in number order.
std::string alignment_text(const alignment& a);

// Null path writes to standard output. The file is written whole or not at
// all (see core/files.hpp); a file that cannot be created also prints
// "alignment_write: Couldn't open file: %s\n". Every failure is fatal with a
// message naming the file (vn_error + vn_quit). Returns 0.
int alignment_write(const alignment& a, const char* path);
int alignment_print(const alignment& a);

// Replaces the whole perm from the file; positions beyond the map are filled
// with the unmapped network-2 vertices in random order (drawn from `r`).
// Refuses (vn_error + vn_quit) anything that would not give a permutation.
int alignment_read(alignment& a, const char* path, rng& r);

// Conserved edges as SIF lines "%s=%s i %s=%s\n"; rebuilds the composite in s.
// The writers fail as alignment_write does, with the console prefix
// "alignment_graph_write".
std::string alignment_common_subgraph_text(const alignment& a, compute_aux_space& s);
int alignment_common_subgraph_write(const alignment& a, const char* path, compute_aux_space& s);
int alignment_graph_write(const alignment& a, const char* path);

}  // namespace vorna
