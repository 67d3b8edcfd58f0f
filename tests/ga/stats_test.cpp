// The statistics record and its file modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "core/status.hpp"
#include "ga/ga_fixture.hpp"
#include "align/alignment_io.hpp"
#include "core/util.hpp"
#include "ga/stats.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::ga_fixture;
using testing::read_file;

// 24 edges over 10 vertices, so the record's ratios come out round.
std::string twenty_four_edges() {
  // Lists pairs with u < v, so there are no self-loops or repeated edges. Row v0 gives 9 edges and
  // already names all ten vertices, v1 adds 8 and v2 adds 7, which makes 24 and ends both loops.
  std::string s;
  int n = 0;
  for (int u = 0; u < 10 && n < 24; ++u)
    for (int v = u + 1; v < 10 && n < 24; ++v, ++n) s += format_string("v%d v%d\n", u, v);
  return s;
}

TEST(Stats, RecordFromTheCounts) {
  const std::string net = twenty_four_edges();
  ga_fixture f(net.c_str(), net.c_str());
  auto a = alignment_calloc(f.g1.get(), f.g2.get());  // identity: every name matches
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
  ga_fixture f("a a\nb b\n", "x y\n");
  auto a = alignment_calloc(f.g1.get(), f.g2.get());
  auto space = compute_aux_space_malloc(*f.g1, *f.g2);
  alignment_compute(*a, *f.car, *space);
  const std::string record = alignment_stats_record(*a, -1);
  EXPECT_THAT(record, HasSubstr("generation -1\n"));
  // Including the start of the next line ties the match to the value printed just before
  // ICS_score. As a substring it also accepts "-nan", which some platforms print for 0/0.
  EXPECT_THAT(record, HasSubstr("nan\nICS_score"));  // 0 conserved / 0 edges
}

TEST(Stats, FileModes) {
  ga_fixture f;
  auto pop = f.random(4, 2, 1);
  const std::string path = f.dir.file("stats.txt");
  const std::string r5 = alignment_stats_record(*pop->alignments[0], 5);
  struct Step {
    vn_int generation;
    int records_after;  // how many records the file holds afterwards
  };
  // The steps share one file, so their order matters. Generation 5 creates it and 6 appends; 0
  // starts it over and 3 appends again; -1 replaces the contents, and a second -1 does so once
  // more instead of adding a record.
  const Step steps[] = {{5, 1}, {6, 2}, {0, 1}, {3, 2}, {-1, 1}, {-1, 1}};
  for (const Step& s : steps) {
    const std::string out = capture_console([&] { population_save_best_stats(s.generation, *pop, path.c_str()); });
    EXPECT_EQ(out, alignment_stats_record(*pop->alignments[0], s.generation));
    const std::string content = read_file(path);
    int records = 0;
    // Moving one character past each match keeps the search from finding the same record again.
    for (std::size_t at = 0; (at = content.find("generation ", at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(records, s.records_after) << "after generation " << s.generation;
  }
  EXPECT_EQ(read_file(path), alignment_stats_record(*pop->alignments[0], -1));
}

// The parent directory does not exist, so opening the file for writing cannot create it. The save
// is run twice because an exception that leaves capture_console takes the captured text with it:
// the first call checks the type thrown, the second catches inside the lambda so that the output
// is returned.
TEST(Stats, UnopenableFileAbandonsWithAMessage) {
  ga_fixture f;
  auto pop = f.random(3, 1, 1);
  vn_status_clear(true);
  const std::string path = f.dir.file("missing/stats.txt");
  EXPECT_THROW(capture_console([&] { population_save_best_stats(2, *pop, path.c_str()); }), vn_abort);
  const std::string out = capture_console([&] {
    try {
      population_save_best_stats(2, *pop, path.c_str());
    } catch (const vn_abort&) {
    }
  });
  EXPECT_THAT(out, HasSubstr("population_save_best_stats: Couldn't open file: " + path + "\n"));
  // The stored error differs from the console line: it has no function name in front but adds the
  // system's reason.
  EXPECT_EQ(vn_errstr(), "Couldn't open file: " + path + " (No such file or directory)");
}

}  // namespace
}  // namespace vorna
