// Export of a whole alignment as GraphML or GML; see alignment_export.hpp.
#include "align/alignment_export.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/files.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// XML 1.0 allows no control characters but tab, line feed and carriage
// return, not even as references: the others become U+FFFD.
std::string xml_escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // The unsigned value matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
    // there, pass the < 0x20 test below and be replaced.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += ch;
    }
  }
  return out;
}

// GML strings end at the next double quote and take entities for the rest.
std::string gml_escaped(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    // Tabs and line ends become blanks here too, unlike in xml_escaped, so a name stays on its own
    // line. Bytes from 0x80 up pass unchanged.
    if (ch == '"') out += "&quot;";
    else if (ch == '&') out += "&amp;";
    else if (static_cast<unsigned char>(ch) < 0x20) out += ' ';
    else out += ch;
  }
  return out;
}

// The values are bits, one per network, so OR-ing the sightings of an edge gives its kind: 1 | 2 =
// 3 is conserved, while a repeat within network 1 stays 1 | 1 = 1.
enum class edge_kind : std::uint8_t { only_network1 = 1, only_network2 = 2, conserved = 3 };
const char* kind_name(edge_kind k) {
  return k == edge_kind::conserved ? "conserved" : k == edge_kind::only_network1 ? "only_network1" : "only_network2";
}

// An empty name means the node has no vertex from that network, and aligned(), label() and the
// writers all rely on this.
struct export_node {
  std::string name1, name2;
  float go = -1.0f;  // < 0: none
  bool aligned() const { return !name1.empty() && !name2.empty(); }
  std::string label() const { return aligned() ? name1 + "/" + name2 : name1.empty() ? name2 : name1; }
};

struct export_format_entry {
  export_format format;
  const char* name;
};
// A further format needs an entry here and its own branch in alignment_export_text, which writes
// GML for any value other than graphml.
constexpr export_format_entry kExportFormats[] = {{export_format::graphml, "graphml"}, {export_format::gml, "gml"}};

}  // namespace

std::optional<export_format> export_format_from_name(std::string_view name) {
  return format_of_name(kExportFormats, name);
}

// Builds the nodes, then the merged edges, then the text. When given, listed needs a flag for each
// network-1 vertex, and the term lists in go must be indexed by the vertex numbers of these two
// graphs.
std::string alignment_export_text(const alignment& a, export_format f, const go_data* go,
                                  const std::vector<char>* listed) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const vn_int n1 = g1.n_vertices, n2 = g2.n_vertices;
  auto is_listed = [&](vn_int i) { return !listed || (*listed)[static_cast<std::size_t>(i)]; };
  // Nodes 0 .. n2-1 are the network-2 vertices; an unlisted network-1 vertex
  // i is node n2 + i.
  std::vector<export_node> nodes(static_cast<std::size_t>(n2));
  for (vn_int v = 0; v < n2; ++v) nodes[static_cast<std::size_t>(v)].name2 = graph_find_vertex_name(g2, v);
  // Translates a network-1 vertex number to its node id, so that edges of both networks can be
  // compared as node pairs.
  std::vector<vn_int> node_of(static_cast<std::size_t>(n1));
  for (vn_int i = 0; i < n1; ++i) {
    if (is_listed(i)) {
      const vn_int v = evaluate(*a.perm, i);
      node_of[static_cast<std::size_t>(i)] = v;
      // The map is injective, so no other vertex overwrites name1. The reference is used only
      // within this branch, because the push_back in the other one may move the nodes.
      export_node& n = nodes[static_cast<std::size_t>(v)];
      n.name1 = graph_find_vertex_name(g1, i);
      if (go) {
        const auto& t1 = go->a1.terms[static_cast<std::size_t>(i)];
        const auto& t2 = go->a2.terms[static_cast<std::size_t>(v)];
        // If either term set is empty, go stays -1 and the attribute is left out, which keeps "not
        // annotated" distinct from a score of 0.
        if (!t1.empty() && !t2.empty()) n.go = go_jaccard(t1, t2);
      }
    } else {
      // The id is the node count before the push. With n2 = 5 and vertices 1 and 3 unlisted, they
      // become nodes 5 and 6.
      node_of[static_cast<std::size_t>(i)] = static_cast<vn_int>(nodes.size());
      nodes.push_back({graph_find_vertex_name(g1, i), {}, -1.0f});
    }
  }
  // Each distinct pair once, in the order first met: network 1's edges, then network 2's.
  std::unordered_map<std::uint64_t, std::size_t> seen;
  struct out_edge {
    vn_int u, v;
    std::uint8_t kind;
  };
  std::vector<out_edge> edges;
  auto add = [&](vn_int u, vn_int v, edge_kind k) {
    // Edges are undirected, so ordering the ends makes 7-3 and 3-7 the same pair.
    if (u > v) std::swap(u, v);
    // The smaller id fills the high 32 bits and the larger the low 32: the pair 3, 7 gives 3 *
    // 2^32 + 7 = 12884901895. Distinct pairs therefore never share a key.
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32 | static_cast<std::uint32_t>(v);
    // edges.size() is the index the edge will get if it is new. For a known pair emplace changes
    // nothing and it leads to the stored edge.
    const auto [it, added] = seen.emplace(key, edges.size());
    if (added)
      edges.push_back({u, v, static_cast<std::uint8_t>(k)});
    else
      edges[it->second].kind |= static_cast<std::uint8_t>(k);
  };
  seen.reserve(static_cast<std::size_t>(g1.n_edges) + static_cast<std::size_t>(g2.n_edges));
  // An edge with an unlisted end has a node id of at least n2, which no network-2 edge can match,
  // so it stays only_network1.
  for (const edge& e : g1.edges)
    add(node_of[static_cast<std::size_t>(e.first)], node_of[static_cast<std::size_t>(e.second)],
        edge_kind::only_network1);
  // Network-2 vertex numbers are already node ids and need no translation.
  for (const edge& e : g2.edges) add(e.first, e.second, edge_kind::only_network2);

  std::string out;
  if (f == export_format::graphml) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
           "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
           "  <key id=\"name1\" for=\"node\" attr.name=\"name1\" attr.type=\"string\"/>\n"
           "  <key id=\"name2\" for=\"node\" attr.name=\"name2\" attr.type=\"string\"/>\n"
           "  <key id=\"aligned\" for=\"node\" attr.name=\"aligned\" attr.type=\"boolean\"/>\n";
    // Declared under the same condition that lets a node carry a go value, so no data element
    // refers to an undeclared key.
    if (go) out += "  <key id=\"go\" for=\"node\" attr.name=\"go_consistency\" attr.type=\"double\"/>\n";
    out += "  <key id=\"kind\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
           "  <graph id=\"alignment\" edgedefault=\"undirected\">\n";
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const export_node& n = nodes[k];
      // The node's position is its id, and the edges below refer to it as n0, n1 and so on.
      // Escaping has already replaced any NUL byte, so c_str() does not cut the label short.
      out += format_string("    <node id=\"n%zu\"><data key=\"label\">%s</data>", k, xml_escaped(n.label()).c_str());
      if (!n.name1.empty()) out += "<data key=\"name1\">" + xml_escaped(n.name1) + "</data>";
      if (!n.name2.empty()) out += "<data key=\"name2\">" + xml_escaped(n.name2) + "</data>";
      out += n.aligned() ? "<data key=\"aligned\">true</data>" : "<data key=\"aligned\">false</data>";
      // A score of 0 is written, since only negative values mean none. %g keeps six significant
      // digits, so 1/3 appears as 0.333333.
      if (n.go >= 0.0f) out += format_string("<data key=\"go\">%g</data>", static_cast<double>(n.go));
      out += "</node>\n";
    }
    for (const out_edge& e : edges)
      out += format_string("    <edge source=\"n%d\" target=\"n%d\"><data key=\"kind\">%s</data></edge>\n", e.u, e.v,
                           kind_name(static_cast<edge_kind>(e.kind)));
    out += "  </graph>\n</graphml>\n";
  } else {
    out += "graph [\n  directed 0\n";
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const export_node& n = nodes[k];
      // GML ids are bare integers, without the n prefix used in GraphML, and source and target
      // below use the same numbers.
      out += format_string("  node [\n    id %zu\n    label \"%s\"\n", k, gml_escaped(n.label()).c_str());
      if (!n.name1.empty()) out += "    name1 \"" + gml_escaped(n.name1) + "\"\n";
      if (!n.name2.empty()) out += "    name2 \"" + gml_escaped(n.name2) + "\"\n";
      out += format_string("    aligned %d\n", n.aligned() ? 1 : 0);
      if (n.go >= 0.0f) out += format_string("    go_consistency %g\n", static_cast<double>(n.go));
      out += "  ]\n";
    }
    for (const out_edge& e : edges)
      out += format_string("  edge [\n    source %d\n    target %d\n    kind \"%s\"\n  ]\n", e.u, e.v,
                           kind_name(static_cast<edge_kind>(e.kind)));
    out += "]\n";
  }
  return out;
}

void alignment_export_write(const alignment& a, export_format f, const std::string& path, const go_data* go,
                            const std::vector<char>* listed) {
  // The text is complete in memory before write_whole_file is called, so a failure while building
  // it never reaches the file.
  write_whole_file(path, alignment_export_text(a, f, go, listed), "alignment_export");
}

}  // namespace vorna
