// The crossover: a child half-way from parent 1 towards parent 2 along the
// cycles of parent2 · parent1^-1. O(|V2|) per child, no allocation once the
// per-worker scratch space exists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "align/permutation.hpp"

namespace vorna {

struct alignment;

struct tensor_aux_space {
  std::unique_ptr<permutation> quotient;
  std::unique_ptr<cycle_representation> cycles;
  std::unique_ptr<permutation> half;
  std::vector<std::uint8_t> visited;  // cycle_decomposition's flags, reused
};

std::unique_ptr<tensor_aux_space> tensor_aux_space_malloc(vn_int degree);
void tensor_aux_space_delete(std::unique_ptr<tensor_aux_space> s);

int half_cycle(permutation& out, const cycle_representation& rep, vn_int r);

// child = crossover(parent1, parent2), drawing exactly one value from `r`.
void tensor(permutation& child, const permutation& parent1, const permutation& parent2,
            tensor_aux_space& space, rng& r);
// tensor() on the three alignments' perm; touches nothing else of the child.
void alignment_tensor(alignment& child, const alignment& parent1, const alignment& parent2,
                      tensor_aux_space& space, rng& r);

}  // namespace vorna
