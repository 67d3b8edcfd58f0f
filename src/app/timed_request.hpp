// What a front end asks of the timed search (a budget and a seed) and what
// both front ends make of it: `vorna align --seconds/--moves` and the
// window's time budget check the record and build the options of
// run_timed_search here, so the same settings give the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/driver.hpp"
#include "app/params.hpp"

namespace vorna {

struct timed_request {
  double seconds = 0.0;               // wall budget of the whole run, used when moves == 0
  std::int64_t moves = 0;             // > 0: deterministic budget instead, moves per thread
  std::optional<std::uint32_t> seed;  // the calendar time when empty
};

// Most threads a search starts (the timed search and the polish, in every
// front end). Every thread runs its own chain, so more only share the
// processors, and thousands of them cost seconds to start or fail past the
// system's limit after the networks are loaded.
inline constexpr vn_int kMaxSearchThreads = 256;

// Cuts `threads` to kMaxSearchThreads; true when it was cut, and then
// `warning` holds "<what> N is more than the search uses; searching with 256
// threads" (`verb` "searching" or "polishing", `who` "the search" or
// "polish"), for the front end to show as a warning.
bool cap_search_threads(vn_int& threads, const char* what, std::string& warning, const char* who = "the search",
                        const char* verb = "searching");

// Checks the record as every run is checked (validate_params: the fixed
// order, its messages through vn_error, its rewrites of the record) and
// returns the options of run_timed_search for the request; nullopt after the
// first failed check. The caller adds the stop flag and the progress callback.
std::optional<timed_run_options> prepare_timed_run(vornaparams& p, const timed_request& request,
                                                   const std::function<void(const char*)>& advise);

// run_timed_search as a front end starts it: the reading of the inputs is
// watched by options.stop and options.interrupt, so a stop or a signal while
// a huge file is read ends the run there (nothing is written; the outcome is
// stopped or interrupted, and the completion text, also printed, says so);
// and when the reading alone takes longer than a time budget, `warn` says so
// once it is done (the search then gets no time: the files hold a start map).
// Fatal errors as run_timed_search.
timed_run_result run_timed_request(const vornaparams& p, timed_run_options options,
                                   const std::function<void(const char*)>& warn);

// The budget of `vorna align` when neither a budget nor a generational option
// is given: 20 s plus 1 s per 1,000 edges of the two networks, at most 600 s,
// in whole seconds (loading a pair costs little beside the search, whose need
// grows with the edges it has to match). O(1).
double default_search_seconds(const graph& network1, const graph& network2);
extern const char* const kDefaultBudgetRule;

// The window's "Time Budget (seconds)" text: empty or blank gives nullopt (the
// generational run); otherwise a finite number of seconds greater than 0,
// nothing after it but blanks. Anything else records kTimeBudgetMessage with
// vn_error and returns false.
extern const char* const kTimeBudgetMessage;
bool read_time_budget(const std::string& text, std::optional<double>& seconds);

// The window's "Seed" text: empty or blank gives nullopt (a seed from the
// clock); otherwise a decimal number from 0 to 4294967295 (no sign, nothing
// after it but blanks). A value that would wrap around, a sign or any other
// text records kSeedMessage with vn_error and returns false.
extern const char* const kSeedMessage;
bool read_seed(const std::string& text, std::optional<std::uint32_t>& seed);

}  // namespace vorna
