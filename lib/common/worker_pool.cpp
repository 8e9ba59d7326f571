#include "common/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace kvq {

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads) {
  const int helpers = std::max(1, threads) - 1;
  helpers_.resize(static_cast<std::size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    Helper& helper = helpers_[static_cast<std::size_t>(i)];
    helper.pool = this;
    helper.worker = i + 1;
  }
  for (Helper& helper : helpers_) {
    if (const int failed = pthread_create(&helper.thread, nullptr, &StartHelper, &helper)) {
      // As std::thread would: the ones started are stopped again first.
      helpers_.resize(static_cast<std::size_t>(&helper - helpers_.data()));
      StopHelpers();
      throw std::system_error(failed, std::generic_category(), "pthread_create");
    }
  }
}

WorkerPool::~WorkerPool() { StopHelpers(); }

void WorkerPool::StopHelpers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_posted_.notify_all();
  for (Helper& helper : helpers_) pthread_join(helper.thread, nullptr);
  helpers_.clear();
}

void* WorkerPool::StartHelper(void* helper) {
  const auto& h = *static_cast<const Helper*>(helper);
  h.pool->Serve(h.worker);
  return nullptr;
}

void WorkerPool::Run(int tasks, const Work& work) {
  if (helpers_.empty()) {
    for (int task = 0; task < tasks; ++task) work(0, task);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    work_ = &work;
    tasks_ = tasks;
    next_task_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  job_posted_.notify_all();
  TakeTasks(0);
  std::unique_lock lock(mutex_);
  job_done_.wait(lock, [this] { return busy_ == 0; });
  work_ = nullptr;
}

void WorkerPool::TakeTasks(int worker) {
  for (int task = next_task_.fetch_add(1, std::memory_order_relaxed); task < tasks_;
       task = next_task_.fetch_add(1, std::memory_order_relaxed)) {
    (*work_)(worker, task);
  }
}

void WorkerPool::Serve(int worker) {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      job_posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    TakeTasks(worker);
    {
      const std::lock_guard lock(mutex_);
      --busy_;
    }
    job_done_.notify_one();
  }
}

}  // namespace kvq
