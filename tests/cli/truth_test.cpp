// `vorna score --truth`: node correctness against a given true map when the
// two networks name their vertices differently, and the refusal of a true map
// that is partial or malformed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorna::testing::record_of;
using vorna::testing::run_cli;
using vorna::testing::stat_of;
using vorna::testing::TempDir;

class TruthCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A path a-b-c-d inside a 5-cycle of other names; the truth maps the path
    // onto p-q-r-s.
    net1 = dir.write("net1.el", "a b\nb c\nc d\n");
    net2 = dir.write("net2.el", "p q\nq r\nr s\ns t\nt p\n");
    truth = dir.write("truth.aln", "a p\nb q\nc r\nd s\n");
  }
  vorna::testing::cli_result score(const std::string& alignment, const std::string& extra) {
    return run_cli(dir, "score " + net1 + " " + net2 + " " + dir.write("al.aln", alignment) + " " + extra);
  }
  TempDir dir;
  std::string net1, net2, truth;
};

TEST_F(TruthCli, CountsTheVerticesMappedAsTheTruthMapsThem) {
  struct Case {
    const char* alignment;
    double expected;
  };
  const Case cases[] = {
      {"a p\nb q\nc r\nd s\n", 1.0},
      {"a q\nb p\nc r\nd s\n", 0.5},   // two images exchanged
      {"a t\nb p\nc q\nd r\n", 0.0},   // the path shifted round the cycle: same edges, no vertex right
      {"a p\nb q\n", 0.5},             // unlisted vertices count as wrong
      {"d -> s\nc -> r\nb -> q\na -> p\n", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    const auto r = score(c.alignment, "--truth " + truth);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(stat_of(r.out, "truth_node_correctness"), c.expected, 1e-6);
    // The record keeps node correctness by names, which share none here, and
    // stays last so that it still compares with a run's final statistics.
    EXPECT_EQ(stat_of(record_of(r.out), "node_correctness"), 0.0);
    EXPECT_THAT(record_of(r.out), Not(HasSubstr("truth")));

    const auto j = score(c.alignment, "--truth " + truth + " --json");
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_THAT(j.out, HasSubstr("\"truth_node_correctness\": "));
    EXPECT_EQ(j.out.substr(j.out.size() - 3), "\n}\n");
  }
  const auto plain = score("a p\nb q\nc r\nd s\n", "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.out, Not(HasSubstr("truth_node_correctness")));
}

TEST_F(TruthCli, APartialOrMalformedTruthIsRefused) {
  struct Case {
    const char* truth;
    const char* message;
  };
  const Case cases[] = {
      {"a p\nb q\n", "leaves out 2 of network 1's 4 vertices (the first: \"c\"); it must map every one"},
      {"a p\nb q\nc r\nd\n", "File format error in alignment file"},
      {"a p\nb q\nc r\nd zz\n", "Unknown network-2 vertex name \"zz\""},
      {"a p\nb q\nc r\nd p\n", "Network-2 vertex \"p\" mapped twice"},
      {"", "File format error in alignment file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.truth);
    const auto r = score("a p\nb q\nc r\nd s\n", "--truth " + dir.write("bad.aln", c.truth));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, Not(HasSubstr("generation -1")));
  }
  const auto missing = score("a p\n", "--truth " + dir.file("absent.aln"));
  EXPECT_NE(missing.status, 0);
  EXPECT_THAT(missing.err, HasSubstr("absent.aln"));
}

TEST(TruthCliGenerated, ARelabelledPairsTrueMapScoresFullNodeCorrectness) {
  TempDir dir;
  const std::string data = dir.file("data");
  const auto g = run_cli(dir, "generate --vertices 200 --avg-degree 6 --noise 0.1 --delete 0.1 --extra-vertices 20 "
                              "--extra-degrees matched --relabel --seed 5 --output-dir " + data);
  ASSERT_EQ(g.status, 0) << g.err;
  const std::string pair = data + "/net1.el " + data + "/net2.el ";
  const std::string truth = data + "/true_alignment.txt";
  const auto r = run_cli(dir, "score " + pair + truth + " --truth " + truth);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stat_of(r.out, "truth_node_correctness"), 1.0);
  EXPECT_EQ(stat_of(record_of(r.out), "node_correctness"), 0.0);
  EXPECT_NEAR(stat_of(r.out, "EC_score"), 0.9, 1e-6);  // exactly the tenth of network 1's edges deleted
}

}  // namespace
