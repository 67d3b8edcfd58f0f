// A fixed team of worker threads kept for a population's lifetime. A phase
// hands slice t (t = 0 ... n-1) to worker t and returns once every slice is
// done; slice 0 runs on the calling thread. Starting and joining threads for
// every phase cost more than the phase itself on some machines, and which
// thread runs a slice changes nothing: a slice's work depends only on t.
#pragma once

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
  std::vector<std::thread> threads;         // n - 1 of them, for slices 1 ... n-1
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

// Runs job(context, t) for every slice t and waits for all of them. A slice
// that throws leaves its exception in w.errors[t] (the others run to
// completion); the entries of slices that succeeded are null. Allocates nothing.
void worker_team_run(worker_team& w, void (*job)(void*, vn_int), void* context);

// The same for any callable fn(t), borrowed for the call.
template <class F>
void worker_team_run(worker_team& w, F& fn) {
  worker_team_run(w, [](void* c, vn_int t) { (*static_cast<F*>(c))(t); }, &fn);
}

}  // namespace vorna
