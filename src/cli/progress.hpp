// The progress lines of `vorna` on a terminal: one line on standard error,
// rewritten in place at most four times a second and ended by finish().
// Nothing is written when standard error is not a terminal.
#pragma once

#include <chrono>
#include <string>

#include "app/driver.hpp"
#include "search/search_types.hpp"

namespace vorna {

class progress_line {
 public:
  progress_line();
  // Generations: number, best score, elapsed and estimated time left; the
  // last generation is always shown.
  void update(const run_progress& p);
  // Local search (polish): elapsed and remaining time, best score and moves
  // per second.
  void update_polish(const search_progress& p);
  // Timed search: phase, elapsed and remaining time, best score; a new phase
  // is always shown.
  void update_search(const search_progress& p);
  // Ends a shown line with a line feed; the next update starts a new one.
  void finish();

 private:
  // Rewrites the line with `text` unless the last refresh is too recent
  // (`always` shows it anyway).
  void show(const std::string& text, bool always);

  bool enabled_;
  bool shown_ = false;
  search_phase phase_ = search_phase::construction;
  std::chrono::steady_clock::time_point last_{};
};

// "mm:ss", "h:mm:ss" from an hour on, "--:--" when unknown (negative or NaN),
// ">999999:59:59" beyond that (a budget may be as large as a double holds).
std::string clock_text(double seconds);

}  // namespace vorna
