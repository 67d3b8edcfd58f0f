// The one team of worker threads of the library: the genetic algorithm keeps
// one for a population's lifetime, the local search one for a search. A phase
// hands slice t (t = 0 ... n-1) to worker t and returns once every slice is
// done. Slice 0 runs on the calling thread, unless the team is watched: then
// every slice has a thread of its own and the calling thread watches the
// phase (progress, a stop). Starting and joining threads for every phase cost
// more than the phase itself on some machines, and which thread runs a slice
// changes nothing: a slice's work depends only on t.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/types.hpp"

namespace vorna {

struct worker_team {
  vn_int n = 1;
  vn_int first_thread_slice = 1;            // 0 in a watched team
  std::vector<std::thread> threads;         // for slices first_thread_slice ... n-1
  std::vector<std::exception_ptr> errors;   // of the last phase, by slice
  std::mutex m;
  std::condition_variable start_cv, done_cv;
  void (*job)(void*, vn_int) = nullptr;    // the phase's slice function and its context
  void* job_context = nullptr;
  std::uint64_t epoch = 0;                  // phases started so far
  vn_int pending = 0;                       // started slices not yet done
  bool stop = false;
  ~worker_team();                           // stops and joins the threads
};

// Starts the n - 1 threads of a team of n (none when n is 1). When a thread
// cannot be started, the ones already running are stopped and joined, *failed
// is set to its slice number and the result is null; *failed is -1 otherwise.
// Throws std::bad_alloc when the record itself cannot be allocated.
std::unique_ptr<worker_team> worker_team_create(vn_int n, vn_int* failed);
// The same with a thread for every slice (n threads); *failed is then also
// the number of threads that had started.
std::unique_ptr<worker_team> worker_team_create_watched(vn_int n, vn_int* failed);

// Runs job(context, t) for every slice t and waits for all of them. A slice
// that throws leaves its exception in w.errors[t] (the others run to
// completion); the entries of slices that succeeded are null. Allocates nothing.
void worker_team_run(worker_team& w, void (*job)(void*, vn_int), void* context);

// The same, calling tick(tick_context) on the calling thread every `period`
// while the slices run (meant for a watched team; on another, only once
// slice 0 is done).
void worker_team_run(worker_team& w, void (*job)(void*, vn_int), void* context, void (*tick)(void*),
                     void* tick_context, std::chrono::milliseconds period);

// The same for any callable fn(t) (and tick()), borrowed for the call.
template <class F>
void worker_team_run(worker_team& w, F& fn) {
  worker_team_run(w, [](void* c, vn_int t) { (*static_cast<F*>(c))(t); }, &fn);
}
template <class F, class Tick>
void worker_team_run(worker_team& w, F& fn, Tick& tick, std::chrono::milliseconds period) {
  worker_team_run(
      w, [](void* c, vn_int t) { (*static_cast<F*>(c))(t); }, &fn, [](void* c) { (*static_cast<Tick*>(c))(); },
      &tick, period);
}

// The first failure of the last phase, by slice, rethrown; nothing when all
// slices succeeded.
void worker_team_rethrow(const worker_team& w);

}  // namespace vorna
