// The checks and options of a timed search run; see timed_request.hpp.
#include "app/timed_request.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/run_config.hpp"
#include "core/console.hpp"
#include "core/line_reader.hpp"
#include "core/numbers.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

// Prepares and starts a timed search, and reads the budget and seed texts of a form.
// run_timed_request supplies a network loader and a seed where the caller gave none, then hands
// over to run_timed_search and turns a cancelled read into an ordinary result. The two text
// readers work alike: they clear the output, take blank text as no value, and on bad text record a
// fixed message and return false.
const char* const kTimeBudgetMessage =
    "\"Time Budget (seconds)\" must be a number of seconds greater than 0 (or empty for the genetic algorithm)";
const char* const kSeedMessage =
    "\"Seed\" must be a whole number from 0 to 4294967295 (or empty for a seed from the clock)";

bool cap_search_threads(vn_int& threads, const char* what, std::string& warning, const char* who, const char* verb) {
  // A count of exactly 256 passes and leaves warning untouched; 300 is cut to 256.
  if (threads <= kMaxSearchThreads) return false;
  // Formatted before the assignment below, since the message quotes the count as it was asked for.
  warning = format_string("%s %d is more than %s uses; %s with %d threads", what, threads, who, verb,
                          kMaxSearchThreads);
  threads = kMaxSearchThreads;
  return true;
}

timed_run_result run_timed_request(const vornaparams& p, timed_run_options options,
                                   const std::function<void(const char*)>& warn) {
  // A loader set by the caller is kept, and then no warning about the reading time is given here.
  if (!options.load_pair) {
    // The lambda refers to this function's own options and parameters, so it must not be kept or
    // called after the function returns.
    options.load_pair = [&p, &options, &warn] {
      const double t0 = search_clock_now(options.clock);
      network_pair nets = load_network_pair(run_config_of(p, options.similarity_kind, options.go));
      const double took = search_clock_now(options.clock) - t0;
      // Moves of 0 or less mean a timed run. With a budget of 10 s, a read of 12 s warns; a move
      // budget never does.
      if (options.moves <= 0 && took > options.seconds && warn)
        warn(format_string("reading the inputs took %.1f s, more than the whole budget of %g s: the search gets no "
                           "time, and the files hold a start map",
                           took, options.seconds)
                 .c_str());
      return nets;
    };
  }
  // Drawn here so that a run cancelled while reading still knows its seed.
  if (!options.seed) options.seed = clock_seed();
  // Set up before the call because the loader runs inside run_timed_search.
  read_watch watch(options.stop, options.interrupt);
  try {
    return run_timed_search(p, options);
  } catch (const read_cancelled& c) {
    // Only a cancelled read is handled here; other exceptions go on to the caller. The seed was
    // filled in above, so it can be dereferenced.
    timed_run_result out;
    out.outcome = c.interrupted ? run_outcome::interrupted : run_outcome::stopped;
    out.seed = *options.seed;
    out.n_threads = p.number_of_threads;
    const std::string text = c.interrupted ? "Interrupted while reading the inputs: no files were written.\n"
                                           : "Stopped while reading the inputs: no files were written.\n";
    console_print(text);
    console_flush();
    vn_finalstr_set(text);
    return out;
  }
}

const char* const kDefaultBudgetRule = "20 s plus 1 s per 1,000 edges of the two networks, at most 600 s";

double default_search_seconds(const graph& network1, const graph& network2) {
  // Converted before adding, so the sum cannot overflow an integer type.
  const double edges = static_cast<double>(network1.n_edges) + static_cast<double>(network2.n_edges);
  // For example, 58,500 edges give 20 + 58 = 78 s, and the cap is reached at 580,000 edges.
  return std::min(600.0, 20.0 + std::floor(edges / 1000.0));
}

namespace {

// The text between leading and trailing white space; empty when blank.
std::string trimmed(const std::string& text) { return trimmed_copy(text.c_str()); }

}  // namespace

bool read_time_budget(const std::string& text, std::optional<double>& seconds) {
  const std::string t = trimmed(text);
  // Cleared first, so a failure leaves no value rather than the old one.
  seconds.reset();
  if (t.empty()) return true;
  // A plain decimal number without a sign: strtod also takes hex, "inf" and
  // "nan". Its range is the request's to check.
  double value = 0.0;
  if (t[0] == '-' || t[0] == '+' || parse_plain_real(t, false, value) != number_check::ok) {
    vn_error("%s", kTimeBudgetMessage);
    return false;
  }
  // A 0 gets this far and is refused later by check_search_seconds.
  seconds = value;
  return true;
}

bool read_seed(const std::string& text, std::optional<std::uint32_t>& seed) {
  const std::string t = trimmed(text);
  seed.reset();
  if (t.empty()) return true;
  // No sign: strtoul takes "-1" as 4294967295.
  std::int64_t value = 0;
  // The value is read as 64 bits and held to the largest 32-bit number, so the cast below loses
  // nothing.
  if (t[0] == '-' || parse_plain_integer(t, 0, 4294967295ll, value) != number_check::ok) {
    vn_error("%s", kSeedMessage);
    return false;
  }
  seed = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace vorna
