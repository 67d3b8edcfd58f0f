// The checks and options of a timed search run; see timed_request.hpp.
#include "app/timed_request.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

const char* const kTimeBudgetMessage =
    "\"Time Budget (seconds)\" must be a number of seconds greater than 0 (or empty for the genetic algorithm)";
const char* const kSeedMessage =
    "\"Seed\" must be a whole number from 0 to 4294967295 (or empty for a seed from the clock)";

std::optional<timed_run_options> prepare_timed_run(vornaparams& p, const timed_request& request,
                                                   const std::function<void(const char*)>& advise) {
  if (!validate_params(p, advise)) return std::nullopt;
  timed_run_options options;
  options.seed = request.seed;
  if (request.moves > 0)
    options.moves = request.moves;
  else
    options.seconds = request.seconds;
  return options;
}

const char* const kDefaultBudgetRule = "20 s plus 1 s per 1,000 edges of the two networks, at most 600 s";

double default_search_seconds(const graph& network1, const graph& network2) {
  const double edges = static_cast<double>(network1.n_edges) + static_cast<double>(network2.n_edges);
  return std::min(600.0, 20.0 + std::floor(edges / 1000.0));
}

namespace {

// The text between leading and trailing white space; empty when blank.
std::string trimmed(const std::string& text) { return trimmed_copy(text.c_str()); }

}  // namespace

bool read_time_budget(const std::string& text, std::optional<double>& seconds) {
  const std::string t = trimmed(text);
  seconds.reset();
  if (t.empty()) return true;
  // strtod also takes hex, "inf" and "nan"; only a plain decimal number is a budget.
  bool plain = true;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) plain = false;
  char* end = nullptr;
  errno = 0;
  const double value = plain ? std::strtod(t.c_str(), &end) : 0.0;
  if (!plain || end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(value) || !(value > 0.0)) {
    vn_error("%s", kTimeBudgetMessage);
    return false;
  }
  seconds = value;
  return true;
}

bool read_seed(const std::string& text, std::optional<std::uint32_t>& seed) {
  const std::string t = trimmed(text);
  seed.reset();
  if (t.empty()) return true;
  // Digit by digit, so that nothing wraps around (strtoul takes "-1" as 4294967295).
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9' || (value = value * 10 + static_cast<std::uint64_t>(c - '0')) > 4294967295ull) {
      vn_error("%s", kSeedMessage);
      return false;
    }
  }
  seed = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace vorna
