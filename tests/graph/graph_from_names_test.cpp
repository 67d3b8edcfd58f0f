// Networks built in memory from names: the numbering, vertex order and edges
// the edge-list reader gives the same names in file order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/tempdir.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Position in the result is the vertex number, so comparing two of these lists compares the
// numbering itself, repeats and length included.
Names by_number(const graph& g) {
  Names out;
  for (const vertex* v : g.vertices_by_number) out.push_back(v->name);
  return out;
}
// This array owns the vertices and is kept in descending name order, so the list shows the sort as
// well as the contents.
Names by_name(const graph& g) {
  Names out;
  for (const auto& v : g.vertices_by_name) out.push_back(v->name);
  return out;
}
std::vector<std::pair<int, int>> edges_of(const graph& g) {
  std::vector<std::pair<int, int>> out;
  for (const edge& e : g.edges) out.emplace_back(e.first, e.second);
  return out;
}

TEST(GraphFromNames, GivesTheGraphOfTheSameEdgeList) {
  // For the third case B, A and C get the numbers 0, 1 and 2. The pairs become (0,1), (1,2) and
  // (0,1) again, which leaves {1,2}, {0,1} in stored order.
  const std::vector<Pairs> cases = {
      {},
      {{"A", "B"}, {"B", "C"}, {"C", "A"}},
      {{"B", "A"}, {"C", "A"}, {"A", "B"}},            // repeated edge, other orientation
      {{"x", "x"}, {"y", "x"}},                        // a self-loop adds its vertex only
      {{"v3", "v10"}, {"v2", "v3"}, {"v10", "v1"}, {"v1", "v2"}, {"v2", "v10"}},
  };
  vorna::testing::TempDir dir;
  for (const Pairs& pairs : cases) {
    std::string text;
    // One line per pair; the empty case gives an empty file, which must load as a graph without
    // vertices.
    for (const auto& [a, b] : pairs) text += a + " " + b + "\n";
    SCOPED_TRACE(text);
    const graph_ptr from_file = graph_load(dir.write("net.txt", text));
    const graph_ptr built = graph_from_names({}, pairs);
    EXPECT_EQ(by_number(*built), by_number(*from_file));
    EXPECT_EQ(by_name(*built), by_name(*from_file));
    EXPECT_EQ(edges_of(*built), edges_of(*from_file));
    EXPECT_EQ(built->n_vertices, from_file->n_vertices);
    EXPECT_EQ(built->n_edges, from_file->n_edges);
  }
}

TEST(GraphFromNames, DeclaredVerticesComeFirstIsolatedOnesIncluded) {
  // Declared names take 0 to 2 and r, first met in a pair, takes 3. So p-q is stored as (0,2), r-p
  // as (2,3), and q-q leaves no edge.
  const graph_ptr g = graph_from_names({"q", "lonely", "p"}, {{"p", "q"}, {"r", "p"}, {"q", "q"}});
  EXPECT_EQ(by_number(*g), (Names{"q", "lonely", "p", "r"}));
  EXPECT_EQ(by_name(*g), (Names{"r", "q", "p", "lonely"}));
  EXPECT_EQ(edges_of(*g), (std::vector<std::pair<int, int>>{{2, 3}, {0, 2}}));
  EXPECT_EQ(graph_find_vertex_number(*g, "lonely"), 1);
}

}  // namespace
}  // namespace vorna
