// Node similarity given as named pairs in memory: the same matrix as the CSV
// reader for a complete table, zeros for pairs not given, the larger of two
// values, and each refusal with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "similarity/carrier.hpp"

namespace vorna {
namespace {

using vorna::testing::make_graph;

// Out of name order, so a matrix indexed by name position would show.
const std::vector<std::string> kNames1 = {"b", "a"};
const std::vector<std::string> kNames2 = {"z", "x", "y"};

TEST(CarrierFromPairs, MatchesTheCsvReaderAndFillsTheRestWithZero) {
  const graph_ptr g1 = make_graph(kNames1), g2 = make_graph(kNames2);
  const std::vector<similarity_pair> pairs = {{"a", "y", 0.5f}, {"b", "z", 2.0f}, {"a", "y", 0.25f},
                                              {"b", "x", 0.0f}};
  std::string csv;
  for (const auto& n1 : kNames1)
    for (const auto& n2 : kNames2)
      csv += n1 + "," + n2 + "," + (n1 == "a" && n2 == "y" ? "0.5" : n1 == "b" && n2 == "z" ? "2" : "0") + "\n";
  vorna::testing::TempDir dir;
  const auto from_file = carrier_create(*g1, *g2, edge_measure::ics, 0.25f, dir.write("s.csv", csv).c_str());
  const auto from_pairs = carrier_create_from_pairs(*g1, *g2, edge_measure::ics, 0.25f, pairs);
  EXPECT_EQ(from_pairs->measure, edge_measure::ics);
  EXPECT_EQ(from_pairs->alpha, 0.25f);
  EXPECT_EQ(from_pairs->use_node_score, 1);
  for (vn_int i = 0; i < 2; ++i)
    for (vn_int j = 0; j < 3; ++j)
      EXPECT_EQ(carrier_similarity(*from_pairs, i, j), carrier_similarity(*from_file, i, j)) << i << " " << j;
  EXPECT_EQ(carrier_similarity(*from_pairs, 1, 2), 0.5f);  // "a" -> "y": the larger of 0.5 and 0.25
}

TEST(CarrierFromPairs, RefusesUnknownNamesAndBadValues) {
  const graph_ptr g1 = make_graph(kNames1), g2 = make_graph(kNames2);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    similarity_pair pair;
    const char* message;
  } cases[] = {
      {{"c", "x", 1.0f}, "Unknown network-1 vertex name \"c\" in node similarity"},
      {{"a", "w", 1.0f}, "Unknown network-2 vertex name \"w\" in node similarity"},
      {{"x", "a", 1.0f}, "Unknown network-1 vertex name \"x\" in node similarity"},
      {{"a", "x", -0.5f}, "Node similarity of \"a\" and \"x\" must be a finite number >= 0 (got -0.5)"},
      {{"a", "x", inf}, "Node similarity of \"a\" and \"x\" must be a finite number >= 0 (got inf)"},
      {{"a", "x", std::nanf("")}, "Node similarity of \"a\" and \"x\" must be a finite number >= 0 (got nan)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    vn_status_clear(true);
    EXPECT_THROW(carrier_create_from_pairs(*g1, *g2, edge_measure::s3, 0.5f, {{"a", "x", 1.0f}, c.pair}), vn_abort);
    EXPECT_EQ(vn_errstr(), c.message);
  }
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
