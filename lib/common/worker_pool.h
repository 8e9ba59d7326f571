// A fixed set of threads that share out the tasks of one job: the calling
// thread works too, so a pool of one thread starts no thread at all.
//
// The calling thread starts one helper, which starts the others: a run does
// not wait for every thread to exist before it begins its first job, and a
// helper joins a job only while it is open, so one that starts late (or is
// preempted) leaves the job's tasks to the others instead of holding it up.
// The helpers' stacks are one mapping of the pool's own, given back once all
// are joined: a thread on a stack of the C library's maps it and its guard
// page when it starts and, when it ends, gives back its pages with a call
// that makes the system flush every core the process runs on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kvq {

// 0 means every core the system offers (at least 1).
int ResolveThreadCount(int requested);

class WorkerPool {
 public:
  // `work(worker, task)`: worker is 0..size()-1 (0 is the calling thread).
  using Work = std::function<void(int worker, int task)>;

  // A pool made with `start_now` false starts its helpers at Start or its
  // first job, so that the owner's own setup does not compete with the
  // threads' starts for the process's memory map.
  explicit WorkerPool(int threads, bool start_now = true);
  void Start();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs work for every task 0..tasks-1, each exactly once, and returns when
  // all are done. Tasks are handed out in ascending order as workers free up.
  void Run(int tasks, const Work& work);
  // The same on the helper threads alone, returning at once, so that the
  // calling thread can feed the job and take its results meanwhile; Finish
  // waits for it to end. `work` must outlive the job. Tasks that wait on
  // each other must wait only on earlier ones.
  void Post(int tasks, const Work& work);
  // No task from `tasks` on is handed out any more (one already taken runs).
  void LimitJob(int tasks);
  void Finish();

 private:
  // What a helper thread is started with, made before it starts: the thread
  // itself allocates and frees nothing, so the C library gives it no memory
  // arena of its own (mapping and unmapping tens of MB, which every other
  // thread then waits for).
  struct Helper {
    WorkerPool* pool;
    int worker;
    pthread_t thread;
  };
  static void* StartHelper(void* helper);
  bool StartThread(Helper& helper);
  void MapStacks();
  void UnmapStacks();
  void StartOtherHelpers();
  void StopHelpers();
  void Serve(int worker);
  void TakeTasks(int worker);
  void OpenJob(int tasks, const Work& work);

  std::mutex mutex_;
  std::condition_variable job_posted_;
  std::condition_variable job_done_;
  std::vector<Helper> helpers_;
  // Of helpers_, how many threads exist: set by the first helper once it has
  // started the others, read after it has been joined.
  std::size_t started_ = 0;
  bool first_started_ = false;
  // The helpers' stacks, each above a guard page; null: the C library's.
  void* stacks_ = nullptr;
  std::size_t stacks_bytes_ = 0;
  const Work* work_ = nullptr;
  std::atomic<int> tasks_ = 0;
  // Taken by each worker for itself, without the lock: the job's fields are
  // published under the lock before any worker starts on it.
  std::atomic<int> next_task_ = 0;
  int busy_ = 0;                  // helper threads that joined the current job and are still in it
  bool job_open_ = false;         // helpers may join: tasks may still be left
  std::uint64_t generation_ = 0;  // counts jobs, so a helper joins each job once
  bool stopping_ = false;
};

}  // namespace kvq
