// Cluster tables of a multiple alignment: the measures on hand-drawn
// networks, the file written and read back, the reader's refusals, and the
// taking out of members that conserve nothing.
#include "app/clusters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using vorna::testing::make_graph;
using vorna::testing::TempDir;

// A: square a0-a1-a2-a3 with a pendant a4 on a0. B: square b0-b1-b2-b3 with
// the diagonal b0-b2. C: path c0-c1-c2.
struct three_networks {
  graph_ptr a = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}}, "a");
  graph_ptr b = make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, "b");
  graph_ptr c = make_graph(3, {{0, 1}, {1, 2}}, "c");
  std::vector<const graph*> nets{a.get(), b.get(), c.get()};
};

cluster_table table(std::vector<std::vector<vn_int>> rows) {
  cluster_table t;
  t.k = static_cast<vn_int>(rows.front().size());
  for (const auto& r : rows) t.members.insert(t.members.end(), r.begin(), r.end());
  return t;
}

TEST(Clusters, MeasuresOfHandDrawnNetworks) {
  three_networks n;
  const cluster_table found = table({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, -1}, {4, -1, -1}});
  // The truth puts c1 and c2 the other way round.
  const cluster_table truth = table({{0, 0, 0}, {1, 1, 2}, {2, 2, 1}, {3, 3, -1}, {4, -1, -1}});
  const cluster_measures m = cluster_measures_of(n.nets, found, &truth);
  struct expected_pair {
    vn_int first, second, conserved, induced;
    double ec, ics, s3, nc;
  };
  // Network 1 of each pair is the one with fewer vertices.
  const expected_pair pairs[] = {
      {1, 0, 4, 4, 0.8, 1.0, 0.8, 1.0},              // b0-b2 is not conserved; a0-a4 is not induced
      {2, 0, 2, 2, 1.0, 1.0, 1.0, 1.0 / 3},          // only c0 is with its true a
      {2, 1, 2, 3, 1.0, 2.0 / 3, 2.0 / 3, 1.0 / 3},  // b0-b2 is induced by c0 and c2
  };
  ASSERT_EQ(m.pairs.size(), 3u);
  for (std::size_t q = 0; q < 3; ++q) {
    SCOPED_TRACE(q);
    const cluster_pair_measures& p = m.pairs[q];
    const expected_pair& e = pairs[q];
    EXPECT_EQ(p.first, e.first);
    EXPECT_EQ(p.second, e.second);
    EXPECT_EQ(p.conserved, e.conserved);
    EXPECT_EQ(p.induced, e.induced);
    EXPECT_DOUBLE_EQ(p.ec, e.ec);
    EXPECT_DOUBLE_EQ(p.ics, e.ics);
    EXPECT_DOUBLE_EQ(p.s3, e.s3);
    EXPECT_DOUBLE_EQ(p.node_correctness, e.nc);
  }
  EXPECT_DOUBLE_EQ(m.mean_s3, (0.8 + 1.0 + 2.0 / 3) / 3);
  EXPECT_DOUBLE_EQ(m.conserved_share, 16.0 / 24.0);  // 8 conserved pairs, each an edge of two networks
  EXPECT_EQ(m.clusters_by_size, (std::vector<vn_int>{0, 1, 1, 3}));
  EXPECT_DOUBLE_EQ(m.cluster_correctness, 0.5);  // of the four clusters of two or more
  EXPECT_DOUBLE_EQ(m.adjusted_node_correctness, (1.0 + 1.0 / 3 + 1.0 / 3) / 3);

  const cluster_measures self = cluster_measures_of(n.nets, truth, &truth);
  EXPECT_DOUBLE_EQ(self.cluster_correctness, 1.0);
  EXPECT_DOUBLE_EQ(self.adjusted_node_correctness, 1.0);
  EXPECT_FALSE(cluster_measures_of(n.nets, found, nullptr).has_truth);
}

TEST(Clusters, FileRoundTripsNamesThatLookLikeTheSyntax) {
  graph_ptr g1 = make_graph(std::vector<std::string>{"-", "x y", "t\tab", "\"q"}, {{0, 1}, {1, 2}, {2, 3}});
  graph_ptr g2 = make_graph(std::vector<std::string>{"p", "q", "r"}, {{0, 1}, {1, 2}});
  const std::vector<const graph*> nets{g1.get(), g2.get()};
  const cluster_table t = table({{0, 2}, {1, -1}, {2, 0}, {3, 1}, {-1, -1}});
  TempDir dir;
  const std::string text = clusters_text({"one.el", "two\tx.el"}, nets, t);
  EXPECT_EQ(text.substr(0, text.find('\n')), "one.el\t\"two\\tx.el\"");
  const std::string path = dir.write("c.tsv", text);
  const cluster_table back = clusters_read(path, nets, false);
  // The empty cluster is written as a line of dashes and read back as one.
  EXPECT_EQ(back.k, 2);
  EXPECT_EQ(back.members, t.members);
}

TEST(Clusters, ReaderRefusesWhatIsNotAOneToOneClusterTable) {
  graph_ptr g1 = make_graph(3, {{0, 1}, {1, 2}}, "a");
  graph_ptr g2 = make_graph(2, {{0, 1}}, "b");
  const std::vector<const graph*> nets{g1.get(), g2.get()};
  struct Case {
    const char* text;
    bool complete;
    const char* message;
  };
  const Case cases[] = {
      {"n1\tn2\na0\tb0\ta1\n", false, "line 2: more than 2 columns"},
      {"n1\tn2\na0\n", false, "line 2: 1 of the 2 columns (one per network)"},
      {"n1\tn2\na0\tzz\n", false, "line 2: no vertex \"zz\" in network 2"},
      {"n1\tn2\na0\tb0\na0\tb1\n", false, "line 3: vertex \"a0\" of network 1 is in two clusters"},
      {"n1\tn2\na0\tb0\na1\tb1\n", true, "leaves out vertex \"a2\" of network 1"},
      {"", false, "is empty"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.write("bad.tsv", c.text);
    EXPECT_THROW(
        {
          try {
            clusters_read(path, nets, c.complete);
          } catch (const vn_abort&) {
            EXPECT_THAT(vn_errstr(), HasSubstr(c.message));
            throw;
          }
        },
        vn_abort);
  }
}

TEST(Clusters, MembersThatConserveNothingAreTakenOutAndNoS3Falls) {
  // A as above; B: path b0-b1-b2 with b3 on b1. Clustering a4 with b3
  // conserves no edge (a4-a0 would need b3-b0).
  graph_ptr a = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}}, "a");
  graph_ptr b = make_graph(4, {{0, 1}, {1, 2}, {1, 3}}, "b");
  const std::vector<const graph*> nets{a.get(), b.get()};
  cluster_table t = table({{0, 0}, {1, 1}, {2, 2}, {3, -1}, {4, 3}});
  const cluster_measures before = cluster_measures_of(nets, t, nullptr);
  EXPECT_EQ(clusters_split_unsupported(nets, t), 1);
  const cluster_measures after = cluster_measures_of(nets, t, nullptr);
  EXPECT_GE(after.mean_s3, before.mean_s3);
  EXPECT_EQ(after.pairs[0].conserved, before.pairs[0].conserved);
  EXPECT_EQ(after.clusters_by_size, (std::vector<vn_int>{0, 3, 3}));  // a3, a4 and b3 alone; three pairs
  // The supported pairs stay together.
  for (vn_int c = 0; c < 3; ++c) EXPECT_EQ(t.at(c, 0), t.at(c, 1));
  EXPECT_EQ(clusters_split_unsupported(nets, t), 0);  // nothing more to take out
}

}  // namespace
}  // namespace vorna
