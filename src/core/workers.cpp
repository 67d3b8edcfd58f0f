// The worker team; see workers.hpp.
#include "core/workers.hpp"

#include <new>
#include <system_error>

namespace vorna {

namespace {

// Runs one job at a time across a lasting set of threads. worker_team_run publishes the job, the
// pending count and a new epoch under the mutex; each worker wakes on that epoch, runs its slice
// unlocked and lowers the count, and the last one wakes the caller. Exceptions wait in per-slice
// slots for worker_team_rethrow. Phases must not overlap, because they share the job, the count
// and the slots.
void worker_main(worker_team& w, vn_int t) {
  std::uint64_t seen = 0;
  for (;;) {
    void (*job)(void*, vn_int) = nullptr;
    void* context = nullptr;
    {
      std::unique_lock<std::mutex> lock(w.m);
      // Comparing epochs means a phase published before this thread first waits is still noticed
      // (epoch 1 against seen 0), and a finished phase is not run twice.
      w.start_cv.wait(lock, [&] { return w.stop || w.epoch != seen; });
      if (w.stop) return;
      seen = w.epoch;
      job = w.job;
      context = w.job_context;
    }
    try {
      job(context, t);
    } catch (...) {
      w.errors[static_cast<std::size_t>(t)] = std::current_exception();
    }
    // The error slot is written before the count drops under the lock, so the
    // caller sees it once it has seen the count reach zero.
    std::lock_guard<std::mutex> lock(w.m);
    if (--w.pending == 0) w.done_cv.notify_one();
  }
}

void stop_and_join(worker_team& w) {
  {
    std::lock_guard<std::mutex> lock(w.m);
    // Set under the mutex so that a worker cannot test the old value and then sleep through the
    // notification.
    w.stop = true;
  }
  w.start_cv.notify_all();
  for (std::thread& th : w.threads)
    if (th.joinable()) th.join();
  w.threads.clear();
}

std::unique_ptr<worker_team> team_create(vn_int n, vn_int first_thread_slice, vn_int* failed) {
  *failed = -1;
  auto w = std::make_unique<worker_team>();
  w->n = n;
  w->first_thread_slice = first_thread_slice;
  w->errors.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  w->threads.reserve(static_cast<std::size_t>(n > first_thread_slice ? n - first_thread_slice : 0));
  for (vn_int t = first_thread_slice; t < n; ++t) {
    try {
      w->threads.emplace_back(worker_main, std::ref(*w), t);
    } catch (const std::system_error&) {
      *failed = t;
    } catch (const std::bad_alloc&) {
      *failed = t;
    }
    if (*failed >= 0) {
      // The started threads hold a reference to *w, so they must end before it is freed.
      stop_and_join(*w);
      return nullptr;
    }
  }
  return w;
}

}  // namespace

worker_team::~worker_team() { stop_and_join(*this); }

std::unique_ptr<worker_team> worker_team_create(vn_int n, vn_int* failed) { return team_create(n, 1, failed); }

std::unique_ptr<worker_team> worker_team_create_watched(vn_int n, vn_int* failed) {
  return team_create(n, 0, failed);
}

void worker_team_run(worker_team& w, void (*job)(void*, vn_int), void* context, void (*tick)(void*),
                     void* tick_context, std::chrono::milliseconds period) {
  for (std::exception_ptr& e : w.errors) e = nullptr;
  if (w.n < 1) return;  // a team of none has no slice to run
  const vn_int on_threads = w.n - w.first_thread_slice;
  if (on_threads > 0) {
    {
      std::lock_guard<std::mutex> lock(w.m);
      w.job = job;
      w.job_context = context;
      // Counts slices on threads only: a team of 4 waits for 3, a watched one for 4.
      w.pending = on_threads;
      ++w.epoch;
    }
    w.start_cv.notify_all();
  }
  if (w.first_thread_slice > 0) {
    try {
      job(context, 0);
    } catch (...) {
      // Caught here so that the caller still waits below; the other slices may be using context.
      w.errors[0] = std::current_exception();
    }
  }
  if (on_threads > 0) {
    std::unique_lock<std::mutex> lock(w.m);
    if (!tick) {
      w.done_cv.wait(lock, [&] { return w.pending == 0; });
      return;
    }
    while (!w.done_cv.wait_for(lock, period, [&] { return w.pending == 0; })) {
      // Released during the tick so that finishing workers can lower the count.
      lock.unlock();
      tick(tick_context);
      lock.lock();
    }
  }
}

void worker_team_run(worker_team& w, void (*job)(void*, vn_int), void* context) {
  worker_team_run(w, job, context, nullptr, nullptr, std::chrono::milliseconds(0));
}

void worker_team_rethrow(const worker_team& w) {
  for (const std::exception_ptr& e : w.errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace vorna
