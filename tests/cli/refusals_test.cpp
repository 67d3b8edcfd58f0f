// Command lines that must be refused with a message saying what is wrong
// (empty values, unknown commands, missing inputs, conflicting budgets), and
// inputs that once made a run hang, report an overflowed score or misread a
// byte-order mark; numbers that are not plain or out of their type's range;
// outputs of one run that are one file.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using vorna::testing::read_file;
using vorna::testing::run_cli;
using vorna::testing::TempDir;

struct Refusals : ::testing::Test {
  TempDir dir;
  std::string net1 = dir.write("n1.el", "a b\nb c\nc d\nd a\n");
  std::string net2 = dir.write("n2.el", "a b\nb c\nc d\nd a\na e\n");
  std::string align_file = dir.write("al.txt", "a a\nb b\nc c\nd d\n");
  std::string out = dir.file("out");
  void SetUp() override { std::filesystem::create_directory(out); }
  bool wrote_nothing() const { return std::filesystem::is_empty(out); }
};

// An empty value used to be read as 0 (`--alpha ''` ran with alpha 0).
TEST_F(Refusals, EmptyValuesAreRefused) {
  const std::string align = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r -p 6 -g 2 ";
  const std::string polish = "polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves 10 ";
  const struct {
    std::string args, option;
  } cases[] = {
      {align + "--alpha ''", "--alpha"},
      {align + "--seed ''", "--seed"},
      {align + "--output-frequency ''", "--output-frequency"},
      {align + "--population ''", "--population"},
      {align + "--measure ''", "--measure"},
      {align + "--time-limit ''", "--time-limit"},
      {align + "--similarity ''", "--similarity"},
      {align + "-n ''", "--output-name"},
      {"align --network1 '' --network2 " + net2 + " -o " + out, "--network1"},
      {"score " + net1 + " '' " + align_file, "NETWORK2"},
      {"score " + net1 + " " + net2 + " " + align_file + " --alpha ''", "--alpha"},
      {polish + "--threads ''", "--threads"},
      {"polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves ''", "--moves"},
      {"generate --vertices '' -o " + out, "--vertices"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.option + ": an empty value is not allowed")) << c.args;
    EXPECT_TRUE(wrote_nothing()) << c.args;
  }
}

TEST_F(Refusals, WhatIsWrongOrMissingIsNamed) {
  const struct {
    std::string args, message;
  } cases[] = {
      {"align --network2 " + net2 + " -o " + out, "--network1 is required"},
      {"align --network1 " + net1 + " -o " + out, "--network2 is required"},
      {"align --network1 " + net1 + " --network2 " + net2, "--output-dir is required"},
      {"polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves 10 --seconds 1", "excludes"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
    EXPECT_TRUE(wrote_nothing()) << c.args;
  }
}

// Numbers that used to change meaning without a word: 2^64 moves wrapped
// into an endless run, "010" was read as octal 8, hex and "+5" were taken, a
// weight of 1e-999 became 0 and one of 1e39 infinite.
TEST_F(Refusals, NumbersMustBePlainAndWithinTheirType) {
  const std::string align = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r -p 6 -g 2 ";
  const std::string polish = "polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r ";
  const struct {
    std::string args, message;
  } cases[] = {
      {align + "--moves 18446744073709551616", "--moves: must be a whole number from 0 to 9223372036854775807, got "
                                               "18446744073709551616"},
      {align + "--moves 9223372036854775808", "--moves: must be a whole number from 0 to 9223372036854775807"},
      {align + "--moves +5", "--moves: must be a whole number from 0 to 9223372036854775807, got +5"},
      {polish + "--moves 0x10", "--moves: must be a whole number from 0 to 9223372036854775807, got 0x10"},
      {align + "--seed 4294967296", "--seed: must be a whole number from 0 to 4294967295, got 4294967296"},
      {align + "--seed 0x10", "--seed: must be a whole number from 0 to 4294967295, got 0x10"},
      {align + "-t 1e3", "--threads: must be a whole number from -2147483648 to 2147483647, got 1e3"},
      {align + "-f 4294967298", "--output-frequency: must be a whole number from -2147483648 to 2147483647"},
      {align + "--alpha 0x1p-1", "--alpha: must be a plain decimal number, got 0x1p-1"},
      {align + "--alpha 1e-999", "--alpha: is out of the range of a single-precision number, got 1e-999"},
      {align + "--alpha 1e39", "--alpha: is out of the range of a single-precision number, got 1e39"},
      {align + "-e .5e-60", "--elite-fraction: is out of the range of a single-precision number, got .5e-60"},
      {align + "--seconds 1e-400", "--seconds: is out of the range of a double-precision number, got 1e-400"},
      {align + "--time-limit 0x1", "--time-limit: must be a plain decimal number, got 0x1"},
      {"generate --noise 1,5 -o " + out, "--noise: must be a plain decimal number, got 1,5"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
    EXPECT_TRUE(wrote_nothing()) << c.args;
  }
  // Leading zeros are decimal.
  ASSERT_EQ(run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r -p 010 -g 2").status,
            0);
  EXPECT_THAT(read_file(out + "/r_params.txt"), HasSubstr("population_size = 10\n"));
}

// Every command that reads a similarity file checks the kind's name as the
// run's request does, before anything is read.
TEST_F(Refusals, EveryCommandRefusesAnUnknownSimilarityKindAlike) {
  const std::string sim = dir.write("s.txt", "a a 1\n");
  const std::string kind = " --similarity " + sim + " --similarity-format sparse";
  const std::string cases[] = {
      "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r --moves 10" + kind,
      "score " + net1 + " " + net2 + " " + align_file + kind,
      "polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves 10" + kind,
  };
  for (const std::string& args : cases) {
    const auto r = run_cli(dir, args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "vorna: --similarity-format must be one of auto, csv, matrix, blast, tsv, not \"sparse\"\n")
        << args;
    EXPECT_TRUE(wrote_nothing()) << args;
  }
}

// The timed search once started as many threads as asked (up to the
// population size it does not use): 15,000 threads took minutes to start.
TEST_F(Refusals, SearchesCapTheirThreadsWithANote) {
  const std::string align = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r --seed 1 ";
  const struct {
    std::string args, warning;
  } cases[] = {
      {"polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves 50 --seed 1 --threads 5000",
       "warning: --threads 5000 is more than polish uses; polishing with 256 threads"},
      {align + "--moves 50 -t 100000", "warning: --threads 100000 is more than the search uses; searching with 256 "
                                       "threads"},
      {align + "--seconds 0.5 -t 257", "warning: --threads 257 is more than the search uses; searching with 256 "
                                       "threads"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(dir, c.args, 120);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.warning)) << c.args;
    EXPECT_THAT(r.out, HasSubstr("(256 threads,")) << c.args;
  }
  EXPECT_THAT(read_file(out + "/r_params.txt"), HasSubstr("number_of_threads = 256\n"));
}

// ICS on a network 1 with an edge listed three times scores -1 (weight 0) for
// every map, and similarities near the float maximum overflowed the float sum
// of the weights: selection then drew the second parent for ever.
TEST_F(Refusals, SelectionEndsForEveryScore) {
  const std::string m1 = dir.write("m1.el", "A B\nA B\nA B\n");
  const std::string m2 = dir.write("m2.el", "x y\ny z\n");
  std::string csv;
  for (const char* x : {"a", "b", "c", "d"})
    for (const char* y : {"a", "b", "c", "d", "e"}) csv += std::string(x) + "," + y + (*x == *y ? ",1e37\n" : ",0\n");
  const std::string sim = dir.write("sim.csv", csv);
  const std::string cases[] = {
      "--network1 " + m1 + " --network2 " + m2 + " -m ICS -p 4 -g 3 -t 1",
      "--network1 " + m1 + " --network2 " + m2 + " -m ICS -p 4 -g 3 -t 2",
      "--network1 " + net1 + " --network2 " + net2 + " -p 100 -g 5 -t 2 --similarity " + sim,
  };
  for (const std::string& c : cases) {
    const auto r = run_cli(dir, "align " + c + " -o " + out + " -n h -s 1", 60);
    EXPECT_EQ(r.status, 0) << c << "\n" << r.err;
    EXPECT_TRUE(std::filesystem::exists(out + "/h_final_stats.txt")) << c;
  }
}

// Similarities of 3e38 are valid, and so is their mean: the node score must
// be it, not inf (with a combined score of 0).
TEST_F(Refusals, HugeSimilaritiesScoreTheirMean) {
  std::string csv;
  for (const char* x : {"a", "b", "c", "d"})
    for (const char* y : {"a", "b", "c", "d", "e"}) csv += std::string(x) + "," + y + ",3e38\n";
  const auto r = run_cli(dir, "score " + net1 + " " + net2 + " " + align_file + " --similarity " +
                                  dir.write("sim.csv", csv) + " --alpha 0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nscore 300000000549775575777803994281145270272.000000\n"));
  EXPECT_THAT(r.out, HasSubstr("\nnode_score 300000000549775575777803994281145270272.000000\n"));
}

// Every text input saved with a UTF-8 byte-order mark reads as without it:
// networks, alignment, similarity and initial-population list.
TEST_F(Refusals, ByteOrderMarksAreSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  std::string csv;
  for (const char* x : {"a", "b", "c", "d"})
    for (const char* y : {"a", "b", "c", "d", "e"}) csv += std::string(x) + "," + y + (*x == *y ? ",1\n" : ",0\n");
  auto score = [&](const std::string& prefix) {
    const std::string tag = prefix.empty() ? "plain" : "marked";
    return run_cli(dir, "score " + dir.write(tag + "1.el", prefix + read_file(net1)) + " " +
                            dir.write(tag + "2.el", prefix + read_file(net2)) + " " +
                            dir.write(tag + ".aln", prefix + read_file(align_file)) + " --similarity " +
                            dir.write(tag + ".csv", prefix + csv));
  };
  const auto plain = score(""), marked = score(mark);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(marked.status, 0) << marked.err;
  EXPECT_THAT(plain.out, HasSubstr("\nnode_correctness 1.000000\n"));
  EXPECT_EQ(marked.out.substr(marked.out.find("generation")), plain.out.substr(plain.out.find("generation")));

  const auto r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -o " + out +
                                  " -n l -p 2 -g 1 -s 1 --initial-population " + dir.write("list.txt", mark + "al.txt\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Alignment " + dir.str() + "/al.txt read.\n"));
}

// Two outputs of one run that are the same file (--json or --history over
// another output once silently replaced it): refused before the run starts,
// with the earlier results left as they were, through every spelling (the
// same path, another path to it, a hard link, an interim alignment's name)
// and every command that writes files.
TEST_F(Refusals, OutputsThatAreOneFileAreRefusedBeforeTheRun) {
  const std::string align = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r -s 1 ";
  const std::string ga = align + "-p 6 -g 4 ";
  const std::string timed = align + "--seconds 1 ";
  const std::string polish = "polish " + net1 + " " + net2 + " " + align_file + " -o " + out + " -n r --moves 100 ";
  const std::string final_al = out + "/r_final_alignment.txt";
  // A file that is there before the run: a hard link to it is another name
  // of the same file.
  const std::string earlier = dir.write("out/earlier.json", "{}\n");
  ASSERT_EQ(link(earlier.c_str(), (out + "/linked.json").c_str()), 0);
  const struct {
    std::string args, named, also;
  } cases[] = {
      {timed + "--json " + final_al, final_al, final_al},
      {timed + "--json " + out + "/./sub/../r_final_stats.txt", out + "/./sub/../r_final_stats.txt",
       out + "/r_final_stats.txt"},
      {ga + "--json " + out + "/r_params.txt", out + "/r_params.txt", out + "/r_params.txt"},
      {ga + "--history " + out + "/r_final_stats.txt", out + "/r_final_stats.txt", out + "/r_final_stats.txt"},
      {ga + "--history " + out + "/h.csv --json " + out + "/h.csv", out + "/h.csv", out + "/h.csv"},
      {ga + "-f 2 --history " + out + "/r_stats.txt", out + "/r_stats.txt", out + "/r_stats.txt"},
      {ga + "-f 2 --json " + out + "/r_S3_6_4_4.txt", out + "/r_S3_6_4_4.txt", out + "/r_S3_6_4_4.txt"},
      {ga + "--history " + earlier + " --json " + out + "/linked.json", out + "/linked.json", earlier},
      {polish + "--json " + out + "/r_final_visualize.sif", out + "/r_final_visualize.sif",
       out + "/r_final_visualize.sif"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(dir, c.args, 60);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr("Output file " + c.named + " is also the output " + c.also)) << c.args;
    EXPECT_EQ(read_file(earlier), "{}\n") << c.args;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "earlier.json" || name == "linked.json") << c.args << " wrote " << name;
    }
  }
}

// Outputs that only look alike are not refused: an interim name of a
// generation the run does not write, and a file beside the outputs.
TEST_F(Refusals, OutputsThatOnlyLookAlikeAreNotRefused) {
  const std::string ga =
      "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r -s 1 -p 6 -g 4 -f 2 ";
  for (const std::string& json : {out + "/r_S3_6_4_3.txt", out + "/r_final_alignment.json"}) {
    const auto r = run_cli(dir, ga + "--json " + json, 60);
    EXPECT_EQ(r.status, 0) << json << "\n" << r.err;
    EXPECT_THAT(read_file(json), HasSubstr("\"EC_score\"")) << json;
    EXPECT_THAT(read_file(out + "/r_final_alignment.txt"), HasSubstr("a ")) << json;
  }
}

}  // namespace
