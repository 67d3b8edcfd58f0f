// The timed search as the front ends start it: the thread cap of every
// search, the start of a checked timed request (run_timed_request), the
// default budget of `vorna align`, and the window's readings of its budget
// and seed fields. The request itself is checked in request.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/params.hpp"
#include "app/timed_run.hpp"

namespace vorna {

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
// generational run); otherwise a plain decimal number without a sign,
// nothing after it but blanks (whether it is a budget the request decides).
// Anything else records kTimeBudgetMessage with vn_error and returns false.
extern const char* const kTimeBudgetMessage;
bool read_time_budget(const std::string& text, std::optional<double>& seconds);

// The window's "Seed" text: empty or blank gives nullopt (a seed from the
// clock); otherwise a decimal number from 0 to 4294967295 (no sign, nothing
// after it but blanks). A value that would wrap around, a sign or any other
// text records kSeedMessage with vn_error and returns false.
extern const char* const kSeedMessage;
bool read_seed(const std::string& text, std::optional<std::uint32_t>& seed);

}  // namespace vorna
