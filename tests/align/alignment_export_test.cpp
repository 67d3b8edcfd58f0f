// The export of a whole alignment: every edge once with its kind, unaligned
// vertices of either network, GO values, and names escaped for the format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "align/alignment_export.hpp"
#include "common/graph_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::make_graph;

// Network 1: a triangle a-b-c with its edge a-b listed twice; network 2: the
// path x-y-z-w. Map a->x, b->y, c->w: a-b conserved (once), b-c and a-c only
// in network 1, y-z and z-w only in network 2.
struct export_pair {
  graph_ptr g1 = make_graph({"a", "b", "c&<"}, {{0, 1}, {1, 2}, {0, 2}, {1, 0}});
  graph_ptr g2 = make_graph({"x", "y", "z", "w\"1"}, {{0, 1}, {1, 2}, {2, 3}});
  std::unique_ptr<alignment> al = alignment_calloc(g1.get(), g2.get());
  export_pair() {
    auto n2 = [&](const char* n) { return graph_find_vertex_number(*g2, n); };
    std::vector<vn_int> e(4);
    e[graph_find_vertex_number(*g1, "a")] = n2("x");
    e[graph_find_vertex_number(*g1, "b")] = n2("y");
    e[graph_find_vertex_number(*g1, "c&<")] = n2("w\"1");
    e[3] = n2("z");
    al->perm->elements = e;
  }
};

// (kind, sorted pair of labels) of every GraphML edge.
std::multiset<std::string> graphml_edges(const std::string& text) {
  std::map<std::string, std::string> label;
  const std::regex node("<node id=\"(n\\d+)\"><data key=\"label\">([^<]*)</data>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), node); it != std::sregex_iterator(); ++it)
    label[(*it)[1]] = (*it)[2];
  std::multiset<std::string> out;
  const std::regex edge("<edge source=\"(n\\d+)\" target=\"(n\\d+)\"><data key=\"kind\">(\\w+)</data>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), edge); it != std::sregex_iterator(); ++it) {
    std::string u = label[(*it)[1]], v = label[(*it)[2]];
    if (v < u) std::swap(u, v);
    out.insert(std::string((*it)[3]) + " " + u + " " + v);
  }
  return out;
}

TEST(AlignmentExport, GraphmlEdgesAndNodes) {
  export_pair p;
  const std::string text = alignment_export_text(*p.al, export_format::graphml);
  EXPECT_EQ(graphml_edges(text), (std::multiset<std::string>{
                                     "conserved a/x b/y",
                                     "only_network1 a/x c&amp;&lt;/w&quot;1",
                                     "only_network1 b/y c&amp;&lt;/w&quot;1",
                                     "only_network2 b/y z",
                                     "only_network2 c&amp;&lt;/w&quot;1 z",
                                 }));
  // z is left out of the map.
  EXPECT_THAT(text, HasSubstr("<data key=\"label\">z</data><data key=\"name2\">z</data>"
                              "<data key=\"aligned\">false</data>"));
  EXPECT_THAT(text, Not(HasSubstr("key=\"go\"")));
}

TEST(AlignmentExport, PartialAlignmentAndGo) {
  export_pair p;
  go_data go;
  go.a1.terms = {{1, 2}, {3}, {}};
  go.a2.terms.assign(4, {});
  go.a2.terms[static_cast<std::size_t>(p.al->perm->elements[0])] = {2};  // the image of vertex 0
  std::vector<char> listed{1, 1, 1};
  const vn_int c = graph_find_vertex_number(*p.g1, "c&<");
  listed[static_cast<std::size_t>(c)] = 0;
  const std::string text = alignment_export_text(*p.al, export_format::graphml, &go, &listed);
  // The unaligned network-1 vertex is a node of its own, its edges only network 1's.
  EXPECT_THAT(text, HasSubstr("<data key=\"label\">c&amp;&lt;</data><data key=\"name1\">c&amp;&lt;</data>"
                              "<data key=\"aligned\">false</data>"));
  EXPECT_EQ(graphml_edges(text).count("only_network2 w&quot;1 z"), 1u);
  EXPECT_THAT(text, HasSubstr("<data key=\"go\">0.5</data>"));
}

TEST(AlignmentExport, Gml) {
  export_pair p;
  const std::string text = alignment_export_text(*p.al, export_format::gml);
  EXPECT_THAT(text, ::testing::StartsWith("graph [\n  directed 0\n"));
  EXPECT_THAT(text, HasSubstr("label \"c&amp;</w&quot;1\""));
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1 + 4 + 5);  // graph, nodes, edges
  EXPECT_THAT(text, HasSubstr("kind \"conserved\""));
  EXPECT_FALSE(export_format_from_name("GraphML").has_value());
}

}  // namespace
}  // namespace vorna
