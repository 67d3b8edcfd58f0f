// vorna-mpi end to end under mpirun: three islands on a small generated pair
// (more ranks than a small machine has cores), exact repeats over shared
// memory and over TCP, failures on rank 0 and on another rank, a killed
// rank, and Ctrl-C; and a migrant's arrival seen in the receiving island's
// final map.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/man_page.hpp"
#include "common/tempdir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorna::testing::read_file;
using vorna::testing::TempDir;

// Open MPI refuses root and more ranks than cores unless told; in containers
// its single-copy shared-memory path may be forbidden.
class mpi_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
    setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 1);
    // In sanitizer builds: Open MPI's own allocations are not ours to check.
    // Its plugins stay loaded and stacks are unwound fully, so that the
    // libraries' names appear in the stacks the suppressions match.
    setenv("OMPI_MCA_mca_base_component_disable_dlclose", "1", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0").c_str(), 1);
    setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" VORNA_SOURCE_DIR "/tests/mpi/lsan.supp", 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new mpi_environment);

struct result {
  int status = -1;
  std::string out, err;
};

// `timeout` ends a hung job, so that a hang fails the test instead of
// stalling the suite.
result run(const TempDir& dir, const std::string& cmd) {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string line = "timeout -s KILL 120 " + cmd + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(line.c_str());
  result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string mpirun(int ranks, const std::string& extra = "") {
  return std::string(VORNA_MPIEXEC) + " -n " + std::to_string(ranks) + " " + extra + " ";
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

double stat_of(const std::string& record, const std::string& key) {
  const auto at = record.find("\n" + key + " ");
  return at == std::string::npos ? -1.0 : std::stod(record.substr(at + key.size() + 2));
}

const char* const kFinalFiles[] = {"_final_stats.txt", "_final_alignment.txt", "_final_visualize.sif"};

// One generated pair for every test: a 60-vertex network 1 and a noisy copy
// with 8 more vertices.
class Islands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const result g = run(*dir_, std::string(VORNA_CLI_PATH) +
                                    " generate --vertices 60 --avg-degree 4 --noise 0.3 --extra-vertices 8 --seed 4"
                                    " --output-dir " + dir_->file("pair"));
    ASSERT_EQ(g.status, 0) << g.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string net1() { return dir_->file("pair/net1.el"); }
  static std::string net2() { return dir_->file("pair/net2.el"); }

  // An output directory of its own in the test's temporary directory.
  std::string out_dir(const std::string& name) {
    const std::string d = tmp_.file(name);
    std::filesystem::create_directories(d);
    return d;
  }

  std::string align(const std::string& out, const std::string& budget) {
    return std::string(VORNA_MPI_PATH) + " align --network1 " + net1() + " --network2 " + net2() + " -o " + out +
           " -n r " + budget;
  }

  static TempDir* dir_;
  TempDir tmp_;
};
TempDir* Islands::dir_ = nullptr;

const std::string kExact = "--moves 400000 --migration-interval 40000 -t 2 -s 11";

TEST_F(Islands, RunWritesTheUsualFilesOnceAndKeepsTheBestIsland) {
  const std::string out = out_dir("o");
  const result r = run(tmp_, mpirun(3) + align(out, kExact));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* f : kFinalFiles) EXPECT_TRUE(std::filesystem::exists(out + "/r" + f)) << f;
  EXPECT_TRUE(std::filesystem::exists(out + "/r_params.txt"));
  // Only rank 0 reports: one load report per network, one summary.
  EXPECT_EQ(count_of(r.out, "Graph " + net1() + " read."), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Final alignment saved to"), 1);
  // Nine meeting points; from the second on, each island takes in the two
  // maps its neighbour sent at the one before.
  EXPECT_THAT(r.out, HasSubstr("Islands: 3 ranks of 2 threads, meeting every 40000 moves per thread (9 times, "
                               "48 alignments passed on)"));

  // The winner is the island with the highest score, and the files hold it.
  std::smatch m;
  const std::regex line(R"(Best island: rank (\d) of 3 \(scores by rank: ([0-9.]+) ([0-9.]+) ([0-9.]+)\))");
  ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
  const int winner = std::stoi(m[1]);
  const double scores[] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  for (double s : scores) EXPECT_LE(s, scores[winner]);
  for (int k = 0; k < winner; ++k) EXPECT_LT(scores[k], scores[winner]) << "ties go to the lowest rank";
  const std::string stats = read_file(out + "/r_final_stats.txt");
  EXPECT_NEAR(stat_of(stats, "score"), scores[winner], 1e-6);

  // The alignment file scores as the statistics say.
  const result s = run(tmp_, std::string(VORNA_CLI_PATH) + " score " + net1() + " " + net2() + " " + out +
                                 "/r_final_alignment.txt");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr(stats));
}

TEST_F(Islands, SameSeedRepeatsByteForByteOverSharedMemoryAndTcp) {
  const std::string a = out_dir("a"), b = out_dir("b"), c = out_dir("c");
  ASSERT_EQ(run(tmp_, mpirun(3) + align(a, kExact)).status, 0);
  ASSERT_EQ(run(tmp_, mpirun(3) + align(b, kExact)).status, 0);
  const result tcp =
      run(tmp_, mpirun(3, "--mca btl tcp,self --mca btl_tcp_if_include lo") + align(c, kExact));
  ASSERT_EQ(tcp.status, 0) << tcp.err;
  for (const char* f : kFinalFiles) {
    const std::string first = read_file(a + "/r" + f);
    ASSERT_FALSE(first.empty()) << f;
    EXPECT_EQ(first, read_file(b + "/r" + f)) << f;
    EXPECT_EQ(first, read_file(c + "/r" + f)) << f << " over TCP";
  }
}

// A wall budget: islands take what has arrived without waiting, and every
// rank ends.
TEST_F(Islands, TimedRunMeetsAndEnds) {
  const std::string out = out_dir("o");
  const result r = run(tmp_, mpirun(3) + align(out, "--seconds 3 -t 2 --migration-interval 20000"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Islands: 3 ranks of 2 threads, meeting every 20000 moves per thread"));
  EXPECT_THAT(r.out, HasSubstr(" s of 3 s ("));
  for (const char* f : kFinalFiles) EXPECT_TRUE(std::filesystem::exists(out + "/r" + f)) << f;
}

// Threads per rank follow the cores the rank may use: under a two-core mask
// two unbound ranks get one thread each; more threads than that get a
// warning naming the mask, and mpirun's binding only when it did bind.
TEST_F(Islands, ThreadsFollowTheCoresEachRankMayUse) {
  const std::string out = out_dir("o");
  const std::string budget = "--moves 20000 --migration-interval 0 -s 1";
  const result unbound = run(tmp_, "taskset -c 0,1 " + mpirun(2, "--bind-to none") + align(out, budget));
  ASSERT_EQ(unbound.status, 0) << unbound.err;
  EXPECT_THAT(unbound.out, HasSubstr("Islands: 2 ranks of 1 thread,"));
  EXPECT_EQ(unbound.err, "");

  const result over = run(tmp_, "taskset -c 0,1 " + mpirun(2, "--bind-to none") + align(out, budget + " -t 3"));
  ASSERT_EQ(over.status, 0) << over.err;
  EXPECT_THAT(over.err, HasSubstr("vorna-mpi: warning: rank 0 may use 1 processor for its 3 threads: the affinity "
                                  "mask allows 2 of the "));
  EXPECT_THAT(over.err, HasSubstr("(a mask set before mpirun started, by taskset or a batch system); 2 ranks of this "
                                  "machine share them\n"));

  const result bound = run(tmp_, mpirun(2, "--bind-to core") + align(out, budget + " -t 2"));
  ASSERT_EQ(bound.status, 0) << bound.err;
  EXPECT_THAT(bound.err, HasSubstr("rank 0 may use 1 processor for its 2 threads: the affinity mask allows 1 of the"));
  EXPECT_THAT(bound.err, HasSubstr("mpirun binds ranks to cores unless given --bind-to none"));
}

// The manual page keeps up with the program's commands and options.
TEST(ManPage, VornaMpiNamesEveryCommandAndLongOption) {
  const std::vector<std::string> missing = vorna::testing::missing_from_man_page(
      VORNA_MPI_PATH, "vorna-mpi", std::string(VORNA_SOURCE_DIR) + "/docs/man/vorna-mpi.1", {"align", "polish"});
  EXPECT_EQ(missing, std::vector<std::string>{});
}

// What a migrant does on arrival, through the messages between two ranks
// (tests/mpi/probe/migration_probe.cpp): rank 0 holds the best map from its
// start and passes it on; rank 1 stays far below it alone, so with the
// migrant delivered its final map must be that map.
TEST(IslandMigration, AMigrantThatBeatsTheReceiversBestIsItsFinalMap) {
  TempDir dir;
  const result r = run(dir, mpirun(2) + VORNA_MIGRATION_PROBE_PATH);
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  const std::regex line(
      R"(rank 1: alone ([0-9.]+), linked ([0-9.]+), holds the migrant: (yes|no), maps received (\d+))");
  ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
  ASSERT_LT(std::stod(m[1]), 0.99) << "rank 1 finds the best map alone: the test shows nothing";
  EXPECT_EQ(m[4].str(), "1") << "one meeting point passes maps on";
  EXPECT_EQ(m[3].str(), "yes") << r.out;
  EXPECT_EQ(std::stod(m[2]), 1.0);
}

// One island is the single-process run: rank 0 keeps the run's own seed.
TEST_F(Islands, OneRankRepeatsVorna) {
  const std::string a = out_dir("a"), b = out_dir("b");
  const std::string align = " align --network1 " + net1() + " --network2 " + net2() + " -n r --moves 200000 -t 2 -s 3 -o ";
  ASSERT_EQ(run(tmp_, mpirun(1) + VORNA_MPI_PATH + align + a).status, 0);
  ASSERT_EQ(run(tmp_, std::string(VORNA_CLI_PATH) + align + b).status, 0);
  for (const char* f : kFinalFiles) EXPECT_EQ(read_file(a + "/r" + f), read_file(b + "/r" + f)) << f;

  const std::string polish = " polish " + net1() + " " + net2() + " " + a + "/r_final_alignment.txt -n p --moves 100000 -t 2 -s 4 -o ";
  ASSERT_EQ(run(tmp_, mpirun(1) + VORNA_MPI_PATH + polish + a).status, 0);
  ASSERT_EQ(run(tmp_, std::string(VORNA_CLI_PATH) + polish + b).status, 0);
  for (const char* f : kFinalFiles) EXPECT_EQ(read_file(a + "/p" + f), read_file(b + "/p" + f)) << f;
}

// The islands read the similarity file as `vorna align` does: a
// blank-separated pair list whose name says otherwise (sim.csv) is read by
// the kind named, on rank 0 and from the copy another rank gets.
TEST_F(Islands, SimilarityKindReachesEveryRank) {
  std::string pairs;
  for (int v = 1; v <= 60; ++v) {
    char line[32];
    std::snprintf(line, sizeof line, "v%04d v%04d 1\n", v, v);
    pairs += line;
  }
  const std::string sim = tmp_.write("sim.csv", pairs);
  const std::string a = out_dir("a"), b = out_dir("b"), c = out_dir("c");
  const std::string align = " align --network1 " + net1() + " --network2 " + net2() + " --similarity " + sim +
                            " --similarity-format tsv --alpha 0.5 -n r --moves 20000 -t 1 -s 3 -o ";
  const result one = run(tmp_, mpirun(1) + VORNA_MPI_PATH + align + a);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(run(tmp_, std::string(VORNA_CLI_PATH) + align + b).status, 0);
  for (const char* f : kFinalFiles) EXPECT_EQ(read_file(a + "/r" + f), read_file(b + "/r" + f)) << f;
  EXPECT_THAT(read_file(a + "/r_params.txt"), HasSubstr("\nsimilarity_format = tsv\n"));
  EXPECT_GT(stat_of(read_file(a + "/r_final_stats.txt"), "node_score"), 0.0);
  const result two = run(tmp_, mpirun(2) + VORNA_MPI_PATH + align + c);
  EXPECT_EQ(two.status, 0) << two.err;
}

// Failures that rank 0 finds before the islands start: the message once, a
// non-zero exit, no final files.
TEST_F(Islands, BadInputIsReportedOnceAndStopsEveryRank) {
  const std::string bad = tmp_.write("bad.el", "a b\nc\n");
  struct failure_case {
    std::string args, message;
  } cases[] = {
      {"--network1 " + bad + " --network2 NET2 --seconds 30", "Error reading network file: " + bad},
      {"--network1 " + tmp_.file("missing.el") + " --network2 NET2 --seconds 30", "\"Network 1\". No such file"},
      {"--network1 NET1 --network2 NET2 --seconds 30 -o " + tmp_.file("no-such-dir"),
       "\"Output File Directory\". No such directory"},
      {"--network1 NET1 --network2 NET2 --seconds 30 --polish 3", "--polish cannot be combined with --seconds"},
      {"--network1 NET1 --network2 NET2", "vorna-mpi runs the timed search"},
  };
  for (failure_case& c : cases) {
    for (auto [key, value] : {std::pair{"NET1", net1()}, std::pair{"NET2", net2()}})
      if (auto at = c.args.find(key); at != std::string::npos) c.args.replace(at, 4, value);
    const std::string out = out_dir("o");
    const result r = run(tmp_, mpirun(3) + VORNA_MPI_PATH + " align -n r -o " + out + " " + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(count_of(r.err, c.message), 1) << c.args << "\n" << r.err;
    EXPECT_EQ(count_of(r.err, "vorna-mpi:"), 1) << c.args << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/r_final_alignment.txt")) << c.args;
  }
}

// An output file that cannot be created (a directory stands in its place) is
// found before any work: rank 0 says so once and every rank ends with a
// failure, with no final file written.
TEST_F(Islands, UnwritableOutputFailsEveryRank) {
  const std::string out = out_dir("o");
  std::filesystem::create_directory(out + "/r_final_visualize.sif");
  const result r = run(tmp_, mpirun(3) + align(out, kExact));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count_of(r.err, "vorna-mpi: Couldn't create output file: " + out + "/r_final_visualize.sif (Is a directory)"),
            1)
      << r.err;
  EXPECT_EQ(count_of(r.err, "vorna-mpi:"), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out + "/r_final_alignment.txt"));
}

// A long timed run on three ranks in which rank `rank` first runs `action`
// (shell) in a wrapper; `seconds` gets the job's wall time.
result run_disturbed(const TempDir& tmp, const std::string& cmd, int rank, const std::string& action,
                     double& seconds) {
  const std::string wrapper =
      tmp.write("wrap.sh", "#!/bin/sh\nif [ \"$OMPI_COMM_WORLD_RANK\" = " + std::to_string(rank) + " ]; then " + action +
                               "\nfi\nexec \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  const auto t0 = std::chrono::steady_clock::now();
  result r = run(tmp, mpirun(3) + wrapper + " " + cmd);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// A rank other than 0 fails after the islands have started (it cannot write
// its private copy of the inputs): it says so once, every rank stops long
// before the budget, nothing is written as if the run had succeeded.
TEST_F(Islands, FailureOnAnotherRankStopsTheJob) {
  const std::string out = out_dir("o");
  double seconds = 0.0;
  const result r =
      run_disturbed(tmp_, align(out, "--seconds 100 -t 1"), 2, "export TMPDIR=/nonexistent/dir", seconds);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count_of(r.err, "vorna-mpi: rank 2: cannot create a directory for the input files"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "vorna-mpi:"), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out + "/r_final_alignment.txt"));
  EXPECT_THAT(r.out, Not(HasSubstr("Searched for")));
  EXPECT_LT(seconds, 60.0) << "the other ranks did not stop";
}

// A rank killed midway ends the whole job (and no rank waits for it).
TEST_F(Islands, KilledRankEndsTheJob) {
  const std::string out = out_dir("o");
  double seconds = 0.0;
  const result r = run_disturbed(tmp_, align(out, "--seconds 100 -t 1"), 1, "(sleep 2; kill -9 $$) &", seconds);
  EXPECT_NE(r.status, 0);
  EXPECT_LT(seconds, 60.0) << "the job outlived its killed rank";
  EXPECT_FALSE(std::filesystem::exists(out + "/r_final_alignment.txt"));
}

// Ctrl-C on mpirun (SIGINT; mpirun passes SIGTERM on to the ranks): the
// search ends at once and rank 0 still writes the best alignment so far.
TEST_F(Islands, InterruptWritesTheBestSoFar) {
  const std::string out = out_dir("o");
  const std::string cmd = mpirun(3) + align(out, "--seconds 100 -t 1 -s 2") + " >" + tmp_.file("int.out") + " 2>" +
                          tmp_.file("int.err");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Signal once all three ranks catch SIGTERM (their catch masks in /proc)
  // and have had a moment to start the search.
  const auto t0 = std::chrono::steady_clock::now();
  auto ranks_ready = [pid] {
    int ready = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream comm(e.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name != "vorna-mpi") continue;
      // Only this job's ranks, children of its mpirun (other tests may run ranks too).
      std::ifstream stat(e.path() / "stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      char state = 0;
      long parent = 0;
      fields >> state >> parent;
      if (parent != pid) continue;
      std::ifstream status(e.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:") && ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u)) ++ready;
    }
    return ready >= 3;
  };
  while (!ranks_ready() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGINT);
  int raw = 0;
  waitpid(pid, &raw, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(seconds, 60.0);
  const std::string text = read_file(tmp_.file("int.out"));
  EXPECT_THAT(text, HasSubstr("Interrupted: the search was cut short; the files hold the best alignment found so "
                              "far."));
  for (const char* f : kFinalFiles) EXPECT_TRUE(std::filesystem::exists(out + "/r" + f)) << f << "\n" << text;
}

// A batch system may signal one rank only: SIGINT or SIGTERM to rank 1 stops
// every island, and rank 0 writes the best so far and ends the job with 130.
// (The other ranks used to search on for the whole budget and end with 0.)
TEST_F(Islands, ASignalToOneRankStopsEveryIsland) {
  for (const char* sig : {"TERM", "INT"}) {
    const std::string out = out_dir(std::string("o") + sig);
    double seconds = 0.0;
    const result r = run_disturbed(tmp_, align(out, "--seconds 100 -t 1 -s 2"), 1,
                                   std::string("(sleep 3; kill -") + sig + " $$) &", seconds);
    EXPECT_EQ(r.status, 130) << sig << "\n" << r.err;
    EXPECT_LT(seconds, 60.0) << sig << ": the islands searched on";
    EXPECT_THAT(r.out, HasSubstr("Interrupted: the search was cut short")) << sig;
    for (const char* f : kFinalFiles) EXPECT_TRUE(std::filesystem::exists(out + "/r" + f)) << sig << f;
  }
}

// Each island's threads are capped as vorna's are, said once.
TEST_F(Islands, ThreadsAreCappedWithOneWarning) {
  const std::string out = out_dir("o");
  // Unbound: two ranks would otherwise share one core each for 256 threads.
  const result r =
      run(tmp_, mpirun(2, "--bind-to none") + align(out, "--moves 100 -t 300 -s 1 --migration-interval 0"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "vorna-mpi: warning: --threads 300 is more than the search uses; searching with 256 "
                            "threads"),
            1)
      << r.err;
  EXPECT_THAT(r.out, HasSubstr("Islands: 2 ranks of 256 threads"));
}

// --json was accepted (and listed in --help) but never written.
TEST_F(Islands, JsonIsWrittenByRankZero) {
  const std::string start = tmp_.write("start.txt", read_file(dir_->file("pair/true_alignment.txt")));
  const std::string out = out_dir("o");
  const struct {
    std::string args, json;
  } cases[] = {
      {align(out, "--moves 20000 -t 1 -s 3 --json " + out + "/a.json"), out + "/a.json"},
      {std::string(VORNA_MPI_PATH) + " polish " + net1() + " " + net2() + " " + start + " -o " + out +
           " -n p --moves 20000 -t 1 -s 3 --json " + out + "/p.json",
       out + "/p.json"},
  };
  for (const auto& c : cases) {
    const result r = run(tmp_, mpirun(3) + c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_THAT(r.out, HasSubstr("Final statistics (JSON) saved to " + c.json)) << c.args;
    EXPECT_THAT(read_file(c.json), HasSubstr("\"S3_score\": ")) << c.args;
  }
  // And it is checked as vorna checks it: never over another output.
  const result r = run(tmp_, mpirun(3) + align(out, "--moves 100 -t 1 --json " + out + "/r_final_stats.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is also the output"));
}

TEST_F(Islands, PolishImprovesAGivenAlignmentOnEveryIsland) {
  // A poor start: every vertex mapped one name along.
  std::string start;
  const std::string net = read_file(net1());
  std::vector<std::string> seen;
  for (std::size_t at = 0; at < net.size();) {
    const auto end = net.find_first_of(" \n", at);
    const std::string name = net.substr(at, end - at);
    if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
    at = end + 1;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) start += seen[i] + " " + seen[(i + 1) % seen.size()] + "\n";
  const std::string file = tmp_.write("start.txt", start);

  const std::string out = out_dir("o");
  const result r = run(tmp_, mpirun(3) + VORNA_MPI_PATH + " polish " + net1() + " " + net2() + " " + file + " -o " +
                                 out + " -n p --moves 200000 --migration-interval 20000 -t 1 -s 5");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(score ([0-9.]+) -> ([0-9.]+))"))) << r.out;
  EXPECT_GT(std::stod(m[2]), std::stod(m[1]));
  EXPECT_THAT(r.out, HasSubstr("Islands: 3 ranks of 1 thread, meeting every 20000 moves per thread"));
  EXPECT_NEAR(stat_of(read_file(out + "/p_final_stats.txt"), "score"), std::stod(m[2]), 1e-6);
}

}  // namespace
