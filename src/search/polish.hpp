// Polishing finished alignments with the local search: the step shared by
// `vorna align --polish` (after the generations) and `vorna polish` (any
// alignment file).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/search_state.hpp"
#include "search/search.hpp"

namespace vorna {

struct polish_settings {
  double seconds = 0.0;
  std::int64_t moves = 0;  // > 0: exactly this many moves per thread (calibration included) instead of a timed budget
  vn_int n_threads = 1;
  std::uint32_t seed = 0;
  const std::atomic<bool>* stop = nullptr;
  search_clock clock;  // empty: the steady clock
  std::function<void(const search_progress&)> on_progress;
  std::int64_t migration_interval = 0;  // see search_options
  vn_int migration_count = 1;
  search_migration_hook on_migration;
};

struct polish_outcome {
  std::unique_ptr<alignment> best;  // scored; its networks are those of the starts
  float start_score = 0.0f;         // score of the best start
  search_result search;  // its best was moved to `best`
};

// Anneals one start per thread, taken from `starts` in order (the best first;
// fewer starts than threads are reused from the front). The starts must be
// scored and share their two networks.
polish_outcome polish_alignments(const carrier& c, const std::vector<const alignment*>& starts,
                                 const polish_settings& settings);

// One line for the completion message, e.g. "Polished the best alignment by
// local search for 60 s (15 threads, 436207616 moves each): score 0.412345 ->
// 0.871234\n". The moves are every move a thread made, the calibration's
// included; with a fixed budget, the same seed and thread count repeat the
// search exactly.
std::string polish_summary(const polish_settings& settings, const polish_outcome& outcome);

}  // namespace vorna
