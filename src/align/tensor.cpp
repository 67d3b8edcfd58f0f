// The crossover. The child is parent 1 moved half-way towards parent 2 along
// the cycles of q = parent2 · parent1^-1: on every cycle of q it keeps a run of
// parent 1's images, takes the rest from parent 2 and bridges the two, so it
// lies on a shortest exchange path between the parents.
#include "align/tensor.hpp"

#include <cstdio>
#include <new>

#include "align/alignment.hpp"
#include "core/console.hpp"
#include "core/status.hpp"

namespace vorna {

std::unique_ptr<tensor_aux_space> tensor_aux_space_malloc(vn_int degree) {
  std::unique_ptr<tensor_aux_space> s;
  vn_alloc("Error allocating auxiliary space. Not enough memory?",
           [&] { s = std::make_unique<tensor_aux_space>(); });
  s->quotient = permutation_calloc(degree);
  s->cycles = cycle_representation_calloc(degree);
  s->half = permutation_calloc(degree);
  // Sized now, on the interface thread, so a crossover on a worker never allocates.
  vn_alloc("Error allocating cycle map. Not enough memory?",
           [&] { s->visited.resize(static_cast<std::size_t>(s->quotient->degree)); });
  return s;
}

void tensor_aux_space_delete(std::unique_ptr<tensor_aux_space> s) { s.reset(); }

int half_cycle(permutation& out, const cycle_representation& rep, vn_int r) {
  if (out.degree != rep.degree) {
    permutation_report_mismatch();
    return 1;
  }
  const vn_int n = rep.degree;
  const vn_int* cyc = rep.elements.data();
  vn_int* o = out.elements.data();
  vn_int b = 0;  // alternates over the even-length cycles
  vn_int s = 0;
  while (s < n) {
    const vn_int* c = cyc + s;
    const vn_int c0 = c[0];
    vn_int len = 1;
    while (s + len < n && c[len] >= c0) ++len;
    if (len == 1) {
      o[c0] = c0;
    } else {
      const vn_int k = len - 1;
      vn_int f;
      if (k % 2 == 1) {
        b = 1 - b;
        f = k / 2 + b;
      } else {
        f = k / 2;
      }
      const vn_int t = mod(r, len);
      // Positions t ... t + len stay below 2 * len, so one wrap is enough.
      auto at = [&](vn_int p) { return c[p >= len ? p - len : p]; };
      for (vn_int j = 1; j <= f; ++j) {
        vn_int v = at(t + j);
        o[v] = v;
      }
      const vn_int m = t + f + 1;
      o[c[t]] = at(m);
      for (vn_int p = m; p <= t + len - 1; ++p) o[at(p)] = at(p + 1);
    }
    s += len;
  }
  return 0;
}

void tensor(permutation& child, const permutation& parent1, const permutation& parent2,
            tensor_aux_space& space, rng& r) {
  // Each step reports its own degree mismatch; in a run all degrees are |V2|.
  right_division(*space.quotient, parent2, parent1);
  cycle_decomposition(*space.cycles, *space.quotient, space.visited);
  const vn_int offset = r.draw();
  half_cycle(*space.half, *space.cycles, offset);
  product(child, *space.half, parent1);
}

void alignment_tensor(alignment& child, const alignment& parent1, const alignment& parent2,
                      tensor_aux_space& space, rng& r) {
  tensor(*child.perm, *parent1.perm, *parent2.perm, space, r);
}

}  // namespace vorna
