// The node-similarity file formats behind one table: two dense ones (a CSV
// pair list and a plain matrix with a size header, read into the |V1| x |V2|
// matrix) and two sparse ones (BLAST tabular output and a three-column pair
// list) for files that list only the pairs that are similar at all. Each row
// of kSimilarityFormats holds a format's name, endings, content detector and
// reader, so adding a format is one row and its two functions.
// Every failure is fatal: vn_error with the message, then vn_quit.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.hpp"
#include "similarity/sparse_similarity.hpp"

namespace vorna {

// The kinds of similarity file. by_name picks one from the file: by its
// content where that is sure, else by the end of the path (case-sensitive):
// ".csv" csv; ".blast" or ".m8" blast; ".tsv" tsv; anything else matrix.
enum class similarity_format { by_name, csv, matrix, blast, tsv };

// What a reader gives: one of the two held.
struct similarity_values {
  std::vector<float> dense;  // |V1| x |V2| row-major (entry i * |V2| + j), or empty
  sparse_similarity sparse;  // in use when its row_start is not empty
};

// What one record line of a file's head (blank and '#' lines aside) says of a
// format: nothing; a line of its shape; a line that could be its own but shows
// nothing (a file whose every line could be the format's names no kind for
// sure); or the line that decides the format alone.
enum class similarity_line_sign { no, fits, could_be, decides };

struct similarity_format_entry {
  similarity_format format = similarity_format::by_name;
  const char* name = nullptr;   // the word of --similarity-format and of the parameter file
  const char* words = nullptr;  // the format in messages: "a CSV pair list"
  std::array<const char*, 2> endings{};  // path endings (before any ".gz") that name it
  bool dense = false;         // read into the dense matrix: the size may refuse it before the file is opened
  bool beats_ending = false;  // told by the content even where the ending names another format
  int line_fields = 0;        // the fields of one of its lines, for the message when formats mix
  // A format whose reader also takes this one's lines: when lines of both
  // are found, the file is of that format (by_name: none).
  similarity_format read_by = similarity_format::by_name;
  // line: a record line without its line end; index: its place among them.
  similarity_line_sign (*detect)(std::string_view line, std::size_t index) = nullptr;
  // Reads the whole opened file (path names it in messages).
  similarity_values (*read)(std::FILE* in, const std::string& path, const graph& g1, const graph& g2) = nullptr;
};
// Every format, "auto" (by_name, no detector or reader) first; the command
// line, the parameter file and the window read it.
extern const similarity_format_entry kSimilarityFormats[5];

// "csv", "matrix", "blast", "tsv" (and "auto" for by_name); empty otherwise.
std::optional<similarity_format> similarity_format_from_name(std::string_view name);
const char* similarity_format_name(similarity_format format);
// The format the ending of a path names; matrix when it names none.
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

// Reads the file at path (opened once; a pipe or .gz file too) of the given
// kind. by_name takes the kind the content shows (similarity_format_of_content),
// else the one its ending names (before any ".gz"), and says so on the console
// when the two differ. O(|V1| x |V2|) for the dense formats, O(lines) and the
// pairs kept for the sparse ones.
similarity_values similarity_read(const graph& g1, const graph& g2, const std::string& path,
                                  similarity_format format = similarity_format::by_name);

// BLAST tabular output (12 or more fields: query, subject, ..., bit score
// last of the twelve). A hit sets the pair of a network-1 and a network-2
// vertex it names, in either order; bit scores are divided by the largest one
// kept, so the strongest pair has similarity 1.
sparse_similarity similarity_read_blast(const std::string& path, const graph& g1, const graph& g2);
// Lines "name1 name2 value" (network-1 name first); values kept as they are.
sparse_similarity similarity_read_tsv(const std::string& path, const graph& g1, const graph& g2);
// Lines "name1,name2,value" covering every pair: the dense matrix.
std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2);
// "rows columns" then rows x columns values.
std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns);

}  // namespace vorna
