// `vorna multialign` end to end: a generated family aligned into a clusters
// file with its measures (printed, as JSON, against the true clusters), a
// given clusters file measured, an interrupt obeyed, and bad inputs refused
// with a clear message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorna::testing::read_file;
using vorna::testing::run_cli;
using vorna::testing::stat_of;
using vorna::testing::TempDir;

// Each test generates the family anew in its own directory. The generator's fixed seed keeps the
// input the same, so differences between runs come from the search.
class MultialignCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto g = run_cli(dir, "generate --copies 3 --vertices 120 --avg-degree 6 --delete 0.05 --noise 0.05 "
                                "--extra-vertices 6 --extra-degrees matched --seed 2 -o " + dir.file("fam"));
    // A fatal failure in SetUp keeps the test body from running, so a broken generator is reported
    // here and not as a string of missing files.
    ASSERT_EQ(g.status, 0) << g.err;
    // Each entry starts with a blank, which lets the tests append the whole string directly to the
    // command name.
    for (int c = 1; c <= 3; ++c) networks += " --network " + dir.file("fam/copy" + std::to_string(c) + ".el");
    truth = dir.file("fam/true_clusters.tsv");
  }
  TempDir dir;
  std::string networks, truth;
};

TEST_F(MultialignCli, WritesEveryVertexOnceWithItsMeasures) {
  // The search is limited by time, so its figures can differ from run to run even with a fixed
  // seed. The checks below ask for floors and for structure, not for exact scores.
  const auto r = run_cli(dir, "multialign" + networks + " --seconds 3 -t 2 -s 1 -o " + dir.str() +
                                  " -n m --json " + dir.file("m.json") + " --truth " + truth, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Round 1: "));
  EXPECT_THAT(r.out, HasSubstr("Clusters saved to " + dir.file("m_clusters.tsv")));
  for (const char* key : {"mean_EC", "mean_ICS", "mean_S3", "conserved_share", "clusters_of_3", "cluster_correctness",
                          "adjusted_node_correctness"})
    EXPECT_GE(stat_of(r.out, key), 0.0) << key;
  EXPECT_GT(stat_of(r.out, "cluster_correctness"), 0.8);

  // The file: the networks' files, then one cluster a line; each vertex once,
  // as many as the load reports say.
  std::istringstream file(read_file(dir.file("m_clusters.tsv")));
  std::string line;
  // The first line lists the networks and must be taken off before the loop, which would otherwise
  // count the paths as vertices.
  std::getline(file, line);
  EXPECT_EQ(line, dir.file("fam/copy1.el") + "\t" + dir.file("fam/copy2.el") + "\t" + dir.file("fam/copy3.el"));
  // One set serves all three networks, which works because the generated names differ between
  // copies.
  std::set<std::string> seen;
  int members = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string f;
    int columns = 0;
    while (std::getline(fields, f, '\t')) {
      ++columns;
      // A dash holds the place of a network with no vertex in this cluster. It counts as a column
      // but not as a member, so a cluster of one still has three columns.
      if (f == "-") continue;
      ++members;
      EXPECT_TRUE(seen.insert(f).second) << f << " twice";
    }
    EXPECT_EQ(columns, 3) << line;
  }
  // Each copy has 120 vertices and 6 extra ones, 378 in all. Together with the check for repeats,
  // this count shows that no vertex was left out.
  EXPECT_EQ(members, 3 * 126);

  const std::string json = read_file(dir.file("m.json"));
  EXPECT_THAT(json, StartsWith("{\n  \"networks\": ["));
  EXPECT_THAT(json, HasSubstr("\"cluster_correctness\": "));
  EXPECT_THAT(json, HasSubstr("\"clusters_by_size\": ["));

  // Measuring the file it wrote gives the same figures.
  const auto again = run_cli(dir, "multialign" + networks + " --clusters " + dir.file("m_clusters.tsv") +
                                      " --truth " + truth);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(stat_of(again.out, "mean_S3"), stat_of(r.out, "mean_S3"));
}

// Each of the 120 shared vertices makes a cluster of three, and the 6 extra ones in each copy
// stand alone: 3 * 6 = 18. That accounts for 360 + 18 = 378 vertices.
TEST_F(MultialignCli, TheTrueClustersMeasureAsCorrect) {
  const auto r = run_cli(dir, "multialign" + networks + " --clusters " + truth + " --truth " + truth);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stat_of(r.out, "cluster_correctness"), 1.0);
  EXPECT_EQ(stat_of(r.out, "adjusted_node_correctness"), 1.0);
  EXPECT_EQ(stat_of(r.out, "clusters_of_3"), 120);
  EXPECT_EQ(stat_of(r.out, "clusters_of_1"), 18);
  // Measuring a given file takes no -o or -n and must not leave a clusters file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("m_clusters.tsv")));
}

TEST_F(MultialignCli, AnInterruptWritesTheClustersFoundSoFar) {
  // The signal comes after 2 of the 120 seconds. With --preserve-status, timeout passes on the
  // program's own exit status instead of its 124, so 130, the shell convention of 128 + 2 for
  // SIGINT, is what vorna itself returned.
  const auto r = run_cli(dir, "multialign" + networks + " --seconds 120 -t 2 -o " + dir.str() + " -n m", 0,
                         "timeout --foreground --preserve-status -s INT 2 ");  // one signal, to vorna alone
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Interrupted: the clusters are the best found so far."));
  EXPECT_THAT(read_file(dir.file("m_clusters.tsv")), StartsWith(dir.file("fam/copy1.el") + "\t"));
}

TEST_F(MultialignCli, BadInputsAreRefusedWithAClearMessage) {
  const std::string one = dir.file("fam/copy1.el");
  // A valid graph with two vertices and no edges, so the refusal is about its content and not its
  // format.
  const std::string bare = dir.write("bare.gw", "LEDA.GRAPH\nstring\nlong\n-2\n2\n|{x}|\n|{y}|\n0\n");
  const std::string out = " -o " + dir.str() + " -n m";
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"--network " + one + out, "multialign needs two or more networks"},
      {"--network " + one + " --network " + dir.file("absent.el") + out, "absent.el"},
      {"--network " + one + " --network " + one + out, "is given twice (networks 1 and 2)"},
      {"--network " + one + " --network " + dir.file("fam/./copy1.el") + out, "is given twice"},
      {"--network " + one + " --network " + bare + out, "has no edges: nothing to align it by"},
      {"--network " + one + " --network " + dir.file("fam/copy2.el"), "needs -o DIR and -n NAME"},
      {"--network " + one + " --network " + dir.file("fam/copy2.el") + " --clusters " + one,
       "line 2: no vertex \"c1_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run_cli(dir, "multialign " + c.args + " --seconds 1 -t 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_FALSE(std::filesystem::exists(dir.file("m_clusters.tsv")));
  }
  // A search needs time, as align's and polish's do.
  const auto zero = run_cli(dir, "multialign --network " + one + " --network " + dir.file("fam/copy2.el") + out +
                                     " --seconds 0 -t 1");
  EXPECT_EQ(zero.status, 1);
  EXPECT_THAT(zero.err, HasSubstr("--seconds must be a finite number of seconds greater than 0, got 0"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("m_clusters.tsv")));
}

}  // namespace
