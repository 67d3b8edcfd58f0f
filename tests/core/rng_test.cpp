// The random generator: range of a draw, reproducibility for a seed, and a
// rough check that the bits a draw keeps are balanced.
#include "core/rng.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorna {
namespace {

TEST(Rng, SameSeedSameSequenceAndReseedRestarts) {
  rng a(12345), b(12345), c(12346);
  std::vector<std::int32_t> first;
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    std::int32_t v = a.draw();
    first.push_back(v);
    EXPECT_EQ(v, b.draw());
    differs |= v != c.draw();
  }
  EXPECT_TRUE(differs);
  a.reseed(12345);
  for (std::int32_t v : first) EXPECT_EQ(a.draw(), v);
}

TEST(Rng, DrawsCoverZeroTo2Pow31MinusOneEvenly) {
  rng r(1);
  const int n = 200000;
  int bit_counts[31] = {};
  std::int32_t lo = INT32_MAX, hi = 0;
  for (int i = 0; i < n; ++i) {
    std::int32_t v = r.draw();
    ASSERT_GE(v, 0);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    for (int bit = 0; bit < 31; ++bit) bit_counts[bit] += (v >> bit) & 1;
  }
  // Every bit set about half of the time (5 standard deviations ~ 1,120).
  for (int bit = 0; bit < 31; ++bit) {
    EXPECT_NEAR(bit_counts[bit], n / 2, 1200) << "bit " << bit;
  }
  EXPECT_LT(lo, 1 << 20);
  EXPECT_GT(hi, INT32_MAX - (1 << 20));
}

}  // namespace
}  // namespace vorna
