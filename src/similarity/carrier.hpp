// Run-wide scoring settings (`carrier`) and the node-similarity readers: two
// dense ones (a CSV pair list and a plain matrix with a size header) and two
// sparse ones (BLAST tabular output and a three-column pair list) for files
// that list only the pairs that are similar at all.
// Every failure is fatal: vn_error with the message, then vn_quit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edge_measure.hpp"
#include "graph/graph.hpp"

namespace vorna {

// A similarity that is zero for all but a few pairs, in compressed rows: the
// pairs of network-1 vertex i are columns[row_start[i] .. row_start[i + 1]),
// ascending and distinct, with their values; every pair not stored is 0.
// Memory is proportional to the stored pairs, not to |V1| x |V2|.
struct sparse_similarity {
  std::vector<std::int64_t> row_start;  // |V1| + 1 entries; empty = not in use
  std::vector<vn_int> columns;
  std::vector<float> values;
};

struct carrier {
  edge_measure measure = edge_measure::s3;
  vn_int use_node_score = 0;  // 1 when a similarity file was given
  float alpha = 0.5f;         // weight of the edge score
  // Dense: |V1| x |V2| row-major (entry i * |V2| + j); empty when
  // use_node_score is 0 or when the similarity is held in `sparse` instead.
  std::vector<float> similarity;
  vn_int similarity_columns = 0;  // |V2| when use_node_score is 1
  sparse_similarity sparse;       // in use when its row_start is not empty
};

inline float sparse_similarity_get(const sparse_similarity& s, vn_int i, vn_int j) {
  const vn_int* first = s.columns.data() + s.row_start[static_cast<std::size_t>(i)];
  const vn_int* last = s.columns.data() + s.row_start[static_cast<std::size_t>(i) + 1];
  // Rows hold a handful of hits each: a short linear scan beats the branches
  // of a binary search there.
  if (last - first <= 16) {
    for (const vn_int* p = first; p != last; ++p)
      if (*p >= j) return *p == j ? s.values[static_cast<std::size_t>(p - s.columns.data())] : 0.0f;
    return 0.0f;
  }
  const vn_int* p = std::lower_bound(first, last, j);
  return p != last && *p == j ? s.values[static_cast<std::size_t>(p - s.columns.data())] : 0.0f;
}

// Similarity of network-1 vertex i and network-2 vertex j. Every reader of the
// similarity goes through here, so that its storage can change in one place.
inline float carrier_similarity(const carrier& c, vn_int i, vn_int j) {
  if (!c.sparse.row_start.empty()) return sparse_similarity_get(c.sparse, i, j);
  return c.similarity[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.similarity_columns) +
                      static_cast<std::size_t>(j)];
}

// The kinds of similarity file. by_name picks one from the end of the path
// (case-sensitive): ".csv" csv; ".blast" or ".m8" blast; ".tsv" tsv; anything
// else matrix.
enum class similarity_format { by_name, csv, matrix, blast, tsv };

// Every kind with its name, the one table the command line and the parameter
// file read.
struct similarity_format_entry {
  similarity_format format;
  const char* name;
};
inline constexpr similarity_format_entry kSimilarityFormats[] = {{similarity_format::by_name, "auto"},
                                                                 {similarity_format::csv, "csv"},
                                                                 {similarity_format::matrix, "matrix"},
                                                                 {similarity_format::blast, "blast"},
                                                                 {similarity_format::tsv, "tsv"}};

// "csv", "matrix", "blast", "tsv" (and "auto" for by_name); empty otherwise.
std::optional<similarity_format> similarity_format_from_name(std::string_view name);
const char* similarity_format_name(similarity_format format);
similarity_format similarity_format_of_path(std::string_view path);
// The kind a file's first bytes show for sure, looking at its first 50
// record lines (blank and '#' lines aside): BLAST tabular output when every
// line has 12 fields with numbers in fields 3 to 12; a plain matrix when the
// first line is two integers; a pair list (csv when commas separate, else
// tsv) when every line has a number third and fewer than 12 fields, and is
// not a row of more than three numbers (a first line of headings aside). None when the content
// shows no kind; lines of both BLAST and pair-list shape fail (vn_error +
// vn_quit) naming the choices, since either reading would be a guess.
std::optional<similarity_format> similarity_format_of_content(std::string_view head, const std::string& path);
// "BLAST tabular output", "a CSV pair list", ... for messages.
const char* similarity_format_words(similarity_format format);

// path == nullptr: no similarity. Otherwise reads the file (opened once; a
// pipe or .gz file too) of the given kind: csv and matrix into the dense
// matrix, blast and tsv into `sparse`. by_name takes the kind the content
// shows (similarity_format_of_content), else the one its ending names
// (before any ".gz"), and says so on the console when the two differ.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                        const char* path,
                                        similarity_format format = similarity_format::by_name);
void carrier_delete(std::unique_ptr<carrier> c);

// One stored pair of a sparse similarity.
struct similarity_hit {
  vn_int row = 0;     // network-1 vertex number
  vn_int column = 0;  // network-2 vertex number
  float value = 0.0f;
};

// Compressed rows from pairs in any order: a pair given more than once keeps
// its largest value, and zeros are not stored. Every row and column must be
// within rows x (any column count).
sparse_similarity sparse_similarity_build(vn_int rows, std::vector<similarity_hit> hits);

// BLAST tabular output (12 or more fields: query, subject, ..., bit score
// last of the twelve). A hit sets the pair of a network-1 and a network-2
// vertex it names, in either order; bit scores are divided by the largest one
// kept, so the strongest pair has similarity 1.
sparse_similarity similarity_read_blast(const std::string& path, const graph& g1, const graph& g2);
// Lines "name1 name2 value" (network-1 name first); values kept as they are.
sparse_similarity similarity_read_tsv(const std::string& path, const graph& g1, const graph& g2);
// Node similarity given in memory as named pairs (a library caller's table):
// pairs not listed are 0 and a pair listed twice keeps the larger value. A
// name that is not a vertex of its network, or a value that is negative or
// not finite, fails with vn_error + vn_quit naming the pair.
struct similarity_pair {
  std::string name1, name2;
  float value = 0.0f;
};
std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs);

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2);
std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns);

}  // namespace vorna
