// The crossover: the half-way step on hand-made cycle forms, the per-cycle
// inheritance, the one draw per child, and the shortest-path property over
// many random parent pairs.
#include "align/tensor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using testing::make_perm;

using vorna::testing::capture_console;

permutation random_perm(vn_int n, rng& r) {
  auto p = permutation_calloc(n);
  knuth_shuffle(*p, r);
  return *p;
}

bool is_permutation_of_degree(const permutation& p) {
  if (p.elements.size() != static_cast<std::size_t>(p.degree)) return false;
  std::vector<bool> seen(p.elements.size(), false);
  for (vn_int v : p.elements) {
    if (v < 0 || v >= p.degree || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = true;
  }
  return true;
}

// Cycles of a, counted by a plain walk (independent of cycle_decomposition).
vn_int count_cycles(const permutation& a) {
  std::vector<bool> seen(a.elements.size(), false);
  vn_int cycles = 0;
  for (std::size_t i = 0; i < a.elements.size(); ++i) {
    if (seen[i]) continue;
    ++cycles;
    for (std::size_t v = i; !seen[v]; v = static_cast<std::size_t>(a.elements[v])) seen[v] = true;
  }
  return cycles;
}

// Least number of exchanges turning b into a: n - cycles(a · b^-1).
vn_int distance(const permutation& a, const permutation& b) {
  permutation q = make_perm(std::vector<vn_int>(a.elements.size()));
  for (std::size_t i = 0; i < a.elements.size(); ++i)
    q.elements[static_cast<std::size_t>(b.elements[i])] = a.elements[i];
  return a.degree - count_cycles(q);
}

TEST(Tensor, AuxSpaceStartsAsIdentitiesOfTheDegree) {
  auto s = tensor_aux_space_malloc(6);
  ASSERT_TRUE(s->quotient && s->cycles && s->half);
  const std::vector<vn_int> id = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(s->quotient->elements, id);
  EXPECT_EQ(s->cycles->elements, id);
  EXPECT_EQ(s->half->elements, id);
  EXPECT_EQ(s->visited.size(), 6u);  // sized up front: a crossover allocates nothing
  tensor_aux_space_delete(std::move(s));
}

TEST(Tensor, WorkedExample) {
  const permutation p1 = make_perm({0, 1, 2, 3, 4, 5, 6, 7});
  const permutation p2 = make_perm({1, 2, 0, 4, 3, 6, 7, 5});
  auto s = tensor_aux_space_malloc(8);
  ASSERT_EQ(right_division(*s->quotient, p2, p1), 0);
  EXPECT_EQ(s->quotient->elements, p2.elements);
  ASSERT_EQ(cycle_decomposition(*s->cycles, *s->quotient, s->visited), 0);
  EXPECT_EQ(s->cycles->elements, std::vector<vn_int>({5, 6, 7, 3, 4, 0, 1, 2}));
  ASSERT_EQ(half_cycle(*s->half, *s->cycles, 5), 0);
  EXPECT_EQ(s->half->elements, std::vector<vn_int>({0, 2, 1, 3, 4, 5, 7, 6}));

  // tensor() does the same with the value it draws.
  rng r(123), copy(123);
  const vn_int drawn = copy.draw();
  permutation child = make_perm(std::vector<vn_int>(8, 0));
  tensor(child, p1, p2, *s, r);
  auto want = permutation_calloc(8);
  ASSERT_EQ(half_cycle(*want, *s->cycles, drawn), 0);
  EXPECT_EQ(child.elements, want->elements);
  EXPECT_TRUE(is_permutation_of_degree(child));
}

TEST(Tensor, HalfCycleMismatchLeavesOutputUntouched) {
  auto rep = cycle_representation_calloc(4);
  auto out = permutation_calloc(5);
  out->elements = {4, 3, 2, 1, 0};
  int status = 0;
  EXPECT_EQ(capture_console([&] { status = half_cycle(*out, *rep, 0); }), "Mismatch in degree\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out->elements, std::vector<vn_int>({4, 3, 2, 1, 0}));
}

// Parent 2 = q · parent 1, where q has cycles of the given lengths listed in
// cycle-form order (decreasing smallest element): the first listed cycle gets
// the highest numbers. Each row gives, per cycle, how many of its positions
// take parent 1's image and how many take parent 2's; it must hold for every
// parent 1 and every drawn offset.
TEST(Tensor, InheritancePerCycle) {
  struct Inherit {
    vn_int from1, from2;
  };
  struct Case {
    std::vector<vn_int> lengths;
    std::vector<Inherit> want;
  };
  const Case cases[] = {
      {{1, 1, 1}, {{1, 1}, {1, 1}, {1, 1}}},  // parents agree everywhere
      {{2}, {{2, 0}}},                       // one exchange: parent 1 wins
      {{2, 2}, {{2, 0}, {0, 2}}},            // first exchange from parent 1, second from parent 2
      {{3}, {{1, 1}}},                       // plus one bridge
      {{4}, {{2, 1}}},
      {{4, 4}, {{2, 1}, {1, 2}}},
      {{2, 3, 2, 4, 1}, {{2, 0}, {1, 1}, {0, 2}, {2, 1}, {1, 1}}},  // odd lengths keep the parity
      {{5}, {{2, 2}}},
      {{6, 6}, {{3, 2}, {2, 3}}},
  };
  rng r(77);
  for (const Case& c : cases) {
    vn_int n = 0;
    for (vn_int l : c.lengths) n += l;
    permutation q = make_perm(std::vector<vn_int>(static_cast<std::size_t>(n)));
    std::vector<vn_int> cycle_of(static_cast<std::size_t>(n));
    vn_int top = n;
    for (std::size_t k = 0; k < c.lengths.size(); ++k) {
      vn_int l = c.lengths[k];
      top -= l;
      for (vn_int j = 0; j < l; ++j) {
        q.elements[static_cast<std::size_t>(top + j)] = top + (j + 1) % l;
        cycle_of[static_cast<std::size_t>(top + j)] = static_cast<vn_int>(k);
      }
    }
    for (int trial = 0; trial < 12; ++trial) {
      permutation p1 = random_perm(n, r);
      permutation p2 = make_perm(std::vector<vn_int>(static_cast<std::size_t>(n)));
      ASSERT_EQ(product(p2, q, p1), 0);
      auto s = tensor_aux_space_malloc(n);
      permutation child = make_perm(std::vector<vn_int>(static_cast<std::size_t>(n)));
      tensor(child, p1, p2, *s, r);
      ASSERT_TRUE(is_permutation_of_degree(child));
      std::vector<Inherit> got(c.lengths.size(), Inherit{0, 0});
      for (vn_int i = 0; i < n; ++i) {
        auto k = static_cast<std::size_t>(cycle_of[static_cast<std::size_t>(p1.elements[static_cast<std::size_t>(i)])]);
        if (child.elements[static_cast<std::size_t>(i)] == p1.elements[static_cast<std::size_t>(i)]) ++got[k].from1;
        if (child.elements[static_cast<std::size_t>(i)] == p2.elements[static_cast<std::size_t>(i)]) ++got[k].from2;
      }
      for (std::size_t k = 0; k < c.lengths.size(); ++k) {
        EXPECT_EQ(got[k].from1, c.want[k].from1) << "row of " << c.lengths.size() << " cycles, cycle " << k;
        EXPECT_EQ(got[k].from2, c.want[k].from2) << "row of " << c.lengths.size() << " cycles, cycle " << k;
      }
    }
  }
}

TEST(Tensor, OneDrawPerChildAndSameDrawSameChild) {
  rng setup(8);
  const permutation p1 = random_perm(50, setup), p2 = random_perm(50, setup);
  auto s = tensor_aux_space_malloc(50);
  rng a(31), b(31), copy(31);
  permutation c1 = make_perm(std::vector<vn_int>(50)), c2 = c1;
  tensor(c1, p1, p2, *s, a);
  tensor(c2, p1, p2, *s, b);  // the space's stale contents must not matter
  EXPECT_EQ(c1.elements, c2.elements);
  copy.draw();
  EXPECT_EQ(a.draw(), copy.draw());

  // The parents' order matters: with one exchange between them the child is
  // always the first parent.
  const permutation q1 = make_perm({2, 0, 1, 3}), q2 = make_perm({2, 3, 1, 0});
  auto s4 = tensor_aux_space_malloc(4);
  permutation c3 = make_perm(std::vector<vn_int>(4));
  tensor(c3, q1, q2, *s4, a);
  EXPECT_EQ(c3.elements, q1.elements);
  tensor(c3, q2, q1, *s4, a);
  EXPECT_EQ(c3.elements, q2.elements);
}

// Many random parent pairs of several degrees, including pairs that agree on
// most positions (parent 2 = parent 1 with a few positions reshuffled).
TEST(Tensor, ChildLiesOnAShortestPathAndKeepsAgreedImages) {
  rng r(20240601);
  for (vn_int n : {1, 2, 3, 4, 5, 8, 13, 64, 301}) {
    auto s = tensor_aux_space_malloc(n);
    for (int trial = 0; trial < 200; ++trial) {
      permutation p1 = random_perm(n, r);
      permutation p2 = p1;
      if (trial % 2 == 0) {
        p2 = random_perm(n, r);
      } else {
        vn_int k = 1 + random_range(r, n);
        for (vn_int j = 0; j < k; ++j) swap(&p2.elements[static_cast<std::size_t>(random_range(r, n))],
                                            &p2.elements[static_cast<std::size_t>(random_range(r, n))]);
      }
      permutation child = make_perm(std::vector<vn_int>(static_cast<std::size_t>(n), -1));
      tensor(child, p1, p2, *s, r);
      ASSERT_TRUE(is_permutation_of_degree(child)) << "degree " << n;
      for (vn_int i = 0; i < n; ++i) {
        auto u = static_cast<std::size_t>(i);
        if (p1.elements[u] == p2.elements[u]) {
          ASSERT_EQ(child.elements[u], p1.elements[u]);
        }
      }
      const vn_int d = distance(p1, p2);
      ASSERT_EQ(distance(p1, child) + distance(child, p2), d) << "degree " << n << " trial " << trial;
      // Half-way: odd cycles split evenly and the even-length ones alternate
      // between one more and one fewer step, the first taking one more from parent 1.
      const vn_int d1 = distance(p1, child);
      ASSERT_TRUE(2 * d1 == d || 2 * d1 == d - 1) << "d = " << d << ", d(p1, child) = " << d1;
    }
  }
}

TEST(Tensor, AlignmentTensorChangesOnlyThePermutation) {
  rng r(4);
  alignment p1, p2, child;
  p1.perm = std::make_unique<permutation>(random_perm(10, r));
  p2.perm = std::make_unique<permutation>(random_perm(10, r));
  child.perm = permutation_calloc(10);
  child.score = 0.5f;
  child.conserved_edges = 3;
  child.is_computed = 1;
  auto s = tensor_aux_space_malloc(10);
  rng a(9), b(9);
  alignment_tensor(child, p1, p2, *s, a);
  permutation direct = make_perm(std::vector<vn_int>(10));
  tensor(direct, *p1.perm, *p2.perm, *s, b);
  EXPECT_EQ(child.perm->elements, direct.elements);
  EXPECT_EQ(child.score, 0.5f);
  EXPECT_EQ(child.conserved_edges, 3);
  EXPECT_EQ(child.is_computed, 1);
}

}  // namespace
}  // namespace vorna
