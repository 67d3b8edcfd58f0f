// Plain decimal numbers: the boundaries of each type, and the texts that
// other readers take but that change meaning (hex, octal, signs, blanks).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/numbers.hpp"

namespace {

using vorna::number_check;

// Each row carries its own bounds, and both ends count as inside: 4294967295 passes with a maximum
// of UINT32_MAX, and 4294967296 does not. Form and range are separate answers. "-1" with a minimum
// of 0 is well formed and so out_of_range, while "+5" is not_plain although 5 would fit.
TEST(Numbers, WholeNumbersAtAndPastTheirBounds) {
  const struct {
    const char* text;
    std::int64_t min, max;
    number_check expect;
    // Compared only when the row expects ok; the zeros in the refused rows are fillers.
    std::int64_t value;
  } cases[] = {
      {"9223372036854775807", INT64_MIN, INT64_MAX, number_check::ok, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, number_check::ok, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, number_check::out_of_range, 0},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, number_check::out_of_range, 0},
      // 2^64 and 2^64 + 1 once wrapped to 0 and 1 in the accumulation.
      {"18446744073709551616", 0, INT64_MAX, number_check::out_of_range, 0},
      {"18446744073709551617", 0, INT64_MAX, number_check::out_of_range, 0},
      {"000000000000000000000000042", 0, 100, number_check::ok, 42},
      {"4294967295", 0, UINT32_MAX, number_check::ok, UINT32_MAX},
      {"4294967296", 0, UINT32_MAX, number_check::out_of_range, 0},
      {"-1", 0, UINT32_MAX, number_check::out_of_range, 0},
      {"-0", 0, 10, number_check::ok, 0},
      {"", 0, 10, number_check::not_plain, 0},
      {"-", 0, 10, number_check::not_plain, 0},
      {"+5", 0, 10, number_check::not_plain, 0},
      {" 5", 0, 10, number_check::not_plain, 0},
      {"5 ", 0, 10, number_check::not_plain, 0},
      {"0x5", 0, 10, number_check::not_plain, 0},
      {"1e3", 0, 10000, number_check::not_plain, 0},
  };
  for (const auto& c : cases) {
    // Reset for each row, so a value left by the row before cannot satisfy the check below.
    std::int64_t v = 0;
    EXPECT_EQ(vorna::parse_plain_integer(c.text, c.min, c.max, v), c.expect) << c.text;
    if (c.expect == number_check::ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The flag `single` decides which range applies: 1e-50 is ok as a double but out_of_range in
// single precision. 3.4e38 lies just under the largest float, about 3.4028e38, and 3.5e38 lies
// above it. A nonzero text too small for the type is refused like one too large (1e-400), yet
// "0e-999" is ok because its value really is zero.
TEST(Numbers, RealNumbersInDoubleAndSinglePrecision) {
  const struct {
    const char* text;
    bool single;
    number_check expect;
  } cases[] = {
      {"1.5", true, number_check::ok},       {".5", true, number_check::ok},
      {"5.", true, number_check::ok},        {"-2e-3", false, number_check::ok},
      {"1E+2", false, number_check::ok},     {"0", true, number_check::ok},
      {"0e-999", true, number_check::ok},    {"3.4e38", true, number_check::ok},
      {"3.5e38", true, number_check::out_of_range},
      {"1e-50", true, number_check::out_of_range},
      {"1e-50", false, number_check::ok},    {"1e309", false, number_check::out_of_range},
      {"1e-400", false, number_check::out_of_range},
      {"inf", false, number_check::not_plain},   {"nan", false, number_check::not_plain},
      {"0x10", false, number_check::not_plain},  {"1,5", false, number_check::not_plain},
      {"+5", false, number_check::not_plain},    {"1e", false, number_check::not_plain},
      {".", false, number_check::not_plain},     {"", false, number_check::not_plain},
      {"1 ", false, number_check::not_plain},
  };
  for (const auto& c : cases) {
    double v = 0.0;
    // Only the verdict is compared here; the parsed value in v is not looked at.
    EXPECT_EQ(vorna::parse_plain_real(c.text, c.single, v), c.expect) << c.text << (c.single ? " single" : "");
  }
}

}  // namespace
