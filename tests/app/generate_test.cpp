// The synthetic network pair generator: option checks, determinism, simple
// graphs with the promised edge counts, network 2 containing network 1 by
// name, shuffled numbering, files that the network readers accept, and the
// harder pairs (deleted edges, relabelled names, degree-matched extras).
#include "app/generate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The files of a small default pair as the generator wrote them before the
// harder options came: those options, left at their defaults, draw nothing
// and change nothing.
TEST(Generate, DefaultsKeepTheirBytes) {
  TempDir dir;
  generate_options o;
  o.vertices = 8;
  o.avg_degree = 3;
  o.noise = 0.25;
  o.extra_vertices = 2;
  o.seed = 3;
  o.output_dir = dir.str();
  const generate_result r = generate_network_pair(o);
  EXPECT_EQ(read_file(r.network1),
            "v0001 v0002\nv0001 v0003\nv0001 v0004\nv0001 v0005\nv0002 v0003\nv0002 v0004\nv0002 v0005\n"
            "v0002 v0006\nv0002 v0007\nv0003 v0004\nv0003 v0006\nv0006 v0008\n");
  EXPECT_EQ(read_file(r.network2),
            "v0008 v0006\nv0008 v0009\nv0004 v0001\nv0004 v0002\nv0004 v0003\nv0001 v0005\nv0001 v0002\n"
            "v0001 v0003\nv0006 v0002\nv0006 v0003\nv0009 v0005\nv0009 v0002\nv0005 v0002\nv0005 v0003\n"
            "v0007 v0002\nv0010 v0002\nv0002 v0003\n");
  EXPECT_EQ(read_file(r.alignment),
            "v0001 v0001\nv0002 v0002\nv0003 v0003\nv0004 v0004\nv0005 v0005\nv0006 v0006\nv0007 v0007\n"
            "v0008 v0008\n");
}

// Network 2 seen through the true map: which of network 1's edges it keeps,
// and its vertices' degrees.
struct through_truth {
  std::int64_t kept = 0;  // network-1 edges present in network 2
  std::vector<vn_int> degree2;
};
through_truth view_through_truth(const generated_pair& p) {
  through_truth t;
  std::set<std::pair<vn_int, vn_int>> e2(p.network2.edges.begin(), p.network2.edges.end());
  for (const edge_pair& e : p.network1.edges) {
    vn_int a = p.truth[static_cast<std::size_t>(e.first)], b = p.truth[static_cast<std::size_t>(e.second)];
    t.kept += e2.count({std::min(a, b), std::max(a, b)});
  }
  t.degree2.assign(p.network2.names.size(), 0);
  for (const edge_pair& e : p.network2.edges) {
    ++t.degree2[static_cast<std::size_t>(e.first)];
    ++t.degree2[static_cast<std::size_t>(e.second)];
  }
  return t;
}

TEST(Generate, DeletedEdgesAreAbsentAndNoVertexLosesItsLastEdge) {
  struct Case {
    vn_int vertices;
    double avg_degree, noise, remove;
    vn_int extra;
    bool matched;
  };
  const Case cases[] = {
      {1000, 10, 0.1, 0.1, 100, true},
      {1000, 10, 0.25, 0.25, 0, false},
      {500, 3, 0.0, 0.3, 20, false},   // sparse: many edges are some vertex's last
      {300, 6, 0.2, 0.0, 30, true},
      {50, 49, 0.0, 0.9, 0, false},    // complete graph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.vertices << " vertices, degree " << c.avg_degree << ", noise " << c.noise
                                      << ", delete " << c.remove << ", extra " << c.extra);
    generate_options o;
    o.vertices = c.vertices;
    o.avg_degree = c.avg_degree;
    o.noise = c.noise;
    o.delete_share = c.remove;
    o.extra_vertices = c.extra;
    o.matched_extra_degrees = c.matched;
    o.relabel = true;
    const generated_pair p = generate_pair(o);
    const std::int64_t e1 = std::llround(c.avg_degree * c.vertices / 2);
    const std::int64_t deleted = std::llround(c.remove * static_cast<double>(e1));
    const std::int64_t noise = std::llround(c.noise * static_cast<double>(e1));
    ASSERT_EQ(static_cast<std::int64_t>(p.network1.edges.size()), e1);
    const through_truth t = view_through_truth(p);
    EXPECT_EQ(t.kept, e1 - deleted);
    // The rest are the noise and the extra vertices' edges (at least one each,
    // exactly the growth's least degree unless matched).
    const std::int64_t rest = static_cast<std::int64_t>(p.network2.edges.size()) - t.kept - noise;
    const std::int64_t m = std::max<std::int64_t>(1, static_cast<std::int64_t>(c.avg_degree / 2));
    if (c.matched)
      EXPECT_GE(rest, c.extra);
    else
      EXPECT_EQ(rest, c.extra * m);
    for (vn_int d : t.degree2) ASSERT_GT(d, 0);
    std::set<std::pair<vn_int, vn_int>> unique(p.network2.edges.begin(), p.network2.edges.end());
    EXPECT_EQ(unique.size(), p.network2.edges.size());
  }
}

TEST(Generate, RelabelledNamesAreNewAndTheTrueMapIsWrittenByName) {
  TempDir dir;
  generate_options o = small_options(dir, "el");
  o.relabel = true;
  o.delete_share = 0.1;
  const generate_result r = generate_network_pair(o);
  const generated_pair p = generate_pair(o);
  graph_ptr g1 = read_quietly(r.network1), g2 = read_quietly(r.network2);
  std::set<std::string> names1, names2;
  for (const auto& v : g1->vertices_by_name) names1.insert(v->name);
  for (const auto& v : g2->vertices_by_name) names2.insert(v->name);
  for (const std::string& n : names2) EXPECT_EQ(names1.count(n), 0u) << n;

  // One line per network-1 vertex onto distinct network-2 names: the map the
  // in-memory pair holds.
  std::istringstream truth(read_file(r.alignment));
  std::string a, b;
  std::set<std::string> images;
  vn_int lines = 0;
  while (truth >> a >> b) {
    EXPECT_EQ(names1.count(a), 1u);
    EXPECT_EQ(names2.count(b), 1u);
    EXPECT_TRUE(images.insert(b).second) << b << " mapped twice";
    const vn_int i = std::stoi(a.substr(1)) - 1;  // network 1 is written in vertex order
    EXPECT_EQ(b, p.network2.names[static_cast<std::size_t>(p.truth[static_cast<std::size_t>(i)])]);
    ++lines;
  }
  EXPECT_EQ(lines, r.v1);

  // Same seed, same bytes; the harder options draw from the same generator.
  TempDir again;
  o.output_dir = again.file("out");
  const generate_result r2 = generate_network_pair(o);
  for (auto f : {&generate_result::network1, &generate_result::network2, &generate_result::alignment})
    EXPECT_EQ(read_file(r.*f), read_file(r2.*f));
}

TEST(Generate, MatchedExtraVerticesHaveNetworkOnesDegrees) {
  generate_options o;
  o.vertices = 5000;
  o.avg_degree = 10;
  o.noise = 0.1;
  o.extra_vertices = 500;
  // Mean degree in network 2 of the extra vertices against the others'.
  auto means = [&o] {
    const generated_pair p = generate_pair(o);
    const through_truth t = view_through_truth(p);
    std::vector<std::size_t> is_copy(p.network2.names.size(), 0);
    for (vn_int v : p.truth) is_copy[static_cast<std::size_t>(v)] = 1;
    double sum[2] = {0, 0}, count[2] = {0, 0};
    for (std::size_t v = 0; v < t.degree2.size(); ++v) {
      sum[is_copy[v]] += t.degree2[v];
      ++count[is_copy[v]];
    }
    return std::pair<double, double>(sum[0] / count[0], sum[1] / count[1]);
  };
  const auto [least_extra, least_rest] = means();
  EXPECT_LT(least_extra, 0.75 * least_rest);  // the old attachment: all at the least degree
  o.matched_extra_degrees = true;
  const auto [matched_extra, matched_rest] = means();
  EXPECT_GT(matched_extra, 0.8 * matched_rest);
  EXPECT_LT(matched_extra, 1.25 * matched_rest);
}

TEST(Generate, FamilyCopiesAreNoisyRelabelledAndKeepTheBaseThroughTheirTruth) {
  generate_options o;
  o.vertices = 400;
  o.avg_degree = 8;
  o.noise = 0.1;
  o.delete_share = 0.1;
  o.extra_vertices = 20;
  o.matched_extra_degrees = true;
  o.seed = 9;
  const generated_family f = generate_family(o, 3);
  // The base network is network 1 of the pair of the same options.
  const generated_pair pair = generate_pair(o);
  ASSERT_EQ(f.copies.size(), 3u);
  std::set<std::string> all_names;
  for (std::size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const generated_network& g = f.copies[c];
    EXPECT_EQ(g.names.size(), 420u);
    for (const std::string& n : g.names) EXPECT_TRUE(all_names.insert(n).second) << n << " in two copies";
    generated_pair as_pair{pair.network1, g, f.truth[c]};
    const through_truth t = view_through_truth(as_pair);
    EXPECT_EQ(t.kept, 1600 - 160);  // each copy lacks a tenth of the base's edges
    for (vn_int d : t.degree2) ASSERT_GT(d, 0);
  }
  EXPECT_NE(f.copies[0].edges, f.copies[1].edges);  // each copy has draws of its own
  EXPECT_THROW(generate_family(o, 1), std::invalid_argument);

  TempDir dir;
  o.output_dir = dir.str();
  const family_result files = generate_network_family(o, 3);
  const std::string clusters = read_file(files.clusters);
  EXPECT_EQ(clusters.substr(0, clusters.find('\n')), "copy1.el\tcopy2.el\tcopy3.el");
  // One line per base vertex, then the extra vertices one a line.
  EXPECT_EQ(std::count(clusters.begin(), clusters.end(), '\n'), 1 + 400 + 3 * 20);
  for (const std::string& path : files.copies) EXPECT_EQ(read_quietly(path)->n_vertices, 420);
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
      {"negative delete", [](generate_options& o) { o.delete_share = -0.1; }, "Delete must be a share between 0 and 1"},
      {"delete beyond 1", [](generate_options& o) { o.delete_share = 1.5; }, "Delete must be a share between 0 and 1"},
      {"delete NaN", [](generate_options& o) { o.delete_share = std::nan(""); }, "Delete must be a share"},
      {"delete every edge", [](generate_options& o) { o.delete_share = 1; }, "Delete share is too large: only"},
      {"matched extras leave no room for the noise",
       [](generate_options& o) {
         o.vertices = 10;
         o.avg_degree = 8;
         o.extra_vertices = 2;
         o.matched_extra_degrees = true;
         o.noise = 0.4;
       },
       "is too large: network 2 has room for only"},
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
