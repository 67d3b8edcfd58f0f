// Alignment files ("name1 name2" per network-1 vertex) and the conserved-
// subgraph SIF writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"

namespace vorna {

// One line per network-1 vertex: its name, a space, its image's name. A name
// that holds white space, is empty, begins with '"' or is "->" is written in
// double quotes with C escapes (\" \\ \t \n \v \f \r), so that every name
// reads back; all other names are written as they are.
std::string alignment_text(const alignment& a);
// One name as alignment_text writes it (quoted only when it must be).
std::string alignment_quoted_name(const std::string& name);
// The character that the escape "\\c" of a quoted name stands for.
char alignment_unescape(char c);

// Null path writes to standard output. The file is written whole or not at
// all (see core/files.hpp); a file that cannot be created also prints
// "alignment_write: Couldn't open file: %s\n". Every failure is fatal with a
// message naming the file (vn_error + vn_quit). Returns 0.
int alignment_write(const alignment& a, const char* path);
int alignment_print(const alignment& a);

// Replaces the whole perm from the file: pairs "name1 name2" or
// "name1 -> name2" in any line layout, names quoted as the writer quotes them.
// A file may list only part of network 1: the vertices it leaves out, and the
// positions beyond the map, get the unmapped network-2 vertices in random
// order (drawn from `r`). `listed`, when given, receives one flag per
// network-1 vertex: 1 when the file names it. Refuses (vn_error + vn_quit) an
// empty file and anything that would not give an injective map.
int alignment_read(alignment& a, const char* path, rng& r, std::vector<char>* listed = nullptr);

// The pairs of an alignment file as alignment_read takes them, without the
// networks: every pair of the file in order, names unquoted. Refuses
// (vn_error + vn_quit) a file that cannot be read, an empty one, a name
// without its partner and a name of either side given twice. O(file size).
std::vector<std::pair<std::string, std::string>> alignment_read_names(const char* path);

// Conserved edges as SIF lines "%s=%s i %s=%s\n" (network-2 name, then
// network-1 name), each node quoted as alignment files quote a name when it
// needs it (a blank, a line end, a leading quote); rebuilds the composite in s.
// The writers fail as alignment_write does, with the console prefix
// "alignment_graph_write".
std::string alignment_common_subgraph_text(const alignment& a, compute_aux_space& s);
int alignment_common_subgraph_write(const alignment& a, const char* path, compute_aux_space& s);
int alignment_graph_write(const alignment& a, const char* path);

}  // namespace vorna
