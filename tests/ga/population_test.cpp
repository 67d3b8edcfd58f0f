// Population store, worker slicing, ranking, the generation step and the
// initial population read from a list of alignment files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <vector>

#include "align/alignment_io.hpp"
#include "core/status.hpp"
#include "ga/ga_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::ga_fixture;
using testing::read_file;

// Checks how a population is stored, scored, ranked, bred and read from files. The store holds the
// ranked members in slots 0 to size - 1 and, behind them, a block of size - n_elite slots for
// children. A generation breeds into that block, exchanges it with the members below the elite,
// and ranks again. Many tests follow alignments by address: this helper snapshots the addresses of
// slots [from, to), which stay valid while the population lives because reordering moves only the
// owning pointers. Scores set by hand with is_computed = 1 stand in for real scoring.
std::vector<const alignment*> pointers(const population& pop, vn_int from, vn_int to) {
  std::vector<const alignment*> out;
  for (vn_int i = from; i < to; ++i) out.push_back(pop.alignments[static_cast<std::size_t>(i)].get());
  return out;
}

TEST(Population, MallocShapesAndSharesOneIndex) {
  ga_fixture f;
  auto pop = f.make(7, 3, 3);
  // 7 members plus a block for 7 - 3 = 4 children make 11 slots.
  EXPECT_EQ(pop->alignments.size(), 11u);
  EXPECT_EQ(pop->n_children, 4);
  ASSERT_EQ(pop->compute_spaces.size(), 3u);
  ASSERT_EQ(pop->tensor_spaces.size(), 3u);
  ASSERT_NE(pop->compute_spaces[0]->index, nullptr);
  // The workers share a single index in the fast mode; in the reference mode below they have none.
  for (const auto& s : pop->compute_spaces) EXPECT_EQ(s->index, pop->compute_spaces[0]->index);
  auto ref = f.make(7, 3, 2, /*reference=*/true);
  for (const auto& s : ref->compute_spaces) EXPECT_EQ(s->index, nullptr);
}

TEST(Population, OversizedPopulationIsRefusedBeforeAnyAllocation) {
  // 2 * size - n_elite does not fit in 32 bits here.
  ga_fixture f;
  // Cleared first so that the message compared below comes from this call, and again at the end so
  // that later tests start without a recorded error.
  vn_status_clear(true);
  EXPECT_THROW(f.make(2000000000, 100, 1), vn_abort);
  EXPECT_EQ(vn_errstr(), "Error allocating alignment population. Not enough memory?");
  vn_status_clear(true);
}

// Worker t scores slots t, t + threads, t + 2 * threads and so on below size: with 7 members and 3
// threads, worker 0 takes 0, 3 and 6. A worker whose number is not below size has nothing to do,
// as with worker 3 of 4 for 2 members.
TEST(Population, ScoringWorkerVisitsItsSlice) {
  struct Case {
    vn_int size, threads, t;
    std::vector<vn_int> expected;
  };
  const Case cases[] = {
      {7, 3, 0, {0, 3, 6}}, {7, 3, 1, {1, 4}}, {7, 3, 2, {2, 5}}, {2, 4, 3, {}}, {5, 1, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    ga_fixture f;
    auto pop = f.make(c.size, 1, c.threads);
    slice_alignment_compute(*pop, *f.car, c.t);
    std::vector<vn_int> scored;
    // The scan runs over the whole store, so a worker that strayed into the children's block would
    // show up too.
    for (vn_int i = 0; i < vn_int(pop->alignments.size()); ++i)
      if (pop->alignments[std::size_t(i)]->is_computed) scored.push_back(i);
    EXPECT_EQ(scored, c.expected) << "size " << c.size << " threads " << c.threads << " t " << c.t;
  }
}

// A raised stop abandons the initial population wherever it has got to
// (creating the alignments, drawing the maps, reading the list, scoring).
TEST(Population, InitialPopulationGivesUpOnStop) {
  for (vn_int threads : {1, 3}) {
    ga_fixture f;
    std::atomic<bool> stop{true};
    population_options o = f.options();
    o.stop = &stop;
    EXPECT_EQ(population_malloc(8, 4, *f.g1, *f.g2, threads, o), nullptr);
    EXPECT_EQ(population_random(*f.car, 8, 4, *f.g1, *f.g2, threads, o), nullptr);
    // An empty list is valid input, so the null result below can only come from the stop flag.
    const std::string list = f.dir.write("list.txt", "");
    population_ptr read;
    testing::capture_console([&] { read = population_read(*f.car, 8, 4, *f.g1, *f.g2, list.c_str(), threads, o); });
    EXPECT_EQ(read, nullptr);
    // The options hold a pointer to the flag, so lowering it is enough for the same options to
    // work again.
    stop = false;
    EXPECT_NE(population_random(*f.car, 8, 4, *f.g1, *f.g2, threads, o), nullptr);
  }
}

TEST(Population, SortSkipsMembersAlreadyScored) {
  ga_fixture f;
  auto pop = f.make(6, 3, 2);
  for (auto& a : pop->alignments) alignment_randomize(*a, f.r);
  // An S3 score cannot exceed 1, so 42 must rank first if it is kept; a rescoring would replace it
  // and lose the place.
  alignment& stale = *pop->alignments[2];
  stale.is_computed = 1;
  stale.score = 42.0f;  // deliberately stale: must survive
  population_sort(*pop, *f.car);
  EXPECT_EQ(pop->alignments[0].get(), &stale);
  EXPECT_EQ(stale.score, 42.0f);
  for (vn_int i = 0; i < 6; ++i) EXPECT_EQ(pop->alignments[std::size_t(i)]->is_computed, 1);
  for (vn_int i = 6; i < 9; ++i) EXPECT_EQ(pop->alignments[std::size_t(i)]->is_computed, 0) << "block scored";
}

// Worker t fills slots size + t, size + t + threads and so on up to the end of the block. With
// size 10 and elite 7 the block is 10 to 12, so worker 2 of 8 gets slot 12 and worker 3 would
// start at 13, past the end.
TEST(Population, BreedingWorkerFillsItsSlots) {
  struct Case {
    vn_int size, elite, threads, t;
    std::vector<vn_int> expected;
  };
  const Case cases[] = {
      {10, 5, 2, 0, {10, 12, 14}}, {10, 5, 2, 1, {11, 13}}, {10, 7, 8, 2, {12}}, {10, 7, 8, 3, {}}, {10, 7, 8, 7, {}},
  };
  for (const Case& c : cases) {
    ga_fixture f;
    auto pop = f.random(c.size, c.elite, c.threads);
    // Breeding leaves a child marked as not computed. Marking the whole block as computed
    // beforehand makes the slots this worker wrote stand out.
    for (std::size_t s = std::size_t(c.size); s < pop->alignments.size(); ++s) pop->alignments[s]->is_computed = 1;
    // The roulette total covers the members alone, not the block.
    float sum = 0;
    for (vn_int i = 0; i < c.size; ++i) sum += pop->alignments[std::size_t(i)]->score;
    rng worker(7);
    slice_alignment_tensor(*pop, sum, c.t, {}, worker);
    std::vector<vn_int> bred;
    for (vn_int s = c.size; s < vn_int(pop->alignments.size()); ++s)
      if (!pop->alignments[std::size_t(s)]->is_computed) bred.push_back(s);
    EXPECT_EQ(bred, c.expected) << "threads " << c.threads << " t " << c.t;
  }
}

// With size 6 and elite 2, slots 0 and 1 stay, the children from 6 to 9 move to 2 to 5, and the
// four displaced members take 6 to 9. Nothing is freed: the displaced alignments become the block
// for the next generation.
TEST(Population, ReplacementOrder) {
  ga_fixture f;
  auto pop = f.make(6, 2, 1);
  const auto members = pointers(*pop, 0, 6);
  const auto block = pointers(*pop, 6, 10);
  population_replace(*pop);
  EXPECT_EQ(pointers(*pop, 0, 2), std::vector<const alignment*>(members.begin(), members.begin() + 2));
  EXPECT_EQ(pointers(*pop, 2, 6), block);  // children in slot order
  EXPECT_EQ(pointers(*pop, 6, 10), std::vector<const alignment*>(members.begin() + 2, members.end()));
}

TEST(Population, StepKeepsTheEliteAndRanks) {
  for (vn_int threads : {1, 3}) {
    ga_fixture f;
    const vn_int size = 12;
    auto pop = f.random(size, size - 1, threads);  // one child per generation
    for (vn_int g = 1; g <= 5; ++g) {
      // Taken before the step, while the population is ranked, so these are the 11 best members;
      // only the twelfth may give way to the child.
      const auto elite = pointers(*pop, 0, size - 1);
      const float best = pop->alignments[0]->score;
      population_step_roulette(*pop, *f.car, g);
      const auto now = pointers(*pop, 0, size);
      const std::set<const alignment*> members(now.begin(), now.end());
      for (const alignment* a : elite) EXPECT_TRUE(members.count(a)) << "elite member lost, threads " << threads;
      EXPECT_GE(pop->alignments[0]->score, best);
      for (vn_int i = 1; i < size; ++i)
        EXPECT_GE(pop->alignments[std::size_t(i - 1)]->score, pop->alignments[std::size_t(i)]->score);
    }
  }
}

// Elite equal to size leaves an empty block, so a step may reorder the members but must not change
// any map.
TEST(Population, StepWithoutChildrenOnlyRanks) {
  ga_fixture f;
  auto pop = f.random(5, 5, 2);
  std::vector<std::vector<vn_int>> maps;
  for (const auto& a : pop->alignments) maps.push_back(a->perm->elements);
  const auto before = pointers(*pop, 0, 5);
  population_step_roulette(*pop, *f.car, 1);
  const auto after = pointers(*pop, 0, 5);
  EXPECT_EQ(std::set<const alignment*>(before.begin(), before.end()),
            std::set<const alignment*>(after.begin(), after.end()));
  for (std::size_t i = 0; i < 5; ++i) {
    // Ranking may have moved the member, so its old slot is looked up by address before its map is
    // compared with the saved one.
    auto it = std::find(before.begin(), before.end(), after[i]);
    EXPECT_EQ(after[i]->perm->elements, maps[std::size_t(it - before.begin())]);
  }
}

TEST(Population, SizeTwoBreedsFromBothMembers) {
  ga_fixture f;
  auto pop = f.random(2, 0, 1);
  population_step_roulette(*pop, *f.car, 1);  // must not loop: two distinct parents exist
  EXPECT_EQ(pop->alignments[0]->is_computed, 1);
  EXPECT_EQ(pop->alignments[1]->is_computed, 1);
}

// Ranking on synthetic scores: order, multiset and termination.
class Ranking : public ::testing::TestWithParam<std::vector<float>> {};

// The scores are marked as computed, so the ranking uses them as given. Comparing multisets of
// addresses catches a member that was lost or that appears twice, which the order check alone
// would miss.
TEST_P(Ranking, SortsNonIncreasingAndKeepsEveryMember) {
  ga_fixture f;
  const std::vector<float>& scores = GetParam();
  const vn_int n = vn_int(scores.size());
  auto pop = f.make(n, n, 1);
  for (vn_int i = 0; i < n; ++i) {
    pop->alignments[std::size_t(i)]->score = scores[std::size_t(i)];
    pop->alignments[std::size_t(i)]->is_computed = 1;
  }
  const auto before = pointers(*pop, 0, n);
  population_sort(*pop, *f.car);
  const auto after = pointers(*pop, 0, n);
  EXPECT_EQ(std::multiset<const alignment*>(before.begin(), before.end()),
            std::multiset<const alignment*>(after.begin(), after.end()));
  for (vn_int i = 1; i < n; ++i)
    EXPECT_GE(pop->alignments[std::size_t(i - 1)]->score, pop->alignments[std::size_t(i)]->score);
}

// Spreads i over the multiples of 1 / modulus in a scrambled, repeatable order. For modulus 3,
// 7919 leaves remainder 2, so the values run 0, 2/3, 1/3 and repeat; a modulus smaller than n
// therefore gives ties.
std::vector<float> pattern(int n, int modulus) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(float((i * 7919) % modulus) / float(modulus));
  return v;
}

// Sizes 10 and 11 lie on both sides of the limit up to which plain_rank uses insertion sort, and
// the constant vectors check that ranking ends when no score differs.
INSTANTIATE_TEST_SUITE_P(Shapes, Ranking,
                         ::testing::Values(std::vector<float>{0.3f}, std::vector<float>{0.1f, 0.9f},
                                           std::vector<float>(10, 0.5f), std::vector<float>(11, 0.5f),
                                           std::vector<float>(500, 0.25f), pattern(10, 10), pattern(11, 3),
                                           pattern(12, 12), pattern(257, 5), pattern(1000, 997)));

// A plain transcription of the ranking (random pivot, partition, insertion
// sort for short ranges), without any shortcut: population_sort must produce
// exactly its order from the same generator state.
void plain_rank(std::vector<float>& s, std::vector<int>& id, int lo, int hi, rng& r) {
  // Score and id move together, so id[k] names the original slot of whatever now stands at
  // position k.
  auto sw = [&](int a, int b) { std::swap(s[std::size_t(a)], s[std::size_t(b)]), std::swap(id[std::size_t(a)], id[std::size_t(b)]); };
  auto at = [&](int a) { return s[std::size_t(a)]; };
  while (hi - lo >= 2) {
    const int n = hi - lo;
    if (n == 2) {
      // Swapped unless strictly greater, so two equal members change places.
      if (!(at(lo) > at(hi - 1))) sw(lo, hi - 1);
      return;
    }
    if (n <= 10) {
      // A member also moves past its equals, so ties come out reversed: equal a, b, c become b, a,
      // c and then c, b, a.
      for (int j = lo + 1; j < hi; ++j)
        for (int k = j; k > lo && !(at(k - 1) > at(k)); --k) sw(k - 1, k);
      return;
    }
    // One draw for each range longer than 10 and none for shorter ones. The number and order of
    // draws must match those of population_sort, or the two generators drift apart and later
    // pivots differ.
    sw(lo, lo + r.draw() % n);
    const float p = at(lo);
    int i = hi - 1, j = lo + 1, m;
    for (;;) {
      // The scans have met: slot i holds a score above the pivot, so exchanging it with the pivot
      // at lo keeps the larger scores on the left and puts the pivot in its final place.
      if (j >= i) { sw(lo, i); m = i; break; }
      while (i > lo && at(i) <= p) --i;
      // No score beats the pivot, so it already stands where it belongs. With all scores equal
      // each round ends here and settles one member.
      if (i == lo) { m = lo; break; }
      while (j < hi && at(j) >= p) ++j;
      // No score is below the pivot, so it goes to the last slot of the range.
      if (j == hi) { sw(lo, hi - 1); m = hi - 1; break; }
      if (j < i) sw(j, i);
    }
    // Only the left part recurses while the right one continues in the loop. For equal scores the
    // left part is empty, so the depth does not grow with n.
    plain_rank(s, id, lo, m, r);
    lo = m + 1;
  }
}

TEST(Ranking, SameOrderAsThePlainAlgorithm) {
  for (int levels : {1, 2, 3, 50, 100000}) {
    ga_fixture f;
    const int n = 1500;
    auto pop = f.make(n, n, 1);
    std::vector<float> s;
    std::vector<int> id;
    for (int i = 0; i < n; ++i) {
      // One level makes every score 0, few levels give long runs of ties, and 100000 levels give
      // 1500 distinct scores.
      const float v = float((i * 7919 + levels) % levels) / float(levels);
      pop->alignments[std::size_t(i)]->score = v;
      pop->alignments[std::size_t(i)]->is_computed = 1;
      s.push_back(v);
      id.push_back(i);
    }
    const auto before = pointers(*pop, 0, n);
    rng plain(77);
    // Reset after the population is made, so that both rankings start from the same generator
    // state whatever was drawn before.
    f.r = rng(77);
    plain_rank(s, id, 0, n, plain);
    population_sort(*pop, *f.car);
    // id gives the original slot of the member that the plain ranking puts at i, and the snapshot
    // turns that slot into an address.
    for (int i = 0; i < n; ++i) ASSERT_EQ(pop->alignments[std::size_t(i)].get(), before[std::size_t(id[std::size_t(i)])]) << levels << " levels, position " << i;
  }
}

// Pins the tie rule for a range of two. Keeping equal members in place would still be a valid
// ranking but would change the order of seeded runs.
TEST(Ranking, TwoEqualMembersAreExchanged) {
  ga_fixture f;
  auto pop = f.make(2, 2, 1);
  for (auto& a : pop->alignments) a->score = 0.5f, a->is_computed = 1;
  const alignment* first = pop->alignments[0].get();
  population_sort(*pop, *f.car);
  EXPECT_EQ(pop->alignments[1].get(), first);
}

TEST(Ranking, PartitionSplitsAroundThePivot) {
  ga_fixture f;
  const std::vector<float> scores = {0.5f, 0.2f, 0.9f, 0.5f, 0.1f, 0.7f, 0.5f, 0.3f};
  auto pop = f.make(8, 8, 1);
  for (std::size_t i = 0; i < 8; ++i) pop->alignments[i]->score = scores[i];
  member_span m(pop->alignments);
  // The pivot is the first score, 0.5. Two scores beat it and three equal it, so the position may
  // be 2, 3 or 4, with the other equal scores on either side.
  const vn_int at = partition(m, *f.car, 0, 8);
  EXPECT_EQ(m[std::size_t(at)]->score, 0.5f);
  for (vn_int i = 0; i < at; ++i) EXPECT_GE(m[std::size_t(i)]->score, 0.5f);
  for (vn_int i = at + 1; i < 8; ++i) EXPECT_LE(m[std::size_t(i)]->score, 0.5f);
}

// The seed is the base plus the generation, XORed with the worker number: 1000 + 5 = 1005, and
// 1005 ^ 3 = 1006 for worker 3. Within a generation, different workers therefore get different
// seeds.
TEST(Breeding, WorkerSeeds) {
  EXPECT_EQ(breeding_seed(1000, 5, 0), 1005u);
  EXPECT_EQ(breeding_seed(1000, 5, 3), 1005u ^ 3u);
  EXPECT_EQ(breeding_seed(0xFFFFFFFFu, 1, 6), 6u);  // the sum wraps on 32 bits
  EXPECT_NE(breeding_seed(1700000000u, 9, 1), breeding_seed(1700000000u, 9, 2));
}

// With a seed and a thread count the run is reproducible, and the reference
// paths (Eigen scoring, linear roulette) give the very same populations.
TEST(Breeding, SeededRunsAgreeAcrossRepeatsAndPaths) {
  auto run = [](bool reference, vn_int threads) {
    ga_fixture f;
    auto pop = f.random(24, 8, threads, reference, 99u);
    for (vn_int g = 1; g <= 6; ++g) population_step_roulette(*pop, *f.car, g);
    std::vector<std::vector<vn_int>> maps;
    for (vn_int i = 0; i < pop->size; ++i) {
      const alignment& a = *pop->alignments[std::size_t(i)];
      maps.push_back(a.perm->elements);
      // The edge counts are appended to the map, so a scoring difference between the paths shows
      // even where the maps agree.
      maps.back().push_back(a.conserved_edges);
      maps.back().push_back(a.union_edges);
    }
    return maps;
  };
  // Runs are compared only at the same thread count, because the number of workers decides which
  // random stream breeds which child.
  for (vn_int threads : {1, 3}) {
    const auto fast = run(false, threads);
    EXPECT_EQ(fast, run(false, threads)) << "threads " << threads;
    EXPECT_EQ(fast, run(true, threads)) << "threads " << threads;
  }
}

// Parents whose quotient is made of cycles of length 3 or more: the child lies
// strictly between them, so it equals neither, and keeps what both share.
// Members: the identity, and rotations by 1 and 2 of the images of vertices
// 2 ... 7 (vertices 0 and 1 and the two extra ones stay fixed in all three).
TEST(Breeding, ChildrenLieStrictlyBetweenTheirParents) {
  for (vn_int threads : {1, 2}) {
    ga_fixture f;
    auto pop = f.make(3, 0, threads, false, 5u);
    for (vn_int shift = 0; shift < 3; ++shift) {
      std::vector<vn_int>& e = pop->alignments[std::size_t(shift)]->perm->elements;
      ASSERT_EQ(e.size(), 8u);
      // Shift 1 sends 2, 3, ... 7 to 3, 4, ... 7, 2. Two members whose shifts differ by 1 are one
      // 6-cycle apart, and those that differ by 2 are two 3-cycles apart.
      for (vn_int i = 2; i < 8; ++i) e[std::size_t(i)] = 2 + (i - 2 + shift) % 6;
      // Equal scores give the three members the same weight in the roulette.
      pop->alignments[std::size_t(shift)]->score = 0.5f;
      pop->alignments[std::size_t(shift)]->is_computed = 1;
    }
    population_breed(*pop, *f.car, 1);
    // With no elite the three children fill slots 3 to 5; breeding alone does not exchange them
    // with the members, so both can be compared.
    for (std::size_t s = 3; s < 6; ++s) {
      const std::vector<vn_int>& child = pop->alignments[s]->perm->elements;
      for (std::size_t m = 0; m < 3; ++m)
        EXPECT_NE(child, pop->alignments[m]->perm->elements) << "child " << s << " is member " << m << ", threads " << threads;
      EXPECT_EQ(child[0], 0);
      EXPECT_EQ(child[1], 1);
    }
  }
}

// Breeding workers draw from their own streams: with one stream for all, the
// k-th child of worker 0 and of worker 1 would be the same crossover of the
// same parents.
TEST(Breeding, WorkerStreamsDiffer) {
  ga_fixture f;
  const vn_int size = 24;
  auto pop = f.random(size, 0, 2, false, 11u);
  population_breed(*pop, *f.car, 1);
  int same = 0;
  // Slot size + k belongs to worker 0 and the next one to worker 1, which gives 12 pairs of k-th
  // children. A few may agree by chance, so fewer than 6 equal pairs are accepted.
  for (vn_int k = 0; k < size; k += 2)
    same += pop->alignments[std::size_t(size + k)]->perm->elements == pop->alignments[std::size_t(size + k + 1)]->perm->elements;
  EXPECT_LT(same, size / 4) << "the workers' children coincide";
}

// ---- initial population from a list of alignment files ----

TEST(PathDirname, PosixSemantics) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a"}, {"list.txt", "."}, {"/b", "/"}, {"a/b/", "a"}, {"/", "/"}, {"x/y/z.txt", "x/y"}, {"", "."}};
  for (const auto& [in, out] : cases) EXPECT_EQ(path_dirname(in), out) << in;
}

// ---- population_read ----

struct read_fixture : ga_fixture {
  // alignment files in sub/: a shifted map and the identity
  std::string shifted = "a b\nb c\nc d\nd e\ne f\nf g\n";
  // Network 2 contains the edges of network 1 and no others among a to f, so the identity scores 8
  // / 8 = 1. The shifted map conserves 5 edges with a union of 8, which is 0.625.
  std::string identity = "a a\nb b\nc c\nd d\ne e\nf f\n";
  read_fixture() {
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/one.aln", shifted);
    dir.write("sub/two.aln", identity);
  }
  // The first |V1| images of every member.
  std::set<std::vector<vn_int>> maps(const population& pop) const {
    std::set<std::vector<vn_int>> out;
    for (vn_int i = 0; i < pop.size; ++i) {
      const auto& e = pop.alignments[std::size_t(i)]->perm->elements;
      // Images past |V1| belong to no vertex of network 1 and the files do not name them, so they
      // are left out.
      out.insert(std::vector<vn_int>(e.begin(), e.begin() + g1->n_vertices));
    }
    return out;
  }
  // Gets the expected images by sending the text through the alignment reader itself, so that the
  // tests need not know how the vertices are numbered.
  std::vector<vn_int> map_of(const std::string& text) {
    auto a = alignment_calloc(g1.get(), g2.get());
    const std::string p = dir.write("probe.aln", text);
    capture_console([&] { alignment_read(*a, p.c_str(), r); });
    return std::vector<vn_int>(a->perm->elements.begin(), a->perm->elements.begin() + g1->n_vertices);
  }
  // list_name is relative to the temporary directory. A refusal leaves as an exception, in which
  // case out is not written.
  population_ptr read(const std::string& list_name, vn_int size, std::string* out = nullptr) {
    population_ptr pop;
    std::string printed = capture_console(
        [&] { pop = population_read(*car, size, 1, *g1, *g2, dir.file(list_name).c_str(), 2, options()); });
    if (out) *out = printed;
    return pop;
  }
};

TEST(PopulationRead, ShortListIsToppedUpAndRanked) {
  read_fixture f;
  // The space before the second entry and the tab and carriage return after it must be stripped.
  // Two entries for 5 members leave three to be filled at random.
  f.dir.write("sub/list.txt", "one.aln\n two.aln\t\r\n");
  std::string out;
  auto pop = f.read("sub/list.txt", 5, &out);
  EXPECT_THAT(out, HasSubstr("Reading alignments from: " + f.dir.file("sub/list.txt") + "\n"));
  EXPECT_THAT(out, HasSubstr("Alignment " + f.dir.file("sub") + "/two.aln read.\n"));
  const auto maps = f.maps(*pop);
  EXPECT_TRUE(maps.count(f.map_of(f.shifted)));
  EXPECT_TRUE(maps.count(f.map_of(f.identity)));
  EXPECT_EQ(pop->alignments[0]->perm->elements[0], f.map_of(f.identity)[0]);  // identity scores best
  for (vn_int i = 0; i < 5; ++i) EXPECT_EQ(pop->alignments[std::size_t(i)]->is_computed, 1);
}

TEST(PopulationRead, LongListReadsOnlySizeLines) {
  read_fixture f;
  // The third entry would abort the read if it were opened, so returning at all shows that reading
  // stops after size lines.
  f.dir.write("sub/list.txt", "one.aln\ntwo.aln\ndoes-not-exist.aln\n");
  std::string out;
  auto pop = f.read("sub/list.txt", 2, &out);
  EXPECT_THAT(out, ::testing::Not(HasSubstr("does-not-exist")));
  EXPECT_EQ(f.maps(*pop).size(), 2u);
}

TEST(PopulationRead, EmptyListGivesRandomMembers) {
  read_fixture f;
  f.dir.write("empty.txt", "");
  auto pop = f.read("empty.txt", 4);
  for (vn_int i = 1; i < 4; ++i)
    EXPECT_GE(pop->alignments[std::size_t(i - 1)]->score, pop->alignments[std::size_t(i)]->score);
}

TEST(PopulationRead, BadEntriesAbandonWithTheReadersMessage) {
  struct Case {
    std::string list;
    std::string message;
  };
  read_fixture f;
  const std::string sub = f.dir.file("sub");
  const std::string absolute = f.dir.write("top.aln", f.identity);  // exists only at the top
  // Each bad entry lies within the first 3 lines, the size asked for, so it is reached.
  const Case cases[] = {
      {"one.aln\n\n", sub + "/"},  // a blank line is the directory itself
      {absolute + "\n", "Couldn't open alignment file: " + sub + "/" + absolute},  // joined as it is
      {"missing.aln\n", "Couldn't open alignment file: " + sub + "/missing.aln"},
  };
  for (const Case& c : cases) {
    f.dir.write("sub/bad.txt", c.list);
    vn_status_clear(true);
    EXPECT_THROW(f.read("sub/bad.txt", 3), vn_abort) << c.list;
    EXPECT_THAT(vn_errstr(), HasSubstr(c.message)) << c.list;
  }
  vn_status_clear(true);
  EXPECT_THROW(f.read("no-such-list.txt", 3), vn_abort);
  EXPECT_EQ(vn_errstr(),
            "Error reading population file: " + f.dir.file("no-such-list.txt") + " (No such file or directory)");
  // A directory or a FIFO as the list is refused, not read as an empty list.
  for (const std::string& list : {f.dir.file("sub"), f.dir.file("fifo")}) {
    if (list.ends_with("fifo")) {
      ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
    }
    vn_status_clear(true);
    // The fixture adds the directory itself, so that prefix and its slash are cut off first.
    EXPECT_THROW(f.read(list.substr(f.dir.str().size() + 1), 3), vn_abort);
    EXPECT_EQ(vn_errstr(), "Error reading population file: " + list +
                               (list.ends_with("fifo") ? " (an empty pipe, or one no program writes to)"
                                                       : " (not a regular file)"));
  }
}

TEST(PopulationRead, LongEntryIsReadWhole) {
  read_fixture f;
  std::string rel;
  // 12 names of 50 letters, each with a slash, make 612 characters, and the file name brings the
  // entry to 620. A reader that cut lines at a fixed shorter length would look for a wrong path.
  for (int i = 0; i < 12; ++i) rel += std::string(50, char('a' + i)) + "/";
  std::filesystem::create_directories(f.dir.path() / "sub" / rel);
  rel += "deep.aln";
  ASSERT_GT(rel.size(), 600u);
  f.dir.write("sub/" + rel, f.shifted);
  f.dir.write("sub/list.txt", rel + "\n");
  auto pop = f.read("sub/list.txt", 3);
  EXPECT_TRUE(f.maps(*pop).count(f.map_of(f.shifted)));
}

TEST(PopulationRead, ListWithoutDirectoryResolvesFromTheCurrentDirectory) {
  read_fixture f;
  const auto cwd = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is put back before the check and
  // later tests do not run inside sub.
  std::filesystem::current_path(f.dir.path() / "sub");
  f.dir.write("sub/list.txt", "two.aln\n");
  population_ptr pop;
  std::string out = capture_console([&] { pop = population_read(*f.car, 2, 1, *f.g1, *f.g2, "list.txt", 1, f.options()); });
  std::filesystem::current_path(cwd);
  EXPECT_THAT(out, HasSubstr("Alignment ./two.aln read.\n"));
}

}  // namespace
}  // namespace vorna
