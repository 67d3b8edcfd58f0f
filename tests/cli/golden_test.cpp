// Golden runs: seeded generational runs on a small committed network pair,
// every file they write (and their standard output) compared byte for byte
// with the expected files in tests/golden/expected/. Any change in breeding,
// selection, ranking, scoring or output shows up here; when a change is
// intended, scripts/regen-golden.sh rewrites the expected files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using vorna::testing::read_file;
using vorna::testing::TempDir;

const fs::path kGolden = fs::path(VORNA_SOURCE_DIR) / "tests" / "golden";

struct golden_case {
  std::string name, options;
};

std::vector<golden_case> golden_cases() {
  std::vector<golden_case> out;
  std::ifstream in(kGolden / "cases.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    out.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Line number and both lines of the first difference, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, x)), more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return "only in the line ends";
    if (!more_a || !more_b || x != y)
      return "line " + std::to_string(line) + ": expected \"" + (more_a ? x : "<end>") + "\", got \"" +
             (more_b ? y : "<end>") + "\"";
  }
}

TEST(Golden, SeededRunsWriteTheExpectedFiles) {
  const auto cases = golden_cases();
  ASSERT_FALSE(cases.empty()) << "no cases in " << (kGolden / "cases.txt");
  for (const golden_case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* input : {"net1.el", "net2.el", "sim.csv"}) fs::copy_file(kGolden / input, dir.path() / input);
    fs::create_directory(dir.path() / "out");
    const std::string cmd = "cd '" + dir.str() + "' && " + VORNA_CLI_PATH +
                            " align --network1 net1.el --network2 net2.el -o out -n golden " + c.options +
                            " >stdout.txt 2>/dev/null </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd;
    fs::rename(dir.path() / "stdout.txt", dir.path() / "out" / "stdout.txt");

    const fs::path expected = kGolden / "expected" / c.name;
    ASSERT_TRUE(fs::is_directory(expected)) << "no expected files; see scripts/regen-golden.sh";
    const auto written = names_in(dir.path() / "out");
    EXPECT_EQ(written, names_in(expected));
    for (const std::string& name : written) {
      if (!fs::exists(expected / name)) continue;
      const std::string want = read_file((expected / name).string());
      const std::string got = read_file((dir.path() / "out" / name).string());
      EXPECT_TRUE(want == got) << name << " differs, " << first_difference(want, got);
    }
  }
}

}  // namespace
