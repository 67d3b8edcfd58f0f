// The network readers: graph_read's format detection, the edge-list (white
// space, comma or tab separated), STRING, BioGRID, PSI-MITAB, GW and SIF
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
#include <cctype>
#include <cmath>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/numbers.hpp"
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

// Lines with their numbers, for messages that point at the offending one.
class numbered_lines {
 public:
  numbered_lines(std::FILE* f, const std::string& path) : in_(f, path), path_(path) {}
  bool next(std::string_view& line) {
    if (!in_.next(line)) return false;
    ++number_;
    line_ = line;
    return true;
  }
  bool failed() const { return in_.failed(); }
  // The message (a format with one %s, the path) and the current line. Only
  // right after a successful next(): the line is a view into the reader's
  // buffer, which the next read reuses.
  [[noreturn]] void fail(const char* format, std::string_view hint = {}) const {
    vn_fail(format_string(format, path_.c_str()), format_string("line %lld: ", number_) + line_detail(line_, hint));
  }
  // A read failure: the message and, when the input said why, the reason.
  [[noreturn]] void fail_read() const { fail_read_after(format_string(kReadErrorMsg, path_.c_str()), number_); }

 private:
  line_reader in_;
  std::string path_;
  long long number_ = 0;
  std::string_view line_;
};

// Accumulates a graph whose names are unique: vertices numbered by first
// appearance, edges normalised to (min, max). Self-loops are dropped and
// repeats merged, both counted: the scoring takes a network as a simple graph,
// and a repeated edge would count as conserved twice.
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
    if (u == v) {
      ++self_loops_;
      return;
    }
    if (local_.edges.size() >= static_cast<std::size_t>(kMaxCount)) vn_fail(kEdgeSetMsg);
    vn_alloc(kEdgeSetMsg, [&] { local_.edges.push_back(u < v ? edge_malloc(u, v) : edge_malloc(v, u)); });
  }

  // Sorts, merges repeats, cuts the arrays to their counts and hands the
  // graph over.
  void finish(graph& g, network_load_report* report) {
    graph_sort_vertices(local_);
    graph_sort_edges(local_);
    // Normalised and sorted, the repeats of an edge stand together.
    const std::size_t before = local_.edges.size();
    local_.edges.erase(std::unique(local_.edges.begin(), local_.edges.end(),
                                   [](const edge& a, const edge& b) { return edge_cmp(a, b) == 0; }),
                       local_.edges.end());
    if (report) {
      report->merged += static_cast<std::int64_t>(before - local_.edges.size());
      report->self_loops += self_loops_;
    }
    local_.n_vertices = static_cast<vn_int>(local_.vertices_by_number.size());
    local_.n_edges = static_cast<vn_int>(local_.edges.size());
    try {
      local_.vertices_by_name.shrink_to_fit();
      local_.vertices_by_number.shrink_to_fit();
      local_.edges.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // Spare capacity is harmless; keep it.
    }
    index_.clear();
    g = std::move(local_);
  }

 private:
  graph local_;
  std::unordered_map<std::string_view, vn_int> index_;
  std::int64_t self_loops_ = 0;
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

bool starts_with_lower(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower_case(s.substr(0, prefix.size())) == prefix;
}

bool is_number(std::string_view s) {
  double x = 0.0;
  return parse_whole_double(trim(s), x) && std::isfinite(x);
}

// ---- the fields of a line, by delimiter ----

enum class delimiter { white_space, comma, tab };

// Splits `line` into fields. White space: runs of the six white-space
// characters separate. Comma: every comma separates, and white space and
// double quotes around a field are not part of it. Tab: every tab separates,
// white space around a field is not part of it (names may hold spaces).
void split_line(std::string_view line, delimiter d, std::vector<std::string_view>& fields) {
  fields.clear();
  if (d == delimiter::white_space) {
    std::size_t pos = 0;
    for (std::string_view t = next_token(line, pos, is_space); !t.empty(); t = next_token(line, pos, is_space))
      fields.push_back(t);
    return;
  }
  line = trim_trailing(line);
  if (trim(line).empty()) return;
  const char sep = d == delimiter::comma ? ',' : '\t';
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = line.find(sep, pos);
    std::string_view f = trim(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (d == delimiter::comma && f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    fields.push_back(f);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
}

const char* delimiter_words(delimiter d) {
  switch (d) {
    case delimiter::comma:
      return "comma-separated";
    case delimiter::tab:
      return "tab-separated";
    default:
      return "";
  }
}

// A line that holds no record: blank, or a comment ('#' first).
bool is_comment_or_blank(std::string_view line) {
  const std::string_view t = trim(line);
  return t.empty() || t.front() == '#';
}

// The whole lines of a head (a cut last line is left out unless the head is
// the whole input).
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < head.size()) {
    const std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) {
      if (head.size() < kInputHeadBytes) out.push_back(head.substr(pos));
      break;
    }
    out.push_back(head.substr(pos, end + 1 - pos));
    pos = end + 1;
  }
  return out;
}

// Column headings that name interactors ("protein1", "Node A", "gene_b").
bool is_heading_word(std::string_view field) {
  std::string w;
  for (char c : field)
    if (std::isalnum(static_cast<unsigned char>(c))) w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view suffix : {"1", "2", "a", "b"})
    if (w.size() > suffix.size() + 1 && w.ends_with(suffix)) {
      w.resize(w.size() - suffix.size());
      break;
    }
  static constexpr std::string_view kWords[] = {"protein", "gene", "node", "source", "target", "interactor",
                                                "id", "name", "from", "to", "symbol", "vertex", "uniprot",
                                                "entrez", "partner", "prot", "query", "subject"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// Whether the first record line of a tabular network is a header: it names
// its columns with interactor headings, or its third field is text where
// every later line has a number (a score column).
bool first_line_is_header(const std::vector<std::string_view>& lines, delimiter d) {
  std::vector<std::string_view> fields, later;
  std::size_t k = 0;
  for (; k < lines.size() && is_comment_or_blank(lines[k]); ++k) {
  }
  if (k == lines.size()) return false;
  split_line(lines[k], d, fields);
  if (fields.size() < 2) return false;
  if (is_heading_word(fields[0]) && is_heading_word(fields[1])) return true;
  if (fields.size() < 3 || is_number(fields[2])) return false;
  bool any = false;
  for (std::size_t i = k + 1; i < lines.size(); ++i) {
    if (is_comment_or_blank(lines[i])) continue;
    split_line(lines[i], d, later);
    if (later.size() < 3 || !is_number(later[2])) return false;
    any = true;
  }
  return any;
}

// ---- reading records of name columns ----

struct column_layout {
  delimiter delim = delimiter::white_space;
  bool header = false;  // the first record line is skipped
  std::size_t a = 0, b = 1;
  std::optional<std::size_t> score;  // the column --min-score compares
  std::optional<double> min_score;
  bool mitab_names = false;  // "db:id|db:id" -> "id"
  // Names of "-" mean "none given" (BioGRID, PSI-MITAB): such records are left out.
  bool dash_is_missing = false;
};

std::string_view mitab_name(std::string_view f) {
  f = f.substr(0, f.find('|'));
  const std::size_t colon = f.find(':');
  if (colon != std::string_view::npos) f.remove_prefix(colon + 1);
  if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  return f;
}

// The mend for a line with too few fields, where the line shows it.
std::string_view too_few_fields_hint(std::string_view line, delimiter d) {
  if (d != delimiter::comma && line.find(',') != std::string_view::npos)
    return "commas separate fields here: use --format csv";
  if (d == delimiter::comma && line.find('\t') != std::string_view::npos)
    return "tabs separate fields here: use --format tsv";
  if (d == delimiter::tab && line.find('\t') == std::string_view::npos)
    return "no tab on this line: use --format el for fields separated by spaces";
  return "an edge needs two names";
}

void read_columns(graph& g, std::FILE* f, const std::string& path, const column_layout& cols,
                  network_load_report* report) {
  unique_name_builder b;
  numbered_lines in(f, path);
  std::vector<std::string_view> fields;
  const std::size_t needed = std::max({cols.a, cols.b, cols.score.value_or(0)}) + 1;
  bool header = cols.header;
  std::string_view line;
  while (in.next(line)) {
    if (is_comment_or_blank(line)) continue;
    split_line(line, cols.delim, fields);
    if (header) {
      header = false;
      continue;
    }
    if (fields.size() < needed) in.fail(kReadErrorMsg, too_few_fields_hint(line, cols.delim));
    std::string_view first = fields[cols.a], second = fields[cols.b];
    if (cols.mitab_names) {
      first = mitab_name(first);
      second = mitab_name(second);
    }
    if (first.empty() || second.empty()) in.fail(kReadErrorMsg, "an empty name");
    if (cols.dash_is_missing && (first == "-" || second == "-")) {
      if (report) ++report->left_out;
      continue;
    }
    if (cols.score) {
      double x = 0.0;
      if (!parse_whole_double(fields[*cols.score], x) || !std::isfinite(x))
        in.fail(kReadErrorMsg, "the score is not a number");
      if (cols.min_score && x < *cols.min_score) {
        if (report) ++report->left_out;
        continue;
      }
    }
    const vn_int u = b.resolve(first);
    b.add_edge(u, b.resolve(second));
  }
  if (in.failed()) in.fail_read();
  b.finish(g, report);
}

// ---- telling the format ----

struct detected {
  network_format format = network_format::edge_list;
  delimiter delim = delimiter::white_space;
};

[[noreturn]] void fail_unsure(const std::string& path, const std::string& why) {
  vn_fail(format_string("Cannot tell the format of network file: %s", path.c_str()),
          why + ": name it with --format el, csv, tsv, gw, sif, string, biogrid or mitab");
}

bool looks_like_gw(const std::vector<std::string_view>& lines) {
  // Four header lines, the vertex count, then "|{name}|" lines.
  std::size_t k = 4;
  while (k < lines.size() && trim(lines[k]).empty()) ++k;
  if (k >= lines.size()) return false;
  const std::string_view count = trim(lines[k]);
  if (count.empty() || !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (count == "0") return true;
  for (++k; k < lines.size() && trim(lines[k]).empty(); ++k) {
  }
  return k < lines.size() && lines[k].find("|{") != std::string_view::npos;
}

bool looks_like_mitab(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> fields;
  bool any = false;
  for (std::string_view line : lines) {
    if (is_comment_or_blank(line)) continue;
    split_line(line, delimiter::tab, fields);
    if (fields.size() < 15 || fields[0].find(':') == std::string_view::npos ||
        fields[1].find(':') == std::string_view::npos)
      return false;
    any = true;
  }
  return any;
}

detected detect_network_format(std::string_view head, const std::string& path) {
  const std::vector<std::string_view> lines = head_lines(head);
  std::string_view first;
  for (std::string_view l : lines)
    if (!trim(l).empty()) {
      first = l;
      break;
    }
  if (starts_with_lower(first, "#biogrid interaction id")) return {network_format::biogrid, delimiter::tab};
  if (starts_with_lower(first, "#id(s) interactor a") || starts_with_lower(first, "id(s) interactor a"))
    return {network_format::mitab, delimiter::tab};
  {
    std::vector<std::string_view> t;
    split_line(first, delimiter::white_space, t);
    if (t.size() >= 3 && t[0] == "protein1" && t[1] == "protein2" &&
        std::find(t.begin(), t.end(), "combined_score") != t.end())
      return {network_format::string_links, delimiter::white_space};
  }
  if (looks_like_gw(lines)) return {network_format::gw, delimiter::white_space};
  std::string_view name = path;
  if (name.ends_with(".gz")) name.remove_suffix(3);
  if (name.ends_with(".gw")) return {network_format::gw, delimiter::white_space};
  if (name.ends_with(".sif")) return {network_format::sif, delimiter::white_space};
  if (name.ends_with(".csv")) return {network_format::csv, delimiter::comma};
  if (looks_like_mitab(lines)) return {network_format::mitab, delimiter::tab};
  // Commas on every record line: a CSV file; on none: white space; on some
  // only, the file says nothing certain.
  long long with = 0, without = 0;
  std::string_view example_with, example_without;
  for (std::string_view l : lines) {
    if (is_comment_or_blank(l)) continue;
    std::vector<std::string_view> t;
    split_line(l, delimiter::white_space, t);
    const bool comma = l.find(',') != std::string_view::npos && t.size() < 2;
    (comma ? with : without) += 1;
    (comma ? example_with : example_without) = l;
  }
  if (with > 0 && without == 0) return {network_format::csv, delimiter::comma};
  if (with > 0 && without > 0)
    fail_unsure(path, format_string("some lines are split by commas (\"%s\"), others by white space (\"%s\")",
                                    line_excerpt(example_with).c_str(), line_excerpt(example_without).c_str()));
  return {network_format::edge_list, delimiter::white_space};
}

// Column positions by heading in a header split by tabs.
std::optional<std::size_t> column_of(const std::vector<std::string_view>& headings, std::string_view name) {
  for (std::size_t i = 0; i < headings.size(); ++i) {
    std::string_view h = headings[i];
    if (!h.empty() && h.front() == '#') h.remove_prefix(1);
    if (lower_case(trim(h)) == lower_case(name)) return i;
  }
  return std::nullopt;
}

std::string_view first_record_line(std::string_view head) {
  for (std::string_view l : head_lines(head))
    if (!trim(l).empty()) return l;
  return {};
}

void read_string_links(graph& g, std::FILE* f, const std::string& path, std::string_view head,
                       const network_read_options& o, network_load_report* report) {
  std::vector<std::string_view> headings;
  split_line(first_record_line(head), delimiter::white_space, headings);
  column_layout cols;
  cols.header = true;
  cols.score = column_of(headings, "combined_score");
  if (!cols.score || headings.size() < 3 || headings[0] != "protein1")
    vn_fail(format_string(kFormatErrorMsg, path.c_str()),
            "line 1: a STRING links file starts with the header \"protein1 protein2 ... combined_score\"");
  cols.min_score = o.min_score;
  read_columns(g, f, path, cols, report);
  if (report) {
    report->format_note = "STRING links";
    if (o.min_score) {
      report->format_note += format_string(", combined_score >= %g", *o.min_score);
      report->left_out_why = "links below the score left out";
    }
  }
}

void read_biogrid(graph& g, std::FILE* f, const std::string& path, std::string_view head,
                  const network_read_options& o, network_load_report* report) {
  std::vector<std::string_view> headings;
  split_line(first_record_line(head), delimiter::tab, headings);
  const char* kind = o.ids == biogrid_ids::entrez       ? "Entrez Gene"
                     : o.ids == biogrid_ids::systematic ? "Systematic Name"
                                                        : "Official Symbol";
  column_layout cols;
  cols.delim = delimiter::tab;
  cols.dash_is_missing = true;
  const auto a = column_of(headings, format_string("%s Interactor A", kind));
  const auto b = column_of(headings, format_string("%s Interactor B", kind));
  if (!a || !b)
    vn_fail(format_string(kFormatErrorMsg, path.c_str()),
            format_string("line 1: the header has no column \"%s Interactor A\" and \"%s Interactor B\"", kind, kind));
  cols.a = *a;
  cols.b = *b;
  // The header starts with '#', so it is skipped as a comment.
  read_columns(g, f, path, cols, report);
  if (report) {
    const bool v3 = column_of(headings, "Publication Source").has_value();
    report->format_note = format_string("BioGRID TAB %s, %s identifiers (--biogrid-ids %s)", v3 ? "3.0" : "2.0",
                                        kind, biogrid_ids_name(o.ids));
    report->left_out_why = "rows without that identifier left out";
  }
}

void read_tabular(graph& g, std::FILE* f, const std::string& path, std::string_view head, network_format format,
                  delimiter delim, network_load_report* report) {
  if (format == network_format::csv) delim = delimiter::comma;
  if (format == network_format::tsv) delim = delimiter::tab;
  column_layout cols;
  cols.delim = delim;
  if (format == network_format::mitab) {
    cols.mitab_names = true;
    cols.dash_is_missing = true;
    // A header without its '#' is a header all the same.
    cols.header = starts_with_lower(first_record_line(head), "id(s) interactor a");
  } else {
    cols.header = first_line_is_header(head_lines(head), delim);
  }
  read_columns(g, f, path, cols, report);
  if (!report) return;
  std::vector<std::string> notes;
  if (format == network_format::mitab) {
    notes.emplace_back("PSI-MITAB, the first identifier of each interactor");
    report->left_out_why = "rows without an identifier left out";
  } else if (delim != delimiter::white_space) {
    notes.emplace_back(delimiter_words(delim));
  }
  if (cols.header && format != network_format::mitab) notes.emplace_back("header line skipped");
  std::string text;
  for (const std::string& n : notes) text += (text.empty() ? "" : ", ") + n;
  report->format_note = text;
}

void gw_read(graph& g, std::FILE* f, const std::string& path, network_load_report* report);
void sif_read(graph& g, std::FILE* f, const std::string& path, network_load_report* report);

}  // namespace

std::optional<network_format> network_format_from_name(std::string_view name) {
  return format_of_name(kNetworkFormats, name);
}

const char* network_format_name(network_format format) { return name_of_format(kNetworkFormats, format); }

namespace {

struct biogrid_ids_entry {
  biogrid_ids format;
  const char* name;
};
// The first entry is the default, named for a value the table lacks.
constexpr biogrid_ids_entry kBiogridIds[] = {
    {biogrid_ids::entrez, "entrez"}, {biogrid_ids::systematic, "systematic"}, {biogrid_ids::symbol, "symbol"}};

}  // namespace

std::optional<biogrid_ids> biogrid_ids_from_name(std::string_view name) { return format_of_name(kBiogridIds, name); }

const char* biogrid_ids_name(biogrid_ids ids) { return name_of_format(kBiogridIds, ids); }

std::string network_report_text(const network_load_report& r) {
  std::string text = r.format_note;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (r.left_out > 0) add(format_string("%lld %s", static_cast<long long>(r.left_out), r.left_out_why.c_str()));
  if (r.merged > 0) add(format_string("%lld repeated edges merged", static_cast<long long>(r.merged)));
  if (r.self_loops > 0) add(format_string("%lld self-loops dropped", static_cast<long long>(r.self_loops)));
  return text;
}

graph_ptr graph_read(const std::string& path, const network_read_options& options) {
  network_load_report report;
  graph_ptr g = graph_load(path, options, &report);
  const std::string notes = network_report_text(report);
  console_printf("Graph %s read. %d vertices, %d edges%s.\n", shown_name(path).c_str(), g->n_vertices, g->n_edges,
                 notes.empty() ? "" : (" (" + shown_name(notes) + ")").c_str());
  return g;
}

graph_ptr graph_load(const std::string& path, const network_read_options& options, network_load_report* report) {
  network_load_report local_report;
  if (!report) report = &local_report;
  std::string head;
  file_ptr f = open_text_input(path.c_str(), "Couldn't open network file: %s (%s)", &head);
  detected d{options.format, delimiter::white_space};
  if (options.format == network_format::by_content) d = detect_network_format(head, path);
  if (options.min_score && d.format != network_format::string_links)
    vn_fail(format_string("--min-score applies to STRING links files only, not to network file: %s", path.c_str()),
            format_string("the file was read as %s; name it with --format string if it is one",
                          network_format_name(d.format)));
  graph_ptr g = graph_malloc();
  switch (d.format) {
    case network_format::gw:
      gw_read(*g, f.get(), path, report);
      break;
    case network_format::sif:
      sif_read(*g, f.get(), path, report);
      break;
    case network_format::string_links:
      read_string_links(*g, f.get(), path, head, options, report);
      break;
    case network_format::biogrid:
      read_biogrid(*g, f.get(), path, head, options, report);
      break;
    default:
      read_tabular(*g, f.get(), path, head, d.format, d.delim, report);
      break;
  }
  return g;
}

graph_ptr graph_from_names(const std::vector<std::string>& vertices,
                           const std::vector<std::pair<std::string, std::string>>& edges,
                           network_load_report* report) {
  unique_name_builder b;
  for (const std::string& name : vertices) b.resolve(name);
  for (const auto& [first, second] : edges) {
    const vn_int u = b.resolve(first);
    b.add_edge(u, b.resolve(second));
  }
  graph_ptr g = graph_malloc();
  b.finish(*g, report);
  return g;
}

void graph_edge_list_read(graph& g, std::FILE* f, const std::string& path) {
  read_columns(g, f, path, column_layout{}, nullptr);
}

namespace {

void sif_read(graph& g, std::FILE* f, const std::string& path, network_load_report* report) {
  unique_name_builder b;
  numbered_lines in(f, path);
  std::string_view line;
  while (in.next(line)) {
    line = trim_trailing(line);
    std::size_t pos = 0;
    std::string_view source = next_token(line, pos, is_sif_delim);
    if (source.empty() || source.front() == '#') continue;
    std::string_view type = next_token(line, pos, is_sif_delim);
    std::string_view target = next_token(line, pos, is_sif_delim);
    if (type.empty() || target.empty())
      in.fail(kReadErrorMsg, "a SIF line holds a source, an interaction type and one or more targets");
    vn_int u = b.resolve(source);
    for (; !target.empty(); target = next_token(line, pos, is_sif_delim)) b.add_edge(u, b.resolve(target));
  }
  if (in.failed()) in.fail_read();
  b.finish(g, report);
}

void gw_edges(graph& g, std::FILE* f, const std::string& path, network_load_report* report);

void gw_read(graph& g, std::FILE* f, const std::string& path, network_load_report* report) {
  graph_read_vertices(g, f, path);
  gw_edges(g, f, path, report);
}

}  // namespace

void graph_sif_read(graph& g, std::FILE* f, const std::string& path) { sif_read(g, f, path, nullptr); }

void graph_read_vertices(graph& g, std::FILE* f, const std::string& path) {
  line_reader in(f, path);
  std::string_view line;
  for (int i = 0; i < 4; ++i)
    if (!in.next(line)) break;  // a short header shows up as a missing count
  vn_int n = 0;
  if (!read_count(f, n))
    vn_fail(format_string(kFormatErrorMsg, path.c_str()), "no vertex count after the four header lines");
  if (n < 0) vn_fail(kVertexSetMsg);

  graph local;
  vn_alloc(kVertexSetMsg, [&] {
    local.vertices_by_name.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
    local.vertices_by_number.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
  });
  for (vn_int i = 0; i < n; ++i) {
    if (!in.next(line))
      vn_fail(format_string(kFormatErrorMsg, path.c_str()),
              format_string("the file ends after %d of the %d vertex lines announced", i, n));
    std::string_view name = gw_vertex_name(line);
    if (name.empty())
      vn_fail(format_string(kFormatErrorMsg, path.c_str()),
              format_string("vertex line %d: \"%s\" holds no name", i + 1, line_excerpt(line).c_str()));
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

void graph_read_edges(graph& g, std::FILE* f, const std::string& path) { gw_edges(g, f, path, nullptr); }

namespace {

// Removes every repeat of an edge, in either orientation, after its first
// occurrence, which keeps the orientation the file gave it; the order of the
// rest is kept. Returns the number removed. O(n + m): the edges are bucketed
// by their smaller end in file order, and within a bucket a mark per vertex
// finds the larger ends seen before.
std::int64_t drop_repeats_keeping_first(std::vector<edge>& edges, vn_int n) {
  const std::size_t m = edges.size();
  std::vector<std::size_t> start, order;
  std::vector<vn_int> mark;
  std::vector<char> repeat;
  vn_alloc(kEdgeSetMsg, [&] {
    start.assign(static_cast<std::size_t>(n) + 1, 0);
    order.resize(m);
    mark.assign(static_cast<std::size_t>(n), -1);
    repeat.assign(m, 0);
  });
  for (const edge& e : edges) ++start[static_cast<std::size_t>(std::min(e.first, e.second)) + 1];
  for (std::size_t u = 1; u < start.size(); ++u) start[u] += start[u - 1];
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < m; ++i) order[next[static_cast<std::size_t>(std::min(edges[i].first, edges[i].second))]++] = i;
  }
  std::int64_t dropped = 0;
  for (std::size_t u = 0; u + 1 < start.size(); ++u)
    for (std::size_t k = start[u]; k < start[u + 1]; ++k) {
      const std::size_t i = order[k];
      const auto v = static_cast<std::size_t>(std::max(edges[i].first, edges[i].second));
      if (mark[v] == static_cast<vn_int>(u)) {
        repeat[i] = 1;
        ++dropped;
      } else {
        mark[v] = static_cast<vn_int>(u);
      }
    }
  if (dropped == 0) return 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < m; ++i)
    if (!repeat[i]) edges[out++] = edges[i];
  edges.resize(out);
  return dropped;
}

void gw_edges(graph& g, std::FILE* f, const std::string& path, network_load_report* report) {
  vn_int m = 0;
  if (!read_count(f, m))
    vn_fail(format_string(kFormatErrorMsg, path.c_str()), "no edge count after the vertex lines");
  if (m < 0) vn_fail(kEdgeSetMsg);

  std::vector<edge> edges;
  vn_alloc(kEdgeSetMsg, [&] { edges.reserve(static_cast<std::size_t>(std::min(m, kMaxReserve))); });
  std::int64_t loops = 0;
  line_reader in(f, path);
  std::string_view line;
  for (vn_int i = 0; i < m; ++i) {
    if (!in.next(line))
      vn_fail(format_string(kFormatErrorMsg, path.c_str()),
              format_string("the file ends after %d of the %d edge lines announced", i, m));
    // Only the space character separates fields here.
    std::size_t pos = 0;
    std::string_view a_field = next_token(line, pos, is_space_char);
    std::string_view b_field = next_token(line, pos, is_space_char);
    std::int64_t a = 0, b = 0;
    if (a_field.empty() || b_field.empty() || !parse_position(a_field, a) || !parse_position(b_field, b))
      vn_fail(format_string(kFormatErrorMsg, path.c_str()),
              format_string("edge line %d: \"%s\": two vertex positions separated by a space", i + 1,
                            line_excerpt(line).c_str()));
    // Positions count vertex lines from 1; anything else would index outside
    // the vertex arrays later.
    if (a < 1 || a > g.n_vertices || b < 1 || b > g.n_vertices)
      vn_fail(format_string(kFormatErrorMsg, path.c_str()),
              format_string("edge line %d: \"%s\": positions run from 1 to %d", i + 1, line_excerpt(line).c_str(),
                            g.n_vertices));
    if (a == b) {
      ++loops;
      continue;
    }
    vn_alloc(kEdgeSetMsg,
             [&] { edges.push_back(edge_malloc(static_cast<vn_int>(a - 1), static_cast<vn_int>(b - 1))); });
  }
  const std::int64_t merged = drop_repeats_keeping_first(edges, g.n_vertices);
  graph local_edges;  // sort through the graph operation, then move the array in
  local_edges.n_edges = static_cast<vn_int>(edges.size());
  local_edges.edges = std::move(edges);
  graph_sort_edges(local_edges);
  g.edges = std::move(local_edges.edges);
  g.n_edges = local_edges.n_edges;
  if (report) {
    report->merged += merged;
    report->self_loops += loops;
  }
}

}  // namespace

bool read_line(std::FILE* f, std::string& line) {
  line_reader in(f, "");
  std::string_view raw;
  if (!in.next(raw)) return false;
  vn_alloc("Error allocating line buffer. Not enough memory?", [&] { line.assign(trim_trailing(raw)); });
  return true;
}

}  // namespace vorna
