// The statistics record and its file modes.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "align/stats.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::make_graph;
using testing::read_file;
using testing::TempDir;

// 24 edges over 10 vertices, so the record's ratios come out round.
graph_ptr twenty_four_edges() {
  std::vector<std::pair<int, int>> e;
  // Pairs are taken in order, 9 from vertex 0, 8 from vertex 1 and 7 from vertex 2, which makes
  // exactly 24. The size test in both loops ends the outer one too.
  for (int u = 0; u < 10 && e.size() < 24; ++u)
    for (int v = u + 1; v < 10 && e.size() < 24; ++v) e.push_back({u, v});
  return make_graph(10, e);
}

// A scored map of a triangle into a triangle with a tail.
struct scored_pair {
  graph_ptr g1 = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}, {2, 0}});
  graph_ptr g2 = make_graph({"x", "y", "z", "w"}, {{0, 1}, {1, 2}, {2, 0}, {2, 3}});
  std::unique_ptr<carrier> car = carrier_create(*g1, *g2, edge_measure::s3, 1.0f, nullptr);
  std::unique_ptr<alignment> a = alignment_calloc(g1.get(), g2.get());
  scored_pair() {
    // The work space is needed only while scoring; the results stay in the alignment.
    auto space = compute_aux_space_malloc(*g1, *g2);
    alignment_compute(*a, *car, *space);
  }
};

TEST(Stats, RecordFromTheCounts) {
  const graph_ptr g1 = twenty_four_edges(), g2 = twenty_four_edges();
  auto a = alignment_calloc(g1.get(), g2.get());  // identity: every name matches
  // The counts are set by hand, without scoring, so each ratio can be checked alone: EC is 12 /
  // 24, ICS 12 / 16 and S3 12 / 28, where 28 = 24 + 16 - 12.
  a->conserved_edges = 12;
  a->induced_edges = 16;
  a->union_edges = 28;
  a->score = 0.25f;
  a->node_score = 0.0f;
  EXPECT_EQ(alignment_stats_record(*a, 7),
            "generation 7\nscore 0.250000\nnode_score 0.000000\nEC_score 0.500000\nICS_score 0.750000\n"
            "S3_score 0.428571\nnode_correctness 1.000000\n\n");
}

TEST(Stats, EdgelessNetworkOnePrintsNotANumber) {
  const graph_ptr g1 = make_graph({"a", "b"}), g2 = make_graph({"x", "y"}, {{0, 1}});
  const auto car = carrier_create(*g1, *g2, edge_measure::s3, 1.0f, nullptr);
  auto a = alignment_calloc(g1.get(), g2.get());
  auto space = compute_aux_space_malloc(*g1, *g2);
  alignment_compute(*a, *car, *space);
  const std::string record = alignment_stats_record(*a, -1);
  EXPECT_THAT(record, HasSubstr("generation -1\n"));
  // The text before the next label is the end of the EC line. Matching only its tail accepts nan
  // with or without a sign.
  EXPECT_THAT(record, HasSubstr("nan\nICS_score"));  // 0 conserved / 0 edges
}

TEST(Stats, FileModes) {
  scored_pair f;
  TempDir dir;
  const std::string path = dir.file("stats.txt");
  struct Step {
    vn_int generation;
    int records_after;  // how many records the file holds afterwards
  };
  // Generations 0 and -1 start the file afresh, while the positive ones append. The first step
  // appends to a file that does not exist yet and so creates it.
  const Step steps[] = {{5, 1}, {6, 2}, {0, 1}, {3, 2}, {-1, 1}, {-1, 1}};
  for (const Step& s : steps) {
    const std::string out = capture_console([&] { alignment_save_stats(*f.a, s.generation, path.c_str()); });
    EXPECT_EQ(out, alignment_stats_record(*f.a, s.generation));
    const std::string content = read_file(path);
    int records = 0;
    // Advancing by one after each hit makes the next search start beyond the match just found.
    for (std::size_t at = 0; (at = content.find("generation ", at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(records, s.records_after) << "after generation " << s.generation;
  }
  EXPECT_EQ(read_file(path), alignment_stats_record(*f.a, -1));
}

TEST(Stats, UnopenableFileAbandonsWithAMessage) {
  scored_pair f;
  TempDir dir;
  // Clears earlier errors first, so the text read at the end belongs to the calls made here.
  vn_status_clear(true);
  const std::string path = dir.file("missing/stats.txt");
  EXPECT_THROW(capture_console([&] { alignment_save_stats(*f.a, 2, path.c_str()); }), vn_abort);
  const std::string out = capture_console([&] {
    try {
      // The exception is caught inside the captured call; if it escaped, as in the check above,
      // the console text would not be returned.
      alignment_save_stats(*f.a, 2, path.c_str());
    } catch (const vn_abort&) {
    }
  });
  EXPECT_THAT(out, HasSubstr("population_save_best_stats: Couldn't open file: " + path + "\n"));
  // The stored error carries the system's reason, whereas the console line carries a function name
  // in front.
  EXPECT_EQ(vn_errstr(), "Couldn't open file: " + path + " (No such file or directory)");
}

}  // namespace
}  // namespace vorna
