// Network loading: graph_read dispatches by file-name suffix (".gw", ".sif",
// anything else is an edge list) and prints the load report. Every failure is
// fatal: vn_error with the message naming the file, then vn_quit. Lines are read
// whole, up to 16 MiB each; only a regular file is opened.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.hpp"

namespace vorna {

// Opens, reads, closes, prints "Graph %s read. %d vertices, %d edges.\n".
graph_ptr graph_read(const std::string& path);
// graph_read without the load report (for callers that are libraries).
graph_ptr graph_load(const std::string& path);

// A network built in memory by the edge-list rules: vertices numbered by first
// appearance, first the names in `vertices` (so isolated ones exist too), then
// the edge ends in order; an edge from a vertex to itself adds the vertex but
// no edge; repeated edges are kept. The same names and edges in the order of
// an edge-list file give the numbering and edges graph_read gives that file.
// Fails (vn_error + vn_quit) only when memory runs out. O((V + E) log(V + E)).
graph_ptr graph_from_names(const std::vector<std::string>& vertices,
                           const std::vector<std::pair<std::string, std::string>>& edges);

void graph_edge_list_read(graph& g, std::FILE* f, const std::string& path);
void graph_read_vertices(graph& g, std::FILE* f, const std::string& path);
void graph_read_edges(graph& g, std::FILE* f, const std::string& path);
void graph_sif_read(graph& g, std::FILE* f, const std::string& path);

// Reads the next whole line, trailing white space (line end included) removed.
// Returns false only at the end of input.
bool read_line(std::FILE* f, std::string& line);

}  // namespace vorna
