// Scoring settings and the node-similarity readers; see carrier.hpp.
#include "similarity/carrier.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

[[noreturn]] void fail(const std::string& message) {
  vn_error("%s", message.c_str());
  vn_quit(1);
}

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// getline's growing buffer, released on every path out of the reader.
struct line_buffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  line_buffer() = default;
  line_buffer(const line_buffer&) = delete;
  line_buffer& operator=(const line_buffer&) = delete;
  ~line_buffer() { std::free(data); }
};

// A directory opens for reading on Linux but cannot be read; refuse it here so
// it gets the open message instead of a misleading format or count message.
file_ptr open_matrix_file(const std::string& path) {
  file_ptr f(std::fopen(path.c_str(), "r"));
  struct stat st;
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) f.reset();
  if (!f) fail(format_string("Error opening matrix file: %s", path.c_str()));
  return f;
}

// Indices into the matrix are 32-bit, so the cell count must fit in one.
std::vector<float> matrix_alloc(std::int64_t rows, std::int64_t columns, float fill) {
  const std::int64_t cells = rows * columns;
  if (rows < 0 || columns < 0 || cells > std::numeric_limits<vn_int>::max())
    fail("Error allocating matrix. Not enough memory?");
  try {
    return std::vector<float>(static_cast<std::size_t>(cells), fill);
  } catch (const std::bad_alloc&) {
    fail("Error allocating matrix. Not enough memory?");
  }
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

std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, vn_int measure, float alpha,
                                        const char* path) {
  std::unique_ptr<carrier> c;
  try {
    c = std::make_unique<carrier>();
  } catch (const std::bad_alloc&) {
    fail("Error allocating auxiliary space. Not enough memory?");
  }
  c->measure = measure;
  c->alpha = alpha;
  c->use_node_score = path ? 1 : 0;
  if (path) {
    const std::size_t len = std::strlen(path);
    if (len >= 4 && std::strcmp(path + len - 4, ".csv") == 0)
      c->similarity = matrix_read_csv(path, g1, g2);
    else
      c->similarity = matrix_read(path, g1.n_vertices, g2.n_vertices);
    c->similarity_columns = g2.n_vertices;
  }
  return c;
}

void carrier_delete(std::unique_ptr<carrier> c) { c.reset(); }

std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, vn_int measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs) {
  std::unique_ptr<carrier> c = carrier_create(g1, g2, measure, alpha, nullptr);
  std::vector<float> m = matrix_alloc(g1.n_vertices, g2.n_vertices, 0.0f);
  for (const similarity_pair& p : pairs) {
    const vn_int u = graph_find_vertex_number(g1, p.name1);
    if (u < 0) fail(format_string("Unknown network-1 vertex name \"%s\" in node similarity", p.name1.c_str()));
    const vn_int v = graph_find_vertex_number(g2, p.name2);
    if (v < 0) fail(format_string("Unknown network-2 vertex name \"%s\" in node similarity", p.name2.c_str()));
    if (!std::isfinite(p.value) || p.value < 0.0f)
      fail(format_string("Node similarity of \"%s\" and \"%s\" must be a finite number >= 0 (got %g)",
                         p.name1.c_str(), p.name2.c_str(), static_cast<double>(p.value)));
    float& cell = m[static_cast<std::size_t>(u) * static_cast<std::size_t>(g2.n_vertices) + static_cast<std::size_t>(v)];
    cell = std::max(cell, p.value);
  }
  c->similarity = std::move(m);
  c->similarity_columns = g2.n_vertices;
  c->use_node_score = 1;
  return c;
}

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2) {
  const std::int64_t n1 = g1.n_vertices;
  const std::int64_t n2 = g2.n_vertices;
  // -1 marks a cell not given yet; every accepted value is >= 0 (or -0).
  std::vector<float> m = matrix_alloc(n1, n2, -1.0f);
  file_ptr f = open_matrix_file(path);

  line_buffer buf;
  vn_int line_no = 0;
  for (;;) {
    // Whole lines of any length, so line numbers are true line numbers.
    const ssize_t got = getline(&buf.data, &buf.capacity, f.get());
    if (got < 0) break;
    ++line_no;
    // A zero byte ends the line's text, as in the network readers; the rest
    // of that line is ignored, and the line still counts as one.
    const std::string_view line(buf.data, strnlen(buf.data, static_cast<std::size_t>(got)));

    std::size_t pos = 0;
    std::string_view name1, name2, value;
    vn_int u = -1, v = -1;
    // A line end is no delimiter of the names: "a b\n" leaves "b\n", which
    // names no vertex.
    if (next_field(line, pos, kNameDelims, name1)) u = graph_find_vertex_number(g1, name1);
    if (u >= 0 && next_field(line, pos, kNameDelims, name2)) v = graph_find_vertex_number(g2, name2);
    if (u < 0 || v < 0)
      fail(format_string("Unknown vertex name in matrix file (line = %d): %s", line_no, path.c_str()));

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
    if (!ok) fail(format_string("Error in matrix file (line = %d): %s", line_no, path.c_str()));
    if (x < 0.0f)
      fail(format_string("Disallowed negative number in matrix file (line = %d): %s", line_no, path.c_str()));
    m[static_cast<std::size_t>(u * n2 + v)] = x;
  }
  if (std::ferror(f.get()))
    fail(format_string("Error in matrix file (line = %d): %s", line_no + 1, path.c_str()));

  for (float x : m)
    if (x < 0.0f)
      fail(format_string("Need %d = %d*%d elements in matrix file: %s", static_cast<vn_int>(n1 * n2),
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
    fail(format_string("Error reading matrix file: %s", path.c_str()));
  if (file_rows != rows || file_columns != columns)
    fail(format_string("Need %lld = %dx%d, not %lldx%lld, elements in matrix file: %s",
                       static_cast<long long>(cells), rows, columns, file_rows, file_columns, path.c_str()));

  const std::string count_message = format_string("Need %lld = %d*%d elements in matrix file: %s",
                                                  static_cast<long long>(cells), rows, columns, path.c_str());
  // fscanf's own rules decide what a number is: it takes the longest prefix
  // that reads as one, so "1.5abc" is the value 1.5 followed by the non-number
  // "abc", while "1e" or "abc" fail where they start.
  std::int64_t k = 0;
  for (;; ++k) {
    float x = 0.0f;
    const int r = std::fscanf(in, "%f ", &x);
    if (r == EOF) break;
    if (r != 1 || !std::isfinite(x))
      fail(format_string("Error (i = %lld) reading matrix file: %s", static_cast<long long>(k), path.c_str()));
    if (x < 0.0f) fail(format_string("Disallowed negative number in matrix file: %s", path.c_str()));
    if (k == cells) fail(count_message);
    m[static_cast<std::size_t>(k)] = x;
  }
  if (std::ferror(in)) fail(format_string("Error reading matrix file: %s", path.c_str()));
  if (k < cells) fail(count_message);
  return m;
}

}  // namespace vorna
