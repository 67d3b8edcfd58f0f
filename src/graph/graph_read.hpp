// Network loading: graph_read dispatches by file-name suffix (".gw", ".sif",
// anything else is an edge list) and prints the load report. Every failure is
// fatal: vn_error with the message naming the file, then vn_quit. Lines are read
// whole, up to 16 MiB each; only a regular file is opened.
#pragma once

#include <cstdio>
#include <string>

#include "graph/graph.hpp"

namespace vorna {

// Opens, reads, closes, prints "Graph %s read. %d vertices, %d edges.\n".
graph_ptr graph_read(const std::string& path);

void graph_edge_list_read(graph& g, std::FILE* f, const std::string& path);
void graph_read_vertices(graph& g, std::FILE* f, const std::string& path);
void graph_read_edges(graph& g, std::FILE* f, const std::string& path);
void graph_sif_read(graph& g, std::FILE* f, const std::string& path);

// Reads the next whole line, trailing white space (line end included) removed.
// Returns false only at the end of input.
bool read_line(std::FILE* f, std::string& line);

}  // namespace vorna
