// Scoring settings and the node-similarity readers; see carrier.hpp.
#include "similarity/carrier.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// Only a regular file is opened: a directory would give a misleading format
// or count message, a FIFO could block and a device never end.
file_ptr open_matrix_file(const std::string& path) {
  return open_text_input(path.c_str(), "Error opening matrix file: %s (%s)");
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

enum class sparse_kind { blast, tsv };

std::vector<float> csv_from(std::FILE* f, const std::string& path, const graph& g1, const graph& g2);
std::vector<float> matrix_from(std::FILE* in, const std::string& path, vn_int rows, vn_int columns);
sparse_similarity sparse_from(std::FILE* f, const std::string& path, const graph& g1, const graph& g2,
                              sparse_kind kind);

// The second line of a line's error: the line as it stands and the mend.
std::string line_detail(std::string_view line, const std::string& hint) {
  std::string d = "\"" + line_excerpt(line) + "\"";
  if (!hint.empty()) d += ": " + hint;
  return d;
}

std::string_view strip_gz(std::string_view path) {
  if (path.size() >= 3 && path.substr(path.size() - 3) == ".gz") path.remove_suffix(3);
  return path;
}

constexpr std::string_view kNameDelims(" \t\",", 4);
constexpr std::string_view kValueDelims(" \t\",\r\n", 6);

}  // namespace

std::optional<similarity_format> similarity_format_from_name(std::string_view name) {
  return format_of_name(kSimilarityFormats, name);
}

const char* similarity_format_name(similarity_format format) { return name_of_format(kSimilarityFormats, format); }

similarity_format similarity_format_of_path(std::string_view path) {
  auto ends = [path](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends(".csv")) return similarity_format::csv;
  if (ends(".blast") || ends(".m8")) return similarity_format::blast;
  if (ends(".tsv")) return similarity_format::tsv;
  return similarity_format::matrix;
}

const char* similarity_format_words(similarity_format format) {
  switch (format) {
    case similarity_format::csv:
      return "a CSV pair list";
    case similarity_format::blast:
      return "BLAST tabular output";
    case similarity_format::tsv:
      return "a three-column pair list";
    case similarity_format::matrix:
      return "a plain matrix";
    default:
      return "auto";
  }
}

namespace {

bool is_number_field(std::string_view f) {
  while (!f.empty() && is_space(static_cast<unsigned char>(f.front()))) f.remove_prefix(1);
  while (!f.empty() && is_space(static_cast<unsigned char>(f.back()))) f.remove_suffix(1);
  if (f.empty()) return false;
  const std::string text(f);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

bool is_count(std::string_view f) {
  return !f.empty() && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void split_fields(std::string_view line, std::vector<std::string_view>& fields);

}  // namespace

std::optional<similarity_format> similarity_format_of_content(std::string_view head, const std::string& path) {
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
  if (lines.empty()) return std::nullopt;

  // A plain matrix: "R C" alone on the first line. Numbers only, the size
  // header sharing a line with values, could as well be pairs of numeric
  // names: no sure kind.
  {
    bool numbers_only = true;
    std::vector<std::string_view> t;
    for (std::size_t i = 0; i < lines.size() && numbers_only; ++i) {
      std::size_t pos = 0;
      std::string_view tok;
      while (next_field(lines[i], pos, " \t\v\f\r", tok)) {
        if (i == 0) t.push_back(tok);
        numbers_only = numbers_only && is_number_field(tok);
      }
    }
    if (t.size() == 2 && is_count(t[0]) && is_count(t[1])) return similarity_format::matrix;
    if (numbers_only) return std::nullopt;
  }

  long long blast = 0, pair = 0;
  std::string_view blast_line, pair_line;
  bool commas = false;
  std::vector<std::string_view> f;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    const bool comma = l.find(',') != std::string_view::npos && l.find('\t') == std::string_view::npos;
    if (comma) {
      std::size_t pos = 0;
      std::string_view tok;
      f.clear();
      while (next_field(l, pos, " \t\",\r", tok)) f.push_back(tok);
    } else {
      split_fields(l, f);
    }
    bool twelve = f.size() >= 12 && !comma;
    for (std::size_t k = 2; twelve && k < 12; ++k) twelve = is_number_field(f[k]);
    if (twelve) {
      ++blast;
      blast_line = l;
    } else if (f.size() >= 3 && f.size() < 12 && is_number_field(f[2]) &&
               (f.size() == 3 || !(is_number_field(f[0]) && is_number_field(f[1])))) {
      // (Rows of numbers longer than a pair are matrix values.)
      ++pair;
      pair_line = l;
      commas = commas || comma;
    } else if (i != 0) {
      return std::nullopt;  // a line of neither shape (a first one may be headings)
    }
  }
  if (blast > 0 && pair > 0)
    vn_fail(format_string("Cannot tell the kind of similarity file: %s", path.c_str()),
            format_string("lines of 12 fields (\"%s\") and of 3 (\"%s\"): name its kind with "
                          "--similarity-format csv, matrix, blast or tsv",
                          line_excerpt(blast_line).c_str(), line_excerpt(pair_line).c_str()));
  if (blast > 0) return similarity_format::blast;
  if (pair > 0) return commas ? similarity_format::csv : similarity_format::tsv;
  return std::nullopt;
}

sparse_similarity sparse_similarity_build(vn_int rows, std::vector<similarity_hit> hits) {
  std::sort(hits.begin(), hits.end(), [](const similarity_hit& a, const similarity_hit& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  sparse_similarity s;
  s.row_start.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (std::size_t k = 0; k < hits.size();) {
    const similarity_hit& h = hits[k];
    float best = h.value;
    std::size_t next = k + 1;
    for (; next < hits.size() && hits[next].row == h.row && hits[next].column == h.column; ++next)
      best = std::max(best, hits[next].value);
    if (best > 0.0f) {
      s.columns.push_back(h.column);
      s.values.push_back(best);
      ++s.row_start[static_cast<std::size_t>(h.row) + 1];
    }
    k = next;
  }
  for (std::size_t i = 1; i < s.row_start.size(); ++i) s.row_start[i] += s.row_start[i - 1];
  s.columns.shrink_to_fit();
  s.values.shrink_to_fit();
  return s;
}

namespace {

// Fields of a sparse-similarity line: separated by tabs, or, on a line without
// any tab, by runs of spaces; white space around a field is not part of it.
void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const bool tabs = line.find('\t') != std::string_view::npos;
  std::size_t pos = 0;
  while (pos <= line.size()) {
    std::size_t end = tabs ? line.find('\t', pos) : line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view f = line.substr(pos, end - pos);
    while (!f.empty() && is_space(static_cast<unsigned char>(f.front()))) f.remove_prefix(1);
    while (!f.empty() && is_space(static_cast<unsigned char>(f.back()))) f.remove_suffix(1);
    if (tabs || !f.empty()) fields.push_back(f);
    pos = end + 1;
  }
}

// A whole field that reads as a finite number (strtod's forms).
bool parse_value(std::string_view field, double& x) {
  if (field.empty()) return false;
  const std::string text(field);
  char* end = nullptr;
  x = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(x) && std::isfinite(static_cast<float>(x));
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

}  // namespace

sparse_similarity similarity_read_blast(const std::string& path, const graph& g1, const graph& g2) {
  return sparse_from(open_matrix_file(path).get(), path, g1, g2, sparse_kind::blast);
}

sparse_similarity similarity_read_tsv(const std::string& path, const graph& g1, const graph& g2) {
  return sparse_from(open_matrix_file(path).get(), path, g1, g2, sparse_kind::tsv);
}

void carrier_delete(std::unique_ptr<carrier> c) { c.reset(); }

std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs) {
  std::unique_ptr<carrier> c = carrier_create(g1, g2, measure, alpha, nullptr);
  // Held sparsely like a BLAST or pair-list file: memory in proportion to
  // the pairs given, not to |V1| x |V2|.
  std::vector<similarity_hit> hits = vn_alloc("Error allocating matrix. Not enough memory?", [&] {
    std::vector<similarity_hit> out;
    out.reserve(pairs.size());
    return out;
  });
  for (const similarity_pair& p : pairs) {
    const vn_int u = graph_find_vertex_number(g1, p.name1);
    if (u < 0) vn_fail(format_string("Unknown network-1 vertex name \"%s\" in node similarity", p.name1.c_str()));
    const vn_int v = graph_find_vertex_number(g2, p.name2);
    if (v < 0) vn_fail(format_string("Unknown network-2 vertex name \"%s\" in node similarity", p.name2.c_str()));
    if (!std::isfinite(p.value) || p.value < 0.0f)
      vn_fail(format_string("Node similarity of \"%s\" and \"%s\" must be a finite number >= 0 (got %g)",
                         p.name1.c_str(), p.name2.c_str(), static_cast<double>(p.value)));
    hits.push_back({u, v, p.value});
  }
  c->sparse = vn_alloc("Error allocating matrix. Not enough memory?",
                       [&] { return sparse_similarity_build(g1.n_vertices, std::move(hits)); });
  c->use_node_score = 1;
  return c;
}

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2) {
  matrix_check_size(g1.n_vertices, g2.n_vertices);  // before the file: its size alone refuses it
  return csv_from(open_matrix_file(path).get(), path, g1, g2);
}

namespace {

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

}  // namespace

std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns) {
  matrix_check_size(rows, columns);
  return matrix_from(open_matrix_file(path).get(), path, rows, columns);
}

namespace {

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

}  // namespace

std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                        const char* path, similarity_format format) {
  std::unique_ptr<carrier> c;
  vn_alloc("Error allocating auxiliary space. Not enough memory?", [&] { c = std::make_unique<carrier>(); });
  c->measure = measure;
  c->alpha = alpha;
  c->use_node_score = path ? 1 : 0;
  if (path) {
    // A dense kind named by the option or the ending: the size alone may
    // refuse it, before the file is opened.
    const similarity_format named_kind = format == similarity_format::by_name ? similarity_format_of_path(strip_gz(path)) : format;
    if (named_kind == similarity_format::csv || format == similarity_format::matrix)
      matrix_check_size(g1.n_vertices, g2.n_vertices);
    // Opened once: a pipe cannot be read a second time for its kind.
    std::string head;
    file_ptr f = open_text_input(path, "Error opening matrix file: %s (%s)", &head);
    bool guessed = false;  // no ending and no content named the kind
    if (format == similarity_format::by_name) {
      const similarity_format by_ending = similarity_format_of_path(strip_gz(path));
      const std::optional<similarity_format> by_content = similarity_format_of_content(head, path);
      // The ending names the kind, but a BLAST table is never read as a pair
      // list; an ending that names no kind leaves it to the content.
      const bool named = by_ending != similarity_format::matrix;
      if (by_content == similarity_format::blast || !named) format = by_content.value_or(by_ending);
      else format = by_ending;
      guessed = !by_content && !named;
      if (format != by_ending)
        console_printf("Similarity %s: read as %s (told by its content).\n", shown_name(path).c_str(),
                       similarity_format_words(format));
    }
    const std::string p(path);
    try {
      switch (format) {
        case similarity_format::csv:
          c->similarity = csv_from(f.get(), p, g1, g2);
          break;
        case similarity_format::blast:
          c->sparse = sparse_from(f.get(), p, g1, g2, sparse_kind::blast);
          break;
        case similarity_format::tsv:
          c->sparse = sparse_from(f.get(), p, g1, g2, sparse_kind::tsv);
          break;
        default:
          c->similarity = matrix_from(f.get(), p, g1.n_vertices, g2.n_vertices);
          break;
      }
    } catch (const vn_abort& e) {
      // A file read as a matrix only for want of any sign of its kind: say so.
      if (guessed && e.message.find('\n') == std::string::npos)
        vn_fail(e.message, "read as a plain matrix (its ending and content name no other kind): name its kind "
                             "with --similarity-format csv, matrix, blast or tsv");
      throw;
    }
    c->similarity_columns = g2.n_vertices;
  }
  return c;
}


}  // namespace vorna
