// Alignment files (one "name1 name2" pair per network-1 vertex), the
// conserved-subgraph SIF writer and the whole-alignment SIF writer.
#include "align/alignment_io.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// The longest name a pair may carry (the historical 1,000-byte buffer).
constexpr std::size_t kMaxName = 999;

[[noreturn]] void read_fail(const std::string& message) {
  vn_error("%s", message.c_str());
  vn_quit(1);
}

// Next white-space separated token; false at the end of input. Reading stops
// one byte past the longest name, so an endless token costs no memory.
bool read_token(std::FILE* f, std::string& token) {
  token.clear();
  int ch;
  while ((ch = std::getc(f)) != EOF && is_space(static_cast<unsigned char>(ch))) {
  }
  if (ch == EOF) return false;
  do token.push_back(static_cast<char>(ch));
  while (token.size() <= kMaxName && (ch = std::getc(f)) != EOF && !is_space(static_cast<unsigned char>(ch)));
  return true;
}

const std::string& name_of(const graph& g, vn_int v) {
  return g.vertices_by_number[static_cast<std::size_t>(v)]->name;
}

}  // namespace

std::string alignment_text(const alignment& a) {
  return vn_alloc("Error allocating alignment text. Not enough memory?", [&] {
    std::string out;
    for (vn_int i = 0; i < a.domain->n_vertices; ++i) {
      out += name_of(*a.domain, i);
      out += ' ';
      out += name_of(*a.range, evaluate(*a.perm, i));
      out += '\n';
    }
    return out;
  });
}

int alignment_write(const alignment& a, const char* path) {
  const std::string text = alignment_text(a);
  if (!path) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout);
  }
  write_whole_file(path, text, "alignment_write");
  return 0;
}

int alignment_print(const alignment& a) { return alignment_write(a, nullptr); }

int alignment_read(alignment& a, const char* path, rng& r) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;

  std::string reason;
  file_ptr f = open_input_file(path, reason);
  if (!f) read_fail(format_string("Couldn't open alignment file: %s (%s)", path, reason.c_str()));

  // The new map is built aside and handed over only when it is a complete
  // injective map, so a refused file leaves the alignment as it was.
  std::vector<vn_int> map, taken;
  vn_alloc("Error allocating vertex map. Not enough memory?", [&] {
    map.assign(static_cast<std::size_t>(n2), -1);
    taken.assign(static_cast<std::size_t>(n2), 0);
  });

  std::string name1, name2;
  for (vn_int k = 0; k < n1; ++k) {
    if (!read_token(f.get(), name1) || !read_token(f.get(), name2) || name1.size() > kMaxName ||
        name2.size() > kMaxName)
      read_fail(format_string("File format error in alignment file: %s", path));
    const vn_int u = graph_find_vertex_number(g1, name1);
    if (u < 0) read_fail(format_string("Unknown network-1 vertex name \"%s\" in alignment file: %s", name1.c_str(), path));
    const vn_int v = graph_find_vertex_number(g2, name2);
    if (v < 0) read_fail(format_string("Unknown network-2 vertex name \"%s\" in alignment file: %s", name2.c_str(), path));
    if (map[static_cast<std::size_t>(u)] >= 0)
      read_fail(format_string("Network-1 vertex \"%s\" named twice in alignment file: %s", name1.c_str(), path));
    if (taken[static_cast<std::size_t>(v)])
      read_fail(format_string("Network-2 vertex \"%s\" mapped twice in alignment file: %s", name2.c_str(), path));
    map[static_cast<std::size_t>(u)] = v;
    taken[static_cast<std::size_t>(v)] = 1;
  }

  // The network-2 vertices outside the map, ascending, compacted at the front
  // of the flag array, then placed behind the map in random order.
  vn_int free_count = 0;
  for (vn_int j = 0; j < n2; ++j)
    if (!taken[static_cast<std::size_t>(j)]) taken[static_cast<std::size_t>(free_count++)] = j;
  std::unique_ptr<permutation> q = permutation_calloc(n2 - n1);
  knuth_shuffle(*q, r);
  for (vn_int k = 0; k < n2 - n1; ++k)
    map[static_cast<std::size_t>(n1 + k)] = taken[static_cast<std::size_t>(evaluate(*q, k))];

  a.perm->elements = std::move(map);
  a.perm->degree = n2;
  f.reset();
  std::fputs(format_string("Alignment %s read.\n", shown_name(path).c_str()).c_str(), stdout);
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
        out += name_of(g2, r) + '=' + name_of(g1, evaluate(*inv, r)) + " i ";
        out += name_of(g2, c) + '=' + name_of(g1, evaluate(*inv, c)) + '\n';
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
    for (const edge& e : g1.edges) out += "dom_" + name_of(g1, e.first) + " i dom_" + name_of(g1, e.second) + '\n';
    for (const edge& e : g2.edges) out += "ran_" + name_of(g2, e.first) + " i ran_" + name_of(g2, e.second) + '\n';
    for (vn_int i = 0; i < g1.n_vertices; ++i)
      out += "dom_" + name_of(g1, i) + " a ran_" + name_of(g2, evaluate(*a.perm, i)) + '\n';
    return out;
  });
  write_whole_file(path, text, "alignment_graph_write");
  return 0;
}

}  // namespace vorna
