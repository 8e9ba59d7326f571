#include "common/worker_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace kvq {

namespace {

// As much as the C library gives a thread by default (with the usual 8 MB
// limit); only the pages a helper touches are ever taken.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

std::size_t PageBytes() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads, bool start_now) {
  const int helpers = std::max(1, threads) - 1;
  helpers_.resize(static_cast<std::size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    Helper& helper = helpers_[static_cast<std::size_t>(i)];
    helper.pool = this;
    helper.worker = i + 1;
  }
  if (start_now) Start();
}

void WorkerPool::Start() {
  if (helpers_.empty() || first_started_) return;
  MapStacks();
  if (!StartThread(helpers_[0])) {
    const int failed = errno;
    helpers_.clear();
    UnmapStacks();
    throw std::system_error(failed, std::generic_category(), "pthread_create");
  }
  first_started_ = true;
}

// Without the mapping the helpers run on the C library's stacks.
void WorkerPool::MapStacks() {
  const std::size_t each = kStackBytes + PageBytes();
  const std::size_t bytes = each * helpers_.size();
  void* stacks = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stacks == MAP_FAILED) return;
  // A guard page below each stack, as the C library leaves one.
  for (std::size_t i = 0; i < helpers_.size(); ++i) {
    if (::mprotect(static_cast<char*>(stacks) + i * each, PageBytes(), PROT_NONE) != 0) {
      ::munmap(stacks, bytes);
      return;
    }
  }
  stacks_ = stacks;
  stacks_bytes_ = bytes;
}

void WorkerPool::UnmapStacks() {
  if (stacks_ != nullptr) ::munmap(stacks_, stacks_bytes_);
  stacks_ = nullptr;
}

// Sets errno and returns false when the thread cannot be started.
bool WorkerPool::StartThread(Helper& helper) {
  pthread_attr_t attributes;
  const bool own_stack = stacks_ != nullptr && pthread_attr_init(&attributes) == 0;
  pthread_attr_t* chosen = nullptr;
  if (own_stack) {
    const auto index = static_cast<std::size_t>(helper.worker - 1);
    char* stack = static_cast<char*>(stacks_) + index * (kStackBytes + PageBytes()) + PageBytes();
    if (pthread_attr_setstack(&attributes, stack, kStackBytes) == 0) chosen = &attributes;
  }
  const int failed = pthread_create(&helper.thread, chosen, &StartHelper, &helper);
  if (own_stack) pthread_attr_destroy(&attributes);
  errno = failed;
  return failed == 0;
}

WorkerPool::~WorkerPool() { StopHelpers(); }

// On the first helper: each thread costs tens of microseconds to start, which
// the calling thread spends on its first tasks instead. A thread that cannot
// be started leaves the pool smaller; every task still runs.
void WorkerPool::StartOtherHelpers() {
  std::size_t started = 1;
  while (started < helpers_.size() && StartThread(helpers_[started])) ++started;
  started_ = started;
}

void WorkerPool::StopHelpers() {
  if (helpers_.empty() || !first_started_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_posted_.notify_all();
  // The first helper has started all the others before it serves.
  pthread_join(helpers_[0].thread, nullptr);
  for (std::size_t i = 1; i < started_; ++i) pthread_join(helpers_[i].thread, nullptr);
  helpers_.clear();
  UnmapStacks();
}

void* WorkerPool::StartHelper(void* helper) {
  const auto& h = *static_cast<const Helper*>(helper);
  if (h.worker == 1) h.pool->StartOtherHelpers();
  h.pool->Serve(h.worker);
  return nullptr;
}

void WorkerPool::Run(int tasks, const Work& work) {
  if (helpers_.empty()) {
    for (int task = 0; task < tasks; ++task) work(0, task);
    return;
  }
  Start();
  OpenJob(tasks, work);
  TakeTasks(0);
  Finish();
}

void WorkerPool::OpenJob(int tasks, const Work& work) {
  {
    const std::lock_guard lock(mutex_);
    work_ = &work;
    tasks_.store(tasks, std::memory_order_relaxed);
    next_task_.store(0, std::memory_order_relaxed);
    job_open_ = true;
    ++generation_;
  }
  job_posted_.notify_all();
}

void WorkerPool::Post(int tasks, const Work& work) {
  if (helpers_.empty()) {
    Run(tasks, work);
    return;
  }
  Start();
  OpenJob(tasks, work);
}

void WorkerPool::LimitJob(int tasks) {
  if (tasks < tasks_.load(std::memory_order_relaxed)) {
    tasks_.store(tasks, std::memory_order_relaxed);
  }
}

void WorkerPool::Finish() {
  if (helpers_.empty()) return;
  // Once every task is taken, wait for the helpers still working on theirs,
  // and let no other join.
  std::unique_lock lock(mutex_);
  job_done_.wait(lock, [this] {
    return busy_ == 0 &&
           next_task_.load(std::memory_order_relaxed) >= tasks_.load(std::memory_order_relaxed);
  });
  job_open_ = false;
  work_ = nullptr;
}

void WorkerPool::TakeTasks(int worker) {
  for (int task = next_task_.fetch_add(1, std::memory_order_relaxed);
       task < tasks_.load(std::memory_order_relaxed);
       task = next_task_.fetch_add(1, std::memory_order_relaxed)) {
    (*work_)(worker, task);
  }
}

void WorkerPool::Serve(int worker) {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      job_posted_.wait(lock, [&] { return stopping_ || (job_open_ && generation_ != seen); });
      if (stopping_) return;
      seen = generation_;
      ++busy_;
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
