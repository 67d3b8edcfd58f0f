// The command line on files shaped like the common database exports: STRING
// links and BioGRID tables with every interaction in both orientations,
// compressed files, CSV with a header, BLAST output under the names its users
// give it; and the repeated-edge fault they used to expose (an edge listed
// twice counted as conserved where network 2 has none).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/cli_run.hpp"
#include "common/input_fixture.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorna::testing::read_file;
using vorna::testing::record_of;
using vorna::testing::run_cli;
using vorna::testing::stat_of;
using vorna::testing::TempDir;
using vorna::testing::write_gz;

class DatabaseFiles : public ::testing::Test {
 protected:
  TempDir dir;
  // A 4-cycle with a chord, as the plain edge list the exports stand for.
  const std::string edges[5][2] = {{"P1", "P2"}, {"P2", "P3"}, {"P3", "P4"}, {"P4", "P1"}, {"P1", "P3"}};
  std::string plain() const {
    std::string s;
    for (const auto& e : edges) s += e[0] + " " + e[1] + "\n";
    return s;
  }
  std::string identity() const { return dir.write("id.aln", "P1 P1\nP2 P2\nP3 P3\nP4 P4\n"); }
};

TEST_F(DatabaseFiles, ExportsListingEveryInteractionTwiceScoreAsTheirNetwork) {
  std::string links = "protein1 protein2 combined_score\n", biogrid, csv = "protein_a,protein_b\r\n";
  biogrid = "#BioGRID Interaction ID\tEntrez Gene Interactor A\tEntrez Gene Interactor B\tBioGRID ID Interactor A"
            "\tBioGRID ID Interactor B\tSystematic Name Interactor A\tSystematic Name Interactor B\n";
  int id = 1;
  for (const auto& e : edges)
    for (const auto& [a, b] : {std::pair{e[0], e[1]}, std::pair{e[1], e[0]}}) {
      links += a + " " + b + " 800\n";
      biogrid += std::to_string(id++) + "\t1\t2\t3\t4\t" + a + "\t" + b + "\n";
      csv += a + "," + b + "\r\n";
    }
  const std::string plain_net = dir.write("plain.el", plain());
  const auto reference = run_cli(dir, "score " + plain_net + " " + plain_net + " " + identity());
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(stat_of(record_of(reference.out), "EC_score"), 1.0);
  struct Case {
    std::string file, options, load_line;
  };
  const Case cases[] = {
      {write_gz(dir.file("links.txt.gz"), links), "",
       "read. 4 vertices, 5 edges (STRING links, 5 repeated edges merged)."},
      {dir.write("biogrid.tab2.txt", biogrid), " --biogrid-ids systematic",
       "read. 4 vertices, 5 edges (BioGRID TAB 2.0, Systematic Name identifiers (--biogrid-ids systematic), "
       "5 repeated edges merged)."},
      {dir.write("net.csv", csv), "", "read. 4 vertices, 5 edges (comma-separated, header line skipped, 5 repeated "
                                      "edges merged)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = run_cli(dir, "score " + c.file + " " + plain_net + " " + identity() + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Graph " + c.file + " " + c.load_line + "\n"));
    EXPECT_EQ(record_of(r.out), record_of(reference.out));
  }
}

TEST_F(DatabaseFiles, AnEdgeListedTwiceIsConservedOnlyWhereNetworkTwoHasIt) {
  const std::string n1 = dir.write("n1.el", "A B\nB A\n");
  const std::string n2 = dir.write("n2.el", "X Y\nY Z\n");
  const std::string map = dir.write("m.aln", "A X\nB Z\n");
  const auto r = run_cli(dir, "score " + n1 + " " + n2 + " " + map);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("read. 2 vertices, 1 edges (1 repeated edges merged).\n"));
  const std::string record = record_of(r.out);
  EXPECT_EQ(stat_of(record, "S3_score"), 0.0);
  EXPECT_EQ(stat_of(record, "EC_score"), 0.0);
  // The conserved subgraph of a polish of that map holds no edge network 2 lacks.
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  const auto p = run_cli(dir, "polish " + n1 + " " + n2 + " " + map + " --moves 1 -t 1 -s 1 -o " + out + " -n p");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string sif = read_file(out + "/p_final_visualize.sif");
  EXPECT_THAT(sif, Not(HasSubstr("X=A")));
}

TEST_F(DatabaseFiles, BlastOutputUnderAnyNameAndRefusalsThatSayWhatToDo) {
  const std::string net = dir.write("plain.el", plain());
  std::string blast;
  for (const char* p : {"P1", "P2", "P3", "P4"})
    blast += std::string(p) + "\t" + p + "\t99.0\t100\t1\t0\t1\t100\t1\t100\t1e-40\t250\n";
  std::string by_name;
  for (const char* file : {"hits.blast", "hits.txt", "hits.out", "hits.tsv"}) {
    SCOPED_TRACE(file);
    const auto r = run_cli(dir, "score " + net + " " + net + " " + identity() + " --similarity " +
                                    dir.write(file, blast));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stat_of(record_of(r.out), "node_score"), 1.0);
    if (by_name.empty()) by_name = record_of(r.out);
    EXPECT_EQ(record_of(r.out), by_name);
  }
  // A comma file named as an edge list: the line, and the option that reads it.
  const std::string commas = dir.write("net.txt", "P1,P2\n");
  const auto r = run_cli(dir, "score " + commas + " " + net + " " + identity() + " --format el");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorna: Error reading network file: " + commas +
                       "\nvorna: line 1: \"P1,P2\": commas separate fields here: use --format csv\n");
  // The order of the networks, with both counts.
  const std::string small = dir.write("small.el", "P1 P2\n");
  const auto swapped = run_cli(dir, "score " + net + " " + small + " " + identity());
  EXPECT_EQ(swapped.status, 1);
  EXPECT_THAT(swapped.err, HasSubstr("\nvorna: network 1 has 4 vertices and network 2 has 2: swap the two "
                                     "(--network1 and --network2 on the command line)\n"));
}

}  // namespace
