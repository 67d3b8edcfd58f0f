// The small types of the search's interface (phases, clock, progress,
// migration), apart from the search itself so that front ends can name them
// without the scoring headers. See search.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "align/permutation.hpp"

namespace vorna {

enum class search_phase { construction, search, polish, writing };

// "construction", "search", "polish" or "writing files".
const char* search_phase_name(search_phase p);

// Seconds on a monotonic clock from any origin. It is read from every search
// thread, so it must be thread-safe. Empty: the steady clock.
using search_clock = std::function<double()>;

// A clock reading of `clock`, or of the steady clock when it is empty.
double search_clock_now(const search_clock& clock);

struct search_progress {
  search_phase phase = search_phase::search;
  double best_score = 0.0;         // best objective over all threads so far (0 before the search)
  double elapsed_seconds = 0.0;    // since the run (or the search) started
  double remaining_seconds = 0.0;  // of the wall budget; an estimate for a move budget
  std::int64_t moves = 0;          // all threads together
  double moves_per_second = 0.0;   // all threads together
  double temperature = 0.0;        // of thread 0
};

// What the migration hook sees at one meeting point.
struct search_migration {
  std::int64_t point = 0;                 // 1 for the first meeting point
  std::int64_t moves_per_thread = 0;      // moves each thread has made since its calibration
  std::vector<permutation> best;          // copies of the best maps seen, best first (at most migration_count)
  std::vector<double> best_scores;        // their objectives
};
// Returns maps (permutations of degree |V2|) to insert; each replaces the
// member with the lowest current objective that is not the best member, and
// is rescored (with one thread, the one member takes a map only when it beats
// the best that member has seen). An empty result inserts nothing.
using search_migration_hook = std::function<std::vector<permutation>(const search_migration&)>;

}  // namespace vorna
