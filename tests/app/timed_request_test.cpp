// The window's budget and seed texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/timed_request.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

// Checks the two readers that turn a typed text into an optional number. Both share one contract:
// they return whether the text is acceptable, write the value through the second argument, and on
// refusal set the error flag to 1 with a fixed message. Blank text counts as acceptable and gives
// no value, so callers need both the return value and the optional to tell "nothing given" from
// "refused".
TEST(ReadTimeBudget, AcceptsPlainUnsignedNumbersAndRefusesTheRest) {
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
      {"0", 0.0, true},  // a number: the request refuses it as a budget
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
    // Preset to a value no row expects, so a reader that leaves its output alone fails on blank
    // and refused texts, where nullopt is wanted.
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
  // The status is shared by the process, and the last row leaves an error in it.
  vn_status_clear(true);
}

// The limit is on the value, not on the number of digits: twenty digits with leading zeros still
// give 4294967295. The text 18446744073709551617 is 2^64 + 1, which would come out as 1 if 64-bit
// arithmetic wrapped.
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
    // Preset for the same reason as the seconds: a stale 99 must not survive a blank or refused
    // text.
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

}  // namespace
}  // namespace vorna
