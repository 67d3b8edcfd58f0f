// Network loading: graph_read tells the format of a file by its content (the
// name's ending a hint, an explicit format above both) and prints the load
// report. Every network it returns is simple: repeated edges, in either
// orientation, are merged into one and self-loops are dropped, both counted
// in the report. Every failure is fatal: vn_error with the message naming the
// file (and a second line with the line and the mend), then vn_quit. Lines are
// read whole, up to 16 MiB each; a regular file or a pipe is opened once, and
// gzip-compressed content is decompressed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/graph.hpp"

namespace vorna {

// The network formats. by_content decides from the file's first 64 KiB:
// STRING links (a header naming combined_score), BioGRID TAB 2.0 / 3.0 (its
// "#BioGRID Interaction ID" header), PSI-MITAB (its header, or 15 or more tab
// fields of "db:id" names), GW (a count then "|{" vertex lines), then the
// ending (".gw", ".sif", ".csv", before any ".gz"), else an edge list whose fields
// are separated by white space or, when every line holds one, by commas.
enum class network_format { by_content, edge_list, csv, tsv, gw, sif, string_links, biogrid, mitab };

struct network_format_entry {
  network_format format;
  const char* name;
};
inline constexpr network_format_entry kNetworkFormats[] = {
    {network_format::by_content, "auto"}, {network_format::edge_list, "el"},
    {network_format::csv, "csv"},         {network_format::tsv, "tsv"},
    {network_format::gw, "gw"},           {network_format::sif, "sif"},
    {network_format::string_links, "string"}, {network_format::biogrid, "biogrid"},
    {network_format::mitab, "mitab"}};
std::optional<network_format> network_format_from_name(std::string_view name);
const char* network_format_name(network_format format);

// Which identifiers of a BioGRID file name the vertices.
enum class biogrid_ids { entrez, systematic, symbol };
std::optional<biogrid_ids> biogrid_ids_from_name(std::string_view name);
const char* biogrid_ids_name(biogrid_ids ids);

struct network_read_options {
  network_format format = network_format::by_content;
  // STRING links: keep only links whose combined_score is at least this.
  // Refused for any other format.
  std::optional<double> min_score;
  biogrid_ids ids = biogrid_ids::entrez;  // present for every interactor
};

// What a load found beyond the network itself, for its report.
struct network_load_report {
  std::string format_note;      // empty for a plain edge list, GW or SIF file
  std::int64_t merged = 0;      // repeated edges folded into one
  std::int64_t self_loops = 0;  // edges from a vertex to itself, dropped
  std::int64_t left_out = 0;    // records not taken (below --min-score, no identifier)
  std::string left_out_why;
};

// Opens, reads, closes, prints "Graph %s read. %d vertices, %d edges.\n";
// before the period, in parentheses, what the report holds when it holds
// anything (the format, header and delimiter found, merged repeats, dropped
// self-loops, left-out records), so a plain simple edge list prints the line
// unchanged. O((V + E) log(V + E)).
graph_ptr graph_read(const std::string& path, const network_read_options& options = {});
// graph_read without the printed report (for callers that are libraries).
graph_ptr graph_load(const std::string& path, const network_read_options& options = {},
                     network_load_report* report = nullptr);
// The parenthesised part of the load line ("" when there is nothing to say).
std::string network_report_text(const network_load_report& r);

// A network built in memory by the edge-list rules: vertices numbered by first
// appearance, first the names in `vertices` (so isolated ones exist too), then
// the edge ends in order; an edge from a vertex to itself adds the vertex but
// no edge; repeated edges, in either orientation, are merged. The same names
// and edges in the order of an edge-list file give the numbering and edges
// graph_read gives that file. Fails (vn_error + vn_quit) only when memory runs
// out. O((V + E) log(V + E)).
graph_ptr graph_from_names(const std::vector<std::string>& vertices,
                           const std::vector<std::pair<std::string, std::string>>& edges,
                           network_load_report* report = nullptr);

// The readers of one format each, on a stream at its start (repeats merged,
// self-loops dropped, as graph_load does).
void graph_edge_list_read(graph& g, std::FILE* f, const std::string& path);
void graph_read_vertices(graph& g, std::FILE* f, const std::string& path);
void graph_read_edges(graph& g, std::FILE* f, const std::string& path);
void graph_sif_read(graph& g, std::FILE* f, const std::string& path);

// Reads the next whole line, trailing white space (line end included) removed.
// Returns false only at the end of input.
bool read_line(std::FILE* f, std::string& line);

}  // namespace vorna
