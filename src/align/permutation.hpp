// Permutations of 0 ... n-1 and their cycle form. Composition a·b applies b
// first: (a·b)(i) = a(b(i)). Operations that take an output record return 0 on
// success and 1 on a degree mismatch, announced by printing "Mismatch in degree".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/rng.hpp"
#include "core/types.hpp"

namespace vorna {

struct permutation {
  std::vector<vn_int> elements;  // element i is the image of i
  vn_int degree = 0;             // == elements.size()
};

// Cycle form: each cycle starts at its smallest element, cycles in decreasing
// order of their smallest elements (the cycle through 0 last), no separators.
struct cycle_representation {
  std::vector<vn_int> elements;
  vn_int degree = 0;
};

std::unique_ptr<permutation> permutation_calloc(vn_int degree);  // the identity
void permutation_delete(std::unique_ptr<permutation> p);
std::unique_ptr<cycle_representation> cycle_representation_calloc(vn_int degree);  // 0 ... n-1
void cycle_representation_delete(std::unique_ptr<cycle_representation> c);

inline vn_int evaluate(const permutation& p, vn_int i) { return p.elements[static_cast<std::size_t>(i)]; }
void swap(vn_int* a, vn_int* b);
vn_int mod(vn_int a, vn_int b);              // least non-negative residue
vn_int random_range(rng& r, vn_int n);       // one draw modulo n

// A one-to-one map into 0 ... n-1 (map[u] the image of u) as a permutation of
// degree n: the map, then the values it leaves unused in increasing order,
// the form every start map and refined map takes.
permutation permutation_from_map(std::span<const vn_int> map, vn_int n);

// In-place Fisher-Yates shuffle of the current contents; draws degree - 1 values.
void knuth_shuffle(permutation& p, rng& r);
void permutation_randomize(permutation& p, rng& r);

vn_int intersection_count(const permutation& a, const permutation& b);  // -1 on mismatch
int inverse(permutation& out, const permutation& p);
int product(permutation& out, const permutation& a, const permutation& b);         // a·b
int right_division(permutation& out, const permutation& a, const permutation& b);  // a·b^-1

// Fills rep with the cycle form of p. The visited flags come from `flags`
// (grown only when shorter than the degree) so that repeated calls allocate
// nothing. Safe on a worker: if the flags cannot be grown it throws
// std::runtime_error("Error allocating cycle map. Not enough memory?") for the
// caller to carry home and report.
int cycle_decomposition(cycle_representation& rep, const permutation& p, std::vector<std::uint8_t>& flags);
// Same with its own temporary flags; interface thread only: an allocation
// failure is reported through vn_error and vn_quit.
int cycle_decomposition(cycle_representation& rep, const permutation& p);

// Prints "Mismatch in degree" on the console (the degree-mismatch report of
// every operation that returns 1).
void permutation_report_mismatch();

// The elements, then the cycles "(a b )(c )", on the console.
void permutation_print(const permutation& p);
void cycle_print(const cycle_representation& rep);

}  // namespace vorna
