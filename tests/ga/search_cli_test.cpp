// `vorna align --seconds` and `--moves` end to end, and the generational run
// kept byte for byte (golden files of a seeded small run).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ga/cli_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::cli_result;
using testing::PolishCli;
using testing::read_file;
using testing::stat_of;
using testing::vorna_cli;

// Xors each byte into the hash and then multiplies, letting the product wrap modulo 2^64 as
// unsigned arithmetic does. Bytes are read as unsigned char because a signed one from 0x80 up
// would be sign-extended and flip the high bits too. The golden hashes below depend on both
// constants, so changing either invalidates them all.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
  return h;
}

// Two runs with the same seed and move budget must write identical files. The timed run is not
// compared that way, since the work it gets through depends on the clock; its files are checked
// against each other and against the fixture's start alignment.
TEST_F(PolishCli, AlignMovesRepeatsByteForByteAndSecondsWritesTheUsualFiles) {
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " --threads 3 --seed 8 -o " + out;
  const cli_result first = vorna_cli(dir, common + " -n m1 --moves 60000");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(vorna_cli(dir, common + " -n m2 --moves 60000").status, 0);
  for (const char* suffix : {"_final_alignment.txt", "_final_stats.txt", "_final_visualize.sif"})
    EXPECT_EQ(read_file(out + "/m1" + suffix), read_file(out + "/m2" + suffix)) << suffix;
  EXPECT_THAT(first.out, HasSubstr("Searched for a fixed budget (3 threads, 60000 moves each): score "));
  // One substring spans three lines, so their order and adjacency in the parameter file are
  // checked as well as their values.
  EXPECT_THAT(read_file(out + "/m1_params.txt"), HasSubstr("number_of_threads = 3\nseed = 8\nmoves = 60000\n"));

  const cli_result timed = vorna_cli(dir, common + " -n s --seconds 0.5");
  ASSERT_EQ(timed.status, 0) << timed.err;
  EXPECT_THAT(timed.out, HasSubstr("Searched for 0.5 s (3 threads, "));
  EXPECT_THAT(timed.out, HasSubstr("Final alignment saved to " + out + "/s_final_alignment.txt"));
  EXPECT_THAT(read_file(out + "/s_params.txt"), HasSubstr("seed = 8\nseconds = 0.500000\n"));
  const std::string stats = read_file(out + "/s_final_stats.txt");
  EXPECT_EQ(score_of(out + "/s_final_alignment.txt"), stats);
  // The start alignment is not passed to this run. It serves as a yardstick, and the comparison is
  // strict: merely equalling its S3 score fails.
  EXPECT_GT(stat_of(stats, "S3_score"), stat_of(score_of(start), "S3_score"));
}

TEST_F(PolishCli, AlignSecondsRefusesGenerationalOptions) {
  const std::string common = "align --network1 " + net1 + " --network2 " + net2 + " -o " + out + " -n r --seconds 1";
  // Each entry is added alone, so every option has to be refused by itself. The leading space
  // separates it from the "--seconds 1" that ends the common part.
  for (const std::string& extra : std::vector<std::string>{" --polish 1", " --time-limit 1", " --history " + dir.file("h.csv"),
                                  " --initial-population " + start, " --reference"}) {
    const cli_result r = vorna_cli(dir, common + extra);
    EXPECT_NE(r.status, 0) << extra;
    EXPECT_THAT(r.err, HasSubstr("cannot be combined with --seconds or --moves")) << extra;
  }
}

// The generational run without the search options: the hashes (FNV-1a) are
// those of the files of this seeded run before the search existed; they must
// not change.
TEST_F(PolishCli, GenerationalRunKeepsItsGoldenFiles) {
  const cli_result r = vorna_cli(dir, "align --network1 " + net1 + " --network2 " + net2 +
                                          " --population 30 --generations 12 --output-frequency 3 --threads 2"
                                          " --seed 5 -o " + out + " -n g");
  // Stops here on failure, because hash mismatches on absent or partial files would hide the
  // command's own error message.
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
  // A mismatch does not end the loop, so one run reports every file that changed. The hash tells
  // only that the bytes differ, not where.
  for (const golden& g : files)
    EXPECT_EQ(fnv1a(read_file(out + "/g" + g.suffix)), g.hash) << g.suffix;
}

}  // namespace
}  // namespace vorna
