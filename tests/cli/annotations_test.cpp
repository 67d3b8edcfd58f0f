// The annotation options of the command line: GO measures after the
// statistics record and in JSON, the baseline table, the export, the
// similarity from annotations in a search, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorna::testing::read_file;
using vorna::testing::record_of;
using vorna::testing::run_cli;
using vorna::testing::TempDir;

// Runs the command-line tool on a tiny pair of annotated networks and looks for the GO results in
// its text, JSON, statistics and export files. The fixture writes the inputs and keeps ready-made
// argument strings, which the tests join to a subcommand and hand to run_cli. Numbers are picked
// out of the output by the text in front of them; a missing key reads as -1, so a comparison with
// an expected positive value fails instead of passing by accident.
double value_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  return at == std::string::npos ? -1.0 : std::stod(text.substr(at + key.size()));
}

class AnnotationsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A path a-b-c-d into the path a-b-c-d-e of the same names; a and b
    // share a parent term through the ontology only.
    net1 = dir.write("net1.el", "a b\nb c\nc d\n");
    // The extra vertex e has no partner in the alignment, which gives the export a vertex of
    // network 2 alone.
    net2 = dir.write("net2.el", "a b\nb c\nc d\nd e\n");
    aln = dir.write("aln.txt", "a a\nb b\nc c\nd d\n");
    // GO:0000001 is the root, 2 its child, and 3 and 4 are both children of 2. Terms 3 and 4
    // therefore differ when compared directly but meet in 2.
    obo = dir.write("go.obo",
                    "[Term]\nid: GO:0000001\nnamespace: biological_process\n\n"
                    "[Term]\nid: GO:0000002\nnamespace: biological_process\nis_a: GO:0000001\n\n"
                    "[Term]\nid: GO:0000003\nnamespace: biological_process\nis_a: GO:0000002\n\n"
                    "[Term]\nid: GO:0000004\nnamespace: biological_process\nis_a: GO:0000002\n");
    // a carries different terms in the two networks, b and c the same ones, and d none in either,
    // so three of the four aligned pairs can be compared.
    ann1 = dir.write("a1.txt", "a GO:0000003\nb GO:0000004\nc GO:0000003\n");
    ann2 = dir.write("a2.txt", "a GO:0000004\nb GO:0000004\nc GO:0000003\ne GO:0000003\n");
    // Both this and pair() begin with a space, so they can be appended straight to a subcommand or
    // to each other.
    go = " --annotations1 " + ann1 + " --annotations2 " + ann2;
  }
  std::string pair() const { return " " + net1 + " " + net2 + " " + aln; }
  TempDir dir;
  std::string net1, net2, aln, obo, ann1, ann2, go;
};

TEST_F(AnnotationsCli, ScorePrintsGoMeasuresAndBaselineInTextAndJson) {
  // Without the ontology the consistency is (0 + 1 + 1) / 3 = 0.666667. The unannotated d is left
  // out of the divisor instead of counting as 0.
  const auto plain = run_cli(dir, "score" + pair() + go);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Direct terms: a-a 0, b-b 1, c-c 1; d is not annotated.
  EXPECT_THAT(plain.out, HasSubstr("node_correctness 1.000000\n\nGO_consistency 0.666667\n"
                                   "GO_shared_term_fraction 0.666667\nGO_annotated_pairs 3\n\n"));
  // For a the sets share one term of three, so the mean is (1/3 + 1 + 1) / 3 = 0.777778. The root
  // is not counted: with it the sets would share two of four and a would give 1/2. All three pairs
  // now share a term, hence the fraction of 1.
  const auto up = run_cli(dir, "score" + pair() + go + " --ontology " + obo + " --baseline 200 --seed 5 -t 2");
  ASSERT_EQ(up.status, 0) << up.err;
  // With the ontology a-a shares the parent: {2,3} against {2,4}.
  EXPECT_NEAR(value_after(up.out, "GO_consistency "), (1.0 / 3.0 + 2.0) / 3.0, 1e-6);
  EXPECT_THAT(up.out, HasSubstr("GO_shared_term_fraction 1.000000\n"));
  EXPECT_THAT(up.out, HasSubstr("baseline: 200 random maps (seed 5)\nmeasure mean sd alignment z p\nEC_score "));
  EXPECT_THAT(up.out, HasSubstr("\nGO_consistency 0."));
  // The same maps and seed as before but no -t, so that the baseline can be compared across thread
  // settings.
  const auto json = run_cli(dir, "score" + pair() + go + " --ontology " + obo + " --baseline 200 --seed 5 --json");
  ASSERT_EQ(json.status, 0) << json.err;
  // The text form is printed with six decimals, which is as close as the two can be compared.
  EXPECT_NEAR(value_after(json.out, "\"GO_consistency\": "), value_after(up.out, "GO_consistency "), 1e-6);
  EXPECT_THAT(json.out, HasSubstr("\"GO_annotated_pairs\": 3,"));
  // The same seed draws the same maps, whatever the threads.
  const auto at = up.out.find("S3_score ", up.out.find("baseline:"));
  ASSERT_NE(at, std::string::npos);
  // S3_score is printed once for the alignment and again in the baseline table, so the search
  // began at "baseline:". Nine characters for "S3_score " lead to the first column, the mean.
  const double s3_mean = std::stod(up.out.substr(at + 9));
  EXPECT_NEAR(value_after(json.out, "\"S3_score\": {\"mean\": "), s3_mean, 1e-6);
  EXPECT_THAT(json.err, HasSubstr("Annotations "));  // load lines kept out of the JSON
}

// Both formats are written, GraphML with annotations and GML without, so the export does not
// depend on the GO options.
TEST_F(AnnotationsCli, ScoreExportsTheWholeAlignment) {
  const std::string out = dir.file("aln.graphml");
  const auto r = run_cli(dir, "score" + pair() + go + " --export graphml " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(out);
  EXPECT_THAT(text, HasSubstr("<graphml"));
  EXPECT_THAT(text, HasSubstr("<data key=\"label\">e</data>"));  // the unaligned network-2 vertex
  EXPECT_THAT(text, HasSubstr("only_network2"));
  EXPECT_THAT(text, HasSubstr("key=\"go\""));
  const auto gml = run_cli(dir, "score" + pair() + " --export gml " + dir.file("aln.gml"));
  ASSERT_EQ(gml.status, 0) << gml.err;
  EXPECT_THAT(read_file(dir.file("aln.gml")), HasSubstr("kind \"conserved\""));
}

TEST_F(AnnotationsCli, Refusals) {
  // A well-formed similarity file, so that the refusal comes from combining it with the
  // annotations and not from its contents.
  const std::string sim = dir.write("s.tsv", "a a 1\n");
  struct bad {
    std::string args, message;
  } cases[] = {
      {"score" + pair() + " --annotations1 " + ann1, "--annotations1 and --annotations2"},
      {"score" + pair() + " --ontology " + obo, "needs annotations"},
      {"score" + pair() + go + " --similarity-from-annotations --similarity " + sim, "cannot be combined"},
      {"score" + pair() + " --export svg " + dir.file("x.svg"), "Unknown export format \"svg\""},
      {"score" + pair() + " --export graphml " + aln, "is the same file as the input"},
      {"score" + pair() + go + " --go-aspect X", "--go-aspect"},
      {"score" + pair() + " --baseline 0", "--baseline"},
      {"score" + pair() + go + " --go-aspect P", "needs the aspect column of a GAF file or an ontology"},
  };
  for (const bad& b : cases) {
    const auto r = run_cli(dir, b.args);
    EXPECT_NE(r.status, 0) << b.args;
    EXPECT_THAT(r.err, HasSubstr(b.message)) << b.args;
  }
  // One case named the alignment itself as the export target. It must be refused before the file
  // is opened for writing, or the input would be lost.
  EXPECT_EQ(read_file(aln), "a a\nb b\nc c\nd d\n");
}

// One thread, a fixed seed and a budget in moves rather than time keep the amount of search work
// independent of the machine's speed.
TEST_F(AnnotationsCli, SearchOnTheSimilarityFromAnnotationsWritesGoLinesAndExport) {
  const std::string exported = dir.file("run.gml");
  const auto r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + dir.str() +
                                  " -n run --moves 2000 -t 1 --seed 3 --alpha 0.5 --similarity-from-annotations" +
                                  go + " --ontology " + obo + " --export gml " + exported);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string stats = read_file(dir.file("run_final_stats.txt"));
  // The record keeps its form, the GO lines follow it.
  EXPECT_THAT(stats, ::testing::StartsWith("generation -1\nscore "));
  EXPECT_THAT(stats, HasSubstr("node_correctness "));
  EXPECT_THAT(stats, HasSubstr("\n\nGO_consistency "));
  // Being strictly above 0 also rules out a missing line, which would read as -1.
  EXPECT_GT(value_after(stats, "node_score "), 0.0);  // the Jaccard fed the node score
  EXPECT_THAT(read_file(dir.file("run_params.txt")), HasSubstr("similarity_from_annotations = 1\n"));
  EXPECT_THAT(read_file(exported), HasSubstr("go_consistency "));
  EXPECT_THAT(r.out, HasSubstr("Alignment graph saved to "));
  // Without annotations the statistics file holds the record alone.
  const auto plain = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + dir.str() +
                                      " -n plain --moves 2000 -t 1 --seed 3");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(read_file(dir.file("plain_final_stats.txt")), Not(HasSubstr("GO_")));
}

}  // namespace
