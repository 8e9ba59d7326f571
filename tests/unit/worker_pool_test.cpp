// The worker pool's threads: when they start and the stacks they run on.
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kvq {
namespace {

// A pool made to start later starts at its first job, posted or run, and
// one never started ends without waiting for threads it never had.
TEST(Threads, APoolStartedLaterRunsItsJobs) {
  { WorkerPool never(4, false); }
  for (const bool post : {false, true}) {
    WorkerPool pool(4, false);
    std::vector<std::atomic<int>> runs(50);
    const WorkerPool::Work work = [&](int, int task) {
      runs[static_cast<std::size_t>(task)].fetch_add(1);
    };
    if (post) {
      pool.Post(50, work);
      pool.Finish();
    } else {
      pool.Run(50, work);
    }
    for (std::size_t task = 0; task < runs.size(); ++task) {
      ASSERT_EQ(runs[task].load(), 1) << (post ? "posted" : "run") << ", task " << task;
    }
  }
}

// The helpers' own stacks hold as much as a thread of the C library's: a
// megabyte of locals on every helper at once.
TEST(Threads, HelpersHaveRoomOnTheirStacks) {
  WorkerPool pool(4);
  std::atomic<std::uint64_t> total = 0;
  const WorkerPool::Work work = [&](int worker, int task) {
    std::array<std::uint8_t, 1 << 20> local;
    for (std::size_t i = 0; i < local.size(); i += 512) {
      local[i] = static_cast<std::uint8_t>(worker + task + i);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < local.size(); i += 512) sum += local[i];
    total.fetch_add(sum);
  };
  pool.Post(12, work);
  pool.Finish();
  EXPECT_GT(total.load(), 0u);
}

}  // namespace
}  // namespace kvq
