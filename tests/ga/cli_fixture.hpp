// The command line as the search tests drive it: `vorna ARGS` with its
// streams captured, and a planted pair of edge-list files with a random
// alignment file between them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "align/permutation.hpp"
#include "common/tempdir.hpp"
#include "core/rng.hpp"
#include "core/util.hpp"

namespace vorna::testing {

struct cli_result {
  int status = -1;
  std::string out, err;
};

// `vorna ARGS` with both output streams in files (no terminal: no progress).
inline cli_result vorna_cli(const TempDir& dir, const std::string& args) {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string cmd = std::string(VORNA_CLI_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

// The statistics record at the end of `vorna score` output.
inline std::string record_of(const std::string& out) {
  const auto at = out.find("generation ");
  return at == std::string::npos ? std::string() : out.substr(at);
}

inline double stat_of(const std::string& record, const std::string& key) {
  const auto at = record.find(key + " ");
  return at == std::string::npos ? -1.0 : std::stod(record.substr(at + key.size() + 1));
}

// Edge lists of a planted pair (network 2 keeps network 1's names and adds
// "x" vertices and edges) and a random alignment file between them.
class PolishCli : public ::testing::Test {
 protected:
  void SetUp() override {
    rng r(11);
    std::string e1, e2;
    std::set<std::pair<int, int>> seen;
    while (seen.size() < 60) {
      const int a = random_range(r, 25), b = random_range(r, 25);
      if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      e1 += format_string("p%d p%d\n", a, b);
    }
    e2 = e1;
    for (int k = 0; k < 8; ++k)
      e2 += format_string("p%d x%d\n", random_range(r, 25), k % 4);
    net1 = dir.write("net1.el", e1);
    net2 = dir.write("net2.el", e2);
    std::vector<std::string> names2;
    for (int i = 0; i < 25; ++i) names2.push_back(format_string("p%d", i));
    for (int i = 0; i < 4; ++i) names2.push_back(format_string("x%d", i));
    for (std::size_t i = names2.size() - 1; i > 0; --i)
      std::swap(names2[i], names2[static_cast<std::size_t>(random_range(r, static_cast<vn_int>(i) + 1))]);
    std::string map;
    for (int i = 0; i < 25; ++i) map += format_string("p%d %s\n", i, names2[static_cast<std::size_t>(i)].c_str());
    start = dir.write("start.txt", map);
    out = dir.file("out");
    std::filesystem::create_directory(out);
  }

  std::string score_of(const std::string& alignment_file) {
    const cli_result s = vorna_cli(dir, "score " + net1 + " " + net2 + " " + alignment_file);
    EXPECT_EQ(s.status, 0) << s.err;
    return record_of(s.out);
  }

  TempDir dir;
  std::string net1, net2, start, out;
};

}  // namespace vorna::testing
