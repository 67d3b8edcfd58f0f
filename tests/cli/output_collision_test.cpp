// Two outputs of one run that are the same file: refused before the run
// starts, with the earlier results left as they were, through every spelling
// (the same path, another path to it, a hard link, an interim alignment's
// name) and every command that writes files.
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
namespace fs = std::filesystem;

struct OutputCollisions : ::testing::Test {
  TempDir dir;
  std::string net1 = dir.write("n1.el", "a b\nb c\nc d\nd a\n");
  std::string net2 = dir.write("n2.el", "a b\nb c\nc d\nd a\na e\n");
  std::string align_file = dir.write("al.txt", "a a\nb b\nc c\nd d\n");
  std::string out = dir.file("out");
  void SetUp() override { fs::create_directory(out); }
};

TEST_F(OutputCollisions, AreRefusedBeforeTheRunAndLeaveEarlierFilesAlone) {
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
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "earlier.json" || name == "linked.json") << c.args << " wrote " << name;
    }
  }
}

// Outputs that only look alike are not refused: an interim name of a
// generation the run does not write, and a file beside the outputs.
TEST_F(OutputCollisions, LookalikesAreNotRefused) {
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
