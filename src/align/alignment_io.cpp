// Alignment files (one "name1 name2" pair per network-1 vertex), the
// conserved-subgraph SIF writer and the whole-alignment SIF writer.
#include "align/alignment_io.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// The longest name a pair may carry; longer ones are refused as malformed.
constexpr std::size_t kMaxName = 999;

// One name of an alignment file. Names that hold white space (GW names may),
// that are empty, that begin with a double quote or that are the arrow "->"
// are written in double quotes with C escapes; every other name as it is.
bool needs_quotes(const std::string& name) {
  if (name.empty() || name.front() == '"' || name == "->") return true;
  for (char ch : name)
    if (is_space(static_cast<unsigned char>(ch))) return true;
  return false;
}

std::string quoted_name(const std::string& name) {
  if (!needs_quotes(name)) return name;
  std::string out = "\"";
  for (char ch : name) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
  return out + "\"";
}

// A token of an alignment line: a run of non-white-space characters, or a
// quoted name (closed on its line and followed by white space). `raw` is the
// text as it stands when that is the same span, so that files of names which
// themselves begin with a quote (written before names were quoted) still read.
struct name_token {
  std::string text;  // the name (unescaped when quoted)
  std::string raw;   // the same span unquoted; empty when not applicable
  bool quoted = false;
};

class token_reader {
 public:
  token_reader(std::FILE* f, const char* path) : lines_(f, path) {}

  bool next(name_token& t) {
    for (;;) {
      while (pos_ < line_.size() && is_space(static_cast<unsigned char>(line_[pos_]))) ++pos_;
      if (pos_ < line_.size()) break;
      if (!lines_.next(line_)) return false;
      pos_ = 0;
    }
    const std::size_t start = pos_;
    std::size_t end = start;
    while (end < line_.size() && !is_space(static_cast<unsigned char>(line_[end]))) ++end;
    t.quoted = false;
    t.raw.clear();
    if (line_[start] == '"' && unquote(start, t)) return true;
    t.text.assign(line_.substr(start, end - start));
    pos_ = end;
    return true;
  }

 private:
  bool unquote(std::size_t start, name_token& t) {
    std::string out;
    std::size_t k = start + 1;
    for (; k < line_.size() && line_[k] != '"'; ++k) {
      char ch = line_[k];
      if (ch == '\\' && k + 1 < line_.size()) ch = alignment_unescape(line_[++k]);
      out += ch;
    }
    if (k >= line_.size()) return false;
    ++k;
    if (k < line_.size() && !is_space(static_cast<unsigned char>(line_[k]))) return false;
    const std::string_view span = line_.substr(start, k - start);
    if (std::none_of(span.begin(), span.end(), [](char c) { return is_space(static_cast<unsigned char>(c)); }))
      t.raw.assign(span);
    t.text = std::move(out);
    t.quoted = true;
    pos_ = k;
    return true;
  }

  line_reader lines_;
  std::string_view line_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string alignment_quoted_name(const std::string& name) { return quoted_name(name); }

char alignment_unescape(char c) {
  switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'v': return '\v';
    case 'f': return '\f';
    case 'r': return '\r';
    default: return c;  // \" \\ and anything else: the character itself
  }
}

namespace {

// The vertex a token names: its text, or for a quoted token that names none,
// the quoted span taken literally.
vn_int find_token(const graph& g, const name_token& t) {
  const vn_int v = graph_find_vertex_number(g, t.text);
  if (v >= 0 || t.raw.empty()) return v;
  return graph_find_vertex_number(g, t.raw);
}

const std::string& name_of(const graph& g, vn_int v) {
  return g.vertices_by_number[static_cast<std::size_t>(v)]->name;
}

}  // namespace

std::string alignment_text(const alignment& a) {
  return vn_alloc("Error allocating alignment text. Not enough memory?", [&] {
    std::string out;
    for (vn_int i = 0; i < a.domain->n_vertices; ++i) {
      out += quoted_name(name_of(*a.domain, i));
      out += ' ';
      out += quoted_name(name_of(*a.range, evaluate(*a.perm, i)));
      out += '\n';
    }
    return out;
  });
}

int alignment_write(const alignment& a, const char* path) {
  const std::string text = alignment_text(a);
  if (!path) {
    console_print(text);
    console_flush();
    return 0;
  }
  write_whole_file(path, text, "alignment_write");
  return 0;
}

int alignment_print(const alignment& a) { return alignment_write(a, nullptr); }

std::vector<std::pair<std::string, std::string>> alignment_read_names(const char* path) {
  file_ptr f = open_text_input(path, "Couldn't open alignment file: %s (%s)");
  token_reader in(f.get(), path);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::unordered_set<std::string> seen1, seen2;
  name_token t1, t2;
  while (in.next(t1)) {
    bool ok = in.next(t2);
    if (ok && !t2.quoted && t2.text == "->") ok = in.next(t2);
    if (!ok || t1.text.size() > kMaxName || t2.text.size() > kMaxName)
      vn_fail(format_string("File format error in alignment file: %s", path));
    if (!seen1.insert(t1.text).second)
      vn_fail(format_string("Network-1 vertex \"%s\" named twice in alignment file: %s", t1.text.c_str(), path));
    if (!seen2.insert(t2.text).second)
      vn_fail(format_string("Network-2 vertex \"%s\" mapped twice in alignment file: %s", t2.text.c_str(), path));
    pairs.emplace_back(std::move(t1.text), std::move(t2.text));
  }
  if (pairs.empty()) vn_fail(format_string("File format error in alignment file: %s", path));
  return pairs;
}

int alignment_read(alignment& a, const char* path, rng& r, std::vector<char>* listed) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;

  file_ptr f = open_text_input(path, "Couldn't open alignment file: %s (%s)");

  // The new map is built aside and handed over only when it is an injective
  // map, so a refused file leaves the alignment as it was.
  std::vector<vn_int> map, taken;
  vn_alloc("Error allocating vertex map. Not enough memory?", [&] {
    map.assign(static_cast<std::size_t>(n2), -1);
    taken.assign(static_cast<std::size_t>(n2), 0);
  });

  // Pairs "name1 name2", or "name1 -> name2", in any line layout, until every
  // network-1 vertex has its image (the rest of the file is not read) or the
  // file ends (a file that lists only part of network 1).
  token_reader in(f.get(), path);
  name_token t1, t2;
  vn_int count = 0;
  while (count < n1) {
    if (!in.next(t1)) break;
    bool ok = in.next(t2);
    if (ok && !t2.quoted && t2.text == "->") ok = in.next(t2);
    if (!ok || t1.text.size() > kMaxName || t2.text.size() > kMaxName)
      vn_fail(format_string("File format error in alignment file: %s", path));
    const vn_int u = find_token(g1, t1);
    if (u < 0) vn_fail(format_string("Unknown network-1 vertex name \"%s\" in alignment file: %s", t1.text.c_str(), path));
    const vn_int v = find_token(g2, t2);
    if (v < 0) vn_fail(format_string("Unknown network-2 vertex name \"%s\" in alignment file: %s", t2.text.c_str(), path));
    if (map[static_cast<std::size_t>(u)] >= 0)
      vn_fail(format_string("Network-1 vertex \"%s\" named twice in alignment file: %s", t1.text.c_str(), path));
    if (taken[static_cast<std::size_t>(v)])
      vn_fail(format_string("Network-2 vertex \"%s\" mapped twice in alignment file: %s", t2.text.c_str(), path));
    map[static_cast<std::size_t>(u)] = v;
    taken[static_cast<std::size_t>(v)] = 1;
    ++count;
  }
  if (count == 0 && n1 > 0) vn_fail(format_string("File format error in alignment file: %s", path));

  if (listed) {
    listed->assign(static_cast<std::size_t>(n1), 0);
    for (vn_int i = 0; i < n1; ++i) (*listed)[static_cast<std::size_t>(i)] = map[static_cast<std::size_t>(i)] >= 0;
  }
  // The network-2 vertices outside the map, ascending, compacted at the front
  // of the flag array, then given in random order to the network-1 vertices
  // the file left out (ascending) and to the positions behind the map.
  vn_int free_count = 0;
  for (vn_int j = 0; j < n2; ++j)
    if (!taken[static_cast<std::size_t>(j)]) taken[static_cast<std::size_t>(free_count++)] = j;
  std::unique_ptr<permutation> q = permutation_calloc(n2 - count);
  knuth_shuffle(*q, r);
  vn_int k = 0;
  for (vn_int i = 0; i < n2; ++i)
    if (i >= n1 || map[static_cast<std::size_t>(i)] < 0)
      map[static_cast<std::size_t>(i)] = taken[static_cast<std::size_t>(evaluate(*q, k++))];

  a.perm->elements = std::move(map);
  a.perm->degree = n2;
  f.reset();
  console_printf("Alignment %s read.\n", shown_name(path).c_str());
  if (count < n1)
    console_printf("Alignment %s lists %d of %d network-1 vertices.\n", shown_name(path).c_str(), count, n1);
  return 0;
}

std::string alignment_common_subgraph_text(const alignment& a, compute_aux_space& s) {
  return vn_alloc("Error allocating conserved subgraph. Not enough memory?", [&] {
    alignment_composite_graph(a, s);
    std::unique_ptr<permutation> inv = permutation_calloc(a.perm->degree);
    inverse(*inv, *a.perm);
    const graph& g1 = *a.domain;
    const graph& g2 = *a.range;
    const composite_matrix& m = s.composite;
    std::string out;
    for (Eigen::Index col = 0; col < m.outerSize(); ++col) {
      for (composite_matrix::InnerIterator it(m, col); it; ++it) {
        const auto r = static_cast<vn_int>(it.row()), c = static_cast<vn_int>(it.col());
        if (s.image_mark[static_cast<std::size_t>(r)] < 2 || s.image_mark[static_cast<std::size_t>(c)] < 2 ||
            it.value() < 2)
          continue;
        // One node per aligned pair, named "name2=name1", quoted as the
        // alignment files quote names, so a blank or a line end in a name
        // cannot break the line.
        out += quoted_name(name_of(g2, r) + '=' + name_of(g1, evaluate(*inv, r))) + " i ";
        out += quoted_name(name_of(g2, c) + '=' + name_of(g1, evaluate(*inv, c))) + '\n';
      }
    }
    return out;
  });
}

int alignment_common_subgraph_write(const alignment& a, const char* path, compute_aux_space& s) {
  // Same console prefix as alignment_graph_write: both write SIF networks.
  write_whole_file(path, alignment_common_subgraph_text(a, s), "alignment_graph_write");
  return 0;
}

int alignment_graph_write(const alignment& a, const char* path) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const std::string text = vn_alloc("Error allocating network text. Not enough memory?", [&] {
    std::string out;
    auto dom = [&](vn_int v) { return quoted_name("dom_" + name_of(g1, v)); };
    auto ran = [&](vn_int v) { return quoted_name("ran_" + name_of(g2, v)); };
    for (const edge& e : g1.edges) out += dom(e.first) + " i " + dom(e.second) + '\n';
    for (const edge& e : g2.edges) out += ran(e.first) + " i " + ran(e.second) + '\n';
    for (vn_int i = 0; i < g1.n_vertices; ++i) out += dom(i) + " a " + ran(evaluate(*a.perm, i)) + '\n';
    return out;
  });
  write_whole_file(path, text, "alignment_graph_write");
  return 0;
}

}  // namespace vorna
