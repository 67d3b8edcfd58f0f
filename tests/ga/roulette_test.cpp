// The roulette draw: the linear scan and the cumulative table with binary
// search must pick the same member for every threshold, both must match
// thresholds worked out by hand, and selection must end for any score.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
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

// Weights 1.5, 1, 1.25: running sums 1.5, 2.5, 3.75. A member is chosen by the
// first sum strictly greater than the threshold, so a threshold exactly on a
// sum belongs to the next member; at or beyond the total the last one.
TEST(Roulette, HandComputedThresholds) {
  scored_members s({0.5f, 0.0f, 0.25f});
  std::vector<float> table;
  ASSERT_TRUE(roulette_table_build(s.members(), 3, table));
  const struct {
    float x;
    vn_int member;
  } cases[] = {{0.0f, 0}, {1.0f, 0}, {std::nextafter(1.5f, 0.0f), 0}, {1.5f, 1}, {2.0f, 1},
               {std::nextafter(2.5f, 0.0f), 1}, {2.5f, 2}, {3.0f, 2}, {3.75f, 2}, {4.0f, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(roulette_pick(s.members(), 3, c.x), c.member) << "scan, x " << c.x;
    EXPECT_EQ(roulette_search(table, c.x), c.member) << "table, x " << c.x;
  }
  // The threshold of a draw: draw / 2^31 of size + fitness_sum (here 3.75).
  EXPECT_EQ(roulette_threshold(0, 3, s.fitness_sum), 0.0f);
  EXPECT_EQ(roulette_threshold(1 << 30, 3, s.fitness_sum), 1.875f);
  EXPECT_EQ(roulette_threshold(0x7FFFFFFF, 3, s.fitness_sum), 3.75f);  // rounds to 2^31
  // roulette() is the scan of its own draw's threshold.
  rng r(31), probe(31);
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(roulette(s.members(), 3, s.fitness_sum, r),
              roulette_pick(s.members(), 3, roulette_threshold(probe.draw(), 3, s.fitness_sum)));
}

TEST(Roulette, OrdinaryWeightsOnlyWhenFinitePositiveAndSummable) {
  const float big = 3e38f;
  const struct {
    std::vector<float> scores;
    bool ordinary;
  } cases[] = {
      {{0.0f, 0.5f, 1.0f}, true},
      {{big}, true},                    // one weight of 3e38 still sums
      {{-0.5f, 0.2f}, true},            // weight 0.5
      {{-1.0f, 0.2f}, false},           // weight 0
      {{0.3f, -2.0f}, false},           // negative weight (ICS on repeated edges)
      {{big, big}, false},              // the float sum overflows
      {{std::numeric_limits<float>::quiet_NaN()}, false},
  };
  for (const auto& c : cases) {
    scored_members s(c.scores);
    EXPECT_EQ(roulette_weights_ordinary(s.members(), s.pop->size, s.fitness_sum), c.ordinary) << c.scores[0];
  }
}

// The sound draw: members without weight are never chosen, the others in
// proportion to score + 1, and all of them evenly when no member has weight.
TEST(Roulette, SoundDrawClampsWeightsAndFallsBackToUniform) {
  const int draws = 40000;
  auto hits_of = [&](const std::vector<float>& scores) {
    scored_members s(scores);
    std::vector<double> table;
    roulette_sound_build(s.members(), s.pop->size, table);
    rng r(8);
    std::vector<int> hits(scores.size(), 0);
    for (int k = 0; k < draws; ++k) ++hits[std::size_t(roulette_sound(table, r))];
    return hits;
  };
  auto weighted = hits_of({-1.0f, 2.0f, -5.0f, 0.0f});  // weights 0, 3, 0, 1
  EXPECT_EQ(weighted[0], 0);
  EXPECT_EQ(weighted[2], 0);
  EXPECT_NEAR(weighted[1], draws * 3 / 4, draws / 50);
  for (int h : hits_of({-1.0f, -2.0f, -1.0f, -3.0f})) EXPECT_NEAR(h, draws / 4, draws / 40);
  // Weights the float sum cannot hold keep their proportions in double.
  auto huge = hits_of({3e38f, 3e38f, 1e38f, 0.0f});
  EXPECT_NEAR(huge[0], draws * 3 / 7, draws / 50);
  EXPECT_NEAR(huge[2], draws / 7, draws / 50);
  EXPECT_EQ(huge[3], 0);  // weight 1 beside 7e38
}

TEST(Roulette, ExcludingDrawNeverGivesTheExcludedMember) {
  const int draws = 30000;
  const struct {
    std::vector<float> scores;
    vn_int excluded;
    std::vector<int> expected;  // hits per member, -1 = anything
  } cases[] = {
      {{1e30f, -1.0f, -1.0f, -1.0f}, 0, {0, draws / 3, draws / 3, draws / 3}},  // the rest weigh nothing: uniform
      {{1.0f, -1.0f, 0.0f, 2.0f}, 3, {draws * 2 / 3, 0, draws / 3, 0}},         // weights 2, 0, 1 of the rest
      {{0.5f, 0.5f}, 1, {draws, 0}},
  };
  for (const auto& c : cases) {
    scored_members s(c.scores);
    rng r(4);
    std::vector<int> hits(c.scores.size(), 0);
    for (int k = 0; k < draws; ++k) ++hits[std::size_t(roulette_excluding(s.members(), s.pop->size, c.excluded, r))];
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_NEAR(hits[i], c.expected[i], draws / 50) << "member " << i;
  }
}

// Breeding must end whatever the scores: all weights 0 (ICS with an edge
// repeated in network 1 scores -1), one member with all the weight, weights
// that overflow the float sum. Breeding runs on another thread so that a
// regression fails here instead of hanging the suite.
TEST(Roulette, BreedingEndsForEveryScore) {
  const std::vector<std::vector<float>> cases = {
      std::vector<float>(6, -1.0f),
      {-1.0f, -1.0f, 0.5f, -1.0f, -2.0f, -1.0f},
      {1e30f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      std::vector<float>(6, 3e38f),
  };
  for (vn_int threads : {1, 2}) {
    for (const auto& scores : cases) {
      ga_fixture f;
      auto pop = f.random(6, 1, threads, false, 3u);
      for (std::size_t i = 0; i < 6; ++i) pop->alignments[i]->score = scores[i];
      auto done = std::async(std::launch::async, [&] { population_breed(*pop, *f.car, 1); });
      if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The future cannot be abandoned while its thread runs: end the program.
        std::fprintf(stderr, "breeding does not end for scores starting %g, threads %d\n", double(scores[0]), threads);
        std::_Exit(1);
      }
      done.get();
      for (std::size_t s = 6; s < pop->alignments.size(); ++s) EXPECT_EQ(pop->alignments[s]->is_computed, 1);
    }
  }
}

}  // namespace
}  // namespace vorna
