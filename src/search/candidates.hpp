// What the start builders share: the sparse candidate lists of topological
// similarity (the k best network-2 partners of every network-1 vertex) and
// the control that lets a long build obey the budget and the stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/types.hpp"
#include "search/search_types.hpp"

namespace vorna {

// For every network-1 vertex u, its k best network-2 partners by similarity,
// best first: partner[u * k + i], score[u * k + i] (scores in [0, 1], higher is
// more alike). A row with fewer than k partners is padded with partner -1 and
// score 0. Memory O(|V1| k), never |V1| x |V2|.
struct candidate_lists {
  vn_int n1 = 0, n2 = 0, k = 0;
  std::vector<vn_int> partner;
  std::vector<float> score;

  const vn_int* partners_of(vn_int u) const { return partner.data() + static_cast<std::size_t>(u) * k; }
  const float* scores_of(vn_int u) const { return score.data() + static_cast<std::size_t>(u) * k; }
  // The score of (u, v) when v is among u's candidates, else 0. O(k).
  float score_of(vn_int u, vn_int v) const {
    const vn_int* p = partners_of(u);
    for (vn_int i = 0; i < k; ++i)
      if (p[i] == v) return scores_of(u)[i];
    return 0.0f;
  }
};

// A build phase's limits: it checks expired() at least every 50 ms and, once
// it is true, returns the best it has (a partial map completed at random is
// fine). Copyable; the pointers are not owned.
struct build_control {
  const std::atomic<bool>* stop = nullptr;  // cooperative stop (Stop, SIGINT, closing)
  search_clock clock;                       // empty: the steady clock
  double deadline = 0.0;                    // clock reading; <= 0: none
  vn_int n_threads = 1;

  bool expired() const {
    if (stop && stop->load(std::memory_order_relaxed)) return true;
    return deadline > 0.0 && search_clock_now(clock) >= deadline;
  }
};

}  // namespace vorna
