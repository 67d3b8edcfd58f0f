// The request of a run: which run it asks for, the checks in their order
// with the front end's names in the messages, and the options it gives the
// timed and the generational run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/request.hpp"
#include "app/timed_request.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Checks how a run_request becomes a budget decision, a refusal text or an option struct for one
// of the two kinds of run. The fixture sets up a request that passes as it stands, with two small
// networks in a temporary directory, and the tests then change single fields. Refusals are read
// through refusal(), which runs request_check and hands back the shared error text, while warnings
// collect in advice. The check works on r in place, so values it rewrites stay for the next call,
// and a test that calls it again must set those fields anew.
struct RequestTest : ::testing::Test {
  TempDir dir;
  run_request r;
  std::vector<std::string> advice;

  void SetUp() override {
    // The error status lives outside the fixture, so it is cleared on both sides of a test to keep
    // one test's failure out of the next.
    vn_status_clear(true);
    vornaparams& p = r.params;
    p.source_graph_file = dir.write("n1.txt", "a b\n");
    p.target_graph_file = dir.write("n2.txt", "a b\nb c\n");
    // Given with its trailing slash; the prefix expected later has a single slash before the name.
    p.output_dir = dir.str() + "/";
    p.output_name = "run";
    // Smaller than the thread count below, so that the cut to the population size shows: 8 threads
    // become 4.
    p.population_size = 4;
    p.number_of_threads = 8;
  }
  void TearDown() override { vn_status_clear(true); }

  // The check's message, empty when it passed.
  std::string refusal(const request_labels& labels = kCommandLineLabels) {
    // Several calls in one test are common, so the status of the previous check is dropped first.
    vn_status_clear(true);
    // Advice is appended and not cleared here; a test that counts the warnings of a second call
    // has to empty the vector itself.
    return request_check(r, labels, [this](const char* t) { advice.push_back(t); }) ? std::string() : vn_errstr();
  }
};

// The order of precedence is moves, then seconds, then a generational option or setting, and last
// the front end's own choice in unbudgeted. Thus 10 moves with a generation setting is still a
// moves budget, while the setting alone overrides default_seconds.
TEST_F(RequestTest, BudgetKindIsDecidedFromWhatWasGiven) {
  struct row {
    std::optional<double> seconds;
    std::optional<std::int64_t> moves;
    bool option, setting;
    unbudgeted_run unbudgeted;
    budget_kind kind;
  } rows[] = {
      {5.0, std::nullopt, false, false, unbudgeted_run::generational, budget_kind::seconds},
      {5.0, 10, false, false, unbudgeted_run::generational, budget_kind::moves},  // the moves win
      {std::nullopt, 10, false, true, unbudgeted_run::default_seconds, budget_kind::moves},
      {std::nullopt, std::nullopt, false, false, unbudgeted_run::default_seconds, budget_kind::default_seconds},
      {std::nullopt, std::nullopt, false, true, unbudgeted_run::default_seconds, budget_kind::generational},
      {std::nullopt, std::nullopt, true, false, unbudgeted_run::default_seconds, budget_kind::generational},
      {std::nullopt, std::nullopt, false, false, unbudgeted_run::generational, budget_kind::generational},
  };
  for (const row& w : rows) {
    // A fresh request for each row, since an optional left over from the row before would change
    // the decision.
    run_request q;
    q.seconds = w.seconds;
    q.moves = w.moves;
    // The row says just whether an option was named, and one name is enough for that.
    if (w.option) q.generational_options = {"--polish"};
    q.generation_settings = w.setting;
    q.unbudgeted = w.unbudgeted;
    // The kind is printed as a number because it is a scoped value without a text form here.
    EXPECT_EQ(request_budget(q), w.kind) << static_cast<int>(w.kind);
  }
}

// Each refusal names the option as the front end calls it; the first
// failing check wins, before anything is looked up on disk.
TEST_F(RequestTest, RefusalsNameTheOptionInTheFrontEndsWords) {
  // NaN compares false with everything, so a plain "not above 0" test would let it through;
  // infinity is above 0 and needs the finite test.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    std::optional<double> seconds;
    std::optional<std::int64_t> moves;
    const request_labels& labels;
    // An empty message marks the row whose budget is accepted.
    std::string message;
  } rows[] = {
      {0.0, std::nullopt, kCommandLineLabels, "--seconds must be a finite number of seconds greater than 0, got 0"},
      {-1.5, std::nullopt, kPythonLabels, "seconds must be a finite number of seconds greater than 0, got -1.5"},
      {nan, std::nullopt, kWindowLabels,
       "\"Time Budget (seconds)\" must be a finite number of seconds greater than 0, got nan"},
      {inf, std::nullopt, kPythonLabels, "seconds must be a finite number of seconds greater than 0, got inf"},
      {std::nullopt, 0, kCommandLineLabels, "--moves must be a positive integer, got 0"},
      {std::nullopt, -4, kPythonLabels, "moves must be a positive integer, got -4"},
      {1.0, 10, kPythonLabels, "give seconds or moves, not both"},
      {0.0, 10, kCommandLineLabels, ""},  // the moves win: the seconds are not used
  };
  r.params.source_graph_file = dir.file("missing");  // checked only after the budget
  for (const row& w : rows) {
    r.seconds = w.seconds;
    r.moves = w.moves;
    const std::string got = refusal(w.labels);
    // With the budget accepted the check goes on to the files, and the missing network proves it
    // got there. Zero seconds are refused alone but pass beside 10 moves under the command-line
    // labels, whereas the Python labels refuse the pair.
    if (w.message.empty())
      EXPECT_EQ(got, "\"Network 1\". No such file: " + dir.file("missing"));
    else
      EXPECT_EQ(got, w.message);
  }
}

TEST_F(RequestTest, GenerationalOptionsAndBudgetsExcludeEachOther) {
  r.seconds = 2.0;
  // Two options are given and the message names the first of them.
  r.generational_options = {"--history", "--polish"};
  EXPECT_EQ(refusal(), "--history cannot be combined with --seconds or --moves");
  // Generation settings are only checked and recorded beside a budget.
  r.generational_options.clear();
  // The 2 seconds set above are still in force, so this is a timed run with generation settings.
  r.generation_settings = true;
  EXPECT_EQ(refusal(), "");
  // A front end that needs a budget says so in its own words.
  r.seconds.reset();
  // generation_settings is still true here and does not stand in for the budget that is asked for.
  r.unbudgeted = unbudgeted_run::refused;
  const request_labels needs{"--seconds", "--moves", "--similarity-format", "--threads", false, "give a budget"};
  EXPECT_EQ(refusal(needs), "give a budget");
}

// The front end's label opens the message, while the list of kinds is the same for both.
TEST_F(RequestTest, SimilarityKindIsOneOfTheTable) {
  r.similarity_format = "sparse";
  EXPECT_EQ(refusal(), "--similarity-format must be one of auto, csv, matrix, blast, tsv, not \"sparse\"");
  EXPECT_EQ(refusal(kWindowLabels),
            "\"Similarity Kind\" must be one of auto, csv, matrix, blast, tsv, not \"sparse\"");
  r.similarity_format = "tsv";
  EXPECT_EQ(refusal(), "");
  EXPECT_EQ(request_similarity_kind(r), similarity_format::tsv);
}

TEST_F(RequestTest, RecordChecksFollowTheBudgetAndKeepTheirRewrites) {
  // These messages use the quoted window names even under the command-line labels that refusal()
  // takes by default.
  r.params.edge_node_weight = 1.5f;
  EXPECT_EQ(refusal(), "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive");
  // Back in range, or the weight would be refused again before the thread count is looked at.
  r.params.edge_node_weight = 0.5f;
  r.params.number_of_threads = 0;
  EXPECT_EQ(refusal(), "\"Number of Threads\" must be a positive integer");
  // The genetic algorithm's thread count is cut to the population size.
  r.params.number_of_threads = 8;
  EXPECT_EQ(refusal(), "");
  EXPECT_EQ(r.params.output_file_prefix, dir.str() + "/run");
  // min(8, 4): the cut is written back to the request and, as the next line shows, gives no
  // warning.
  EXPECT_EQ(r.params.number_of_threads, 4);
  EXPECT_TRUE(advice.empty());
}

TEST_F(RequestTest, TimedSearchCapsItsThreadsWithAWarningAndSkipsTheFrequencyAdvice) {
  // Well above 300 threads, so the population size cannot be what lowers the count.
  r.params.population_size = 1000;
  r.params.number_of_generations = 10;
  r.params.output_frequency = 3;  // advice for the genetic algorithm only
  r.params.number_of_threads = 300;
  r.seconds = 1.0;
  EXPECT_EQ(refusal(kWindowLabels), "");
  EXPECT_EQ(r.params.number_of_threads, kMaxSearchThreads);
  // Comparing the whole vector also shows that the output frequency, 3 in 10 generations, drew no
  // advice.
  EXPECT_EQ(advice, std::vector<std::string>{"\"Number of Threads\" 300 is more than the search uses; searching "
                                             "with 256 threads"});
  advice.clear();
  r.seconds.reset();
  // The timed check left 256 here, so the 300 is set again. Without a budget it draws no warning
  // of its own, and the single entry is the frequency advice.
  r.params.number_of_threads = 300;
  EXPECT_EQ(refusal(), "");
  ASSERT_EQ(advice.size(), 1u);
  EXPECT_THAT(advice[0], HasSubstr("\"Frequency of Output\""));
}

TEST_F(RequestTest, NetworksInMemoryCheckNoFiles) {
  r.networks_in_memory = true;
  r.params.source_graph_file.clear();
  // A directory that was not created; it would matter if output paths were looked up.
  r.params.output_dir = dir.file("missing");
  EXPECT_EQ(refusal(kPythonLabels), "");
  r.params.number_of_generations = 0;
  EXPECT_EQ(refusal(kPythonLabels), "\"Number of Generations\" must be a positive integer");
  // The generation count is still 0, so reaching the thread message shows that a moves budget
  // passes over it.
  r.moves = 100;  // the search does not use the generations
  r.params.number_of_threads = 0;
  EXPECT_EQ(refusal(kPythonLabels), "\"Number of Threads\" must be a positive integer");
}

TEST_F(RequestTest, OptionsCarryTheRequest) {
  r.seconds = 2.5;
  r.seed = 7;
  r.similarity_format = "csv";
  r.json_file = "out.json";
  // Asserted because the option structs below are built from a request that has passed its check.
  ASSERT_EQ(refusal(), "");
  const timed_run_options t = request_timed_options(r);
  EXPECT_EQ(t.seconds, 2.5);
  // A budget that was not given arrives as 0, not as an empty optional.
  EXPECT_EQ(t.moves, 0);
  EXPECT_EQ(t.seed, std::optional<std::uint32_t>(7u));
  EXPECT_EQ(t.similarity_kind, similarity_format::csv);
  EXPECT_EQ(t.similarity_format_name, std::optional<std::string>("csv"));
  EXPECT_EQ(t.json_file, "out.json");

  r.seconds.reset();
  r.moves = 1000;
  EXPECT_EQ(request_timed_options(r).moves, 1000);

  r.moves.reset();
  r.polish_seconds = 1.5;
  r.seed.reset();
  // The second argument is the seed to run with when the request names none, so 42 is used.
  const run_options g = request_generational_options(r, 42);
  EXPECT_EQ(g.seed, std::optional<std::uint32_t>(42u));
  EXPECT_EQ(g.polish_seconds, 1.5);
  // A seed drawn for the run is not a seed the request named.
  EXPECT_THAT(g.parameter_text, ::testing::Not(HasSubstr("seed = ")));
  EXPECT_THAT(g.parameter_text, HasSubstr("polish = 1.500000\nsimilarity_format = csv\n"));
}

}  // namespace
}  // namespace vorna
