// The two command-line entry points of the local search, `vorna polish` and
// `vorna align --polish`, end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "cli/polish_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::PolishCli;
using testing::read_file;
using testing::stat_of;
using testing::run_cli;
using testing::cli_result;

// The rescoring is compared as text with the saved statistics. If the search updated its scores
// step by step and drifted from a full count, or saved another alignment than the one it scored,
// the two would differ.
TEST_F(PolishCli, PolishImprovesRepeatsAndRescoresExactly) {
  const std::string args = "polish " + net1 + " " + net2 + " " + start + " --moves 40000 --threads 2 --seed 4 -o " +
                           out + " -n p";
  const cli_result first = run_cli(dir, args);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("Polished the best alignment by local search"));
  EXPECT_THAT(first.out, HasSubstr("Final alignment saved to " + out + "/p_final_alignment.txt"));
  const std::string stats = read_file(out + "/p_final_stats.txt");
  // Both files are read before the second run, which writes to the same names.
  const std::string polished = read_file(out + "/p_final_alignment.txt");
  EXPECT_EQ(score_of(out + "/p_final_alignment.txt"), stats);
  EXPECT_GT(stat_of(stats, "S3_score"), stat_of(score_of(start), "S3_score"));
  const std::string sif = read_file(out + "/p_final_visualize.sif");
  // The file has one line for each conserved edge, and EC_score is that count over network 1's 60
  // edges. Rounding undoes the loss from printing six decimals: 47 edges print as 0.783333, and
  // times 60 that is 46.99998, which rounds back to 47.
  EXPECT_EQ(std::count(sif.begin(), sif.end(), '\n'), std::lround(stat_of(stats, "EC_score") * 60));

  // A limit in moves makes this repeatable. Seed, thread count and moves must all stay the same,
  // as the comparison is of the whole file.
  ASSERT_EQ(run_cli(dir, args).status, 0);
  EXPECT_EQ(read_file(out + "/p_final_alignment.txt"), polished);  // same seed, threads and moves
}

// --moves counts every move, the calibration's too: one move changes at most
// two pairs of the start, and the summary says one move.
TEST_F(PolishCli, MovesCountEveryMoveOfTheSearch) {
  const cli_result r = run_cli(dir, "polish " + net1 + " " + net2 + " " + start + " --moves 1 -t 1 -s 4 -o " + out +
                                        " -n one");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(1 threads, 1 moves each)"));
  // Whole lines of the start are kept, so a pair counts as unchanged only if both names and the
  // separator are the same. The order of the lines plays no part.
  std::set<std::string> before;
  std::istringstream in(read_file(start));
  for (std::string line; std::getline(in, line);) before.insert(line);
  std::istringstream after(read_file(out + "/one_final_alignment.txt"));
  int changed = 0, pairs = 0;
  // Adds one for each line the start does not have. If two vertices exchange their partners, both
  // lines are new and changed is 2; a third new line would mean that more than one move was made.
  for (std::string line; std::getline(after, line); ++pairs) changed += before.count(line) == 0;
  EXPECT_EQ(pairs, 25);
  EXPECT_LE(changed, 2);
}

TEST_F(PolishCli, RefusesBadInput) {
  const std::string bad_name = dir.write("bad_name.txt", "p0 nobody\n");
  // The start file with its first line put in front again. Every name in it is known, so the
  // repeated vertex is the only thing to object to.
  const std::string twice = dir.write("twice.txt", read_file(start).substr(0, read_file(start).find('\n') + 1) +
                                                       read_file(start));
  // The second line has one name where a pair is needed.
  const std::string short_file = dir.write("short.txt", "p0 p1\np2\n");
  struct bad_case {
    std::string args, message;
  };
  // Gives a valid time limit and directory, so that the cases using it can fail only on their
  // files or the order of the networks. The cases about limits or the directory spell out their
  // own options.
  const std::string tail = " --seconds 1 -o " + out + " -n b";
  const bad_case cases[] = {
      {"polish " + net1 + " " + net2 + " " + bad_name + tail, "Unknown network-2 vertex name \"nobody\""},
      {"polish " + net1 + " " + net2 + " " + twice + tail, "named twice in alignment file"},
      {"polish " + net1 + " " + net2 + " " + short_file + tail, "File format error in alignment file: " + short_file},
      {"polish " + net1 + " " + net2 + " " + dir.file("missing.txt") + tail, "Couldn't open alignment file"},
      {"polish " + net1 + " " + net2 + " " + start + " -o " + out + " -n b", "--seconds S or --moves N"},
      {"polish " + net1 + " " + net2 + " " + start + " --seconds 1 -o " + dir.file("nodir") + " -n b",
       "No such directory"},
      {"polish " + net2 + " " + net1 + " " + start + tail, "need to be less or equal"},
      {"polish " + net1 + " " + net2 + " " + start + " --seconds 0 -o " + out + " -n b",
       "--seconds must be a finite number of seconds greater than 0, got 0"},
      {"polish " + net1 + " " + net2 + " " + start + " --seconds -2 -o " + out + " -n b",
       "--seconds must be a finite number of seconds greater than 0, got -2"},
      {"polish " + net1 + " " + net2 + " " + start + " --moves 0 -o " + out + " -n b",
       "--moves must be a positive integer, got 0"},
  };
  // All cases share the output name b, so the statistics file must be absent after each one. A
  // refusal that came only after writing would be caught here.
  for (const bad_case& c : cases) {
    const cli_result r = run_cli(dir, c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
    EXPECT_FALSE(std::filesystem::exists(out + "/b_final_stats.txt")) << c.args;
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros when a sanitizer is on.
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
// Clang answers through __has_feature. The call stands in its own branch because a compiler
// without it could not parse the expression.
constexpr bool kSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizer = false;
#endif

// More threads than the system grants (here: an address-space limit with room
// for far fewer thread stacks) is a failure with a message, not a terminated
// process. A request beyond polish's own cap is first cut to the cap, with a
// warning.
TEST_F(PolishCli, ThreadsBeyondTheSystemLimitFailCleanly) {
  // This comes before the command is built, since under a sanitizer the program could fail at
  // startup for lack of address space and the messages below would not appear.
  if (kSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
  const std::string err = dir.file(".err");
  // The limit is set in the shell that std::system starts, so it binds vorna and not the test
  // process. The unit is KiB: 600000 shared by 256 threads leaves about 2300 KiB each, well under
  // the usual 8 MiB stack. The && keeps vorna from running without the limit if ulimit fails.
  const std::string cmd = "ulimit -v 600000 && " + std::string(VORNA_CLI_PATH) + " polish " + net1 + " " + net2 + " " +
                          start + " --moves 100 --threads 100000 -o " + out + " -n t >/dev/null 2>" + err;
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  // An uncaught exception would abort the program, which the shell reports as 134 (128 + SIGABRT).
  // Status 1 shows that the failed thread start was handled.
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  // Both messages must appear: the request is first cut from 100000 to 256, and then even 256
  // cannot be started.
  EXPECT_THAT(read_file(err), HasSubstr("--threads 100000 is more than polish uses; polishing with 256 threads"));
  EXPECT_THAT(read_file(err), HasSubstr("could not start 256 threads"));
  EXPECT_FALSE(std::filesystem::exists(out + "/t_final_stats.txt"));
}

TEST_F(PolishCli, AlignWithPolishWritesThePolishedBest) {
  // The output name is left out so that both runs can share the rest, above all the seed and
  // thread count on which the equal interim files depend.
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 +
                             " --population 12 --generations 4 --output-frequency 4 --threads 2 --seed 6 -o " + out;
  const cli_result plain = run_cli(dir, common + " -n g");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const cli_result polished = run_cli(dir, common + " -n q --polish 0.3");
  ASSERT_EQ(polished.status, 0) << polished.err;

  EXPECT_THAT(read_file(out + "/q_params.txt"), HasSubstr("polish = 0.300000\n"));
  EXPECT_THAT(read_file(out + "/g_params.txt"), ::testing::Not(HasSubstr("polish")));
  EXPECT_THAT(polished.out, HasSubstr("Polished the best alignment by local search for 0.3 s (2 threads"));
  EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("Polished")));
  // The generations are those of the plain run: same interim files.
  EXPECT_EQ(read_file(out + "/q_S3_12_4_4.txt"), read_file(out + "/g_S3_12_4_4.txt"));
  EXPECT_EQ(read_file(out + "/q_stats.txt"), read_file(out + "/g_stats.txt"));
  const std::string stats = read_file(out + "/q_final_stats.txt");
  // The statistics must describe the alignment after polishing; figures left over from the last
  // generation would not match a fresh score.
  EXPECT_EQ(score_of(out + "/q_final_alignment.txt"), stats);
  // Both runs reach the same best alignment before polishing, so the polished score may not be
  // lower. It may be equal, because a short search can end without finding anything better.
  EXPECT_GE(stat_of(stats, "score"), stat_of(read_file(out + "/g_final_stats.txt"), "score"));
}

}  // namespace
}  // namespace vorna
