// The terminal progress lines; see progress.hpp.
#include "cli/progress.hpp"

#include <unistd.h>

#include <cstdio>

#include "core/util.hpp"

namespace vorna {

namespace {

constexpr double kLongestClock = 999999.0 * 3600.0 + 3599.0;  // 999999:59:59

}  // namespace

std::string clock_text(double seconds) {
  // The negated test also catches NaN, for which each comparison is false, and the -1.0 that
  // update() passes for an unknown time left.
  if (!(seconds >= 0.0)) return "--:--";
  // A budget of 1e308 s would overflow the conversion below.
  if (seconds >= kLongestClock) return ">999999:59:59";
  // Rounding comes before the choice of format, so 3599.6 s becomes 3600 and prints as 1:00:00,
  // not as 60:00.
  const auto s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return format_string("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return format_string("%02lld:%02lld", s / 60, s % 60);
}

progress_line::progress_line() : enabled_(isatty(2) == 1) {}

void progress_line::show(const std::string& text, bool always) {
  const auto now = std::chrono::steady_clock::now();
  // The first text after construction or finish() passes whatever the time, as shown_ is still
  // false.
  if (shown_ && !always && now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  // The carriage return goes back to column one without a new line, and ESC [K erases what a
  // longer previous text left to the right.
  std::fputs(("\r" + text + "\033[K").c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void progress_line::update(const run_progress& p) {
  if (!enabled_) return;
  // The mean time per generation so far, times the generations left: 40 s after 20 of 100 gives 2
  // * 80 = 160 s, shown as 02:40. Generation 0 has no mean yet and would divide by zero.
  const double eta =
      p.generation > 0 ? p.elapsed_seconds / p.generation * (p.number_of_generations - p.generation) : -1.0;
  show(format_string("generation %d of %d  best %.6f  elapsed %s  left %s", p.generation, p.number_of_generations,
                     static_cast<double>(p.best_score), clock_text(p.elapsed_seconds).c_str(),
                     clock_text(eta).c_str()),
       p.generation == p.number_of_generations);
}

void progress_line::update_polish(const search_progress& p) {
  if (!enabled_) return;
  show(format_string("polish  elapsed %.1f s  left %.1f s  best %.6f  %.1f M moves/s", p.elapsed_seconds,
                     p.remaining_seconds, p.best_score, p.moves_per_second / 1e6),
       false);
}

void progress_line::update_search(const search_progress& p) {
  if (!enabled_) return;
  // A first call in the construction phase doesn't count as a change, yet it still shows because
  // nothing is on the line.
  const bool changed = p.phase != phase_;
  phase_ = p.phase;
  show(format_string("%s  elapsed %s  left %s  best %.6f", search_phase_name(p.phase),
                     clock_text(p.elapsed_seconds).c_str(), clock_text(p.remaining_seconds).c_str(), p.best_score),
       changed);
}

void progress_line::finish() {
  if (shown_) std::fputs("\n", stderr);
  // A second call then writes nothing.
  shown_ = false;
}

}  // namespace vorna
