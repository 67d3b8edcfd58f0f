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
std::vector<float> matrix_alloc(std::int64_t rows, std::int64_t columns, float fill) {
  const std::int64_t cells = rows * columns;
  if (rows < 0 || columns < 0 || cells > std::numeric_limits<vn_int>::max())
    vn_fail("Error allocating matrix. Not enough memory?");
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

constexpr std::string_view kNameDelims(" \t\",", 4);
constexpr std::string_view kValueDelims(" \t\",\r\n", 6);

}  // namespace

std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                        const char* path, similarity_format format) {
  std::unique_ptr<carrier> c;
  vn_alloc("Error allocating auxiliary space. Not enough memory?", [&] { c = std::make_unique<carrier>(); });
  c->measure = measure;
  c->alpha = alpha;
  c->use_node_score = path ? 1 : 0;
  if (path) {
    if (format == similarity_format::by_name) format = similarity_format_of_path(path);
    switch (format) {
      case similarity_format::csv:
        c->similarity = matrix_read_csv(path, g1, g2);
        break;
      case similarity_format::blast:
        c->sparse = similarity_read_blast(path, g1, g2);
        break;
      case similarity_format::tsv:
        c->sparse = similarity_read_tsv(path, g1, g2);
        break;
      default:
        c->similarity = matrix_read(path, g1.n_vertices, g2.n_vertices);
        break;
    }
    c->similarity_columns = g2.n_vertices;
  }
  return c;
}

std::optional<similarity_format> similarity_format_from_name(std::string_view name) {
  for (const similarity_format_entry& e : kSimilarityFormats)
    if (name == e.name) return e.format;
  return std::nullopt;
}

const char* similarity_format_name(similarity_format format) {
  for (const similarity_format_entry& e : kSimilarityFormats)
    if (e.format == format) return e.name;
  return "auto";
}

similarity_format similarity_format_of_path(std::string_view path) {
  auto ends = [path](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends(".csv")) return similarity_format::csv;
  if (ends(".blast") || ends(".m8")) return similarity_format::blast;
  if (ends(".tsv")) return similarity_format::tsv;
  return similarity_format::matrix;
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

enum class sparse_kind { blast, tsv };

// One pass over a sparse file: lines naming no pair of the two networks are
// skipped (such files usually cover whole proteomes), blank lines and lines
// starting with '#' too; a line that names a pair must carry a valid value.
sparse_similarity read_sparse(const std::string& path, const graph& g1, const graph& g2, sparse_kind kind) {
  file_ptr f = open_matrix_file(path);
  const std::size_t value_field = kind == sparse_kind::blast ? 11 : 2;
  std::vector<similarity_hit> hits;
  std::vector<std::string_view> fields;
  line_reader in(f.get(), path);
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
        vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()));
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
        vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()));
      if (x < 0.0)
        vn_fail(format_string("Disallowed negative number in matrix file (line = %d): %s", line_no, path.c_str()));
      if (forward) hits.push_back({u, v, static_cast<float>(x)});
      if (backward) hits.push_back({u2, v2, static_cast<float>(x)});
    }
    if (std::ferror(f.get()))
      vn_fail(format_string("Error in matrix file (line = %d): %s", line_no + 1, path.c_str()));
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
  return read_sparse(path, g1, g2, sparse_kind::blast);
}

sparse_similarity similarity_read_tsv(const std::string& path, const graph& g1, const graph& g2) {
  return read_sparse(path, g1, g2, sparse_kind::tsv);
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
  const std::int64_t n1 = g1.n_vertices;
  const std::int64_t n2 = g2.n_vertices;
  // -1 marks a cell not given yet; every accepted value is >= 0 (or -0).
  std::vector<float> m = matrix_alloc(n1, n2, -1.0f);
  file_ptr f = open_matrix_file(path);

  line_reader in(f.get(), path);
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
      vn_fail(format_string("Unknown vertex name in matrix file (line = %d): %s", line_no, path.c_str()));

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
    if (!ok) vn_fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()));
    if (x < 0.0f)
      vn_fail(format_string("Disallowed negative number in matrix file (line = %d): %s", line_no, path.c_str()));
    m[static_cast<std::size_t>(u * n2 + v)] = x;
  }
  if (std::ferror(f.get()))
    vn_fail(format_string("Error in matrix file (line = %d): %s", line_no + 1, path.c_str()));

  for (float x : m)
    if (x < 0.0f)
      vn_fail(format_string("Need %d = %d*%d elements in matrix file: %s", static_cast<vn_int>(n1 * n2),
                         static_cast<vn_int>(n1), static_cast<vn_int>(n2), path.c_str()));
  return m;
}

std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns) {
  std::vector<float> m = matrix_alloc(rows, columns, 0.0f);
  const std::int64_t cells = static_cast<std::int64_t>(rows) * columns;
  file_ptr f = open_matrix_file(path);
  std::FILE* in = f.get();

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
  if (std::ferror(in)) vn_fail(format_string("Error reading matrix file: %s", path.c_str()));
  if (k < cells) vn_fail(count_message);
  return m;
}

}  // namespace vorna
