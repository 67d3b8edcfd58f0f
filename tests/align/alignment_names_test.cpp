// Alignments given by names in memory: the map they set, the order of the
// vertices outside it, the way back to names, and each refusal (which leaves
// the alignment as it was).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "align/alignment_names.hpp"
#include "common/graph_fixture.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

using vorna::testing::make_graph;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The names are deliberately out of alphabetical order in both networks, so a result sorted by
// name would differ from one sorted by vertex number.
struct AlignmentNames : ::testing::Test {
  graph_ptr g1 = make_graph({"b", "a", "c"});
  graph_ptr g2 = make_graph({"Y", "X", "W", "Z", "V"});
  std::unique_ptr<alignment> a = alignment_calloc(g1.get(), g2.get());
};

TEST_F(AlignmentNames, SetsTheMapAndPutsTheRestInNumberOrder) {
  // Set by hand so that the reset to 0 checked below is visible.
  a->is_computed = 1;
  alignment_set_names(*a, {{"c", "Y"}, {"b", "V"}, {"a", "W"}});
  // Vertices b, a, c go to V=4, W=2, Y=0; the unused X=1 and Z=3 follow in ascending order.
  EXPECT_EQ(a->perm->elements, (std::vector<vn_int>{4, 2, 0, 1, 3}));
  EXPECT_EQ(a->is_computed, 0);
  EXPECT_EQ(alignment_names(*a), (Pairs{{"b", "V"}, {"a", "W"}, {"c", "Y"}}));
}

TEST_F(AlignmentNames, RefusesMapsThatAreNotInjectiveOrIncomplete) {
  // Some rows break two rules: with b given twice, c is also missing, yet the repeat is reported.
  // Unknown names likewise win over missing ones. The last row shows that names are
  // case-sensitive.
  const struct {
    Pairs pairs;
    const char* message;
  } cases[] = {
      {{{"b", "X"}, {"a", "Y"}}, "Network-1 vertex \"c\" is not in the alignment"},
      {{}, "Network-1 vertex \"b\" is not in the alignment"},
      {{{"b", "X"}, {"a", "Y"}, {"b", "Z"}}, "Network-1 vertex \"b\" named twice in alignment"},
      {{{"b", "X"}, {"a", "X"}, {"c", "Z"}}, "Network-2 vertex \"X\" mapped twice in alignment"},
      {{{"d", "X"}}, "Unknown network-1 vertex name \"d\" in alignment"},
      {{{"b", "x"}}, "Unknown network-2 vertex name \"x\" in alignment"},
  };
  const std::vector<vn_int> before = a->perm->elements;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    vn_status_clear(true);
    EXPECT_THROW(alignment_set_names(*a, c.pairs), vn_abort);
    EXPECT_EQ(vn_errstr(), c.message);
    // Checked after each row, so a pair accepted before the refusal must not have reached the map.
    EXPECT_EQ(a->perm->elements, before);
  }
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
