// Alignments given by vertex names in memory; see alignment_names.hpp.
#include "align/alignment_names.hpp"

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

[[noreturn]] void names_fail(const std::string& message) {
  vn_error("%s", message.c_str());
  vn_quit(1);
}

}  // namespace

// All checks run on a local map, and a is written only once every pair has passed, so a refused
// list leaves the old alignment intact.
void alignment_set_names(alignment& a, const std::vector<std::pair<std::string, std::string>>& pairs,
                         std::vector<char>* listed) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;
  // Sized by network 2, not network 1, because the finished permutation also covers the positions
  // behind the map; -1 marks a position no pair has filled.
  std::vector<vn_int> map(static_cast<std::size_t>(n2), -1);
  std::vector<vn_int> taken(static_cast<std::size_t>(n2), 0);
  for (const auto& [name1, name2] : pairs) {
    const vn_int u = graph_find_vertex_number(g1, name1);
    if (u < 0) names_fail(format_string("Unknown network-1 vertex name \"%s\" in alignment", name1.c_str()));
    const vn_int v = graph_find_vertex_number(g2, name2);
    if (v < 0) names_fail(format_string("Unknown network-2 vertex name \"%s\" in alignment", name2.c_str()));
    // Vertex numbers are never negative, so an entry of 0 or more was set by an earlier pair;
    // repeating an identical pair is refused too.
    if (map[static_cast<std::size_t>(u)] >= 0)
      names_fail(format_string("Network-1 vertex \"%s\" named twice in alignment", name1.c_str()));
    if (taken[static_cast<std::size_t>(v)])
      names_fail(format_string("Network-2 vertex \"%s\" mapped twice in alignment", name2.c_str()));
    map[static_cast<std::size_t>(u)] = v;
    taken[static_cast<std::size_t>(v)] = 1;
  }
  if (!listed) {
    for (vn_int u = 0; u < n1; ++u)
      if (map[static_cast<std::size_t>(u)] < 0)
        names_fail(format_string("Network-1 vertex \"%s\" is not in the alignment",
                                 graph_find_vertex_name(g1, u).c_str()));
  } else {
    // The flags must be taken before the fill below, after which named and filled vertices look
    // alike.
    listed->assign(static_cast<std::size_t>(n1), 0);
    for (vn_int u = 0; u < n1; ++u) (*listed)[static_cast<std::size_t>(u)] = map[static_cast<std::size_t>(u)] >= 0;
  }
  // The free network-2 vertices, ascending, for the unnamed network-1
  // vertices and then the positions behind the map.
  vn_int next_free = 0;
  auto free_vertex = [&] {
    while (taken[static_cast<std::size_t>(next_free)]) ++next_free;
    return next_free++;
  };
  // With n1 = 3, n2 = 5 and pairs 0->3 and 2->0, the free vertices are 1, 2, 4 and the map becomes
  // 3 1 0 2 4.
  for (vn_int u = 0; u < n2; ++u)
    if (u >= n1 || map[static_cast<std::size_t>(u)] < 0) map[static_cast<std::size_t>(u)] = free_vertex();
  a.perm->elements = std::move(map);
  a.perm->degree = n2;
  // Counts computed for the previous map no longer hold.
  a.is_computed = 0;
}

// Reads only the first |V1| positions. A vertex that a partial list left out appears with its
// filler image, as the permutation does not record which ones were named.
std::vector<std::pair<std::string, std::string>> alignment_names(const alignment& a) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(static_cast<std::size_t>(a.domain->n_vertices));
  for (vn_int u = 0; u < a.domain->n_vertices; ++u)
    out.emplace_back(graph_find_vertex_name(*a.domain, u), graph_find_vertex_name(*a.range, evaluate(*a.perm, u)));
  return out;
}

}  // namespace vorna
