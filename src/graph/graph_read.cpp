// The network readers: graph_read's suffix dispatch, the edge-list, GW and SIF
// formats, and read_line.
//
// Every reader reads whole lines of up to 16 MiB (a line is cut at a zero byte,
// since names are zero-terminated strings), builds into a local graph and hands
// it over only once it is complete and sorted, so an abandoned run leaves the
// target graph untouched and leaks nothing. Names are resolved through a hash
// index while reading; it gives the same numbers as a linear scan of the
// vertices read so far, because edge-list and SIF names are unique.
#include "graph/graph_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

constexpr const char* kVertexSetMsg = "Error allocating vertex set by name/number. Not enough memory?";
constexpr const char* kEdgeSetMsg = "Error allocating edge set. Not enough memory?";
constexpr const char* kReadErrorMsg = "Error reading network file: %s";
constexpr const char* kFormatErrorMsg = "File format error in network file: %s";
constexpr vn_int kMaxCount = std::numeric_limits<vn_int>::max();
// Counts taken from a file are trusted only this far for reserving memory;
// beyond it the arrays grow as lines actually arrive.
constexpr vn_int kMaxReserve = 1 << 16;

[[noreturn]] void fail_path(const char* format, const std::string& path) {
  // The format is one of this file's constants; the path is data.
  vn_error(format, path.c_str());
  vn_quit(1);
}

std::string_view trim_trailing_space(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits off the next token of `s` at position `pos`: skips delimiters, then
// takes the maximal run of non-delimiters. Empty when none is left.
template <class IsDelim>
std::string_view next_token(std::string_view s, std::size_t& pos, IsDelim is_delim) {
  while (pos < s.size() && is_delim(static_cast<unsigned char>(s[pos]))) ++pos;
  std::size_t start = pos;
  while (pos < s.size() && !is_delim(static_cast<unsigned char>(s[pos]))) ++pos;
  return s.substr(start, pos - start);
}

bool is_sif_delim(unsigned char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\n'; }
bool is_space_char(unsigned char c) { return c == ' '; }

// Accumulates a graph whose names are unique (edge-list and SIF): vertices
// numbered by first appearance, edges normalised to (min, max).
class unique_name_builder {
 public:
  vn_int resolve(std::string_view name) {
    auto it = index_.find(name);
    if (it != index_.end()) return it->second;
    if (local_.vertices_by_number.size() >= static_cast<std::size_t>(kMaxCount)) vn_fail(kVertexSetMsg);
    vn_int number = static_cast<vn_int>(local_.vertices_by_number.size());
    std::unique_ptr<vertex> v = vertex_malloc(name, number);
    vn_alloc(kVertexSetMsg, [&] {
      local_.vertices_by_number.push_back(v.get());
      local_.vertices_by_name.push_back(std::move(v));
      // The key refers to the vertex's own copy, which never moves.
      index_.emplace(std::string_view(local_.vertices_by_name.back()->name), number);
    });
    return number;
  }

  void add_edge(vn_int u, vn_int v) {
    if (local_.edges.size() >= static_cast<std::size_t>(kMaxCount)) vn_fail(kEdgeSetMsg);
    vn_alloc(kEdgeSetMsg, [&] { local_.edges.push_back(u < v ? edge_malloc(u, v) : edge_malloc(v, u)); });
  }

  // Cuts the arrays to their counts, sorts, and hands the graph over.
  void finish(graph& g) {
    local_.n_vertices = static_cast<vn_int>(local_.vertices_by_number.size());
    local_.n_edges = static_cast<vn_int>(local_.edges.size());
    try {
      local_.vertices_by_name.shrink_to_fit();
      local_.vertices_by_number.shrink_to_fit();
      local_.edges.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // Spare capacity is harmless; keep it.
    }
    graph_sort_vertices(local_);
    graph_sort_edges(local_);
    index_.clear();
    g = std::move(local_);
  }

 private:
  graph local_;
  std::unordered_map<std::string_view, vn_int> index_;
};

// Reads an optionally signed decimal integer after any white space, as the
// counts of a GW file are written, and skips the white space after it (line
// ends and blank lines included). False when no integer is there or it does
// not fit in 32 bits.
bool read_count(std::FILE* f, vn_int& out) {
  int c;
  do c = std::getc(f);
  while (c != EOF && is_space(static_cast<unsigned char>(c)));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(f);
  }
  if (c == EOF || c < '0' || c > '9') return false;
  std::int64_t value = 0;
  bool overflow = false;
  for (; c != EOF && c >= '0' && c <= '9'; c = std::getc(f)) {
    if (!overflow) {
      value = value * 10 + (c - '0');
      if (value > static_cast<std::int64_t>(kMaxCount) + 1) overflow = true;
    }
  }
  while (c != EOF && is_space(static_cast<unsigned char>(c))) c = std::getc(f);
  if (c != EOF) std::ungetc(c, f);
  if (negative) value = -value;
  if (overflow || value > kMaxCount || value < std::numeric_limits<vn_int>::min()) return false;
  out = static_cast<vn_int>(value);
  return true;
}

// A GW edge field read as an integer from its start, like atoi: leading white
// space, an optional sign, then digits up to the first non-digit. False when
// there are no digits or the value does not fit in 32 bits.
bool parse_position(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && is_space(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  std::int64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > kMaxCount) return false;
  }
  out = negative ? -value : value;
  return true;
}

// The name on a GW vertex line: the first run of characters holding none of
// "|{}". The line end belongs to the line, so a blank line's name is "\n".
std::string_view gw_vertex_name(std::string_view line) {
  constexpr std::string_view delims = "|{}";
  std::size_t start = line.find_first_not_of(delims);
  if (start == std::string_view::npos) return {};
  std::size_t end = line.find_first_of(delims, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

graph_ptr graph_read(const std::string& path) {
  graph_ptr g = graph_load(path);
  console_printf("Graph %s read. %d vertices, %d edges.\n", shown_name(path).c_str(), g->n_vertices, g->n_edges);
  return g;
}

graph_ptr graph_load(const std::string& path) {
  file_ptr f = open_text_input(path.c_str(), "Couldn't open network file: %s (%s)");
  graph_ptr g = graph_malloc();
  if (ends_with(path, ".gw")) {
    graph_read_vertices(*g, f.get(), path);
    graph_read_edges(*g, f.get(), path);
  } else if (ends_with(path, ".sif")) {
    graph_sif_read(*g, f.get(), path);
  } else {
    graph_edge_list_read(*g, f.get(), path);
  }
  return g;
}

graph_ptr graph_from_names(const std::vector<std::string>& vertices,
                           const std::vector<std::pair<std::string, std::string>>& edges) {
  unique_name_builder b;
  for (const std::string& name : vertices) b.resolve(name);
  for (const auto& [first, second] : edges) {
    const vn_int u = b.resolve(first);
    const vn_int v = b.resolve(second);
    if (u != v) b.add_edge(u, v);
  }
  graph_ptr g = graph_malloc();
  b.finish(*g);
  return g;
}

void graph_edge_list_read(graph& g, std::FILE* f, const std::string& path) {
  unique_name_builder b;
  line_reader in(f, path);
  std::string_view line;
  while (in.next(line)) {
    std::size_t pos = 0;
    std::string_view first = next_token(line, pos, is_space);
    if (first.empty() || first.front() == '#') continue;
    std::string_view second = next_token(line, pos, is_space);
    if (second.empty()) fail_path(kReadErrorMsg, path);
    vn_int u = b.resolve(first);
    vn_int v = b.resolve(second);
    if (u != v) b.add_edge(u, v);
  }
  if (in.failed()) fail_path(kReadErrorMsg, path);
  b.finish(g);
}

void graph_sif_read(graph& g, std::FILE* f, const std::string& path) {
  unique_name_builder b;
  line_reader in(f, path);
  std::string_view line;
  while (in.next(line)) {
    line = trim_trailing_space(line);
    std::size_t pos = 0;
    std::string_view source = next_token(line, pos, is_sif_delim);
    if (source.empty() || source.front() == '#') continue;
    std::string_view type = next_token(line, pos, is_sif_delim);
    std::string_view target = next_token(line, pos, is_sif_delim);
    if (type.empty() || target.empty()) fail_path(kReadErrorMsg, path);
    vn_int u = b.resolve(source);
    for (; !target.empty(); target = next_token(line, pos, is_sif_delim)) {
      vn_int v = b.resolve(target);
      if (v != u) b.add_edge(u, v);
    }
  }
  if (in.failed()) fail_path(kReadErrorMsg, path);
  b.finish(g);
}

void graph_read_vertices(graph& g, std::FILE* f, const std::string& path) {
  line_reader in(f, path);
  std::string_view line;
  for (int i = 0; i < 4; ++i)
    if (!in.next(line)) break;  // a short header shows up as a missing count
  vn_int n = 0;
  if (!read_count(f, n)) fail_path(kFormatErrorMsg, path);
  if (n < 0) vn_fail(kVertexSetMsg);

  graph local;
  vn_alloc(kVertexSetMsg, [&] {
    local.vertices_by_name.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
    local.vertices_by_number.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
  });
  for (vn_int i = 0; i < n; ++i) {
    if (!in.next(line)) fail_path(kFormatErrorMsg, path);
    std::string_view name = gw_vertex_name(line);
    if (name.empty()) fail_path(kFormatErrorMsg, path);
    std::unique_ptr<vertex> v = vertex_malloc(name, i);
    vn_alloc(kVertexSetMsg, [&] {
      local.vertices_by_number.push_back(v.get());
      local.vertices_by_name.push_back(std::move(v));
    });
  }
  local.n_vertices = n;
  graph_sort_vertices(local);
  g = std::move(local);
}

void graph_read_edges(graph& g, std::FILE* f, const std::string& path) {
  vn_int m = 0;
  if (!read_count(f, m)) fail_path(kFormatErrorMsg, path);
  if (m < 0) vn_fail(kEdgeSetMsg);

  std::vector<edge> edges;
  vn_alloc(kEdgeSetMsg, [&] { edges.reserve(static_cast<std::size_t>(std::min(m, kMaxReserve))); });
  line_reader in(f, path);
  std::string_view line;
  for (vn_int i = 0; i < m; ++i) {
    if (!in.next(line)) fail_path(kFormatErrorMsg, path);
    // Only the space character separates fields here.
    std::size_t pos = 0;
    std::string_view a_field = next_token(line, pos, is_space_char);
    std::string_view b_field = next_token(line, pos, is_space_char);
    std::int64_t a = 0, b = 0;
    if (a_field.empty() || b_field.empty() || !parse_position(a_field, a) || !parse_position(b_field, b))
      fail_path(kFormatErrorMsg, path);
    // Positions count vertex lines from 1; anything else would index outside
    // the vertex arrays later.
    if (a < 1 || a > g.n_vertices || b < 1 || b > g.n_vertices) fail_path(kFormatErrorMsg, path);
    vn_alloc(kEdgeSetMsg,
             [&] { edges.push_back(edge_malloc(static_cast<vn_int>(a - 1), static_cast<vn_int>(b - 1))); });
  }
  graph local_edges;  // sort through the graph operation, then move the array in
  local_edges.edges = std::move(edges);
  local_edges.n_edges = m;
  graph_sort_edges(local_edges);
  g.edges = std::move(local_edges.edges);
  g.n_edges = m;
}

bool read_line(std::FILE* f, std::string& line) {
  line_reader in(f, "");
  std::string_view raw;
  if (!in.next(raw)) return false;
  vn_alloc("Error allocating line buffer. Not enough memory?", [&] { line.assign(trim_trailing_space(raw)); });
  return true;
}

}  // namespace vorna
