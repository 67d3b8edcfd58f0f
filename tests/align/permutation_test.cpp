// Permutation algebra: residues, shuffles, comparison, inversion, composition,
// right division, the cycle form and the printed forms.
#include "align/permutation.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using testing::make_perm;

using vorna::testing::capture_console;

// Exercises the permutation operations on small worked cases and on seeded random ones checked
// through algebraic identities. Products compose right to left, and division, inversion and the
// shuffle are tied back to that convention. Tests that count draws run two generators from one
// seed and advance them in step, so an extra draw in either breaks the comparison. The cycle form
// is checked by expected layouts and by rebuilding the permutation from it. Functions with an
// output argument expect it to have the right degree beforehand; the mismatch test pins the
// status, the message and the unchanged output.
cycle_representation make_rep(vn_int n) {
  cycle_representation c;
  c.degree = n;
  c.elements.assign(static_cast<std::size_t>(n), -7);
  return c;
}

bool is_permutation_of_degree(const permutation& p) {
  std::vector<bool> seen(p.elements.size(), false);
  if (p.elements.size() != static_cast<std::size_t>(p.degree)) return false;
  for (vn_int v : p.elements) {
    // The range test must come first, because v indexes seen. With as many entries as the degree,
    // all in range and none repeated, every value occurs exactly once.
    if (v < 0 || v >= p.degree || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = true;
  }
  return true;
}

permutation random_perm(vn_int n, rng& r) {
  auto p = permutation_calloc(n);
  knuth_shuffle(*p, r);
  return *p;
}

TEST(Permutation, CallocGivesTheIdentityAndCycleDataInOrder) {
  // Degree 0 is a valid size: elements is empty and the loop below does not run.
  for (vn_int n : {0, 1, 6}) {
    auto p = permutation_calloc(n);
    auto c = cycle_representation_calloc(n);
    ASSERT_EQ(p->degree, n);
    ASSERT_EQ(c->degree, n);
    ASSERT_EQ(p->elements.size(), static_cast<std::size_t>(n));
    for (vn_int i = 0; i < n; ++i) {
      EXPECT_EQ(evaluate(*p, i), i);
      EXPECT_EQ(c->elements[static_cast<std::size_t>(i)], i);
    }
    permutation_delete(std::move(p));
    cycle_representation_delete(std::move(c));
  }
}

TEST(Permutation, ModIsTheLeastNonNegativeResidue) {
  struct Case {
    vn_int a, b, want;
  };
  // The sign of b does not matter and the result lies in 0 to |b| - 1: -7 = -3 * 3 + 2 gives 2.
  // The INT_MIN rows cover a divisor whose absolute value does not fit in an int, and INT_MIN with
  // -1, where the built-in % is undefined because the quotient overflows.
  const Case cases[] = {
      {-7, 3, 2}, {7, -3, 1}, {6, 3, 0},   {-6, 3, 0},          {-1, -3, 2},
      {0, 5, 0},  {4, 5, 4},  {-5, 5, 0},  {INT_MIN, 7, 5},     {-1, INT_MIN, INT_MAX},
      {INT_MIN, -1, 0},       {INT_MAX, INT_MIN, INT_MAX},     {INT_MIN, INT_MIN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mod(c.a, c.b), c.want) << c.a << " mod " << c.b;
}

TEST(Permutation, SwapExchangesTwoIntegers) {
  vn_int a = 3, b = -9;
  swap(&a, &b);
  EXPECT_EQ(a, -9);
  EXPECT_EQ(b, 3);
}

TEST(Permutation, RandomRangeIsOneDrawModuloN) {
  rng r(42), copy(42);
  // With n = 1 the result can only be 0, yet a value is still drawn, which keeps the two
  // generators in step for the next n.
  for (vn_int n : {1, 2, 7, 1000, INT_MAX}) {
    vn_int v = random_range(r, n);
    EXPECT_EQ(v, copy.draw() % n);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, n);
  }
}

// A shuffle of degree n draws exactly max(n - 1, 0) values: the generator is
// then where a copy stands after that many draws.
TEST(Permutation, ShuffleDrawsDegreeMinusOneValues) {
  struct Case {
    vn_int degree, draws;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{17, 16}}) {
    rng r(7), copy(7);
    auto p = permutation_calloc(c.degree);
    knuth_shuffle(*p, r);
    EXPECT_TRUE(is_permutation_of_degree(*p));
    for (vn_int i = 0; i < c.draws; ++i) copy.draw();
    // Comparing the next value of both generators exposes one draw too many or too few, even
    // though the shuffle does not report its count.
    EXPECT_EQ(r.draw(), copy.draw()) << "degree " << c.degree;
  }
}

TEST(Permutation, ShuffleOfDegreeTwoSwapsExactlyOnEvenDraw) {
  for (std::uint32_t seed = 0; seed < 16; ++seed) {
    rng r(seed), copy(seed);
    auto p = permutation_calloc(2);
    permutation_randomize(*p, r);
    // The single step draws a partner for position 1 from positions 0 and 1. An even draw picks 0
    // and exchanges the two; an odd draw picks 1 itself and changes nothing.
    bool even = copy.draw() % 2 == 0;
    EXPECT_EQ(p->elements, even ? std::vector<vn_int>({1, 0}) : std::vector<vn_int>({0, 1})) << seed;
  }
}

TEST(Permutation, ShuffleMovesCurrentContentsWithoutResetting) {
  // The shuffle permutes positions: shuffling q gives q · sigma where sigma is
  // the same shuffle applied to the identity.
  rng setup(3);
  permutation q = random_perm(40, setup);
  // Equal seeds make both shuffles perform the same exchanges, one on the identity and one on q.
  rng r(99), copy(99);
  auto sigma = permutation_calloc(40);
  knuth_shuffle(*sigma, copy);
  permutation shuffled = q;
  permutation_randomize(shuffled, r);
  auto want = permutation_calloc(40);
  ASSERT_EQ(product(*want, q, *sigma), 0);
  EXPECT_EQ(shuffled.elements, want->elements);
}

TEST(Permutation, InverseProductAndRightDivision) {
  permutation a = make_perm({1, 2, 0});
  permutation b = make_perm({2, 0, 1});
  auto out = permutation_calloc(3);
  // The right factor acts first: out[0] = a[b[0]] = a[2] = 0. Here b is the inverse of a, so the
  // product is the identity.
  ASSERT_EQ(product(*out, a, b), 0);
  EXPECT_EQ(out->elements, std::vector<vn_int>({0, 1, 2}));
  // Right division forms a · b^-1. As b^-1 equals a in this example, the result is a applied
  // twice: 0 -> 1 -> 2.
  ASSERT_EQ(right_division(*out, a, b), 0);
  EXPECT_EQ(out->elements, std::vector<vn_int>({2, 0, 1}));
  ASSERT_EQ(inverse(*out, a), 0);
  EXPECT_EQ(out->elements, std::vector<vn_int>({2, 0, 1}));

  auto id = permutation_calloc(5);
  auto o5 = permutation_calloc(5);
  rng shuffler(1);
  knuth_shuffle(*o5, shuffler);  // stale contents must be overwritten
  ASSERT_EQ(inverse(*o5, *id), 0);
  EXPECT_EQ(o5->elements, id->elements);

  rng r(11);
  for (vn_int n : {1, 2, 9, 64}) {
    permutation p = random_perm(n, r), q = random_perm(n, r);
    auto inv = permutation_calloc(n), t = permutation_calloc(n), u = permutation_calloc(n);
    ASSERT_EQ(inverse(*inv, p), 0);
    ASSERT_EQ(product(*t, p, *inv), 0);
    EXPECT_EQ(t->elements, permutation_calloc(n)->elements);
    ASSERT_EQ(right_division(*t, p, p), 0);
    EXPECT_EQ(t->elements, permutation_calloc(n)->elements);
    // (p · q^-1) · q = p, and right division agrees with forming q^-1.
    ASSERT_EQ(right_division(*t, p, q), 0);
    ASSERT_EQ(product(*u, *t, q), 0);
    EXPECT_EQ(u->elements, p.elements);
    ASSERT_EQ(inverse(*inv, q), 0);
    ASSERT_EQ(product(*u, p, *inv), 0);
    EXPECT_EQ(u->elements, t->elements);
    for (vn_int i = 0; i < n; ++i) EXPECT_EQ(evaluate(*t, evaluate(q, i)), evaluate(p, i));
  }
}

TEST(Permutation, IntersectionCount) {
  rng r(5);
  permutation p = random_perm(30, r);
  EXPECT_EQ(intersection_count(p, p), 30);
  EXPECT_EQ(intersection_count(make_perm({}), make_perm({})), 0);
  // Counts positions with equal images, not common values: only positions 0 and 3 agree here.
  EXPECT_EQ(intersection_count(make_perm({0, 2, 1, 3}), make_perm({0, 1, 2, 3})), 2);
  EXPECT_EQ(intersection_count(make_perm({1, 0}), make_perm({0, 1})), 0);
}

TEST(Permutation, DegreeMismatchPrintsAndLeavesOutputUntouched) {
  const permutation p4 = make_perm({3, 2, 1, 0});
  const permutation p5 = make_perm({4, 3, 2, 1, 0});
  struct Case {
    const char* name;
    vn_int out_degree;
    int (*op)(permutation&, const permutation&, const permutation&);
    const permutation* a;
    const permutation* b;
  };
  // inverse takes one input, so the lambda adds an ignored second one to fit the table's function
  // type. It captures nothing, which lets the unary plus in the table turn it into a plain
  // function pointer.
  auto inv = [](permutation& o, const permutation& a, const permutation&) { return inverse(o, a); };
  const Case cases[] = {
      {"inverse", 5, +inv, &p4, &p4},
      {"product out", 5, product, &p4, &p4},
      {"product args", 4, product, &p4, &p5},
      {"product args reversed", 5, product, &p4, &p5},
      {"right_division out", 5, right_division, &p4, &p4},
      {"right_division args", 4, right_division, &p5, &p4},
  };
  for (const Case& c : cases) {
    auto out = permutation_calloc(c.out_degree);
    const auto before = out->elements;
    // The start value is neither 0 nor 1, so the status checked below must have come from the
    // operation.
    int status = -1;
    std::string text = capture_console([&] { status = c.op(*out, *c.a, *c.b); });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(text, "Mismatch in degree\n") << c.name;
    EXPECT_EQ(out->elements, before) << c.name;
  }
  vn_int count = 0;
  EXPECT_EQ(capture_console([&] { count = intersection_count(p4, p5); }), "Mismatch in degree\n");
  // A mismatch gives -1, since 0 is a legitimate count for permutations that agree nowhere.
  EXPECT_EQ(count, -1);

  cycle_representation rep = make_rep(5);
  int status = 0;
  EXPECT_EQ(capture_console([&] { status = cycle_decomposition(rep, p4); }), "Mismatch in degree\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(rep.elements, std::vector<vn_int>(5, -7));
}

TEST(Permutation, CycleFormLayout) {
  struct Case {
    std::vector<vn_int> perm, cycles;
  };
  // Cycles follow one another without separators, each starting at its smallest element. The map
  // {1, 0, 3, 4, 2} has the cycles (0 1) and (2 3 4); 2 is the larger start, so the form reads 2 3
  // 4 0 1.
  const Case cases[] = {
      {{1, 0, 3, 4, 2}, {2, 3, 4, 0, 1}},
      {{0, 2, 1, 3}, {3, 1, 2, 0}},
      {{0, 1, 2, 3}, {3, 2, 1, 0}},
      {{1, 2, 3, 0}, {0, 1, 2, 3}},
      {{3, 0, 1, 2}, {0, 3, 2, 1}},
      {{0}, {0}},
      {{}, {}},
      // (0 5)(1)(2 4 3): cycles by decreasing smallest element, 0's last.
      {{5, 1, 4, 2, 3, 0}, {2, 4, 3, 1, 0, 5}},
  };
  for (const Case& c : cases) {
    permutation p = make_perm(c.perm);
    cycle_representation rep = make_rep(p.degree);
    ASSERT_EQ(cycle_decomposition(rep, p), 0);
    EXPECT_EQ(rep.elements, c.cycles);
  }
}

// Rebuilds the permutation from a cycle form using the boundary rule (a new
// cycle starts at an element smaller than the current cycle's first).
permutation from_cycles(const cycle_representation& rep) {
  permutation p = make_perm(std::vector<vn_int>(rep.elements.size(), -1));
  std::size_t s = 0, n = rep.elements.size();
  while (s < n) {
    // The range from s to e is one cycle. For 2 3 4 0 1, e stops at index 3 because 0 < 2, and the
    // second pass takes 0 1.
    std::size_t e = s + 1;
    while (e < n && rep.elements[e] >= rep.elements[s]) ++e;
    // Each element maps to its right neighbour and the last wraps to the cycle's first: 2 -> 3, 3
    // -> 4, 4 -> 2, which restores {1, 0, 3, 4, 2} once 0 and 1 are done.
    for (std::size_t i = s; i < e; ++i) p.elements[static_cast<std::size_t>(rep.elements[i])] = rep.elements[i + 1 < e ? i + 1 : s];
    s = e;
  }
  return p;
}

TEST(Permutation, CycleFormRoundTripsAndReusesDirtyFlags) {
  rng r(2024);
  std::vector<std::uint8_t> flags(3, 1);  // too short and dirty on purpose
  // The degrees are not sorted: 7 follows 1000, so the small case runs with a flag buffer larger
  // than it needs and already used.
  for (vn_int n : {1, 2, 3, 10, 100, 1000, 7}) {
    for (int rep_i = 0; rep_i < 5; ++rep_i) {
      permutation p = random_perm(n, r);
      cycle_representation rep = make_rep(n);
      ASSERT_EQ(cycle_decomposition(rep, p, flags), 0);
      EXPECT_EQ(from_cycles(rep).elements, p.elements);
    }
  }
  // The caller's buffer is grown to the largest degree met and is not cut back by the later,
  // smaller one.
  EXPECT_GE(flags.size(), 1000u);
}

// Near-identity maps (the quotient of two close parents): mostly fixed points
// and short cycles, which the decomposition places without the general move.
TEST(Permutation, CycleFormRoundTripsNearTheIdentity) {
  rng r(77);
  for (vn_int n : {2, 9, 64, 1000}) {
    // Even the largest count leaves many fixed points: for n = 1000 it is 251 exchanges, which
    // touch at most 502 positions.
    for (vn_int swaps : {1, 3, n / 4 + 1}) {
      permutation p = *permutation_calloc(n);
      // Both positions may be the same, in which case the exchange does nothing.
      for (vn_int k = 0; k < swaps; ++k)
        swap(&p.elements[static_cast<std::size_t>(random_range(r, n))],
             &p.elements[static_cast<std::size_t>(random_range(r, n))]);
      cycle_representation rep = make_rep(n);
      ASSERT_EQ(cycle_decomposition(rep, p), 0);
      EXPECT_EQ(from_cycles(rep).elements, p.elements) << "n " << n << ", swaps " << swaps;
    }
  }
}

TEST(Permutation, PrintedForms) {
  auto id3 = permutation_calloc(3);
  cycle_representation rep = make_rep(3);
  ASSERT_EQ(cycle_decomposition(rep, *id3), 0);
  // Fixed points are printed as cycles of their own, and the order is that of the cycle form, so
  // the identity counts down.
  EXPECT_EQ(capture_console([&] { cycle_print(rep); }), "(2 )(1 )(0 )\n");

  permutation p = make_perm({1, 0, 3, 4, 2});
  cycle_representation rep5 = make_rep(5);
  ASSERT_EQ(cycle_decomposition(rep5, p), 0);
  EXPECT_EQ(capture_console([&] { cycle_print(rep5); }), "(2 3 4 )(0 1 )\n");
  EXPECT_EQ(capture_console([&] { permutation_print(p); }), "1 0 3 4 2 \n");
  EXPECT_EQ(capture_console([&] { permutation_print(make_perm({})); }), "\n");

  cycle_representation one = make_rep(1);
  // make_rep fills in -7, which is no element, so the single entry is set by hand before printing.
  one.elements[0] = 0;
  EXPECT_EQ(capture_console([&] { cycle_print(one); }), "(0 )\n");
}

}  // namespace
}  // namespace vorna
