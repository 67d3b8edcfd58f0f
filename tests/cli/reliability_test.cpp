// The command-line tool under adverse conditions: a full disk, kills and
// interruptions at any moment, reruns over earlier results, outputs that
// cannot be created or would overwrite an input, FIFOs and devices as inputs,
// terminal escapes in names, and memory exhaustion.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/cli_run.hpp"
#include "common/similarity_fixture.hpp"
#include "common/tempdir.hpp"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorna::testing::read_file;
using vorna::testing::record_of;
using vorna::testing::TempDir;
namespace fs = std::filesystem;

using result = vorna::testing::cli_result;
using vorna::testing::run_cli;

// Starts `vorna ARGS...` without a shell, output to `out_file`; returns its pid.
pid_t spawn_vorna(const std::vector<std::string>& args, const std::string& out_file) {
  std::vector<std::string> argv_s{VORNA_CLI_PATH};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::vector<std::string> split(const std::string& args) {
  std::istringstream in(args);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

const std::regex kRecord(
    "generation -?\\d+\nscore [^\n]+\nnode_score [^\n]+\nEC_score [^\n]+\nICS_score [^\n]+\nS3_score [^\n]+\n"
    "node_correctness [^\n]+\n\n");

// True when `text` is a sequence of whole statistics records.
bool whole_records(const std::string& text) {
  const std::string rest = std::regex_replace(text, kRecord, "");
  return rest.empty() && !text.empty();
}

// Returns once process `pid` catches `sig` (its catch mask in /proc), however
// slowly it starts (a sanitizer build on a busy machine).
void wait_for_handler(pid_t pid, int sig) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto catches = [&] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("SigCgt:")) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return ((mask >> (sig - 1)) & 1u) != 0;
      }
    return false;
  };
  while (!catches() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct reliability : ::testing::Test {
  TempDir dir;
  std::string n1, n2, out;
  static constexpr int kVertices = 600;
  void SetUp() override {
    ASSERT_EQ(run_cli(dir, "generate --vertices 600 --avg-degree 4 --extra-vertices 20 --seed 5 --output-dir " +
                             dir.file("data"))
                  .status,
              0);
    n1 = dir.file("data/net1.el");
    n2 = dir.file("data/net2.el");
    out = dir.file("out");
    fs::create_directory(out);
  }
  // Starts `vorna ARGS`, sends `sig` after 0.7 s and returns the wait status;
  // what it printed is in dir/.int-out.
  int interrupted_run(const std::string& args, int sig = SIGINT, int signals = 1) const {
    const pid_t pid = spawn_vorna(split(args), dir.file(".int-out"));
    EXPECT_GT(pid, 0);
    // ... and has had a moment to start the run.
    wait_for_handler(pid, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < signals; ++i) kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string align(const std::string& extra) const {
    return "align --network1 " + n1 + " --network2 " + n2 + " --output-dir " + out +
           " --output-name r --population 8 --threads 1 " + extra;
  }
  // A result file of this pair is either a file of the earlier run or a whole
  // new one of its kind.
  void expect_old_or_whole(const std::map<std::string, std::string>& old, const std::string& name,
                           const std::string& text) const {
    auto it = old.find(name);
    if (it != old.end() && it->second == text) return;
    SCOPED_TRACE(name);
    if (name == "r_params.txt") {
      EXPECT_TRUE(text.ends_with("number_of_threads = 1\nseed = 2\n")) << text;
    } else if (name == "r_stats.txt") {
      ASSERT_NE(it, old.end());
      EXPECT_EQ(text.substr(0, it->second.size()), it->second);  // appended to, never rewritten
      EXPECT_TRUE(whole_records(text));
    } else if (name == "r_final_stats.txt") {
      EXPECT_TRUE(std::regex_match(text, kRecord)) << text;
    } else if (name.ends_with(".sif")) {
      EXPECT_TRUE(text.empty() || text.back() == '\n');
      EXPECT_TRUE(std::regex_match(text, std::regex("(\\S+=\\S+ i \\S+=\\S+\n)*")));
    } else {
      EXPECT_EQ(lines(text), static_cast<std::size_t>(kVertices)) << "alignment cut short";
      EXPECT_TRUE(std::regex_match(text, std::regex("(\\S+ \\S+\n)*")));
    }
  }
};

TEST_F(reliability, AFullDiskIsAFailureNamingTheFileAndReportsNothingSaved) {
  // A file-size limit fails writes as a full disk does; the alignment files
  // (7 KB) do not fit, the statistics (200 bytes) do.
  const std::string limit = "trap \"\" XFSZ; ulimit -f 4; exec ";
  for (const std::string& args :
       {align("--generations 2 --seed 1"), "polish " + n1 + " " + n2 + " " + dir.file("data/true_alignment.txt") +
                                               " --moves 10 --seed 1 -o " + out + " -n r"}) {
    result r = run_cli(dir, args, 0, limit);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_THAT(r.err, HasSubstr("vorna: Error writing file: " + out + "/r_final_alignment.txt (File too large)"));
    EXPECT_THAT(r.out, Not(HasSubstr("saved to")));
    EXPECT_TRUE(fs::is_empty(out)) << "no final file and no temporary file is left";
  }
}

TEST_F(reliability, ScoreOnAFullStandardOutputFails) {
  const std::string aln = dir.file("data/true_alignment.txt");
  const std::string cmd = std::string(VORNA_CLI_PATH) + " score " + n1 + " " + n2 + " " + aln + " >/dev/full 2>" +
                          dir.file(".err");
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  EXPECT_EQ(read_file(dir.file(".err")), "vorna: Error writing standard output (No space left on device)\n");
}

TEST_F(reliability, KilledAtAnyMomentARerunLeavesOnlyWholeFiles) {
  const std::string common = align("--generations 30 --output-frequency 30 --history " + out + "/h.csv");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_cli(dir, common + " --seed 1").status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> old = contents(out);
  ASSERT_EQ(old.size(), 36u);  // params, 3 final, stats, 30 interim, history

  std::mt19937 gen(3);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(run_time).count() + 1;
  for (int trial = 0; trial < 12; ++trial) {
    const pid_t pid = spawn_vorna(split(common + " --seed 2"), dir.file(".kill-out"));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % span));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (const auto& [name, text] : contents(out)) {
      if (name.find(".tmp") != std::string::npos) continue;  // a hard kill leaves its temporary file
      if (name == "h.csv") {
        // Replaced only once the run has its results.
        if (text != old.at(name)) {
          EXPECT_EQ(lines(text), 32u);
        }
        continue;
      }
      expect_old_or_whole(old, name, text);
    }
  }
}

TEST_F(reliability, InterruptEndsTheRunLikeATimeLimitAndASecondOneAtOnce) {
  const std::string args = align("--generations 100000000 --seed 1 --history " + out + "/h.csv");
  int status = interrupted_run(args);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string printed = read_file(dir.file(".int-out"));
  EXPECT_THAT(printed, HasSubstr("Interrupted: stopped after "));
  EXPECT_THAT(printed, HasSubstr("Common conserved subgraph saved to " + out + "/r_final_visualize.sif\n"));
  const auto files = contents(out);
  for (const char* name : {"r_params.txt", "r_final_stats.txt", "r_final_alignment.txt", "r_final_visualize.sif", "h.csv"})
    EXPECT_EQ(files.count(name), 1u) << name;
  EXPECT_EQ(lines(files.at("r_final_alignment.txt")), static_cast<std::size_t>(kVertices));
  EXPECT_EQ(files.size(), 5u) << "no temporary file is left";

  // A second signal ends the process at once, without the final files.
  fs::remove_all(out);
  fs::create_directory(out);
  status = interrupted_run(args, SIGTERM, 2);
  // Either the second signal killed it, or the first had already let it finish.
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    for (const auto& [name, text] : contents(out)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 130);
  }
}

// The timed search stops at its next check and writes the best map so far;
// the exit status tells a script that the budget was not used up.
TEST_F(reliability, InterruptCutsATimedRunShortAndExits130) {
  const int status = interrupted_run("align --network1 " + n1 + " --network2 " + n2 + " --seconds 600 --threads 1 "
                                     "--seed 1 -o " + out + " -n t");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_THAT(read_file(dir.file(".int-out")),
              HasSubstr("Interrupted: the search was cut short; the files hold the best alignment found so far.\n"));
  EXPECT_EQ(lines(read_file(out + "/t_final_alignment.txt")), static_cast<std::size_t>(kVertices));
}

TEST_F(reliability, InterruptCutsThePolishShortAndKeepsItsBest) {
  const int status = interrupted_run("polish " + n1 + " " + n2 + " " + dir.file("data/true_alignment.txt") +
                                     " --seconds 600 --threads 1 --seed 1 -o " + out + " -n p");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_THAT(read_file(dir.file(".int-out")), HasSubstr("Interrupted: the polish was cut short.\n"));
  EXPECT_EQ(lines(read_file(out + "/p_final_alignment.txt")), static_cast<std::size_t>(kVertices));
}

TEST_F(reliability, AFailedRerunTouchesNothingOfThePreviousRun) {
  ASSERT_EQ(run_cli(dir, align("--generations 4 --output-frequency 2 --seed 1 --history " + out + "/h.csv")).status, 0);
  const auto before = contents(out);
  const std::string broken = dir.write("broken.el", "a b\nc\n");
  result r = run_cli(dir, align("--generations 4 --output-frequency 2 --seed 2 --history " + out + "/h.csv") +
                            " --network1 " + broken);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(broken));
  EXPECT_EQ(contents(out), before);  // the parameter file and the history included
}

TEST_F(reliability, OutputsAreCheckedBeforeAnyWork) {
  const std::string long_name(238, 'n');
  const std::string aln = dir.file("data/true_alignment.txt");
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {align("--generations 2 -n " + long_name), "(File name too long)"},
      {align("--generations 2 --history " + dir.file("nodir/h.csv")),
       "Error creating history file: " + dir.file("nodir/h.csv") + " (No such file or directory)"},
      {"polish " + n1 + " " + n2 + " " + aln + " --seconds 600 -o " + out + " -n " + long_name,
       "(File name too long)"},
      // An output that is one of the inputs would be overwritten.
      {align("--generations 2 --history " + n1), "Output file " + n1 + " is the same file as the input " + n1},
      {"polish " + n1 + " " + n2 + " " + aln + " --moves 5 -o " + dir.file("data") + " -n ../data/true",
       "is the same file as the input " + aln},
  };
  // The second polish names its input through another path.
  fs::create_symlink(aln, dir.file("data/true_final_alignment.txt"));
  const std::string n1_text = read_file(n1);
  for (const Case& c : cases) {
    result r = run_cli(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
    EXPECT_THAT(r.out, Not(HasSubstr("Graph "))) << "refused before the networks are read: " << c.args;
  }
  EXPECT_EQ(read_file(n1), n1_text);
  EXPECT_TRUE(fs::is_empty(out));

  // An interim alignment that already exists as a link to an input.
  fs::create_hard_link(n1, out + "/r_S3_8_4_2.txt");
  result r = run_cli(dir, align("--generations 4 --output-frequency 2"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Output file " + out + "/r_S3_8_4_2.txt is the same file as the input " + n1));
  EXPECT_EQ(read_file(n1), n1_text);
}

TEST_F(reliability, PipesAreReadOnceFifosWithoutWritersAndDevicesRefusedWithoutBlocking) {
  const std::string fifo = dir.file("fifo.el");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string aln = dir.file("data/true_alignment.txt");
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {align("--generations 2 --network1 " + fifo),
       "Couldn't open network file: " + fifo + " (an empty pipe, or one no program writes to)"},
      {align("--generations 2 --similarity /dev/zero"), "\"Node Comparison File\". Not a regular file: /dev/zero"},
      {"score " + fifo + " " + n2 + " " + aln,
       "Couldn't open network file: " + fifo + " (an empty pipe, or one no program writes to)"},
      {"score " + n1 + " " + n2 + " /dev/zero", "Couldn't open alignment file: /dev/zero (not a regular file)"},
  };
  for (const Case& c : cases) {
    result r = run_cli(dir, c.args, 0, "exec timeout 20 ");
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
  }
  // With a writer (started first, or a moment later) the FIFO is network 1,
  // read once: the checks before the run only look at its status.
  const result direct = run_cli(dir, "score " + n1 + " " + n2 + " " + aln);
  ASSERT_EQ(direct.status, 0) << direct.err;
  for (const char* start : {"cat ", "sleep 0.3; cat "}) {
    const std::string writer = "(" + std::string(start) + n1 + " > " + fifo + ") & exec timeout 20 ";
    const result piped = run_cli(dir, "score " + fifo + " " + n2 + " " + aln, 0, writer);
    EXPECT_EQ(piped.status, 0) << start << piped.err;
    EXPECT_EQ(record_of(piped.out), record_of(direct.out)) << start;
  }
}

TEST_F(reliability, NamesFromFilesCannotSteerTheTerminal) {
  const std::string aln = dir.write("evil.aln", "v0001\x1b]0;owned\x07 v0001\n");
  result r = run_cli(dir, "score " + n1 + " " + n2 + " " + aln);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("\"v0001\\x1b]0;owned\\x07\""));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST_F(reliability, MemoryExhaustionGetsItsMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  result r = run_cli(dir,
                     "generate --vertices 500000000 --avg-degree 2 --noise 0 --extra-vertices 0 --output-dir " +
                         dir.file("huge"),
                     0, "ulimit -v 1000000; exec ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorna: Error allocating network pair. Not enough memory?\n");
#endif
}

// A signal while a large similarity file is read (every pair of two
// 1,500-vertex networks) ends the run (timed, generational or a polish)
// within a small part of the reading, writing nothing; it used to take effect
// only once the whole file was read.
TEST(reading, ASignalWhileASimilarityFileIsReadEndsTheRunAtOnce) {
  TempDir dir;
  ASSERT_EQ(run_cli(dir, "generate --vertices 1500 --seed 3 --output-dir " + dir.file("data")).status, 0);
  const std::string n1 = dir.file("data/net1.el"), n2 = dir.file("data/net2.el");
  vorna::testing::write_every_pair_similarity(n1, n2, dir.file("hits.tsv"));
  const std::string common = "align --network1 " + n1 + " --network2 " + n2 + " --similarity " +
                             dir.file("hits.tsv") + " -n r -t 1 -s 1 ";
  fs::create_directory(dir.file("whole"));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_cli(dir, common + "-o " + dir.file("whole") + " --moves 1").status, 0);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const std::string out = dir.file("out");
  fs::create_directory(out);
  const std::string align_file = dir.file("data/true_alignment.txt");
  for (const std::string& args : {common + "-o " + out + " --seconds 100000", common + "-o " + out + " -p 8 -g 1000000",
                                  "polish " + n1 + " " + n2 + " " + align_file + " --similarity " +
                                      dir.file("hits.tsv") + " -o " + out + " -n r --seconds 100000"}) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn_vorna(split(args), dir.file(".int-out"));
    ASSERT_GT(pid, 0);
    wait_for_handler(pid, SIGINT);
    // Signalled while it has the similarity file open, however loaded the machine.
    const std::string tsv = fs::canonical(dir.file("hits.tsv")).string();
    auto reading = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == tsv) return true;
      return false;
    };
    while (!reading() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << args;
    EXPECT_THAT(read_file(dir.file(".int-out")), HasSubstr("Interrupted while reading the inputs: no files were "
                                                           "written.\n"))
        << args;
    EXPECT_LT(latency, 0.2 * whole) << args << ": the whole run with its reading took " << whole << " s";
    EXPECT_TRUE(fs::is_empty(out)) << args;
  }
}

}  // namespace
