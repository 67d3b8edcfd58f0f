// The similarity formats' table, their detectors and their readers; see
// similarity_read.hpp.
#include "similarity/similarity_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/numbers.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// Opened as every text input is (open_text_input): a regular file or a pipe,
// plain or gzip-compressed; a directory, a device or a FIFO no program writes
// to is refused with the reason rather than read. `head`, when given, receives
// the content's first bytes for telling its kind.
file_ptr open_matrix_file(const std::string& path, std::string* head = nullptr) {
  return open_text_input(path.c_str(), "Error opening matrix file: %s (%s)", head);
}

// Indices into the matrix are 32-bit, so the cell count must fit in one.
void matrix_check_size(std::int64_t rows, std::int64_t columns) {
  if (rows < 0 || columns < 0 || rows * columns > std::numeric_limits<vn_int>::max())
    vn_fail("Error allocating matrix. Not enough memory?");
}

std::vector<float> matrix_alloc(std::int64_t rows, std::int64_t columns, float fill) {
  matrix_check_size(rows, columns);
  const std::int64_t cells = rows * columns;
  return vn_alloc("Error allocating matrix. Not enough memory?",
                  [&] { return std::vector<float>(static_cast<std::size_t>(cells), fill); });
}

// strtok-style field splitting over one line: skip a run of delimiters, then
// take the run of non-delimiters; `pos` ends just past the delimiter that
// closed the field (strtok overwrites that one delimiter).
bool next_field(std::string_view line, std::size_t& pos, std::string_view delims, std::string_view& field) {
  while (pos < line.size() && delims.find(line[pos]) != std::string_view::npos) ++pos;
  if (pos >= line.size()) return false;
  const std::size_t start = pos;
  while (pos < line.size() && delims.find(line[pos]) == std::string_view::npos) ++pos;
  field = line.substr(start, pos - start);
  if (pos < line.size()) ++pos;
  return true;
}

std::string_view strip_gz(std::string_view path) {
  if (path.ends_with(".gz")) path.remove_suffix(3);
  return path;
}

constexpr std::string_view kNameDelims(" \t\",", 4);
constexpr std::string_view kValueDelims(" \t\",\r\n", 6);

bool is_number_field(std::string_view f) {
  double x = 0.0;
  return parse_whole_double(trim(f), x);
}

bool is_count(std::string_view f) {
  return !f.empty() && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fields of a sparse-similarity line: separated by tabs, or, on a line without
// any tab, by runs of spaces; white space around a field is not part of it.
void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const bool tabs = line.find('\t') != std::string_view::npos;
  std::size_t pos = 0;
  while (pos <= line.size()) {
    std::size_t end = tabs ? line.find('\t', pos) : line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view f = trim(line.substr(pos, end - pos));
    if (tabs || !f.empty()) fields.push_back(f);
    pos = end + 1;
  }
}

// A whole field that reads as a finite number (strtod's forms).
bool parse_value(std::string_view field, double& x) {
  return parse_whole_double(field, x) && std::isfinite(x) && std::isfinite(static_cast<float>(x));
}

enum class sparse_kind { blast, tsv };

// ---- the readers ----

std::vector<float> csv_from(std::FILE* f, const std::string& path, const graph& g1, const graph& g2) {
  const std::int64_t n1 = g1.n_vertices;
  const std::int64_t n2 = g2.n_vertices;
  // -1 marks a cell not given yet; every accepted value is >= 0 (or -0).
  std::vector<float> m = matrix_alloc(n1, n2, -1.0f);

  line_reader in(f, path);
  vn_int line_no = 0;
  std::string_view line;
  // Whole lines (up to the reader's bound), so line numbers are true line
  // numbers. A zero byte ends the line's text, as in the network readers; the
  // rest of that line is ignored, and the line still counts as one.
  while (in.next(line)) {
    ++line_no;

    std::size_t pos = 0;
    std::string_view name1, name2, value;
    vn_int u = -1, v = -1;
    // A line end is no delimiter of the names: "a b\n" leaves "b\n", which
    // names no vertex.
    if (next_field(line, pos, kNameDelims, name1)) u = graph_find_vertex_number(g1, name1);
    if (u >= 0 && next_field(line, pos, kNameDelims, name2)) v = graph_find_vertex_number(g2, name2);
    if (u < 0 || v < 0)
      vn_fail(format_string("Unknown vertex name in matrix file (line = %d): %s", line_no, path.c_str()),
              line_detail(line, line_no == 1 && !name1.empty() ? "a header line? this pair list has none: every "
                                                                 "line is a pair of vertex names"
                                                               : std::string()));

    // Only the number at the start of the field counts; the rest of the field
    // is ignored, as strtof does. Non-finite values carry no similarity.
    bool ok = next_field(line, pos, kValueDelims, value);
    float x = 0.0f;
    if (ok) {
      const std::string text(value);
      char* end = nullptr;
      x = std::strtof(text.c_str(), &end);
      ok = end != text.c_str() && std::isfinite(x);
    }
    if (!ok)
      vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()),
              line_detail(line, "the third field is not a number"));
    if (x < 0.0f)
      vn_fail(format_string("Disallowed negative number in matrix file (line = %d): %s", line_no, path.c_str()),
              line_detail(line, {}));
    m[static_cast<std::size_t>(u * n2 + v)] = x;
  }
  if (std::ferror(f))
    vn_fail(format_string("Error in matrix file (line = %d): %s", line_no + 1, path.c_str()), input_error_text());

  for (float x : m)
    if (x < 0.0f)
      vn_fail(format_string("Need %d = %d*%d elements in matrix file: %s", static_cast<vn_int>(n1 * n2),
                         static_cast<vn_int>(n1), static_cast<vn_int>(n2), path.c_str()));
  return m;
}

std::vector<float> matrix_from(std::FILE* in, const std::string& path, vn_int rows, vn_int columns) {
  std::vector<float> m = matrix_alloc(rows, columns, 0.0f);
  const std::int64_t cells = static_cast<std::int64_t>(rows) * columns;

  // Wide integers, so an out-of-range header is reported as found rather
  // than wrapped.
  long long file_rows = 0, file_columns = 0;
  if (std::fscanf(in, " %lld %lld ", &file_rows, &file_columns) != 2)
    vn_fail(format_string("Error reading matrix file: %s", path.c_str()));
  if (file_rows != rows || file_columns != columns)
    vn_fail(format_string("Need %lld = %dx%d, not %lldx%lld, elements in matrix file: %s",
                       static_cast<long long>(cells), rows, columns, file_rows, file_columns, path.c_str()));

  const std::string count_message = format_string("Need %lld = %d*%d elements in matrix file: %s",
                                                  static_cast<long long>(cells), rows, columns, path.c_str());
  // fscanf's own rules decide what a number is: it takes the longest prefix
  // that reads as one, so "1.5abc" is the value 1.5 followed by the non-number
  // "abc", while "1e" or "abc" fail where they start.
  std::int64_t k = 0;
  for (;; ++k) {
    float x = 0.0f;
    if ((k & 0xffff) == 0) read_watch_check();
    const int r = std::fscanf(in, "%f ", &x);
    if (r == EOF) break;
    if (r != 1 || !std::isfinite(x))
      vn_fail(format_string("Error (i = %lld) reading matrix file: %s", static_cast<long long>(k), path.c_str()));
    if (x < 0.0f) vn_fail(format_string("Disallowed negative number in matrix file: %s", path.c_str()));
    if (k == cells) vn_fail(count_message);
    m[static_cast<std::size_t>(k)] = x;
  }
  if (std::ferror(in)) vn_fail(format_string("Error reading matrix file: %s", path.c_str()), input_error_text());
  if (k < cells) vn_fail(count_message);
  return m;
}

// One pass over a sparse file: lines naming no pair of the two networks are
// skipped (such files usually cover whole proteomes), blank lines and lines
// starting with '#' too; a line that names a pair must carry a valid value.
sparse_similarity sparse_from(std::FILE* f, const std::string& path, const graph& g1, const graph& g2,
                              sparse_kind kind) {
  const std::size_t value_field = kind == sparse_kind::blast ? 11 : 2;
  std::vector<similarity_hit> hits;
  std::vector<std::string_view> fields;
  line_reader in(f, path);
  vn_int line_no = 0;
  long long skipped = 0;
  try {
    std::string_view line;
    while (in.next(line)) {
      ++line_no;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      const std::size_t first = line.find_first_not_of(" \t\v\f\r");
      if (first == std::string_view::npos || line[first] == '#') continue;
      split_fields(line, fields);
      if (fields.size() <= value_field)
        vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()),
                line_detail(line, kind == sparse_kind::blast
                                      ? "BLAST tabular output has 12 fields: use --similarity-format tsv for "
                                        "name1 name2 value lines"
                                      : "a pair line holds name1, name2 and the value"));
      const vn_int u = graph_find_vertex_number(g1, fields[0]);
      const vn_int v = graph_find_vertex_number(g2, fields[1]);
      // Sequence similarity is symmetric: a BLAST hit between two sequences
      // counts for whichever of its orders pairs network 1 with network 2.
      vn_int u2 = -1, v2 = -1;
      if (kind == sparse_kind::blast) {
        u2 = graph_find_vertex_number(g1, fields[1]);
        v2 = graph_find_vertex_number(g2, fields[0]);
      }
      const bool forward = u >= 0 && v >= 0, backward = u2 >= 0 && v2 >= 0;
      if (!forward && !backward) {
        ++skipped;
        continue;
      }
      double x = 0.0;
      if (!parse_value(fields[value_field], x))
        vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()),
                line_detail(line, format_string("field %zu is not a number", value_field + 1)));
      if (x < 0.0)
        vn_fail(format_string("Disallowed negative number in matrix file (line = %d): %s", line_no, path.c_str()),
                line_detail(line, {}));
      if (forward) hits.push_back({u, v, static_cast<float>(x)});
      if (backward) hits.push_back({u2, v2, static_cast<float>(x)});
    }
    if (std::ferror(f))
      vn_fail(format_string("Error in matrix file (line = %d): %s", line_no + 1, path.c_str()), input_error_text());
    if (hits.empty()) vn_fail(format_string("No pair of the two networks in matrix file: %s", path.c_str()));

    sparse_similarity s = sparse_similarity_build(g1.n_vertices, std::move(hits));
    if (kind == sparse_kind::blast && !s.values.empty()) {
      const float top = *std::max_element(s.values.begin(), s.values.end());
      for (float& x : s.values) x = std::min(1.0f, x / top);
    }
    console_printf("Similarity %s read. %lld pairs, %lld lines skipped (names not in the networks).\n",
                   shown_name(path).c_str(), static_cast<long long>(s.values.size()), skipped);
    return s;
  } catch (const std::bad_alloc&) {
    vn_fail("Error allocating matrix. Not enough memory?");
  }
}

// ---- the detectors: one record line of the head at a time ----

// A plain matrix: "R C" alone on the first line decides. A line of numbers
// only could be a row of values, or a pair of numeric names and a value: a
// file of such lines alone names no kind.
similarity_line_sign detect_matrix(std::string_view line, std::size_t index) {
  std::vector<std::string_view> t;
  bool numbers_only = true;
  std::size_t pos = 0;
  std::string_view tok;
  while (next_field(line, pos, " \t\v\f\r", tok)) {
    t.push_back(tok);
    numbers_only = numbers_only && is_number_field(tok);
  }
  if (index == 0 && t.size() == 2 && is_count(t[0]) && is_count(t[1])) return similarity_line_sign::decides;
  return numbers_only ? similarity_line_sign::could_be : similarity_line_sign::no;
}

// A line's fields as the line kinds see them: split by commas (and spaces and
// quotes) when it has a comma and no tab, else as the sparse readers split.
// True for the comma case.
bool detection_fields(std::string_view line, std::vector<std::string_view>& f) {
  const bool comma = line.find(',') != std::string_view::npos && line.find('\t') == std::string_view::npos;
  if (comma) {
    std::size_t pos = 0;
    std::string_view tok;
    f.clear();
    while (next_field(line, pos, " \t\",\r", tok)) f.push_back(tok);
  } else {
    split_fields(line, f);
  }
  return comma;
}

// Twelve fields or more, numbers in the third to the twelfth, no commas.
similarity_line_sign detect_blast(std::string_view line, std::size_t) {
  std::vector<std::string_view> f;
  bool twelve = !detection_fields(line, f) && f.size() >= 12;
  for (std::size_t k = 2; twelve && k < 12; ++k) twelve = is_number_field(f[k]);
  return twelve ? similarity_line_sign::fits : similarity_line_sign::no;
}

// Three to eleven fields, a number third; a row of more than three numbers
// is matrix values, not a pair. Sets comma for a line split by commas.
bool pair_shaped(std::string_view line, bool& comma) {
  std::vector<std::string_view> f;
  comma = detection_fields(line, f);
  return f.size() >= 3 && f.size() < 12 && is_number_field(f[2]) &&
         (f.size() == 3 || !(is_number_field(f[0]) && is_number_field(f[1])));
}

similarity_line_sign detect_csv(std::string_view line, std::size_t) {
  bool comma = false;
  return pair_shaped(line, comma) && comma ? similarity_line_sign::fits : similarity_line_sign::no;
}

similarity_line_sign detect_tsv(std::string_view line, std::size_t) {
  bool comma = false;
  return pair_shaped(line, comma) && !comma ? similarity_line_sign::fits : similarity_line_sign::no;
}

// ---- the readers as the table holds them ----

similarity_values read_csv(std::FILE* in, const std::string& path, const graph& g1, const graph& g2) {
  return {csv_from(in, path, g1, g2), {}};
}
similarity_values read_matrix(std::FILE* in, const std::string& path, const graph& g1, const graph& g2) {
  return {matrix_from(in, path, g1.n_vertices, g2.n_vertices), {}};
}
similarity_values read_blast(std::FILE* in, const std::string& path, const graph& g1, const graph& g2) {
  return {{}, sparse_from(in, path, g1, g2, sparse_kind::blast)};
}
similarity_values read_tsv(std::FILE* in, const std::string& path, const graph& g1, const graph& g2) {
  return {{}, sparse_from(in, path, g1, g2, sparse_kind::tsv)};
}

}  // namespace

// The order is that of the window's choice; no line fits two formats'
// detectors. A CSV pair list splits at spaces too, so it takes the pair lines
// without commas of a file that has both.
const similarity_format_entry kSimilarityFormats[5] = {
    {.format = similarity_format::by_name, .name = "auto", .words = "auto"},
    {.format = similarity_format::csv,
     .name = "csv",
     .words = "a CSV pair list",
     .endings = {".csv", nullptr},
     .dense = true,
     .line_fields = 3,
     .detect = detect_csv,
     .read = read_csv},
    {.format = similarity_format::matrix,
     .name = "matrix",
     .words = "a plain matrix",
     .dense = true,
     .detect = detect_matrix,
     .read = read_matrix},
    {.format = similarity_format::blast,
     .name = "blast",
     .words = "BLAST tabular output",
     .endings = {".blast", ".m8"},
     .beats_ending = true,
     .line_fields = 12,
     .detect = detect_blast,
     .read = read_blast},
    {.format = similarity_format::tsv,
     .name = "tsv",
     .words = "a three-column pair list",
     .endings = {".tsv", nullptr},
     .line_fields = 3,
     .read_by = similarity_format::csv,
     .detect = detect_tsv,
     .read = read_tsv},
};

namespace {

// A file whose ending names no format is read as a plain matrix.
constexpr similarity_format kUnnamedFormat = similarity_format::matrix;

// The record lines of a file's head that detection looks at: blank lines and
// '#' lines aside, line ends stripped, a last line cut short by the head's
// size left out.
std::vector<std::string_view> head_record_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < head.size() && lines.size() < 51;) {
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) {
      if (head.size() < kInputHeadBytes) lines.push_back(head.substr(pos));  // not a cut line
      break;
    }
    std::string_view l = head.substr(pos, end - pos);
    pos = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const std::size_t first = l.find_first_not_of(" \t\v\f\r");
    if (first == std::string_view::npos || l[first] == '#') continue;
    lines.push_back(l);
  }
  return lines;
}

const similarity_format_entry& entry_of(similarity_format format) {
  for (const similarity_format_entry& e : kSimilarityFormats)
    if (e.format == format) return e;
  return kSimilarityFormats[0];
}

}  // namespace

std::optional<similarity_format> similarity_format_from_name(std::string_view name) {
  return format_of_name(kSimilarityFormats, name);
}

const char* similarity_format_name(similarity_format format) { return name_of_format(kSimilarityFormats, format); }

similarity_format similarity_format_of_path(std::string_view path) {
  for (const similarity_format_entry& e : kSimilarityFormats)
    for (const char* ending : e.endings)
      if (ending && path.ends_with(ending))
        return e.format;
  return kUnnamedFormat;
}

const char* similarity_format_words(similarity_format format) { return entry_of(format).words; }

std::optional<similarity_format> similarity_format_of_content(std::string_view head, const std::string& path) {
  const std::vector<std::string_view> lines = head_record_lines(head);
  if (lines.empty()) return std::nullopt;

  // Per format: the lines it fits, the last of them, and whether it could be
  // the format of every line.
  constexpr std::size_t kRows = std::size(kSimilarityFormats);
  struct tally {
    std::size_t fits = 0, last = 0;
    bool could_be_all = true;
  };
  tally t[kRows];
  bool odd_line = false;  // a line of no format's shape (a first one may be headings)
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool fitted = false;
    for (std::size_t r = 0; r < kRows; ++r) {
      const similarity_format_entry& e = kSimilarityFormats[r];
      const similarity_line_sign s = e.detect ? e.detect(lines[i], i) : similarity_line_sign::no;
      if (s == similarity_line_sign::decides) return e.format;
      if (s != similarity_line_sign::could_be) t[r].could_be_all = false;
      if (s == similarity_line_sign::fits) {
        ++t[r].fits;
        t[r].last = i;
        fitted = true;
      }
    }
    if (!fitted && i != 0) odd_line = true;
  }
  for (std::size_t r = 0; r < kRows; ++r)
    if (kSimilarityFormats[r].detect && t[r].could_be_all) return std::nullopt;
  if (odd_line) return std::nullopt;

  // Lines a format's reader also takes count for that format.
  for (std::size_t r = 0; r < kRows; ++r) {
    const similarity_format by = kSimilarityFormats[r].read_by;
    if (by == similarity_format::by_name || t[r].fits == 0) continue;
    for (std::size_t q = 0; q < kRows; ++q)
      if (kSimilarityFormats[q].format == by && t[q].fits > 0) {
        t[q].fits += t[r].fits;
        t[q].last = std::max(t[q].last, t[r].last);
        t[r].fits = 0;
      }
  }
  std::vector<std::size_t> found;
  for (std::size_t r = 0; r < kRows; ++r)
    if (t[r].fits > 0) found.push_back(r);
  if (found.empty()) return std::nullopt;
  if (found.size() > 1) {
    // Name the two formats of the longest lines, the longer first.
    std::stable_sort(found.begin(), found.end(), [](std::size_t a, std::size_t b) {
      return kSimilarityFormats[a].line_fields > kSimilarityFormats[b].line_fields;
    });
    const std::size_t a = found[0], b = found[1];
    vn_fail(format_string("Cannot tell the kind of similarity file: %s", path.c_str()),
            format_string("lines of %d fields (\"%s\") and of %d (\"%s\"): name its kind with "
                          "--similarity-format csv, matrix, blast or tsv",
                          kSimilarityFormats[a].line_fields, line_excerpt(lines[t[a].last]).c_str(),
                          kSimilarityFormats[b].line_fields, line_excerpt(lines[t[b].last]).c_str()));
  }
  return kSimilarityFormats[found[0]].format;
}

similarity_values similarity_read(const graph& g1, const graph& g2, const std::string& path,
                                  similarity_format format) {
  // A dense kind named by the option or the ending: the size alone may
  // refuse it, before the file is opened.
  const similarity_format by_ending = similarity_format_of_path(strip_gz(path));
  const bool named = by_ending != kUnnamedFormat;  // the ending names the kind
  if (entry_of(format == similarity_format::by_name ? by_ending : format).dense &&
      (format != similarity_format::by_name || named))
    matrix_check_size(g1.n_vertices, g2.n_vertices);
  // Opened once: a pipe cannot be read a second time for its kind.
  std::string head;
  file_ptr f = open_matrix_file(path, &head);
  bool guessed = false;  // no ending and no content named the kind
  if (format == similarity_format::by_name) {
    const std::optional<similarity_format> by_content = similarity_format_of_content(head, path);
    // The ending names the kind, but a format told surely by its content (a
    // BLAST table is never read as a pair list) overrides it; an ending that
    // names no kind leaves it to the content.
    if (!named || (by_content && entry_of(*by_content).beats_ending)) format = by_content.value_or(by_ending);
    else format = by_ending;
    guessed = !by_content && !named;
    if (format != by_ending)
      console_printf("Similarity %s: read as %s (told by its content).\n", shown_name(path).c_str(),
                     similarity_format_words(format));
  }
  try {
    return entry_of(format).read(f.get(), path, g1, g2);
  } catch (const vn_abort& e) {
    // A file read as a matrix only for want of any sign of its kind: say so.
    if (guessed && e.message.find('\n') == std::string::npos)
      vn_fail(e.message, "read as a plain matrix (its ending and content name no other kind): name its kind "
                         "with --similarity-format csv, matrix, blast or tsv");
    throw;
  }
}

sparse_similarity similarity_read_blast(const std::string& path, const graph& g1, const graph& g2) {
  return sparse_from(open_matrix_file(path).get(), path, g1, g2, sparse_kind::blast);
}

sparse_similarity similarity_read_tsv(const std::string& path, const graph& g1, const graph& g2) {
  return sparse_from(open_matrix_file(path).get(), path, g1, g2, sparse_kind::tsv);
}

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2) {
  matrix_check_size(g1.n_vertices, g2.n_vertices);  // before the file: its size alone refuses it
  return csv_from(open_matrix_file(path).get(), path, g1, g2);
}

std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns) {
  matrix_check_size(rows, columns);
  return matrix_from(open_matrix_file(path).get(), path, rows, columns);
}

}  // namespace vorna
