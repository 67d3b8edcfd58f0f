// The command-line tool end to end: generate -> align -> score on small
// networks in every format, help and version, and bad input.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "cli/progress.hpp"
#include "common/cli_run.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using vorna::testing::read_file;
using vorna::testing::TempDir;

using result = vorna::testing::cli_result;
using vorna::testing::stat_of;
using vorna::testing::run_cli;

// Drives the built tool as a user would and checks exit status, messages and the files it leaves
// behind. The parametrised test chains the subcommands: generated networks go into align, its
// final alignment goes into score, and the runs are repeated to compare their files. The fixture
// tests use two hand-written networks for refusals, warnings, time limit and help, and the last
// test calls the progress clock directly. Output files are compared as whole texts or split into
// lines, where a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Edge count of network 1 from its load report.
int edges_reported(const std::string& out, const std::string& path) {
  std::smatch m;
  // The path is put into a pattern, so its special characters are escaped first: "net1.el" becomes
  // "net1\.el". The second group holds the edges, and -1 means that no such report was printed.
  const std::regex re("Graph " + std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      R"( read\. (\d+) vertices, (\d+) edges\.)");
  if (!std::regex_search(out, m, re)) return -1;
  return std::stoi(m[2]);
}

// The parameter serves both as the --format value and as the extension of the generated files.
class EndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, GenerateAlignScore) {
  const std::string fmt = GetParam();
  TempDir dir;
  const std::string data = dir.file("data"), out = dir.file("out");
  // align refuses an output directory that does not exist, so it is made here; the data directory
  // is left for generate to create.
  std::filesystem::create_directory(out);
  result g = run_cli(dir, "generate --vertices 30 --avg-degree 4 --noise 0.2 --extra-vertices 4 --seed 2 --format " +
                            fmt + " --output-dir " + data);
  ASSERT_EQ(g.status, 0) << g.err;
  const std::string n1 = data + "/net1." + fmt, n2 = data + "/net2." + fmt;
  ASSERT_TRUE(std::filesystem::exists(n1)) << g.out;

  // Ends in an open "--output-dir " so that each run can add its own directory with the rest of
  // the settings unchanged.
  const std::string common = "--network1 " + n1 + " --network2 " + n2 + " --population 10 --generations 6 " +
                             "--output-frequency 3 --threads 2 --seed 3 --output-name r --output-dir ";
  // This run has a trailing slash on the directory and the repeats below have none; the prefix in
  // the parameter file must not gain a second slash.
  result a = run_cli(dir, "align " + common + out + "/");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err, "");  // no terminal: no progress line
  const std::string pre = out + "/r";

  const auto params = lines_of(read_file(pre + "_params.txt"));
  // The count and the indexes below fix the order of the lines as well as their text.
  ASSERT_EQ(params.size(), 12u);
  EXPECT_EQ(params[0], "source_graph_file = " + n1);
  EXPECT_EQ(params[2], "output_file_prefix = " + pre);
  EXPECT_EQ(params[10], "number_of_threads = 2");
  EXPECT_EQ(params[11], "seed = 3");

  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out)) names.insert(e.path().filename().string());
  // The whole directory is compared, so a stray file fails too. An output frequency of 3 means
  // three outputs over the run, not one in three generations: 6 / 3 = 2, hence files for
  // generations 2, 4 and 6. The names carry population 10 and generations 6 before that number.
  EXPECT_EQ(names, (std::set<std::string>{"r_params.txt", "r_S3_10_6_2.txt", "r_S3_10_6_4.txt", "r_S3_10_6_6.txt",
                                           "r_stats.txt", "r_final_stats.txt", "r_final_alignment.txt",
                                           "r_final_visualize.sif"}));
  const std::string stats = read_file(pre + "_stats.txt");
  EXPECT_EQ(lines_of(stats).size(), 24u);
  // rfind with position 0 can match at the start alone, so this is a prefix test. The first record
  // belongs to generation 2, not to the initial population.
  EXPECT_EQ(stats.rfind("generation 2\nscore ", 0), 0u);

  const std::string final_stats = read_file(pre + "_final_stats.txt");
  EXPECT_EQ(final_stats.rfind("generation -1\nscore ", 0), 0u);
  const auto alignment = lines_of(read_file(pre + "_final_alignment.txt"));
  // One line for each of the 30 vertices of network 1; the extra vertices of network 2 have no
  // partner.
  EXPECT_EQ(alignment.size(), 30u);
  for (const auto& line : alignment) EXPECT_TRUE(std::regex_match(line, std::regex(R"(\S+ \S+)"))) << line;
  // Generation 6 is both the last scheduled output and the end of the run, so the two files must
  // agree.
  EXPECT_EQ(read_file(pre + "_S3_10_6_6.txt"), read_file(pre + "_final_alignment.txt"));

  // One SIF line per conserved edge: EC * |E1| of the final record.
  const int e1 = edges_reported(a.out, n1);
  // Stops on the -1 of an unread report, which would make the edge comparison below meaningless.
  ASSERT_GT(e1, 0) << a.out;
  const auto sif = lines_of(read_file(pre + "_final_visualize.sif"));
  // The score is rounded to six decimals. With about 30 * 4 / 2 = 60 edges the product is off by
  // some 0.00003 at most, so 0.01 still tells one line more or less.
  EXPECT_NEAR(double(sif.size()), stat_of(final_stats, "EC_score") * e1, 0.01);
  for (const auto& line : sif) EXPECT_TRUE(std::regex_match(line, std::regex(R"(\S+=\S+ i \S+=\S+)"))) << line;

  EXPECT_THAT(a.out, HasSubstr("Final alignment statistics saved to " + pre + "_final_stats.txt\n"
                               "Final alignment saved to " + pre + "_final_alignment.txt\n"
                               "Common conserved subgraph saved to " + pre + "_final_visualize.sif\n"));
  EXPECT_THAT(a.out, HasSubstr(final_stats));

  // The scorer agrees with the run's own final record.
  result s = run_cli(dir, "score " + n1 + " " + n2 + " " + pre + "_final_alignment.txt");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("Graph " + n2 + " read."));
  // score prints its load reports first, so the record is compared with the tail of the output,
  // character by character.
  EXPECT_EQ(s.out.substr(s.out.size() - final_stats.size()), final_stats);

  // The true alignment maps every vertex to its namesake.
  result t = run_cli(dir, "score " + n1 + " " + n2 + " " + data + "/true_alignment.txt --measure EC");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_THAT(t.out, HasSubstr("node_correctness 1.000000\n"));
  EXPECT_THAT(t.out, HasSubstr("EC_score 1.000000\n"));

  // Same seed: the same files again, and on the reference paths too.
  const std::string again = dir.file("again"), ref = dir.file("ref");
  std::filesystem::create_directory(again);
  std::filesystem::create_directory(ref);
  ASSERT_EQ(run_cli(dir, "align " + common + again).status, 0);
  ASSERT_EQ(run_cli(dir, "align --reference " + common + ref).status, 0);
  // The parameter file is left out because it records the output prefix, which differs between the
  // directories.
  for (const char* suffix : {"_stats.txt", "_final_stats.txt", "_final_alignment.txt", "_final_visualize.sif",
                             "_S3_10_6_4.txt"}) {
    EXPECT_EQ(read_file(again + "/r" + suffix), read_file(pre + suffix)) << suffix;
    EXPECT_EQ(read_file(ref + "/r" + suffix), read_file(pre + suffix)) << suffix << " (reference)";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EndToEnd, ::testing::Values("el", "gw", "sif"));

struct cli_fixture : ::testing::Test {
  TempDir dir;
  std::string n1, n2, out;
  void SetUp() override {
    // A cycle of four vertices; network 2 is the same cycle with e attached. With 4 against 5
    // vertices, swapping the two is enough to provoke the size refusal.
    n1 = dir.write("n1.txt", "a b\nb c\nc d\nd a\n");
    n2 = dir.write("n2.txt", "a b\nb c\nc d\nd a\na e\n");
    out = dir.file("out");
    std::filesystem::create_directory(out);
  }
  // The extra text comes last so that an option repeated in it replaces the default:
  // align("--population 1") passes 6 and then 1, and the refusal is about the 1.
  std::string align(const std::string& extra) const {
    return "align --network1 " + n1 + " --network2 " + n2 + " --output-dir " + out +
           " --output-name r --population 6 --generations 4 --threads 1 " + extra;
  }
};

TEST_F(cli_fixture, BadInputFailsWithTheMessage) {
  // An existing regular file, used where a directory is expected.
  const std::string text = dir.write("plain.txt", "x\n");
  const std::string bad_sim = dir.write("bad.csv", "this,is,not\n");
  // The second line has one name instead of two.
  const std::string bad_aln = dir.write("bad.aln", "a b\nb\n");
  struct Case {
    std::string args;
    std::string message;
  };
  // The /proc row uses a directory that exists but takes no new files, so the failure comes when
  // the parameter file is created. The initial population row lists "bad.aln" without a directory,
  // and the message shows it resolved beside the list file. An empty message asks for nothing more
  // than some error text.
  const Case cases[] = {
      {align("--network1 " + dir.file("none.txt")), "\"Network 1\". No such file: " + dir.file("none.txt")},
      {align("--network2 " + dir.file("none.txt")), "\"Network 2\". No such file: " + dir.file("none.txt")},
      {align("--output-dir " + text), "\"Output File Directory\". Not a directory: " + text},
      {align("--output-dir " + dir.file("nodir")), "\"Output File Directory\". No such directory: "},
      {align("--output-dir /proc"), "Error creating parameter file: /proc/r_params.txt"},
      {align("--network1 " + n2 + " --network2 " + n1),
       "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2"},
      {align("--similarity " + bad_sim), bad_sim},
      {align("--similarity " + dir.file("none.csv")), "\"Node Comparison File\". No such file: "},
      {align("--initial-population " + dir.write("list.txt", "bad.aln\n")), "alignment file: " + dir.str() + "/bad.aln"},
      {align("--population 1"), "\"Population Size\" must be at least 2"},
      {align("--population abc"), "--population"},
      {align("--alpha x"), "--alpha"},
      {align("--alpha 2"), "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
      {align("--measure XY"), "--measure"},
      {align("--time-limit -1"), "--time-limit"},
      {align("--time-limit nan"), "--time-limit: must be a finite non-negative number, got nan"},
      {align("--polish nan"), "--polish: must be a finite non-negative number, got nan"},
      {align("--history " + dir.file("nodir/h.csv")), "Error creating history file: "},
      {"score " + n1 + " " + n2 + " " + bad_aln, "File format error in alignment file: " + bad_aln},
      {"score " + n1 + " " + n2 + " " + dir.file("none.aln"), "Couldn't open alignment file: "},
      {"score " + n1 + " " + dir.file("none.txt") + " " + bad_aln, dir.file("none.txt")},
      {"score " + n1 + " " + n2, "ALIGNMENT"},
      {"polish " + n1 + " " + n2 + " " + bad_aln + " --moves 1 -n p -o " + text,
       "\"Output File Directory\". Not a directory: " + text},
      {"generate --vertices 1 --output-dir " + dir.file("g"), ""},
      {"generate --vertices 10 --format xml --output-dir " + dir.file("g"), "--format"},
      {"", "A subcommand is required"},
      {"frobnicate", "unknown command \"frobnicate\"; the commands are align, score, polish, generate and multialign"},
  };
  for (const Case& c : cases) {
    result r = run_cli(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_FALSE(r.err.empty()) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
    // Errors must start with the program's name, whichever stage of the run reports them.
    EXPECT_EQ(r.err.rfind("vorna: ", 0), 0u) << c.args << ": " << r.err;  // parse errors too
  }
}

TEST_F(cli_fixture, FrequencyAdviceIsAWarning) {
  // 3 does not divide 10, so the step is rounded down to 3 and the outputs fall on generations 3,
  // 6 and 9. The file for 9 below confirms it, and the exit status stays 0.
  result r = run_cli(dir, align("--generations 10 --output-frequency 3"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: You probably want the \"Frequency of Output\" to divide the \"Number of "
                               "Generations\"."));
  EXPECT_TRUE(std::filesystem::exists(out + "/r_S3_6_10_9.txt"));
}

TEST_F(cli_fixture, TimeLimitAndHistory) {
  const std::string history = dir.file("h.csv");
  // A limit of 0 has passed before the first generation, yet the run counts as a success and still
  // writes its final files and history.
  result r = run_cli(dir, align("--time-limit 0 --history " + history));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Time limit reached: stopped after 0 of 4 generations.\n"));
  // The limit follows the usual parameters, at the end of the file.
  EXPECT_EQ(lines_of(read_file(out + "/r_params.txt")).back(), "time_limit = 0.000000");
  EXPECT_EQ(lines_of(read_file(history)).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(out + "/r_final_visualize.sif"));
}

TEST_F(cli_fixture, HelpAndVersion) {
  result h = run_cli(dir, "align --help");
  EXPECT_EQ(h.status, 0);
  // A check that the names are listed; the wording of the help stays free to change.
  for (const char* opt : {"--network1", "--network2", "--output-dir", "--output-name", "--measure", "--similarity",
                          "--alpha", "--initial-population", "--population", "--generations", "--elite-fraction",
                          "--threads", "--output-frequency", "--seed", "--time-limit", "--polish", "--history", "--reference"})
    EXPECT_THAT(h.out, HasSubstr(opt));
  result top = run_cli(dir, "--help");
  EXPECT_EQ(top.status, 0);
  for (const char* cmd : {"align", "score", "generate"}) EXPECT_THAT(top.out, HasSubstr(cmd));
  result v = run_cli(dir, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_THAT(v.out, HasSubstr(VORNA_VERSION));
}

// The terminal's time left of a run with a budget of 1e308 s once read
// "left -153722867280912930:-8".
TEST(ProgressClock, IsClampedAtBothEnds) {
  // Seconds are rounded to the nearest whole: 59.4 gives 59, and 3599.6 gives 3600, which is
  // 1:00:00. Negative and NaN times show dashes. 3.5e9 s is 972222 hours and 800 s, so 13:20
  // remains, while 3.6e9 s is 1000000 hours, one more than the clock shows, and is clamped like
  // 1e308.
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00"},           {59.4, "00:59"},       {3599.6, "1:00:00"},     {-1.0, "--:--"},
      {std::nan(""), "--:--"},  {1e308, ">999999:59:59"}, {3.6e9, ">999999:59:59"}, {3.5e9, "972222:13:20"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(vorna::clock_text(seconds), text) << seconds;
}

}  // namespace
