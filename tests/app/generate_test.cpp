// The synthetic network pair generator: option checks, determinism, simple
// graphs with the promised edge counts, network 2 containing network 1 by
// name, shuffled numbering, and files that the network readers accept.
#include "app/generate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/tempdir.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using vorna::testing::capture_console;
using vorna::testing::read_file;
using vorna::testing::TempDir;

using name_edge = std::pair<std::string, std::string>;

graph_ptr read_quietly(const std::string& path) {
  graph_ptr g;
  capture_console([&] { g = graph_read(path); });
  return g;
}

// The edges of a read graph by name, each pair ordered, as a multiset.
std::multiset<name_edge> edges_by_name(const graph& g) {
  std::multiset<name_edge> out;
  for (const edge& e : g.edges) {
    std::string a = graph_find_vertex_name(g, e.first), b = graph_find_vertex_name(g, e.second);
    out.insert(a < b ? name_edge(a, b) : name_edge(b, a));
  }
  return out;
}

generate_options small_options(const TempDir& dir, const std::string& format) {
  generate_options o;
  o.vertices = 300;
  o.avg_degree = 6;
  o.noise = 0.2;
  o.extra_vertices = 25;
  o.seed = 17;
  o.format = format;
  o.output_dir = dir.file("out");
  return o;
}

TEST(Generate, SameSeedSameBytesOtherSeedOtherNetwork) {
  for (const char* format : {"el", "gw", "sif"}) {
    TempDir a, b, c;
    generate_options o = small_options(a, format);
    const generate_result ra = generate_network_pair(o);
    o.output_dir = b.file("out");
    const generate_result rb = generate_network_pair(o);
    EXPECT_EQ(read_file(ra.network1), read_file(rb.network1)) << format;
    EXPECT_EQ(read_file(ra.network2), read_file(rb.network2)) << format;
    EXPECT_EQ(read_file(ra.alignment), read_file(rb.alignment)) << format;
    o.output_dir = c.file("out");
    o.seed = 18;
    const generate_result rc = generate_network_pair(o);
    EXPECT_NE(read_file(ra.network1), read_file(rc.network1)) << format;
  }
}

TEST(Generate, FileNamesAndFormats) {
  TempDir dir;
  generate_options o = small_options(dir, "gw");
  o.vertices = 4;
  o.avg_degree = 2;  // 4 edges: a triangle grown by one vertex
  o.noise = 0;
  o.extra_vertices = 0;
  const generate_result r = generate_network_pair(o);
  EXPECT_EQ(r.network1, dir.file("out/net1.gw"));
  EXPECT_EQ(r.network2, dir.file("out/net2.gw"));
  EXPECT_EQ(r.alignment, dir.file("out/true_alignment.txt"));
  const std::string gw = read_file(r.network1);
  const std::string head = "LEDA.GRAPH\nstring\nlong\n-2\n4\n|{v0001}|\n|{v0002}|\n|{v0003}|\n|{v0004}|\n";
  ASSERT_EQ(gw.substr(0, head.size()), head);
  EXPECT_THAT(gw.substr(head.size()), ::testing::MatchesRegex("4\n([1-4] [1-4] 0 \\|\\{\\}\\|\n){4}"));
  EXPECT_EQ(read_file(r.alignment), "v0001 v0001\nv0002 v0002\nv0003 v0003\nv0004 v0004\n");

  for (const char* format : {"el", "sif"}) {
    TempDir d;
    o.output_dir = d.str();
    o.format = format;
    const std::string text = read_file(generate_network_pair(o).network2);
    const std::string pattern = std::string(format) == "sif" ? "(v000[1-4] pp v000[1-4]\n){4}" : "(v000[1-4] v000[1-4]\n){4}";
    EXPECT_THAT(text, ::testing::MatchesRegex(pattern)) << text;
  }
}

TEST(Generate, EdgeCountsSimplicityAndContainment) {
  struct Case {
    vn_int vertices;
    double avg_degree, noise;
    vn_int extra;
  };
  const Case cases[] = {
      {300, 6, 0.2, 25},
      {2, 1, 0, 0},       // one edge
      {2, 1, 0, 3},       // extra vertices on a one-edge network
      {500, 3.5, 0.05, 0},  // odd half-degree: the growth alone falls short
      {10, 9, 0, 0},      // complete graph
      {10, 6, 0.5, 0},    // noise fills the graph to complete
      {1000, 8, 0.1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.vertices << " vertices, degree " << c.avg_degree << ", noise " << c.noise
                                      << ", extra " << c.extra);
    TempDir dir;
    generate_options o;
    o.vertices = c.vertices;
    o.avg_degree = c.avg_degree;
    o.noise = c.noise;
    o.extra_vertices = c.extra;
    o.format = "gw";  // keeps orientation, self-loops and isolated vertices as written
    o.output_dir = dir.str();
    const generate_result r = generate_network_pair(o);
    const vn_int e1 = static_cast<vn_int>(std::llround(c.avg_degree * c.vertices / 2));
    const vn_int noise = static_cast<vn_int>(std::llround(c.noise * e1));
    EXPECT_EQ(r.v1, c.vertices);
    EXPECT_EQ(r.e1, e1);
    EXPECT_EQ(r.v2, c.vertices + c.extra);
    EXPECT_GE(r.e2, e1 + noise + c.extra);  // every extra vertex has an edge

    graph_ptr g1 = read_quietly(r.network1), g2 = read_quietly(r.network2);
    ASSERT_EQ(g1->n_vertices, r.v1);
    ASSERT_EQ(g1->n_edges, r.e1);
    ASSERT_EQ(g2->n_vertices, r.v2);
    ASSERT_EQ(g2->n_edges, r.e2);
    for (const graph* g : {g1.get(), g2.get()}) {
      std::set<std::pair<vn_int, vn_int>> seen;
      std::vector<vn_int> degree(static_cast<std::size_t>(g->n_vertices), 0);
      for (const edge& e : g->edges) {
        ASSERT_LT(e.first, e.second);  // no self-loop, written smaller end first
        ASSERT_TRUE(seen.insert({e.first, e.second}).second) << "duplicate edge";
        ++degree[static_cast<std::size_t>(e.first)];
        ++degree[static_cast<std::size_t>(e.second)];
      }
      for (vn_int d : degree) ASSERT_GT(d, 0);  // edge-list formats would lose an isolated vertex
    }

    // Network 2 is network 1 by name plus new edges; the extra vertices are new names.
    const auto n1 = edges_by_name(*g1), n2 = edges_by_name(*g2);
    std::vector<name_edge> missing;
    std::set_difference(n1.begin(), n1.end(), n2.begin(), n2.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << missing.size() << " edges of network 1 missing from network 2";
    std::set<std::string> names1;
    for (const auto& v : g1->vertices_by_name) names1.insert(v->name);
    vn_int new_names = 0;
    for (const auto& v : g2->vertices_by_name) new_names += names1.count(v->name) == 0;
    EXPECT_EQ(new_names, c.extra);
    EXPECT_EQ(static_cast<vn_int>(names1.size()), r.v1);

    // The true alignment is the identity by name, one line per network-1 vertex.
    std::istringstream truth(read_file(r.alignment));
    std::string a, b;
    vn_int lines = 0;
    while (truth >> a >> b) {
      EXPECT_EQ(a, b);
      EXPECT_EQ(names1.count(a), 1u);
      ++lines;
    }
    EXPECT_EQ(lines, r.v1);
  }
}

TEST(Generate, EveryFormatReadsBackWithShuffledNumbering) {
  for (const char* format : {"el", "gw", "sif"}) {
    TempDir dir;
    generate_options o = small_options(dir, format);
    const generate_result r = generate_network_pair(o);
    graph_ptr g1 = read_quietly(r.network1), g2 = read_quietly(r.network2);
    EXPECT_EQ(g1->n_vertices, r.v1) << format;
    EXPECT_EQ(g1->n_edges, r.e1) << format;
    EXPECT_EQ(g2->n_vertices, r.v2) << format;
    EXPECT_EQ(g2->n_edges, r.e2) << format;
    // Mapping by vertex number must not be the true map.
    vn_int same = 0;
    for (vn_int i = 0; i < g1->n_vertices; ++i) same += graph_find_vertex_name(*g1, i) == graph_find_vertex_name(*g2, i);
    EXPECT_LT(same, r.v1 / 10) << format;
    // Same content as the gw pair, whatever the format.
    if (std::string(format) != "gw") {
      TempDir gwdir;
      o.format = "gw";
      o.output_dir = gwdir.str();
      const generate_result rg = generate_network_pair(o);
      EXPECT_EQ(edges_by_name(*g2), edges_by_name(*read_quietly(rg.network2))) << format;
    }
  }
}

TEST(Generate, DegreesHaveAHeavyTail) {
  TempDir dir;
  generate_options o;
  o.vertices = 3000;
  o.avg_degree = 6;
  o.noise = 0;
  o.output_dir = dir.str();
  graph_ptr g = read_quietly(generate_network_pair(o).network1);
  std::vector<vn_int> degree(static_cast<std::size_t>(g->n_vertices), 0);
  for (const edge& e : g->edges) {
    ++degree[static_cast<std::size_t>(e.first)];
    ++degree[static_cast<std::size_t>(e.second)];
  }
  // A random graph of this density has no vertex of degree near 60; preferential
  // attachment gives hubs of a few hundred.
  EXPECT_GT(*std::max_element(degree.begin(), degree.end()), 60);
}

TEST(Generate, BadOptionsAreRefusedWithAMessage) {
  TempDir dir;
  const std::string file = dir.write("plain-file", "x");
  struct Case {
    const char* what;
    void (*change)(generate_options&);
    const char* message;
  };
  const Case cases[] = {
      {"one vertex", [](generate_options& o) { o.vertices = 1; }, "Vertices must be at least 2"},
      {"negative vertices", [](generate_options& o) { o.vertices = -5; }, "Vertices must be at least 2"},
      {"degree too low", [](generate_options& o) { o.avg_degree = 1; }, "Average degree must lie between"},
      {"degree too high", [](generate_options& o) { o.avg_degree = 1000; }, "Average degree must lie between"},
      {"degree NaN", [](generate_options& o) { o.avg_degree = std::nan(""); }, "Average degree must lie between"},
      {"degree infinite", [](generate_options& o) { o.avg_degree = HUGE_VAL; }, "Average degree must lie between"},
      {"negative noise", [](generate_options& o) { o.noise = -0.1; }, "Noise must be a non-negative number"},
      {"noise NaN", [](generate_options& o) { o.noise = std::nan(""); }, "Noise must be a non-negative number"},
      {"noise beyond a complete graph", [](generate_options& o) { o.noise = 500; }, "is too large"},
      {"negative extra", [](generate_options& o) { o.extra_vertices = -1; }, "Extra vertices must not be negative"},
      {"too many vertices", [](generate_options& o) { o.extra_vertices = std::numeric_limits<vn_int>::max(); },
       "Too many vertices"},
      {"unknown format", [](generate_options& o) { o.format = "csv"; }, "Unknown network format: csv"},
      {"no directory", [](generate_options& o) { o.output_dir.clear(); }, "No output directory given"},
  };
  for (const Case& c : cases) {
    generate_options o;
    o.vertices = 100;
    o.output_dir = dir.file("never");
    c.change(o);
    try {
      generate_network_pair(o);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("never")));

  // A directory that is a file, or lies under one, cannot be written.
  for (const std::string& out : {file, file + "/sub"}) {
    generate_options o;
    o.vertices = 50;
    o.output_dir = out;
    try {
      generate_network_pair(o);
      ADD_FAILURE() << out << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("Couldn't create output directory: " + out));
    }
  }
  EXPECT_EQ(read_file(file), "x");
}

TEST(Generate, UnwritableFileLeavesNoPartialPair) {
  TempDir dir;
  // A directory in the place of the second network file makes its write fail.
  std::filesystem::create_directories(dir.file("net2.el"));
  generate_options o;
  o.vertices = 50;
  o.output_dir = dir.str();
  EXPECT_THROW(generate_network_pair(o), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.file("net1.el")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("true_alignment.txt")));
}

}  // namespace
}  // namespace vorna
