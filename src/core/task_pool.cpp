/*
 * Runs queued work on threads started on demand. `submit` queues an item and may add a thread,
 * `worker` loops taking items from the front, and `join` raises `ending_` and waits for the
 * threads. The queue, the idle count and the flag share one mutex, which is released while work
 * runs.
 */
#include "core/task_pool.h"

#include <algorithm>

#include "core/thread_own.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velistra::core {

#ifdef _WIN32
namespace detail {
std::uint32_t fls_slot(void (*destroy)(void*)) { return FlsAlloc(destroy); }
void* fls_value(std::uint32_t slot) { return slot == FLS_OUT_OF_INDEXES ? nullptr : FlsGetValue(slot); }
void set_fls_value(std::uint32_t slot, void* value) {
  if (slot != FLS_OUT_OF_INDEXES) FlsSetValue(slot, value);
}
}  // namespace detail
#endif

TaskPool::TaskPool(std::size_t threads, AtEnd at_end) : limit_(std::max<std::size_t>(1, threads)), at_end_(at_end) {}

bool TaskPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    queue_.push_back(std::move(work));
    // A woken thread counts as idle until it retakes the lock, so idle threads are compared with
    // queued items: one idle and two queued starts another, below the limit.
    if (idle_ < queue_.size() && threads_.size() < limit_) threads_.emplace_back([this] { worker(); });
  }
  ready_.notify_one();
  return true;
}

void TaskPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    if (at_end_ == AtEnd::Drop) queue_.clear();
    // Taken out under the lock, so that a later call, such as the destructor's, finds nothing to
    // join; joining happens unlocked because workers need the mutex to finish.
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

void TaskPool::worker() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [&] { return ending_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // ending, and nothing left
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace velistra::core
