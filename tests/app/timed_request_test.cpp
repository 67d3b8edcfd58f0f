// The window's budget and seed texts, and the checks and options a timed
// search run is built from (shared by the command line and the window).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/timed_request.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

using testing::TempDir;

TEST(ReadTimeBudget, AcceptsPositiveFiniteSecondsAndRefusesTheRest) {
  struct row {
    const char* text;
    std::optional<double> seconds;  // nullopt with ok: empty (the genetic algorithm)
    bool ok;
  } rows[] = {
      {"", std::nullopt, true},
      {" \t ", std::nullopt, true},
      {"60", 60.0, true},
      {" 2.5 ", 2.5, true},
      {".5", 0.5, true},
      {"1e2", 100.0, true},
      {"0", std::nullopt, false},
      {"-3", std::nullopt, false},
      {"1e999", std::nullopt, false},   // overflows to infinity
      {"1e-400", std::nullopt, false},  // underflows to 0
      {".", std::nullopt, false},
      {"e5", std::nullopt, false},
      {"1.5.2", std::nullopt, false},
      {"12 s", std::nullopt, false},
      {"inf", std::nullopt, false},
      {"nan", std::nullopt, false},
      {"0x10", std::nullopt, false},
      {"+5", std::nullopt, false},
      {"1,5", std::nullopt, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("<") + r.text + ">");
    vn_status_clear(true);
    std::optional<double> seconds = 99.0;
    EXPECT_EQ(read_time_budget(r.text, seconds), r.ok);
    EXPECT_EQ(seconds, r.seconds);
    if (r.ok) {
      EXPECT_EQ(vornaerrorp.load(), 0);
    } else {
      EXPECT_EQ(vornaerrorp.load(), 1);
      EXPECT_EQ(vn_errstr(), kTimeBudgetMessage);
    }
  }
  vn_status_clear(true);
}

TEST(ReadSeed, AcceptsEveryUnsigned32BitValueAndNothingThatWraps) {
  struct row {
    const char* text;
    std::optional<std::uint32_t> seed;
    bool ok;
  } rows[] = {
      {"", std::nullopt, true},
      {"  ", std::nullopt, true},
      {"0", 0u, true},
      {"42", 42u, true},
      {" 007 ", 7u, true},
      {"4294967295", 4294967295u, true},
      {"00000000004294967295", 4294967295u, true},
      {"4294967296", std::nullopt, false},  // one past the largest: would wrap to 0
      {"18446744073709551617", std::nullopt, false},
      {"-1", std::nullopt, false},  // strtoul would read 4294967295
      {"+5", std::nullopt, false},
      {"-", std::nullopt, false},
      {"0x10", std::nullopt, false},
      {"12ab", std::nullopt, false},
      {"1 2", std::nullopt, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("<") + r.text + ">");
    vn_status_clear(true);
    std::optional<std::uint32_t> seed = 99u;
    EXPECT_EQ(read_seed(r.text, seed), r.ok);
    EXPECT_EQ(seed, r.seed);
    if (r.ok) {
      EXPECT_EQ(vornaerrorp.load(), 0);
    } else {
      EXPECT_EQ(vornaerrorp.load(), 1);
      EXPECT_EQ(vn_errstr(), kSeedMessage);
    }
  }
  vn_status_clear(true);
}

TEST(PrepareTimedRun, ChecksTheRecordThenCarriesBudgetAndSeed) {
  TempDir dir;
  vornaparams p;
  p.source_graph_file = dir.write("n1.txt", "a b\n");
  p.target_graph_file = dir.write("n2.txt", "a b\n");
  p.output_dir = dir.str() + "/";
  p.output_name = "run";
  p.population_size = 4;
  p.number_of_threads = 8;
  vn_status_clear(true);

  timed_request wall;
  wall.seconds = 2.5;
  wall.seed = 7;
  std::optional<timed_run_options> o = prepare_timed_run(p, wall, {});
  ASSERT_TRUE(o.has_value()) << vn_errstr();
  EXPECT_EQ(o->seconds, 2.5);
  EXPECT_EQ(o->moves, 0);
  EXPECT_EQ(o->seed, std::optional<std::uint32_t>(7u));
  EXPECT_EQ(o->stop, nullptr);
  // The record got the rewrites of the checks, as for any run.
  EXPECT_EQ(p.output_file_prefix, dir.str() + "/run");
  EXPECT_EQ(p.number_of_threads, 4);

  timed_request counted;
  counted.seconds = 9.0;
  counted.moves = 1000;  // the move budget wins over the seconds
  o = prepare_timed_run(p, counted, {});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->moves, 1000);
  EXPECT_EQ(o->seconds, 0.0);
  EXPECT_FALSE(o->seed.has_value());

  p.source_graph_file = dir.file("missing");
  EXPECT_FALSE(prepare_timed_run(p, wall, {}).has_value());
  EXPECT_EQ(vn_errstr(), "\"Network 1\". No such file: " + dir.file("missing"));
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
