// The run driver: cadence of interim outputs, file names and modes, the
// completion text, seeds, stop, time limit, history and failures.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <vector>

#include "app/driver.hpp"
#include "app/outputs.hpp"
#include "core/status.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::read_file;
using testing::TempDir;

// Runs the whole simulation on two small networks and checks what it leaves behind: files, console
// text, completion text, error text and progress reports. Each fixture has its own temporary
// directory and clears the shared status, so a test that needs a clean start makes a new fixture.
// Tests change the parameters or options first, then call the fixture's run and look at the
// directory. Network 1 has 6 vertices and 9 edges, all of them also in network 2, which has 8
// vertices.
const char* kNet1 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\nc f\n";
const char* kNet2 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\nc f\ng a\nh c\ng h\n";

struct driver_fixture {
  TempDir dir;
  vornaparams p;

  driver_fixture() {
    p.source_graph_file = dir.write("n1.txt", kNet1);
    p.target_graph_file = dir.write("n2.txt", kNet2);
    p.output_dir = dir.str();
    p.output_name = "run";
    p.output_file_prefix = dir.str() + "/run";
    p.population_size = 6;
    p.elite_count = 3;
    p.number_of_generations = 10;
    p.number_of_threads = 2;
    vn_status_clear(true);
  }
  std::string prefix() const { return *p.output_file_prefix; }
  // Returns the console text; the outcome goes out through the pointer because the capture takes
  // up the return value. When the run aborts, the exception passes through and *outcome keeps the
  // value the caller gave it.
  std::string run(const run_options& o = {}, run_outcome* outcome = nullptr) {
    return capture_console([&] {
      run_outcome r = run_simulation(p, o);
      if (outcome) *outcome = r;
    });
  }
  // Names of the files in the directory apart from the two inputs. Any other file a test puts
  // there itself is included.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename().string());
    out.erase("n1.txt");
    out.erase("n2.txt");
    return out;
  }
  std::vector<int> stats_generations(const std::string& path) const {
    std::vector<int> out;
    const std::string text = read_file(path);
    // "generation " is 11 characters long, hence the offset below. std::stoi also reads a sign, so
    // the -1 of the final statistics comes out as a number.
    for (std::size_t at = 0; (at = text.find("generation ", at)) != std::string::npos; ++at)
      out.push_back(std::stoi(text.substr(at + 11)));
    return out;
  }
};

TEST(Driver, InterimCadence) {
  struct Case {
    vn_int n, f;
    std::vector<int> outputs;
  };
  // The frequency is a number of outputs, not a distance between them. The distance is N / F in
  // whole numbers: 10 / 3 = 3 gives 3, 6, 9, while 10 / 4 = 2 gives five outputs rather than four.
  // Zero turns interim output off.
  const Case cases[] = {{10, 3, {3, 6, 9}}, {10, 4, {2, 4, 6, 8, 10}}, {10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                        {10, 1, {10}}, {10, 0, {}}, {1, 1, {1}}};
  for (const Case& c : cases) {
    driver_fixture f;
    f.p.number_of_generations = c.n;
    f.p.output_frequency = c.f;
    f.run();
    std::set<std::string> expected = {"run_final_stats.txt", "run_final_alignment.txt", "run_final_visualize.sif"};
    // The name holds the measure, the population size, the number of generations and the
    // generation written, as in run_S3_6_10_3.txt.
    for (int g : c.outputs) expected.insert("run_S3_6_" + std::to_string(c.n) + "_" + std::to_string(g) + ".txt");
    if (!c.outputs.empty()) expected.insert("run_stats.txt");
    EXPECT_EQ(f.files(), expected) << "N " << c.n << " F " << c.f;
    if (!c.outputs.empty()) {
      EXPECT_EQ(f.stats_generations(f.prefix() + "_stats.txt"), c.outputs);
    }
    // The predicate is checked for every generation against the same list, so it cannot drift from
    // the files actually written.
    for (int g = 1; g <= c.n; ++g) EXPECT_EQ(is_interim_generation(g, c.n, c.f),
                                             std::count(c.outputs.begin(), c.outputs.end(), g) == 1);
  }
}

TEST(Driver, FinalFilesAndCompletionText) {
  driver_fixture f;
  // 10 / 5 = 2, so the last interim output falls on generation 10. The comparison of the interim
  // with the final alignment below depends on that.
  f.p.output_frequency = 5;
  f.p.edge_optimizing_measure = edge_measure::ec;
  const std::string out = f.run();
  const std::string pre = f.prefix();
  const std::string lines = "Final alignment statistics saved to " + pre + "_final_stats.txt\n" +
                            "Final alignment saved to " + pre + "_final_alignment.txt\n" +
                            "Common conserved subgraph saved to " + pre + "_final_visualize.sif\n";
  EXPECT_EQ(vn_finalstr(), "VORNA++ has finished running.\n" + lines);
  EXPECT_THAT(out, HasSubstr("Graph " + f.p.source_graph_file + " read. 6 vertices, 9 edges.\n"));
  EXPECT_THAT(out, HasSubstr(lines));
  // The final statistics carry -1 in place of a generation number.
  EXPECT_EQ(f.stats_generations(pre + "_final_stats.txt"), std::vector<int>{-1});
  // The interim output after the last generation holds the final alignment.
  EXPECT_EQ(read_file(pre + "_EC_6_10_10.txt"), read_file(pre + "_final_alignment.txt"));
  const std::string final_alignment = read_file(pre + "_final_alignment.txt");
  // One line for each of the 6 vertices of network 1.
  EXPECT_EQ(std::count(final_alignment.begin(), final_alignment.end(), '\n'), 6);
}

TEST(Driver, SecondRunAppendsInterimAndRewritesFinalStats) {
  driver_fixture f;
  f.p.number_of_generations = 4;
  f.p.output_frequency = 2;
  f.run();
  f.run();
  // Both runs share a prefix and write at generations 2 and 4. The interim statistics file grows
  // with each run, while the final one holds a single entry.
  EXPECT_EQ(f.stats_generations(f.prefix() + "_stats.txt"), (std::vector<int>{2, 4, 2, 4}));
  EXPECT_EQ(f.stats_generations(f.prefix() + "_final_stats.txt"), std::vector<int>{-1});
}

TEST(Driver, SeededRunsWriteIdenticalFilesOnBothPaths) {
  // Each call works in a directory of its own that is gone on return, so file contents are handed
  // back rather than paths.
  auto run = [](bool reference, vn_int threads) {
    driver_fixture f;
    f.p.number_of_threads = threads;
    f.p.output_frequency = 5;
    f.p.population_size = 12;
    f.p.elite_count = 4;
    run_options o;
    o.seed = 77;
    o.reference = reference;
    f.run(o);
    std::vector<std::string> contents;
    for (const char* suffix : {"_S3_12_10_5.txt", "_stats.txt", "_final_stats.txt", "_final_alignment.txt",
                               "_final_visualize.sif"})
      contents.push_back(read_file(f.prefix() + suffix));
    return contents;
  };
  // Results are compared only between runs with the same number of threads; nothing is claimed
  // across thread counts.
  for (vn_int threads : {1, 3}) {
    const auto first = run(false, threads);
    EXPECT_EQ(first, run(false, threads)) << threads << " threads";
    EXPECT_EQ(first, run(true, threads)) << threads << " threads, reference";
  }
}

TEST(Driver, EqualSizesRunAndLargerNetworkOneIsRefused) {
  driver_fixture f;
  f.p.target_graph_file = f.p.source_graph_file;
  EXPECT_NO_THROW(f.run());
  driver_fixture g;
  // The swap puts 8 vertices against 6. Equal sizes, as in the run above, are allowed.
  std::swap(g.p.source_graph_file, g.p.target_graph_file);
  EXPECT_THROW(g.run(), vn_abort);
  const std::string message = vn_errstr();
  EXPECT_EQ(message.substr(0, message.find('\n')),
            "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
  EXPECT_NE(message.find(": swap the two"), std::string::npos) << message;
  // The refusal has to come before any output file is created.
  EXPECT_TRUE(g.files().empty());
}

TEST(Driver, StopBetweenGenerationsKeepsWrittenFiles) {
  driver_fixture f;
  // 10 / 10 = 1 writes an interim file after every generation, so the files show exactly where the
  // run stopped.
  f.p.output_frequency = 10;
  std::atomic<bool> stop{false};
  std::vector<vn_int> seen;
  run_options o;
  o.stop = &stop;
  o.on_progress = [&](const run_progress& p) {
    seen.push_back(p.generation);
    // Raised from inside the report for generation 3: that generation's files are still expected,
    // but no generation 4 and no final files.
    if (p.generation == 3) stop = true;
  };
  // Starts as the opposite of the expected value, so the check fails if the run never sets it.
  run_outcome outcome = run_outcome::completed;
  // A marker that shows a stopped run leaves the completion text alone.
  vn_finalstr_set("earlier text");
  f.run(o, &outcome);
  EXPECT_EQ(outcome, run_outcome::stopped);
  EXPECT_EQ(seen, (std::vector<vn_int>{0, 1, 2, 3}));
  EXPECT_EQ(f.files(), (std::set<std::string>{"run_S3_6_10_1.txt", "run_S3_6_10_2.txt", "run_S3_6_10_3.txt",
                                               "run_stats.txt"}));
  EXPECT_EQ(vn_finalstr(), "earlier text");
}

// A stop raised before the initial population exists (closing the window
// while a large pair loads) ends the run without building it.
TEST(Driver, StopBeforeThePopulationIsBuiltEndsAtOnce) {
  for (bool with_list : {false, true}) {
    driver_fixture f;
    if (with_list) f.p.initial_population_file = f.dir.write("list.txt", "");
    std::atomic<bool> stop{true};
    // The initial population is reported as generation 0, so a count of zero shows that it was
    // never built.
    int progress_calls = 0;
    run_options o;
    o.stop = &stop;
    o.on_progress = [&](const run_progress&) { ++progress_calls; };
    run_outcome outcome = run_outcome::completed;
    f.run(o, &outcome);
    EXPECT_EQ(outcome, run_outcome::stopped);
    EXPECT_EQ(progress_calls, 0) << "the initial population was built and reported";
  }
}

TEST(Driver, TimeLimitWritesTheFinalFiles) {
  driver_fixture f;
  run_options o;
  // Zero is a limit that has already run out, not the absence of one. Unlike a stop, a time limit
  // counts as completed and still writes the final files.
  o.time_limit_minutes = 0.0;
  run_outcome outcome = run_outcome::stopped;
  const std::string out = f.run(o, &outcome);
  EXPECT_EQ(outcome, run_outcome::completed);
  EXPECT_THAT(vn_finalstr(), HasSubstr("Time limit reached: stopped after 0 of 10 generations.\n"));
  EXPECT_THAT(out, HasSubstr("Time limit reached"));
  EXPECT_EQ(f.files(), (std::set<std::string>{"run_final_stats.txt", "run_final_alignment.txt",
                                               "run_final_visualize.sif"}));
}

TEST(Driver, HistoryHasAHeaderAndOneLinePerGeneration) {
  driver_fixture f;
  run_options o;
  o.history_file = f.dir.file("history.csv");
  std::vector<run_progress> seen;
  o.on_progress = [&](const run_progress& p) { seen.push_back(p); };
  f.run(o);
  const std::string text = read_file(f.dir.file("history.csv"));
  std::vector<std::string> lines;
  // Splits at newlines; text after the last newline would be dropped, so the count below also
  // needs the last line to be ended.
  for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(text.substr(at, next - at));
  // The header plus generations 0 to 10, the initial population being generation 0.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "generation,best_score,mean_score,EC,ICS,S3");
  ASSERT_EQ(seen.size(), 11u);
  for (vn_int g = 0; g <= 10; ++g) {
    const run_progress& p = seen[std::size_t(g)];
    EXPECT_EQ(p.generation, g);
    EXPECT_EQ(p.number_of_generations, 10);
    EXPECT_LE(p.mean_score, p.best_score);
    EXPECT_FLOAT_EQ(p.best_s3, p.best_score);  // S3 drives the run, no node score
    // rfind from position 0 tests for a prefix, and the comma keeps generation 1 from matching a
    // line that starts with "10,".
    EXPECT_EQ(lines[std::size_t(g) + 1].rfind(std::to_string(g) + ",", 0), 0u) << lines[std::size_t(g) + 1];
  }
  // The best score may stay level but must not fall from one generation to the next.
  for (vn_int g = 1; g <= 10; ++g) EXPECT_GE(seen[std::size_t(g)].best_score, seen[std::size_t(g - 1)].best_score);
}

TEST(Driver, OutputFileFailuresAbandonWithAMessage) {
  driver_fixture f;
  f.p.output_file_prefix = f.dir.file("missing/run");
  // 10 / 2 = 5, so the first file the run tries to open is the interim alignment of generation 5.
  f.p.output_frequency = 2;
  EXPECT_THROW(f.run(), vn_abort);
  // The exception is caught inside the capture here, because a throw out of it would lose the
  // printed text.
  std::string out = capture_console([&] {
    try {
      run_simulation(f.p);
    } catch (const vn_abort&) {
    }
  });
  EXPECT_THAT(out, HasSubstr("alignment_write: Couldn't open file: " + f.dir.file("missing/run") + "_S3_6_10_5.txt\n"));
  EXPECT_EQ(vn_errstr(),
            "Couldn't open file: " + f.dir.file("missing/run") + "_S3_6_10_5.txt (No such file or directory)");

  // Without interim outputs the run goes through all generations and fails only at the first final
  // file, the statistics.
  f.p.output_frequency = 0;
  out = capture_console([&] {
    try {
      run_simulation(f.p);
    } catch (const vn_abort&) {
    }
  });
  EXPECT_THAT(out, HasSubstr("population_save_best_stats: Couldn't open file: " + f.dir.file("missing/run") +
                             "_final_stats.txt\n"));
  EXPECT_EQ(vn_errstr(),
            "Couldn't open file: " + f.dir.file("missing/run") + "_final_stats.txt (No such file or directory)");
}

TEST(Driver, UnreadableInputsAreReported) {
  driver_fixture f;
  f.p.source_graph_file = f.dir.file("gone.txt");
  EXPECT_THROW(f.run(), vn_abort);
  EXPECT_THAT(vn_errstr(), HasSubstr(f.dir.file("gone.txt")));
  driver_fixture g;
  run_options o;
  o.history_file = g.dir.file("missing/h.csv");
  EXPECT_THROW(g.run(o), vn_abort);
  EXPECT_EQ(vn_errstr(), "Error creating history file: " + g.dir.file("missing/h.csv") + " (No such file or directory)");
}

TEST(Driver, NamesAreNeverCut) {
  driver_fixture f;
  std::filesystem::path deep = f.dir.path();
  // Six directory names of 60 characters and a file prefix of 200 make a path of well over 500
  // characters, while each single name stays under the usual limit of 255: 200 + 20 for the
  // longest suffix.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, char('k' + i));
  // The directories are made here because a run fails on a missing one instead of creating it.
  std::filesystem::create_directories(deep);
  f.p.output_file_prefix = (deep / std::string(200, 'n')).string();
  f.p.number_of_generations = 2;
  f.run();
  EXPECT_TRUE(std::filesystem::exists(*f.p.output_file_prefix + "_final_visualize.sif"));
  EXPECT_THAT(vn_finalstr(), HasSubstr(*f.p.output_file_prefix + "_final_visualize.sif\n"));
}

}  // namespace
}  // namespace vorna
