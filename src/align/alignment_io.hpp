// Alignment files ("name1 name2" per network-1 vertex) and the conserved-
// subgraph SIF writer.
#pragma once

#include <string>

#include "align/alignment.hpp"

namespace vorna {

// Null path writes to standard output. On a failed open prints
// "alignment_write: Couldn't open file: %s\n" and calls vn_quit (no vn_error).
int alignment_write(const alignment& a, const char* path);
int alignment_print(const alignment& a);

// Replaces the whole perm from the file; positions beyond the map are filled
// with the unmapped network-2 vertices in random order (drawn from `r`).
// Refuses (vn_error + vn_quit) anything that would not give a permutation.
int alignment_read(alignment& a, const char* path, rng& r);

// Conserved edges as SIF lines "%s=%s i %s=%s\n"; rebuilds the composite in s.
int alignment_common_subgraph_write(const alignment& a, const char* path, compute_aux_space& s);
int alignment_graph_write(const alignment& a, const char* path);

}  // namespace vorna
