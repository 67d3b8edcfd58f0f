// The command line with other tools' files: alignment layouts of other
// aligners and partial alignments, sparse similarity files, names with
// blanks, and the measures as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorna::testing::read_file;
using vorna::testing::run_cli;
using vorna::testing::TempDir;

using vorna::testing::record_of;

// Reads the number that follows the first place key occurs in text, or gives -1.0 when key is
// absent. The key matches as a plain substring, so callers must pass its delimiters too: "score "
// alone would also match inside "EC_score ".
double value_of(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  return at == std::string::npos ? -1.0 : std::stod(text.substr(at + key.size()));
}

// Each test gets a new fixture object, and so its own directory and its own copy of both networks.
// Files written under the same name in two tests do not meet.
class FormatsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A path a-b-c-d into a 5-cycle of the same names: the identity by name
    // conserves every edge.
    net1 = dir.write("net1.el", "a b\nb c\nc d\n");
    // The extra edges d-e and e-a both touch e, which the identity leaves unused. Among a, b, c
    // and d network 2 therefore has just the three edges of network 1, which is why EC_score can
    // be asserted as exactly 1.
    net2 = dir.write("net2.el", "a b\nb c\nc d\nd e\ne a\n");
  }
  // Callers put a leading blank in extra, as it is joined straight to the file name. The status
  // check is an EXPECT because an ASSERT returns without a value and cannot stand in a function
  // that returns a string; after a failed run the test goes on with whatever was printed.
  std::string score(const std::string& file, const std::string& extra = "") {
    const auto r = run_cli(dir, "score " + net1 + " " + net2 + " " + file + extra);
    EXPECT_EQ(r.status, 0) << file << "\n" << r.err;
    return r.out;
  }
  TempDir dir;
  std::string net1, net2;
};

TEST_F(FormatsCli, EveryAlignmentLayoutScoresAlike) {
  // The plain two-column file is the reference. Its figures are pinned first, so that the layouts
  // below cannot agree with it on a wrong result.
  const std::string ours = score(dir.write("ours.aln", "a a\nb b\nc c\nd d\n"));
  EXPECT_THAT(ours, HasSubstr("lccs_vertices 4\nlccs_edges 3\ngeneration -1\n"));
  EXPECT_THAT(ours, HasSubstr("EC_score 1.000000\n"));
  // These cover tabs, arrows with one CRLF line end, and a file that mixes quotes and separators.
  // The last one also lists d before c and b, so the order of the lines must not affect the
  // record.
  const char* layouts[] = {
      "a\ta\nb\tb\nc\tc\nd\td\n",
      "a -> a\r\nb -> b\nc -> c\nd -> d\n",
      "\"a\" \"a\"\n\"d\"\t\"d\"\nc -> \"c\"\nb b\n",
  };
  for (const char* text : layouts) {
    const std::string out = score(dir.write("other.aln", text));
    EXPECT_EQ(record_of(out), record_of(ours)) << text;
    EXPECT_THAT(out, HasSubstr("lccs_vertices 4\n")) << text;
  }
}

// Only a and b are mapped. Edges b-c and c-d each have an unmapped end and cannot be conserved,
// but they stay in the denominator: EC_score is 1/3, not 1/1. In the same way node_correctness is
// 2 of 4 vertices, not 2 of 2.
TEST_F(FormatsCli, PartialAlignmentIsScoredWithItsUnalignedVertices) {
  const std::string part = dir.write("part.aln", "a -> a\nb -> b\n");
  const std::string out = score(part);
  EXPECT_THAT(out, HasSubstr("Alignment " + part + " lists 2 of 4 network-1 vertices.\n"));
  EXPECT_THAT(out, HasSubstr("lccs_vertices 2\nlccs_edges 1\nunaligned 2\ngeneration -1\n"));
  EXPECT_NEAR(value_of(out, "EC_score "), 1.0 / 3.0, 1e-6);  // only a-b of three edges
  EXPECT_NEAR(value_of(out, "node_correctness "), 0.5, 1e-6);

  // --json: one object on standard output, the load reports on standard error.
  const auto j = run_cli(dir, "score " + net1 + " " + net2 + " " + part + " --json");
  ASSERT_EQ(j.status, 0) << j.err;
  // The object must open and close standard output, so that a program can parse it whole. A load
  // report printed there would break one of these two checks or the one on standard error below.
  EXPECT_THAT(j.out, StartsWith("{\n"));
  EXPECT_EQ(j.out.substr(j.out.size() - 2), "}\n");
  // No comma follows the 2, so this also pins "unaligned" as the last member of the object.
  EXPECT_THAT(j.out, HasSubstr("\n  \"unaligned\": 2\n"));
  EXPECT_THAT(j.out, HasSubstr("\"lccs_vertices\": 2,\n  \"lccs_edges\": 1,\n"));
  EXPECT_NEAR(value_of(j.out, "\"EC_score\": "), 1.0 / 3.0, 1e-6);
  EXPECT_THAT(j.err, HasSubstr("Graph " + net1 + " read."));
}

// The file maps one of four vertices, so the other three must be filled in before the search
// starts. A full result has four lines, one for each network-1 vertex.
TEST_F(FormatsCli, PartialStartsAreCompletedFromTheSeed) {
  const std::string part = dir.write("part.aln", "a\ta\n");
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  std::string first;
  for (int run = 0; run < 2; ++run) {
    // A limit in moves with one thread keeps the clock out of the result. With --seconds the
    // number of moves could differ between the two runs, and the comparison would fail now and
    // then.
    const auto r = run_cli(dir, "polish " + net1 + " " + net2 + " " + part + " --moves 50 -t 1 -s 3 -o " + out + " -n p");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string aln = read_file(out + "/p_final_alignment.txt");
    EXPECT_EQ(std::count(aln.begin(), aln.end(), '\n'), 4) << aln;
    if (run == 0) first = aln;
    else EXPECT_EQ(aln, first);
  }
  const std::string list = dir.write("list.txt", "part.aln\n");
  // The same seed runs into two directories, so that the second result does not overwrite the
  // first before they are compared.
  for (const char* name : {"g1", "g2"}) {
    std::filesystem::create_directory(dir.file(name));
    const auto r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + dir.file(name) +
                                    " -n r -p 4 -g 3 -t 1 -s 8 --initial-population " + list);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(read_file(dir.file("g1/r_final_alignment.txt")), read_file(dir.file("g2/r_final_alignment.txt")));
}

TEST_F(FormatsCli, AlignJsonLeavesEveryOtherFileAsItWas) {
  for (const char* name : {"plain", "json"}) std::filesystem::create_directory(dir.file(name));
  // The string ends in "-o " so that each run can append its own directory. Everything else, the
  // seed included, is shared; a difference between the files can then come only from --json or the
  // directory.
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " -p 6 -g 4 -t 2 -s 5 -n r -o ";
  ASSERT_EQ(run_cli(dir, common + dir.file("plain")).status, 0);
  const auto r = run_cli(dir, common + dir.file("json") + " --json " + dir.file("json/r.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Final statistics (JSON) saved to " + dir.file("json/r.json") + "\n"));
  for (const char* f : {"r_final_stats.txt", "r_final_alignment.txt", "r_final_visualize.sif"})
    EXPECT_EQ(read_file(dir.file(std::string("plain/") + f)), read_file(dir.file(std::string("json/") + f))) << f;
  const std::string json = read_file(dir.file("json/r.json"));
  const std::string stats = read_file(dir.file("json/r_final_stats.txt"));
  // The key is quoted for the JSON and led by a newline for the text file, which keeps "score"
  // from matching inside "EC_score" or "S3_score".
  for (const char* key : {"score", "EC_score", "S3_score", "node_correctness"})
    EXPECT_NEAR(value_of(json, std::string("\"").append(key).append("\": ")),
                value_of(stats, std::string("\n").append(key).append(" ")), 1e-6)
        << key;
}

TEST_F(FormatsCli, SparseSimilarityFilesFeedTheNodeScore) {
  const std::string aln = dir.write("id.aln", "a a\nb b\nc c\nd d\n");
  // Columns three to eleven of a BLAST tabular line. Each row puts the two names in front and the
  // bit score, the last column, behind.
  const std::string blast_line = "\t90\t100\t1\t0\t1\t100\t1\t100\t1e-40\t";
  // Expected scores are sums over the identity's pairs divided by the four network-1 vertices. In
  // s.tsv a-a gives 2 and b-b gives 1, the repeat with 0.5 changing nothing and the unknown zz
  // being ignored: 3/4. In s.m8 the bit scores are scaled by the largest, so 100 and 50 become 1
  // and 0.5: 1.5/4.
  struct row {
    std::string file, content, extra;
    double node_score;
  } rows[] = {
      {"s.tsv", "a\ta\t2\nb b 1\nb b 0.5\nzz a 9\n", "", 3.0 / 4.0},
      {"s.txt", "a\ta\t2\nb b 1\n", " --similarity-format tsv", 3.0 / 4.0},
      {"s.m8", "a\ta" + blast_line + "100\nb\tb" + blast_line + "50\n", "", 1.5 / 4.0},
      // A hit between two sequences counts in either order: c-d sets (d, c) too.
      {"s.blast", "c\td" + blast_line + "80\n", "", 0.0},
  };
  for (const row& r : rows) {
    const std::string out = score(aln, " --alpha 0 --similarity " + dir.write(r.file, r.content) + r.extra);
    EXPECT_NEAR(value_of(out, "node_score "), r.node_score, 1e-6) << r.file;
  }
  // The identity never pairs c with d; a map that does sees both directions.
  const std::string swap = dir.write("swap.aln", "a a\nb b\nc d\nd c\n");
  // The single hit of 80 is also the largest, so it scales to 1. Counted for (c, d) and (d, c) it
  // gives 2/4; read in one direction only it would give 0.25. The file is the one the loop wrote.
  EXPECT_NEAR(value_of(score(swap, " --alpha 0 --similarity " + dir.file("s.blast")), "node_score "), 0.5, 1e-6);

  // align: the named kind reaches the reader and the parameter file.
  std::filesystem::create_directory(dir.file("o"));
  const auto a = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + dir.file("o") +
                                  " -n r -p 4 -g 2 -t 1 -s 1 --similarity " + dir.file("s.txt") +
                                  " --similarity-format tsv");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_THAT(a.out, HasSubstr("Similarity " + dir.file("s.txt") + " read. 2 pairs, 0 lines skipped"));
  EXPECT_THAT(read_file(dir.file("o/r_params.txt")), HasSubstr("\nsimilarity_format = tsv\n"));

  const auto bad = run_cli(dir, "score " + net1 + " " + net2 + " " + aln + " --similarity " + dir.file("s.tsv") +
                                    " --similarity-format sparse");
  EXPECT_NE(bad.status, 0);
  EXPECT_THAT(bad.err, HasSubstr("--similarity-format"));
}

// The names hold what could break a line of an alignment file: blanks, a leading blank with a tab,
// a leading quote, and "->", which is also a separator there.
TEST(FormatsCliNames, GwNamesWithBlanksRoundTripThroughTheTool) {
  TempDir dir;
  const std::string gw_head = "LEDA.GRAPH\nstring\nshort\n-2\n";
  const std::string n1 = dir.write("n1.gw", gw_head + "3\n|{beta gamma}|\n|{alpha}|\n|{ lead\ttab}|\n"
                                             "2\n1 2 0 |{}|\n2 3 0 |{}|\n");
  const std::string n2 = dir.write("n2.gw", gw_head + "4\n|{x y}|\n|{\"q}|\n|{z}|\n|{->}|\n"
                                             "3\n1 2 0 |{}|\n2 3 0 |{}|\n3 4 0 |{}|\n");
  const std::string out = dir.file("o");
  std::filesystem::create_directory(out);
  const auto a = run_cli(dir, "align --network1 " + n1 + " --network2 " + n2 + " -o " + out + " -n r -p 4 -g 2 -t 1 -s 2");
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string aln = out + "/r_final_alignment.txt";
  EXPECT_THAT(read_file(aln), HasSubstr("\"beta gamma\" "));
  const auto s = run_cli(dir, "score " + n1 + " " + n2 + " " + aln);
  ASSERT_EQ(s.status, 0) << s.err;
  // Equal records show that the names read back to the same vertices; a name split or trimmed on
  // the way would fail to load or change the scores.
  EXPECT_EQ(record_of(s.out), read_file(out + "/r_final_stats.txt"));
  const auto p = run_cli(dir, "polish " + n1 + " " + n2 + " " + aln + " --moves 20 -t 1 -s 1 -o " + out + " -n p");
  EXPECT_EQ(p.status, 0) << p.err;
}

}  // namespace
