// The search on networks in memory: the alignment of the seeded run on the
// same files, silence, the stop flag and the run's checks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "align/alignment_names.hpp"
#include "app/align_graphs.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

using testing::capture_console;
using testing::read_file;
using testing::TempDir;

// Checks that the search on two networks already in memory gives the same alignment as the run
// that reads and writes files. The fixture writes both networks to a temporary directory, then
// loads them and builds the carrier from the same files the file-based run reads. Comparisons go
// by vertex name, with the final alignment file as the reference, so the file-based run has to
// come first. The other tests cover a raised stop flag and the checks that abort with a message.
const char* kNet1 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\nc f\n";
const char* kNet2 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\nc f\ng a\nh c\ng h\n";

// One "u v" line per aligned pair, in the order alignment_names gives. The text is compared whole
// with the final alignment file, so order and spacing count.
std::string names_text(const alignment& a) {
  std::string out;
  for (const auto& [u, v] : alignment_names(a)) out += u + " " + v + "\n";
  return out;
}

struct AlignGraphs : ::testing::Test {
  TempDir dir;
  graph_ptr g1, g2;
  std::unique_ptr<carrier> car;
  vornaparams p;

  void SetUp() override {
    vn_status_clear(true);
    p.source_graph_file = dir.write("n1.txt", kNet1);
    p.target_graph_file = dir.write("n2.txt", kNet2);
    p.output_file_prefix = dir.str() + "/run";
    p.population_size = 12;
    p.fraction_elite = 0.5f;
    // Set by hand to agree with the two values above: 12 * 0.5 = 6. Change all three together.
    p.elite_count = 6;
    p.number_of_generations = 15;
    g1 = graph_load(p.source_graph_file);
    g2 = graph_load(p.target_graph_file);
    car = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, nullptr);
  }
};

TEST_F(AlignGraphs, FindsTheAlignmentOfTheSeededRunAndPrintsNothing) {
  for (vn_int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    p.number_of_threads = threads;
    run_options o;
    o.seed = 21;
    // This writes the alignment file read at the end of the loop body, so it must run before that
    // check, with the same seed and thread count. Its console text is dropped.
    capture_console([&] { run_simulation(p, o); });
    align_graphs_outcome out;
    const std::string printed = capture_console([&] { out = align_graphs(*g1, *g2, *car, p, o); });
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(out.best);
    EXPECT_EQ(out.outcome, run_outcome::completed);
    EXPECT_EQ(out.generations_done, 15);
    EXPECT_EQ(names_text(*out.best), read_file(dir.file("run_final_alignment.txt")));
  }
}

TEST_F(AlignGraphs, TimedSearchWithAMoveBudgetFindsTheAlignmentOfTheSeededTimedRun) {
  p.number_of_threads = 2;
  timed_run_options o;
  o.seed = 4;
  // A budget counted in moves ends at the same point on every machine, which a time budget would
  // not, so the two searches can be compared exactly.
  o.moves = 5000;
  capture_console([&] { run_timed_search(p, o); });
  align_graphs_outcome out;
  const std::string printed = capture_console([&] { out = align_graphs_timed(*g1, *g2, *car, 2, o); });
  EXPECT_EQ(printed, "");
  ASSERT_TRUE(out.best);
  EXPECT_EQ(out.outcome, run_outcome::completed);
  EXPECT_EQ(names_text(*out.best), read_file(dir.file("run_final_alignment.txt")));
  EXPECT_EQ(out.summary_line, format_string("Searched for a fixed budget (2 threads, 5000 moves each): score %f\n",
                                           static_cast<double>(out.best->score)));
  // The error text is shared state, so it is cleared first to make sure the message below comes
  // from the refused call.
  vn_status_clear(true);
  EXPECT_THROW(align_graphs_timed(*g1, *g2, *car, 0, o), vn_abort);
  EXPECT_EQ(vn_errstr(), "\"Number of Threads\" must be a positive integer");
  vn_status_clear(true);
}

TEST_F(AlignGraphs, AStopReturnsTheBestOfTheInitialPopulation) {
  // Raised before the call, yet a scored best alignment is still expected: the initial population
  // is evaluated and no generation follows.
  std::atomic<bool> stop{true};
  run_options o;
  o.seed = 1;
  o.stop = &stop;
  p.number_of_threads = 2;
  const align_graphs_outcome out = align_graphs(*g1, *g2, *car, p, o);
  EXPECT_EQ(out.outcome, run_outcome::stopped);
  EXPECT_EQ(out.generations_done, 0);
  ASSERT_TRUE(out.best);
  EXPECT_EQ(out.best->is_computed, 1);
}

TEST_F(AlignGraphs, RefusesWhatARunRefuses) {
  const struct {
    void (*change)(vornaparams&, carrier&);
    const char* message;
  } cases[] = {
      {[](vornaparams& q, carrier&) { q.population_size = 1; }, "\"Population Size\" must be at least 2"},
      {[](vornaparams& q, carrier&) { q.number_of_generations = 0; },
       "\"Number of Generations\" must be a positive integer"},
      {[](vornaparams& q, carrier&) { q.fraction_elite = 1.0f; },
       "\"Fraction of Elite Members\" must be between 0 and 1 exclusive"},
      {[](vornaparams& q, carrier&) { q.number_of_threads = 0; }, "\"Number of Threads\" must be a positive integer"},
      {[](vornaparams&, carrier& c) { c.alpha = 1.5f; },
       "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case breaks one field of fresh copies, so no change reaches the next case or the
    // fixture.
    vornaparams q = p;
    carrier k = *car;
    c.change(q, k);
    vn_status_clear(true);
    EXPECT_THROW(align_graphs(*g1, *g2, k, q, {}), vn_abort);
    EXPECT_EQ(vn_errstr(), c.message);
  }
  vn_status_clear(true);
  // Networks swapped: 8 vertices against 6, and the message must report them in that order.
  EXPECT_THROW(align_graphs(*g2, *g1, *car, p, {}), vn_abort);
  EXPECT_EQ(vn_errstr(),
            "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2\n"
            "network 1 has " + std::to_string(g2->n_vertices) + " vertices and network 2 has " +
                std::to_string(g1->n_vertices) + ": swap the two (--network1 and --network2 on the command line)");
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
