// The worker team: every slice runs once per phase, slice 0 on the calling
// thread (or, in a watched team, every slice on a thread while the caller
// ticks), failures stay with their slice and are cleared by the next phase.
#include "core/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorna {
namespace {

TEST(WorkerTeam, RunsEverySliceOncePerPhaseAndKeepsFailuresPerSlice) {
  for (vn_int n : {1, 2, 7}) {
    vn_int failed = 99;
    auto team = worker_team_create(n, &failed);
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(team->threads.size(), static_cast<std::size_t>(n - 1));
    std::vector<int> runs(static_cast<std::size_t>(n), 0);
    std::thread::id slice0_thread;
    for (int phase = 0; phase < 300; ++phase) {
      const bool fail = phase % 100 == 3;
      auto job = [&](vn_int t) {
        ++runs[static_cast<std::size_t>(t)];
        if (t == 0) slice0_thread = std::this_thread::get_id();
        if (fail && t == n - 1) throw std::runtime_error("slice failed");
      };
      worker_team_run(*team, job);
      for (vn_int t = 0; t < n; ++t)
        EXPECT_EQ(team->errors[static_cast<std::size_t>(t)] != nullptr, fail && t == n - 1)
            << "n " << n << ", phase " << phase << ", slice " << t;
    }
    EXPECT_EQ(slice0_thread, std::this_thread::get_id());
    EXPECT_EQ(runs, std::vector<int>(static_cast<std::size_t>(n), 300)) << "n " << n;
  }
}

// A watched team runs every slice on a thread of its own while the caller
// ticks, and hands back the first failure by slice.
TEST(WorkerTeam, WatchedTeamTicksWhileEverySliceRunsElsewhere) {
  vn_int failed = 99;
  auto team = worker_team_create_watched(3, &failed);
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(team->threads.size(), 3u);
  std::atomic<int> ticks{0};
  std::atomic<bool> caller_ran{false};
  const std::thread::id caller = std::this_thread::get_id();
  auto job = [&](vn_int t) {
    if (std::this_thread::get_id() == caller) caller_ran = true;
    // Slice 1 waits for two ticks: a phase that never ticked would hang here
    // (the suite's timeout), one that ticks after the slices would not end.
    if (t == 1)
      while (ticks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (t == 2) throw std::runtime_error("slice 2");
  };
  auto tick = [&] { ++ticks; };
  worker_team_run(*team, job, tick, std::chrono::milliseconds(5));
  EXPECT_FALSE(caller_ran);
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(team->errors[0], nullptr);
  EXPECT_NE(team->errors[2], nullptr);
  EXPECT_THROW(worker_team_rethrow(*team), std::runtime_error);
}

TEST(WorkerTeam, ATeamOfNoneRunsNothing) {
  vn_int failed = 99;
  auto team = worker_team_create(0, &failed);
  ASSERT_NE(team, nullptr);
  int runs = 0;
  auto job = [&](vn_int) { ++runs; };
  worker_team_run(*team, job);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vorna
