// Alignment files (one "name1 name2" pair per network-1 vertex), the
// conserved-subgraph SIF writer and the whole-alignment SIF writer.
#include "align/alignment_io.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The longest name a pair may carry (the historical 1,000-byte buffer).
constexpr std::size_t kMaxName = 999;

[[noreturn]] void read_fail(const std::string& message) {
  vn_error("%s", message.c_str());
  vn_quit(1);
}

// Opens for writing or reports on the console and abandons the run.
file_ptr open_for_writing(const char* path, const char* op) {
  file_ptr f(std::fopen(path, "w"));
  if (!f) {
    std::fputs(format_string("%s: Couldn't open file: %s\n", op, path).c_str(), stdout);
    std::fflush(stdout);
    vn_quit(1);
  }
  return f;
}

// Next white-space separated token of any length; false at the end of input.
bool read_token(std::FILE* f, std::string& token) {
  token.clear();
  int ch;
  while ((ch = std::getc(f)) != EOF && is_space(static_cast<unsigned char>(ch))) {
  }
  if (ch == EOF) return false;
  do token.push_back(static_cast<char>(ch));
  while ((ch = std::getc(f)) != EOF && !is_space(static_cast<unsigned char>(ch)));
  return true;
}

const std::string& name_of(const graph& g, vn_int v) {
  return g.vertices_by_number[static_cast<std::size_t>(v)]->name;
}

int close_status(file_ptr f) { return std::fclose(f.release()); }

}  // namespace

int alignment_write(const alignment& a, const char* path) {
  file_ptr owned;
  std::FILE* out = stdout;
  if (path) {
    owned = open_for_writing(path, "alignment_write");
    out = owned.get();
  }
  for (vn_int i = 0; i < a.domain->n_vertices; ++i) {
    const std::string& n1 = name_of(*a.domain, i);
    const std::string& n2 = name_of(*a.range, evaluate(*a.perm, i));
    std::fprintf(out, "%s %s\n", n1.c_str(), n2.c_str());
  }
  if (!path) return std::fflush(stdout);
  return close_status(std::move(owned));
}

int alignment_print(const alignment& a) { return alignment_write(a, nullptr); }

int alignment_read(alignment& a, const char* path, rng& r) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;

  file_ptr f(std::fopen(path, "r"));
  if (!f) read_fail(format_string("Couldn't open alignment file: %s", path));
  skip_byte_order_mark(f.get());

  // The new map is built aside and handed over only when it is a complete
  // injective map, so a refused file leaves the alignment as it was.
  std::vector<vn_int> map, taken;
  try {
    map.assign(static_cast<std::size_t>(n2), -1);
    taken.assign(static_cast<std::size_t>(n2), 0);
  } catch (const std::bad_alloc&) {
    read_fail("Error allocating vertex map. Not enough memory?");
  }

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
  std::fputs(format_string("Alignment %s read.\n", path).c_str(), stdout);
  return 0;
}

int alignment_common_subgraph_write(const alignment& a, const char* path, compute_aux_space& s) {
  alignment_composite_graph(a, s);
  // Same console prefix as alignment_graph_write: both write SIF networks.
  file_ptr f = open_for_writing(path, "alignment_graph_write");
  std::unique_ptr<permutation> inv = permutation_calloc(a.perm->degree);
  inverse(*inv, *a.perm);
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const composite_matrix& m = s.composite;
  for (Eigen::Index col = 0; col < m.outerSize(); ++col) {
    for (composite_matrix::InnerIterator it(m, col); it; ++it) {
      const auto r = static_cast<vn_int>(it.row()), c = static_cast<vn_int>(it.col());
      if (s.image_mark[static_cast<std::size_t>(r)] < 2 || s.image_mark[static_cast<std::size_t>(c)] < 2 ||
          it.value() < 2)
        continue;
      std::fprintf(f.get(), "%s=%s i ", name_of(g2, r).c_str(), name_of(g1, evaluate(*inv, r)).c_str());
      std::fprintf(f.get(), "%s=%s\n", name_of(g2, c).c_str(), name_of(g1, evaluate(*inv, c)).c_str());
    }
  }
  return close_status(std::move(f));
}

int alignment_graph_write(const alignment& a, const char* path) {
  file_ptr f = open_for_writing(path, "alignment_graph_write");
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  for (const edge& e : g1.edges)
    std::fprintf(f.get(), "dom_%s i dom_%s\n", name_of(g1, e.first).c_str(), name_of(g1, e.second).c_str());
  for (const edge& e : g2.edges)
    std::fprintf(f.get(), "ran_%s i ran_%s\n", name_of(g2, e.first).c_str(), name_of(g2, e.second).c_str());
  for (vn_int i = 0; i < g1.n_vertices; ++i)
    std::fprintf(f.get(), "dom_%s a ran_%s\n", name_of(g1, i).c_str(), name_of(g2, evaluate(*a.perm, i)).c_str());
  return close_status(std::move(f));
}

}  // namespace vorna
