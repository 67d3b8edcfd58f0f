// The population: members (positions 0 ... size-1, ranked best first), the
// breeding block (size ... 2*size-n_elite-1) and the per-worker scratch spaces;
// parallel scoring, ranking, the generation step and the statistics output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/tensor.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct population {
  std::vector<std::unique_ptr<alignment>> alignments;  // 2 * size - n_elite
  vn_int size = 0;
  vn_int n_elite = 0;
  vn_int n_children = 0;
  vn_int n_threads = 1;
  std::vector<std::unique_ptr<tensor_aux_space>> tensor_spaces;   // one per worker
  std::vector<std::unique_ptr<compute_aux_space>> compute_spaces; // one per worker
  rng* interface_rng = nullptr;          // the run's generator (interface thread), not owned
  std::optional<std::uint32_t> seed;     // given seed; calendar time when empty
  bool reference = false;                // reference paths: Eigen scoring, linear roulette
};

}  // namespace vorna
