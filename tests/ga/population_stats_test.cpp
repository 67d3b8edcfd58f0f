// The generational run's statistics file holds the record of the
// population's best member, the first.
#include "ga/population_stats.hpp"

#include <gtest/gtest.h>

#include <string>

#include "align/stats.hpp"
#include "ga/ga_fixture.hpp"

namespace vorna {
namespace {

using testing::capture_console;
using testing::ga_fixture;
using testing::read_file;

TEST(PopulationStats, TheFileHoldsTheFirstMembersRecord) {
  ga_fixture f;
  auto pop = f.random(4, 2, 1, false, 3);
  const std::string best = alignment_stats_record(*pop->alignments[0], 4);
  ASSERT_NE(best, alignment_stats_record(*pop->alignments[1], 4)) << "the members do not differ";
  const std::string path = f.dir.file("stats.txt");
  const std::string out = capture_console([&] { population_save_best_stats(4, *pop, path.c_str()); });
  EXPECT_EQ(out, best);
  EXPECT_EQ(read_file(path), best);
}

}  // namespace
}  // namespace vorna
