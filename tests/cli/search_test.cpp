// `vorna align --seconds` and `--moves` end to end, and the generational run
// kept byte for byte (golden files of a seeded small run).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/polish_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::cli_result;
using testing::PolishCli;
using testing::read_file;
using testing::stat_of;
using testing::run_cli;

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
  return h;
}

TEST_F(PolishCli, AlignMovesRepeatsByteForByteAndSecondsWritesTheUsualFiles) {
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " --threads 3 --seed 8 -o " + out;
  const cli_result first = run_cli(dir, common + " -n m1 --moves 60000");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(run_cli(dir, common + " -n m2 --moves 60000").status, 0);
  for (const char* suffix : {"_final_alignment.txt", "_final_stats.txt", "_final_visualize.sif"})
    EXPECT_EQ(read_file(out + "/m1" + suffix), read_file(out + "/m2" + suffix)) << suffix;
  EXPECT_THAT(first.out, HasSubstr("Searched for a fixed budget (3 threads, 60000 moves each): score "));
  EXPECT_THAT(read_file(out + "/m1_params.txt"), HasSubstr("number_of_threads = 3\nseed = 8\nmoves = 60000\n"));

  const cli_result timed = run_cli(dir, common + " -n s --seconds 0.5");
  ASSERT_EQ(timed.status, 0) << timed.err;
  EXPECT_THAT(timed.out, HasSubstr(" s of 0.5 s (3 threads, "));
  EXPECT_THAT(timed.out, HasSubstr("Final alignment saved to " + out + "/s_final_alignment.txt"));
  EXPECT_THAT(read_file(out + "/s_params.txt"), HasSubstr("seed = 8\nseconds = 0.500000\n"));
  const std::string stats = read_file(out + "/s_final_stats.txt");
  EXPECT_EQ(score_of(out + "/s_final_alignment.txt"), stats);
  EXPECT_GT(stat_of(stats, "S3_score"), stat_of(score_of(start), "S3_score"));
}

TEST_F(PolishCli, AlignSecondsRefusesGenerationalOptions) {
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r --seconds 1";
  for (const std::string& extra : std::vector<std::string>{" --polish 1", " --time-limit 1", " --history " + dir.file("h.csv"),
                                  " --initial-population " + start, " --reference"}) {
    const cli_result r = run_cli(dir, common + extra);
    EXPECT_NE(r.status, 0) << extra;
    EXPECT_THAT(r.err, HasSubstr("cannot be combined with --seconds or --moves")) << extra;
  }
}

// With neither a budget nor a generation option, align runs the timed search
// on the default budget, which it prints and records (a 25/29-vertex pair
// gets the 20 s floor; an interruption ends it early with the usual files).
// timeout signals only the command (--foreground): it would otherwise also
// signal its process group, and a second SIGINT ends the run at once.
TEST_F(PolishCli, AlignWithoutABudgetSearchesForTheDefaultBudget) {
  const cli_result r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -t 2 -s 3 -o " + out +
                                        " -n d", 0, "timeout --foreground --preserve-status -s INT 2 ");
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Time budget: 20 s (no --seconds given: 20 s plus 1 s per 1,000 edges of the two "
                               "networks, at most 600 s)\n"));
  EXPECT_THAT(r.out, HasSubstr(" s of 20 s (2 threads, "));
  EXPECT_THAT(read_file(out + "/d_params.txt"), HasSubstr("seed = 3\nseconds = 20.000000\n"));
  EXPECT_EQ(score_of(out + "/d_final_alignment.txt"), read_file(out + "/d_final_stats.txt"));
}

// Each generation option on its own selects the generational run.
TEST_F(PolishCli, AnyGenerationOptionSelectsTheGenerationalRun) {
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " -t 2 -s 3 -o " + out + " -n g";
  const std::vector<std::string> options{"-p 8 -g 2", "-g 2 -p 8", "-e 0.3 -p 8 -g 2", "-f 1 -p 8 -g 2",
                                         "--time-limit 5 -p 8 -g 2", "--polish 0.1 -p 8 -g 2",
                                         "--history " + dir.file("h.csv") + " -p 8 -g 2",
                                         "--initial-population " + dir.write("list.txt", "start.txt\n") + " -p 8 -g 2"};
  for (const std::string& o : options) {
    SCOPED_TRACE(o);
    const cli_result r = run_cli(dir, common + " " + o, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Time budget")));
    EXPECT_THAT(r.out, Not(HasSubstr("Searched for")));
    EXPECT_THAT(read_file(out + "/g_params.txt"), Not(HasSubstr("seconds =")));
  }
  // A single generation option, with the other settings at their defaults.
  const cli_result one = run_cli(dir, common + " -g 1 -p 4", 60);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(read_file(out + "/g_params.txt"), HasSubstr("population_size = 4\n"));
}

// The default thread count follows the affinity mask the tool starts with.
TEST_F(PolishCli, ThreadsDefaultToTheAffinityMask) {
  const cli_result r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 + " -s 3 --moves 2000 -o " +
                                        out + " -n t", 60, "taskset -c 0 ");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(1 threads, 2000 moves each)"));
  EXPECT_THAT(read_file(out + "/t_params.txt"), HasSubstr("number_of_threads = 1\n"));
  const cli_result p = run_cli(dir, "polish " + net1 + " " + net2 + " " + start + " --moves 2000 -s 3 -o " + out +
                                        " -n tp", 60, "taskset -c 0 ");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_THAT(p.out, HasSubstr("1 thread"));
}

// The generational run without the search options: the hashes (FNV-1a) are
// those of the files of this seeded run before the search existed; they must
// not change.
TEST_F(PolishCli, GenerationalRunKeepsItsGoldenFiles) {
  const cli_result r = run_cli(dir, "align --network1 " + net1 + " --network2 " + net2 +
                                          " --population 30 --generations 12 --output-frequency 3 --threads 2"
                                          " --seed 5 -o " + out + " -n g");
  ASSERT_EQ(r.status, 0) << r.err;
  struct golden {
    const char* suffix;
    std::uint64_t hash;
  };
  const golden files[] = {
      {"_final_alignment.txt", 16113642510771216725ull},
      {"_final_stats.txt", 9828497907152199857ull},
      {"_final_visualize.sif", 17661411572579258634ull},
      {"_stats.txt", 17282680024267194224ull},
      {"_S3_30_12_4.txt", 4648211334850655860ull},
  };
  for (const golden& g : files)
    EXPECT_EQ(fnv1a(read_file(out + "/g" + g.suffix)), g.hash) << g.suffix;
}

}  // namespace
}  // namespace vorna
