// The multiple alignment on a small generated family: every vertex in one
// cluster, close to the true clusters, repeatable with a move budget, a stop
// obeyed, and the inputs it refuses.
#include "app/multialign.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/generate.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

struct family {
  std::vector<graph_ptr> owned;
  std::vector<const graph*> nets;
  cluster_table truth;
};

// Copies of a 150-vertex network, 5% of edges deleted and 5% added, 8 extra
// vertices each, and the true clusters in the graphs' numbering.
family make_family(vn_int copies) {
  generate_options o;
  o.vertices = 150;
  o.avg_degree = 6;
  o.noise = 0.05;
  o.delete_share = 0.05;
  o.extra_vertices = 8;
  o.matched_extra_degrees = true;
  o.seed = 4;
  const generated_family g = generate_family(o, copies);
  family f;
  std::vector<std::vector<vn_int>> number(static_cast<std::size_t>(copies));
  for (const generated_network& c : g.copies) {
    std::vector<std::pair<std::string, std::string>> edges;
    for (const edge_pair& e : c.edges)
      edges.emplace_back(c.names[static_cast<std::size_t>(e.first)], c.names[static_cast<std::size_t>(e.second)]);
    f.owned.push_back(graph_from_names(c.names, edges));
    f.nets.push_back(f.owned.back().get());
  }
  f.truth.k = copies;
  for (vn_int i = 0; i < o.vertices; ++i)
    for (vn_int c = 0; c < copies; ++c) {
      const std::string& name = g.copies[static_cast<std::size_t>(c)].names[static_cast<std::size_t>(
          g.truth[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)])];
      f.truth.members.push_back(graph_find_vertex_number(*f.nets[static_cast<std::size_t>(c)], name));
    }
  return f;
}

// Every vertex of every network in exactly one cluster.
void expect_partition(const family& f, const cluster_table& t) {
  ASSERT_EQ(t.k, static_cast<vn_int>(f.nets.size()));
  for (vn_int i = 0; i < t.k; ++i) {
    std::vector<int> seen(static_cast<std::size_t>(f.nets[static_cast<std::size_t>(i)]->n_vertices), 0);
    for (vn_int c = 0; c < t.size(); ++c)
      if (t.at(c, i) >= 0) ++seen[static_cast<std::size_t>(t.at(c, i))];
    for (int s : seen) ASSERT_EQ(s, 1) << "network " << i;
  }
}

TEST(Multialign, FindsClustersCloseToTheTrueOnesAndRepeatsWithAMoveBudget) {
  for (vn_int copies : {2, 3}) {
    SCOPED_TRACE(copies);
    const family f = make_family(copies);
    multialign_options o;
    o.n_threads = 2;
    o.moves = 300000;
    o.seed = 11;
    std::vector<multialign_step> steps;
    o.on_step = [&steps](const multialign_step& s) { steps.push_back(s); };
    const multialign_result r = multialign(f.nets, o);
    expect_partition(f, r.clusters);
    EXPECT_FALSE(r.stopped);
    // Round 1 for every network but the pivot; the shadow rounds only with three or more.
    EXPECT_EQ(steps.size(), copies == 2 ? 1u : static_cast<std::size_t>(copies - 1 + 2 * copies));
    const cluster_measures found = cluster_measures_of(f.nets, r.clusters, &f.truth);
    const cluster_measures truth = cluster_measures_of(f.nets, f.truth, &f.truth);
    EXPECT_GE(found.mean_s3, 0.97 * truth.mean_s3);
    EXPECT_GE(found.cluster_correctness, 0.9);
    EXPECT_GE(found.adjusted_node_correctness, 0.9);

    const multialign_result again = multialign(f.nets, o);
    EXPECT_EQ(again.clusters.members, r.clusters.members);
  }
}

TEST(Multialign, AStopEndsItWithEveryVertexPlaced) {
  const family f = make_family(3);
  std::atomic<bool> stop{true};
  multialign_options o;
  o.n_threads = 2;
  o.seconds = 600;
  o.stop = &stop;
  const multialign_result r = multialign(f.nets, o);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.interrupted);
  expect_partition(f, r.clusters);
}

TEST(Multialign, RefusesFewerThanTwoNetworksAndOnesWithoutEdges) {
  const graph_ptr g = testing::make_graph(3, {{0, 1}});
  const graph_ptr bare = testing::make_graph(3, {});
  EXPECT_THROW(multialign({g.get()}, {}), std::invalid_argument);
  try {
    multialign({g.get(), bare.get()}, {});
    ADD_FAILURE() << "accepted a network without edges";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Network 2 has no edges: nothing to align it by");
  }
}

}  // namespace
}  // namespace vorna
