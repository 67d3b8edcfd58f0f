// The graph record: orders, lookups (including which equal entry the binary
// search meets), is_edge's scratch record, the array operations and printers.
#include "graph/graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/rng.hpp"
#include "core/status.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using vorna::testing::capture_console;

// A graph whose vertices are numbered in the order given, not yet sorted.
graph_ptr make_graph(const std::vector<std::string>& names, const std::vector<std::pair<int, int>>& edges = {}) {
  // Fills the arrays directly, as a reader would before sorting. Tests that search must either
  // sort afterwards or pass names and edges already in descending order.
  graph_ptr g = graph_malloc();
  graph_vertex_malloc(*g, static_cast<vn_int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    g->vertices_by_name[i] = vertex_malloc(names[i], static_cast<vn_int>(i));
    // vertices_by_name owns the record and this is a plain pointer to it. Sorting moves the owners
    // but not the records, so the pointers by number stay valid.
    g->vertices_by_number[i] = g->vertices_by_name[i].get();
  }
  graph_edge_malloc(*g, static_cast<vn_int>(edges.size()));
  // Edges go in as given: not turned, sorted or merged, and not checked against the number of
  // vertices.
  for (std::size_t i = 0; i < edges.size(); ++i) g->edges[i] = edge_malloc(edges[i].first, edges[i].second);
  return g;
}

std::vector<std::string> names_by_name(const graph& g) {
  std::vector<std::string> out;
  for (const auto& v : g.vertices_by_name) out.push_back(v->name);
  return out;
}

std::vector<std::pair<int, int>> edge_pairs(const graph& g) {
  std::vector<std::pair<int, int>> out;
  for (const edge& e : g.edges) out.emplace_back(e.first, e.second);
  return out;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and must build their own
// graph. The status is cleared before and after, so no message carries over between calls.
std::string abort_message(void (*fn)()) {
  vn_status_clear(true);
  try {
    fn();
  } catch (const vn_abort&) {
    std::string msg = vn_errstr();
    vn_status_clear(true);
    return msg;
  }
  return "<no abort>";
}

TEST(GraphModel, NamesSortDescendingByteWiseAndAreFound) {
  graph_ptr g = make_graph({"B", "a", "b"});
  // Upper case comes before lower case in byte values (B is 66, a is 97, b is 98), so descending
  // order is b, a, B. The numbers given at creation stay with the names.
  graph_sort_vertices(*g);
  EXPECT_EQ(names_by_name(*g), (std::vector<std::string>{"b", "a", "B"}));
  EXPECT_EQ(graph_find_vertex_number(*g, "B"), 0);
  EXPECT_EQ(graph_find_vertex_number(*g, "a"), 1);
  EXPECT_EQ(graph_find_vertex_number(*g, "b"), 2);
  EXPECT_EQ(graph_find_vertex_number(*g, "A"), -1);  // case matters
  EXPECT_EQ(graph_find_vertex_number(*g, "c"), -1);
  EXPECT_EQ(graph_find_vertex_number(*g, ""), -1);
  // vertices_by_number is untouched by the sort.
  EXPECT_EQ(graph_find_vertex_name(*g, 0), "B");
  EXPECT_EQ(graph_find_vertex_name(*g, 2), "b");
}

TEST(GraphModel, NameComparisonIsUnsignedAndPrefixFirst) {
  auto hi = vertex_malloc("\xff", 0), lo = vertex_malloc("a", 1);
  auto ab = vertex_malloc("ab", 2), abc = vertex_malloc("abc", 3);
  // As a signed char the byte 0xff would be -1 and sort below "a"; compared unsigned it is 255 and
  // sorts above.
  EXPECT_GT(vertex_cmp(*hi, *lo), 0);
  EXPECT_LT(vertex_cmp(*ab, *abc), 0);
  EXPECT_EQ(vertex_cmp(*ab, *ab), 0);
  graph_ptr g = make_graph({"a", "\xff", "abc", "ab"});
  graph_sort_vertices(*g);
  EXPECT_EQ(names_by_name(*g), (std::vector<std::string>{"\xff", "abc", "ab", "a"}));
  // The binary search finds these names only if it compares in the same way as the sort did.
  for (const char* n : {"a", "\xff", "abc", "ab"}) EXPECT_GE(graph_find_vertex_number(*g, n), 0) << n;
}

TEST(GraphModel, EdgesSortDescendingAndFindKeepsOrientation) {
  graph_ptr g = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}, {0, 2}});
  graph_sort_edges(*g);
  EXPECT_EQ(edge_pairs(*g), (std::vector<std::pair<int, int>>{{1, 2}, {0, 2}, {0, 1}}));
  // The result is the index in the sorted array. The pair must match as stored: (0,2) is found at
  // 1, while (2,0) is not turned round and gives -1.
  EXPECT_EQ(graph_find_edge(*g, edge_malloc(0, 2)), 1);
  EXPECT_EQ(graph_find_edge(*g, edge_malloc(2, 0)), -1);
  EXPECT_EQ(graph_find_edge(*g, edge_malloc(1, 2)), 0);
  EXPECT_EQ(graph_find_edge(*g, edge_malloc(0, 1)), 2);
  // The first number decides and the second only breaks ties, so (1,0) is above (0,5).
  EXPECT_EQ(edge_cmp(edge_malloc(1, 0), edge_malloc(0, 5)), 1);
  EXPECT_EQ(edge_cmp(edge_malloc(0, 5), edge_malloc(1, 0)), -1);
  EXPECT_EQ(edge_cmp(edge_malloc(2, 3), edge_malloc(2, 1)), 1);
  EXPECT_EQ(edge_cmp(edge_malloc(2, 3), edge_malloc(2, 3)), 0);
}

TEST(GraphModel, IsEdgeLeavesTheLastSearchedPairInScratch) {
  graph_ptr g = make_graph({"a", "b", "c"}, {{1, 2}});
  // The values -7 match no pair searched for, so a call that failed to write the record would be
  // noticed.
  edge scratch{-7, -7};
  // The pair is searched as given and then turned round. For 2, 1 the search for (2,1) misses and
  // (1,2) hits; for 1, 2 the first search hits and the second is not made; for 0, 2 both miss and
  // (2,0) remains.
  EXPECT_EQ(graph_is_edge(*g, 2, 1, scratch), 1);
  EXPECT_EQ(std::make_pair(scratch.first, scratch.second), std::make_pair(1, 2));
  scratch = {-7, -7};
  EXPECT_EQ(graph_is_edge(*g, 1, 2, scratch), 1);
  EXPECT_EQ(std::make_pair(scratch.first, scratch.second), std::make_pair(1, 2));
  EXPECT_EQ(graph_is_edge(*g, 0, 2, scratch), 0);
  EXPECT_EQ(std::make_pair(scratch.first, scratch.second), std::make_pair(2, 0));
}

TEST(GraphModel, EmptyGraphLookupsAndPrintersFindNothing) {
  graph_ptr g = graph_malloc();
  EXPECT_EQ(g->n_vertices, 0);
  EXPECT_EQ(g->n_edges, 0);
  EXPECT_EQ(graph_find_vertex_number(*g, "a"), -1);
  EXPECT_EQ(graph_find_vertex_number_unsorted(*g, "a"), -1);
  EXPECT_EQ(graph_find_edge(*g, edge_malloc(0, 1)), -1);
  edge scratch;
  EXPECT_EQ(graph_is_edge(*g, 0, 1, scratch), 0);
  // Sorting must cope with arrays of length zero, and the printers must then write nothing at all,
  // not even a line end.
  graph_sort_vertices(*g);
  graph_sort_edges(*g);
  EXPECT_EQ(capture_console([&] {
              graph_print_vertices(*g);
              graph_print_edges(*g);
            }),
            "");
  // The graph is moved in: graph_delete takes over ownership and g must not be used afterwards.
  graph_delete(std::move(g));
}

TEST(GraphModel, BinarySearchReturnsTheEqualEntryTheMidpointMeets) {
  // Repeated names (GW networks): lo = 0, hi = 5, mid 2 ("x" > "a"), then
  // lo = 3, mid 4. A lower-bound search, or a midpoint rounded up, would
  // answer with entry 3 instead.
  graph_ptr g = make_graph({"z", "y", "x", "a", "a", "a"});
  EXPECT_EQ(graph_find_vertex_number(*g, "a"), 4);
  EXPECT_EQ(graph_find_vertex_number_unsorted(*g, "a"), 3);  // first equal wins
  // The same shape for edges: (1,0) is met at index 4 by the same steps, (7,0) at once at the
  // first midpoint 2, and (9,0) after hi drops to 1 and the midpoint is 0. The numbers need not
  // belong to vertices, since the search compares pairs only.
  graph_ptr h = make_graph({"a", "b"}, {{9, 0}, {8, 0}, {7, 0}, {1, 0}, {1, 0}, {1, 0}});
  EXPECT_EQ(graph_find_edge(*h, edge_malloc(1, 0)), 4);
  EXPECT_EQ(graph_find_edge(*h, edge_malloc(7, 0)), 2);
  EXPECT_EQ(graph_find_edge(*h, edge_malloc(9, 0)), 0);
  EXPECT_EQ(graph_find_edge(*h, edge_malloc(0, 9)), -1);
}

TEST(GraphModel, SortsAreStableAndMatchAnInsertionSort) {
  // Reference: the insertion sort towards descending order, which never lets
  // equal entries pass each other.
  rng r(12345);
  std::vector<std::string> names;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 400; ++i) {
    // One to three copies of one of four letters make at most 12 different names for 400 vertices,
    // and the pairs have at most 36 values, so ties are plentiful. The fixed seed repeats the same
    // data on each run.
    names.push_back(std::string(1 + r.draw() % 3, static_cast<char>('a' + r.draw() % 4)));
    pairs.emplace_back(r.draw() % 6, r.draw() % 6);
  }
  graph_ptr g = make_graph(names, pairs);

  // The addresses are noted before sorting. They tell vertices of equal name apart, which the
  // names could not.
  std::vector<vertex*> ref_v;
  for (auto& v : g->vertices_by_name) ref_v.push_back(v.get());
  for (std::size_t i = 1; i < ref_v.size(); ++i)
    for (std::size_t j = i; j > 0 && vertex_cmp(*ref_v[j], *ref_v[j - 1]) > 0; --j) std::swap(ref_v[j], ref_v[j - 1]);
  // Edges carry no identity, so tag them by their index to check stability.
  std::vector<std::size_t> ref_e(pairs.size());
  for (std::size_t i = 0; i < ref_e.size(); ++i) ref_e[i] = i;
  auto ecmp = [&](std::size_t a, std::size_t b) {
    return edge_cmp(edge_malloc(pairs[a].first, pairs[a].second), edge_malloc(pairs[b].first, pairs[b].second));
  };
  for (std::size_t i = 1; i < ref_e.size(); ++i)
    for (std::size_t j = i; j > 0 && ecmp(ref_e[j], ref_e[j - 1]) > 0; --j) std::swap(ref_e[j], ref_e[j - 1]);

  graph_sort_vertices(*g);
  graph_sort_edges(*g);
  // Comparing addresses checks stability too: two vertices of the same name that had swapped
  // places would fail here.
  for (std::size_t i = 0; i < ref_v.size(); ++i) ASSERT_EQ(g->vertices_by_name[i].get(), ref_v[i]) << i;
  for (std::size_t i = 0; i < ref_e.size(); ++i) {
    ASSERT_EQ(g->edges[i].first, pairs[ref_e[i]].first) << i;
    ASSERT_EQ(g->edges[i].second, pairs[ref_e[i]].second) << i;
  }
  for (vn_int i = 0; i < g->n_vertices; ++i) EXPECT_EQ(g->vertices_by_number[i]->number, i);

  // Sorting again changes nothing; one entry is left alone.
  std::vector<vertex*> before;
  // With many equal names, a second sort that moved any of them would change these addresses.
  for (auto& v : g->vertices_by_name) before.push_back(v.get());
  graph_sort_vertices(*g);
  for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(g->vertices_by_name[i].get(), before[i]);
  graph_ptr one = make_graph({"q"}, {{0, 0}});
  graph_sort_vertices(*one);
  graph_sort_edges(*one);
  EXPECT_EQ(names_by_name(*one), std::vector<std::string>{"q"});
  EXPECT_EQ(edge_pairs(*one), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(GraphModel, ArrayOperationsSetCountsAndKeepEntries) {
  graph_ptr g = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  // Growing keeps the old entries and leaves the new ones null, so they must be filled before
  // anything reads them.
  graph_vertex_realloc(*g, 5);
  EXPECT_EQ(g->n_vertices, 5);
  EXPECT_EQ(g->vertices_by_number[2]->name, "c");
  EXPECT_EQ(g->vertices_by_name[4], nullptr);
  // Shrinking cuts both arrays at the end. Vertex c goes with its owning entry.
  graph_vertex_realloc(*g, 2);
  EXPECT_EQ(g->n_vertices, 2);
  EXPECT_EQ(g->vertices_by_name.size(), 2u);
  graph_edge_realloc(*g, 1);
  EXPECT_EQ(g->n_edges, 1);
  EXPECT_EQ(edge_pairs(*g), (std::vector<std::pair<int, int>>{{0, 1}}));
  auto v = vertex_malloc("name with spaces", 7);
  EXPECT_EQ(v->name, "name with spaces");
  EXPECT_EQ(v->number, 7);
  edge e = edge_malloc(5, 2);  // no reordering
  EXPECT_EQ(std::make_pair(e.first, e.second), std::make_pair(5, 2));
}

TEST(GraphModel, NegativeArraySizesReportTheAllocationMessages) {
  // A negative size is refused with the message for failed memory, in the same words for a first
  // allocation and a resize.
  EXPECT_EQ(abort_message([] {
              graph g;
              graph_vertex_malloc(g, -1);
            }),
            "Error allocating vertex set by name/number. Not enough memory?");
  EXPECT_EQ(abort_message([] {
              graph g;
              graph_vertex_realloc(g, -3);
            }),
            "Error allocating vertex set by name/number. Not enough memory?");
  EXPECT_EQ(abort_message([] {
              graph g;
              graph_edge_malloc(g, -1);
            }),
            "Error allocating edge set. Not enough memory?");
  EXPECT_EQ(abort_message([] {
              graph g;
              graph_edge_realloc(g, -2);
            }),
            "Error allocating edge set. Not enough memory?");
}

TEST(GraphModel, PrintersWriteArrayOrderAndNamesAsData) {
  // The name holds printf directives; used as a format it would read arguments that were never
  // passed. It sorts above "b", so it is printed first, with its number 0.
  graph_ptr g = make_graph({"x%s%n", "b"}, {{0, 1}, {1, 1}});
  graph_sort_vertices(*g);
  graph_sort_edges(*g);
  EXPECT_EQ(capture_console([&] { graph_print_vertices(*g); }), "x%s%n, 0\nb, 1\n");
  EXPECT_EQ(capture_console([&] { graph_print_edges(*g); }), "(1, 1)\n(0, 1)\n");
  // The numbers are printed as they are, without looking up vertices, so even -1 is accepted.
  EXPECT_EQ(capture_console([&] { edge_print(edge_malloc(-1, 3)); }), "(-1, 3)\n");
  EXPECT_EQ(capture_console([&] { vertex_print(*g->vertices_by_number[1]); }), "b, 1\n");
}

}  // namespace
}  // namespace vorna
