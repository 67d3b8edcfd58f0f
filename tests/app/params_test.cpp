// Validation of the run parameters (order, messages, rewrites) and the
// parameter file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/params.hpp"
#include "core/status.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using testing::read_file;
using testing::TempDir;

// A set of parameters that passes validation as it stands: two one-edge network files, an existing
// output directory, 10 members, 10 generations, 2 threads. A test then changes just the fields it
// is about, so a refusal can be put down to that change. The baseline has to stay valid, or the
// accepted cases below fail for an unrelated reason.
struct params_fixture {
  TempDir dir;
  vornaparams p;
  std::vector<std::string> advice;

  params_fixture() {
    p.source_graph_file = dir.write("n1.txt", "a b\n");
    p.target_graph_file = dir.write("n2.txt", "a b\n");
    p.output_dir = dir.str();
    p.output_name = "run";
    p.population_size = 10;
    p.number_of_generations = 10;
    p.number_of_threads = 2;
    // The error text and flag are global rather than held in the fixture, so a failure left by the
    // previous case would otherwise show up in this one's checks.
    vn_status_clear(true);
  }
  // Validation rewrites p in place, so a second call starts from the values the first one left.
  // Advice accumulates over calls, and the error status is not cleared between them.
  bool validate() {
    return validate_params(p, [this](const char* m) { advice.emplace_back(m); });
  }
};

TEST(Validate, MessagesInOrder) {
  struct Case {
    const char* what;
    void (*edit)(params_fixture&);
    std::string message;  // empty: accepted
  };
  // Each edit is applied to a fresh valid fixture. An '@' in a message stands for the temporary
  // directory, whose path is known only at run time. The lone slash expects nothing after the
  // colon because the trailing separator is taken off before the directory is checked, which
  // leaves an empty path.
  const Case cases[] = {
      {"network 1 missing", [](params_fixture& f) { f.p.source_graph_file = f.dir.file("none"); },
       "\"Network 1\". No such file: @/none"},
      {"network 1 empty", [](params_fixture& f) { f.p.source_graph_file = ""; }, "\"Network 1\". No such file: "},
      {"network 2 missing (after network 1)",
       [](params_fixture& f) {
         // Two faults at once: the expected message shows that the file is reported ahead of the
         // population size.
         f.p.target_graph_file = "";
         f.p.population_size = 0;
       },
       "\"Network 2\". No such file: "},
      {"output dir missing", [](params_fixture& f) { f.p.output_dir = f.dir.file("nodir"); },
       "\"Output File Directory\". No such directory: @/nodir"},
      {"output dir empty", [](params_fixture& f) { f.p.output_dir = ""; }, "\"Output File Directory\". No such directory: "},
      {"lone slash", [](params_fixture& f) { f.p.output_dir = "/"; }, "\"Output File Directory\". No such directory: "},
      {"output dir is a file", [](params_fixture& f) { f.p.output_dir = f.p.source_graph_file; },
       "\"Output File Directory\". Not a directory: @/n1.txt"},
      {"initial population missing", [](params_fixture& f) { f.p.initial_population_file = f.dir.file("pop"); },
       "\"Initial Population File\". No such file: @/pop"},
      // Only the status of an input is read: a pipe passes (it can be read
      // only once, by its reader), a directory or device does not.
      {"network 1 a directory", [](params_fixture& f) { f.p.source_graph_file = f.dir.str(); },
       "\"Network 1\". Not a regular file: @"},
      {"network 2 a FIFO",
       [](params_fixture& f) {
         // Nothing writes to this pipe, so a validation that opened it for reading would block
         // here instead of failing.
         f.p.target_graph_file = f.dir.file("fifo");
         mkfifo(f.p.target_graph_file.c_str(), 0600);
       },
       ""},
      {"initial population a device", [](params_fixture& f) { f.p.initial_population_file = "/dev/zero"; },
       "\"Initial Population File\". Not a regular file: /dev/zero"},
      {"alpha below", [](params_fixture& f) { f.p.edge_node_weight = -0.1f; },
       "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
      {"alpha above", [](params_fixture& f) { f.p.edge_node_weight = 1.1f; },
       "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive"},
      {"alpha 0", [](params_fixture& f) { f.p.edge_node_weight = 0.0f; }, ""},
      {"alpha 1", [](params_fixture& f) { f.p.edge_node_weight = 1.0f; }, ""},
      {"similarity missing",
       [](params_fixture& f) {
         // Measure 1 is the setting that goes with a comparison file; the parameter file records
         // it as M.
         f.p.node_optimizing_measure = 1;
         f.p.node_matrix_comparison_file = f.dir.file("sim.csv");
       },
       "\"Node Comparison File\". No such file: @/sim.csv"},
      {"similarity a FIFO",
       [](params_fixture& f) {
         f.p.node_optimizing_measure = 1;
         f.p.node_matrix_comparison_file = f.dir.file("sim.csv");
         mkfifo(f.p.node_matrix_comparison_file->c_str(), 0600);
       },
       ""},
      {"population 0", [](params_fixture& f) { f.p.population_size = 0; }, "\"Population Size\" must be a positive integer"},
      {"population 1", [](params_fixture& f) { f.p.population_size = 1; }, "\"Population Size\" must be at least 2"},
      {"population 2", [](params_fixture& f) { f.p.population_size = 2; }, ""},
      {"generations 0", [](params_fixture& f) { f.p.number_of_generations = 0; },
       "\"Number of Generations\" must be a positive integer"},
      {"generations 1", [](params_fixture& f) {
         f.p.number_of_generations = 1;
       }, ""},
      {"elite 0", [](params_fixture& f) { f.p.fraction_elite = 0.0f; },
       "\"Fraction of Elite Members\" must be between 0 and 1 exclusive"},
      {"elite 1", [](params_fixture& f) { f.p.fraction_elite = 1.0f; },
       "\"Fraction of Elite Members\" must be between 0 and 1 exclusive"},
      {"frequency above N", [](params_fixture& f) { f.p.output_frequency = 11; },
       "\"Frequency of Output\" must be a non-negative integer no more than the number of generations"},
      {"frequency negative", [](params_fixture& f) { f.p.output_frequency = -1; },
       "\"Frequency of Output\" must be a non-negative integer no more than the number of generations"},
      {"threads 0", [](params_fixture& f) { f.p.number_of_threads = 0; }, "\"Number of Threads\" must be a positive integer"},
  };
  for (const Case& c : cases) {
    params_fixture f;
    c.edit(f);
    std::string expected = c.message;
    // Only the first '@' is replaced, so a message can name the directory once: "@/none" becomes
    // the directory followed by "/none".
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, f.dir.str());
    const bool ok = f.validate();
    // An empty expectation checks three things together: validation returns true, no error text is
    // recorded and the flag stays 0. A refusal must set all three the other way.
    EXPECT_EQ(ok, expected.empty()) << c.what;
    EXPECT_EQ(vn_errstr(), expected) << c.what;
    EXPECT_EQ(vornaerrorp.load(), expected.empty() ? 0 : 1) << c.what;
  }
}

// The prefix is the directory after stripping, then "/" and the name. From base + "//" the first
// call leaves base + "/" and so the prefix base + "//run"; the second leaves base and base +
// "/run".
TEST(Validate, OutputDirectoryLosesOneSeparatorPerCheck) {
  params_fixture f;
  const std::string base = f.dir.str();
  f.p.output_dir = base + "//";
  f.p.population_size = 0;  // fails later: the rewrite stays anyway
  EXPECT_FALSE(f.validate());
  EXPECT_EQ(f.p.output_dir, base + "/");
  EXPECT_EQ(f.p.output_file_prefix, base + "//run");
  EXPECT_FALSE(f.validate());
  EXPECT_EQ(f.p.output_dir, base);
  EXPECT_EQ(f.p.output_file_prefix, base + "/run");

  // A trailing backslash counts as a separator too. The population size is made valid again so
  // that this call can succeed.
  f.p.output_dir = base + "\\";
  f.p.population_size = 10;
  EXPECT_TRUE(f.validate());
  EXPECT_EQ(f.p.output_dir, base);
}

// The elite count is the fraction times the size, rounded down: 0.1 of 5 gives 0 and 0.9 of 3
// gives 2. Threads are capped at the population size, so 8 threads for 4 members become 4, while 2
// for 5 stay 2.
TEST(Validate, DerivedFields) {
  struct Case {
    float fraction;
    vn_int size, threads;
    vn_int elite, threads_after;
  };
  const Case cases[] = {{0.5f, 15000, 4, 7500, 4}, {0.1f, 5, 2, 0, 2}, {0.5f, 4, 8, 2, 4}, {0.9f, 3, 3, 2, 3}};
  for (const Case& c : cases) {
    params_fixture f;
    f.p.fraction_elite = c.fraction;
    f.p.population_size = c.size;
    f.p.number_of_threads = c.threads;
    ASSERT_TRUE(f.validate());
    EXPECT_EQ(f.p.elite_count, c.elite);
    EXPECT_EQ(f.p.number_of_threads, c.threads_after);
  }
}

TEST(Validate, FrequencyAdvice) {
  struct Case {
    vn_int frequency;
    bool advised;
  };
  // With the fixture's 10 generations, 3 and 4 leave a remainder and 5 and 10 do not. Frequency 0
  // is accepted without advice. Advice never turns into a refusal.
  for (const Case c : {Case{3, true}, Case{4, true}, Case{5, false}, Case{10, false}, Case{0, false}}) {
    params_fixture f;
    f.p.output_frequency = c.frequency;
    EXPECT_TRUE(f.validate());
    // This has to be an ASSERT: it stops the test before advice[0] is read from an empty vector.
    ASSERT_EQ(f.advice.size(), c.advised ? 1u : 0u) << c.frequency;
    if (c.advised) {
      EXPECT_EQ(f.advice[0], "You probably want the \"Frequency of Output\" to divide the \"Number of Generations\".");
    }
  }
}

// Line ends are dropped, so a missing newline at the end of the text goes unnoticed; order, count
// and blank lines still matter.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ParameterFile, LineSets) {
  params_fixture f;
  // More threads than members, so the file must show the capped 4 and not the 8 asked for.
  f.p.number_of_threads = 8;
  f.p.population_size = 4;
  ASSERT_TRUE(f.validate());
  ASSERT_EQ(write_simulation_parameters(f.p), 1);
  const std::string prefix = f.dir.str() + "/run";
  const std::vector<std::string> plain = {
      "source_graph_file = " + f.p.source_graph_file,
      "target_graph_file = " + f.p.target_graph_file,
      "output_file_prefix = " + prefix,
      "edge_optimizing_measure = S3",
      "node_optimizing_measure = Z",
      "edge_node_weight = 0.500000",
      "population_size = 4",
      "number_of_generations = 10",
      "fraction_elite = 0.500000",
      "output_frequency = 0",
      "number_of_threads = 4",
  };
  EXPECT_EQ(lines_of(read_file(prefix + "_params.txt")), plain);

  // Empty files are enough, since validation reads only their status.
  f.p.initial_population_file = f.dir.write("pop.txt", "");
  f.p.node_optimizing_measure = 1;
  f.p.node_matrix_comparison_file = f.dir.write("sim.csv", "");
  f.p.edge_optimizing_measure = edge_measure::ics;
  f.p.edge_node_weight = 0.25f;
  ASSERT_TRUE(f.validate());
  run_extras extras;
  // Above 2147483647, so a seed passed through a signed 32-bit integer would not come out as
  // written here.
  extras.seed = 4000000000u;
  extras.time_limit_minutes = 1.5;
  ASSERT_EQ(write_simulation_parameters(f.p, extras), 1);
  // The order of these edits matters, as each insertion shifts what follows. The line put in at 3
  // moves the edge measure to 4 and the node measure to 5; the one put in at 6 moves the weight to
  // 7. Comparing the whole file also shows that the second write replaced the first.
  std::vector<std::string> full = plain;
  full.insert(full.begin() + 3, "initial_population_file = " + *f.p.initial_population_file);
  full[4] = "edge_optimizing_measure = ICS";
  full[5] = "node_optimizing_measure = M";
  full.insert(full.begin() + 6, "node_matrix_comparison_file = " + *f.p.node_matrix_comparison_file);
  full[7] = "edge_node_weight = 0.250000";
  full.push_back("seed = 4000000000");
  full.push_back("time_limit = 1.500000");
  EXPECT_EQ(lines_of(read_file(prefix + "_params.txt")), full);
}

// Budgets are recorded so that they can be given again: 1e-9 s once read
// "seconds = 0.000000", which repeats as no budget at all.
TEST(ParameterFile, BudgetsAreRecordedWithTheDigitsThatRepeatThem) {
  params_fixture f;
  ASSERT_TRUE(f.validate());
  // Six decimals are kept where they give the value back, as for 0.1 and 600. 2.0000001 would
  // shrink to 2.000000, so it gets more digits, and very small or large values use an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.500000"}, {0.1, "0.100000"},  {600, "600.000000"},           {1e-9, "1e-09"},
               {1e308, "1e+308"}, {2.0000001, "2.0000001"}, {1.0 / 3.0, "0.3333333333333333"}};
  for (const auto& c : cases) {
    run_extras extras;
    extras.seconds = c.value;
    extras.polish_seconds = c.value;
    extras.time_limit_minutes = c.value;
    const std::string text = simulation_parameters_text(f.p, extras);
    for (const char* key : {"time_limit", "polish", "seconds"}) {
      // The newline closes the match, so extra digits after the expected ones count as a failure.
      const std::string line = std::string(key) + " = " + c.text + "\n";
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // Checks the table itself: the comparison is exact on purpose, since the text must read back
    // as the very same double.
    EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;
  }
}

TEST(ParameterFile, CreationFailure) {
  params_fixture f;
  // The prefix is set directly and validation is skipped, because it would rebuild the prefix from
  // the output directory. The "missing" directory is never created, so opening the file fails and
  // the system's reason ends the message.
  f.p.output_file_prefix = f.dir.file("missing/run");
  EXPECT_EQ(write_simulation_parameters(f.p), 0);
  EXPECT_EQ(vn_errstr(),
            "Error creating parameter file: " + f.dir.file("missing/run") + "_params.txt (No such file or directory)");
  EXPECT_EQ(vornaerrorp.load(), 1);
}

}  // namespace
}  // namespace vorna
