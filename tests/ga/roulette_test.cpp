// The roulette draw: the linear scan and the cumulative table with binary
// search must pick the same member for every threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ga/ga_fixture.hpp"

namespace vorna {
namespace {

using testing::ga_fixture;

// Members with the given scores (weights score + 1).
struct scored_members {
  ga_fixture f;
  population_ptr pop;
  float fitness_sum = 0.0f;

  explicit scored_members(const std::vector<float>& scores) {
    const vn_int n = vn_int(scores.size());
    pop = f.make(n, n, 1);
    for (vn_int i = 0; i < n; ++i) {
      pop->alignments[std::size_t(i)]->score = scores[std::size_t(i)];
      fitness_sum += scores[std::size_t(i)];
    }
  }
  std::span<const std::unique_ptr<alignment>> members() const { return {pop->alignments.data(), std::size_t(pop->size)}; }
};

// The linear scan's choice for an explicit threshold (the scan of roulette()
// with the draw taken out).
vn_int linear_choice(std::span<const std::unique_ptr<alignment>> m, float x) {
  float acc = 0.0f;
  for (std::size_t i = 0; i < m.size(); ++i) {
    acc += m[i]->score + 1.0f;
    if (acc > x) return vn_int(i);
  }
  return vn_int(m.size()) - 1;
}

const std::vector<std::vector<float>> kTables = {
    {0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},                                // all weights 1: ties everywhere
    {0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f},            // ranked, with ties and zeros
    {1e-8f, 1e-8f, 1e-8f},                                   // weights that round to 1
    std::vector<float>(1000, 0.1f),                          // long sums drift from size + fitness_sum
    std::vector<float>(3000, 0.3333333f),
};

TEST(Roulette, TableIsTheLinearScansRunningSum) {
  for (const auto& scores : kTables) {
    scored_members s(scores);
    std::vector<float> table;
    ASSERT_TRUE(roulette_table_build(s.members(), s.pop->size, table));
    float acc = 0.0f;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      acc += scores[i] + 1.0f;
      EXPECT_EQ(table[i], acc);
      if (i > 0) {
        EXPECT_GE(table[i], table[i - 1]);
      }
    }
  }
}

TEST(Roulette, SearchMatchesScanOnEdgeThresholds) {
  for (const auto& scores : kTables) {
    scored_members s(scores);
    std::vector<float> table;
    ASSERT_TRUE(roulette_table_build(s.members(), s.pop->size, table));
    const float w = float(s.pop->size) + s.fitness_sum;
    std::vector<float> xs = {0.0f, w, std::nextafter(w, 0.0f), std::nextafter(w, 1e30f), table.back(),
                             std::nextafter(table.back(), 0.0f), roulette_threshold(0x7FFFFFFF, s.pop->size, s.fitness_sum)};
    for (float t : table) {  // exactly on an entry, and just either side of it
      xs.push_back(t);
      xs.push_back(std::nextafter(t, 0.0f));
      xs.push_back(std::nextafter(t, 1e30f));
    }
    for (float x : xs)
      EXPECT_EQ(roulette_search(table, x), linear_choice(s.members(), x)) << "x " << x << " size " << scores.size();
  }
}

TEST(Roulette, LargestDrawFallsBackToTheLastMember) {
  // 1000 weights of 1.1 sum to less than 1000 + 100 in single precision, so
  // the largest thresholds lie beyond the accumulated weight.
  scored_members s(std::vector<float>(1000, 0.1f));
  std::vector<float> table;
  ASSERT_TRUE(roulette_table_build(s.members(), s.pop->size, table));
  const float x = roulette_threshold(0x7FFFFFFF, s.pop->size, s.fitness_sum);
  ASSERT_GE(x, table.back()) << "fixture no longer exercises the rounding fallback";
  EXPECT_EQ(roulette_search(table, x), 999);
  EXPECT_EQ(linear_choice(s.members(), x), 999);
}

TEST(Roulette, DrawsAgreeForTheSameGeneratorState) {
  for (const auto& scores : kTables) {
    scored_members s(scores);
    std::vector<float> table;
    ASSERT_TRUE(roulette_table_build(s.members(), s.pop->size, table));
    rng a(2024), b(2024);
    for (int k = 0; k < 2000; ++k)
      ASSERT_EQ(roulette(s.members(), s.pop->size, s.fitness_sum, a), roulette_fast(table, s.pop->size, s.fitness_sum, b));
  }
}

TEST(Roulette, NegativeOrNanWeightsRefuseTheTable) {
  for (float bad : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    scored_members s({0.5f, bad, 0.2f});
    std::vector<float> table;
    EXPECT_FALSE(roulette_table_build(s.members(), s.pop->size, table)) << bad;
  }
  scored_members first({-2.0f, 0.5f});
  std::vector<float> table;
  EXPECT_FALSE(roulette_table_build(first.members(), first.pop->size, table));
}

TEST(Roulette, EqualWeightsAreDrawnEvenly) {
  scored_members s({0.0f, 0.0f, 0.0f, 0.0f});
  rng r(5);
  std::vector<int> hits(4, 0);
  const int draws = 40000;
  for (int k = 0; k < draws; ++k) ++hits[std::size_t(roulette(s.members(), 4, s.fitness_sum, r))];
  for (int h : hits) EXPECT_NEAR(h, draws / 4, draws / 40);
}

}  // namespace
}  // namespace vorna
