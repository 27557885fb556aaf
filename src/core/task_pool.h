#pragma once
// The program's worker threads: a pool runs the work it is given in any
// order, at most `threads` at a time, on threads it starts as work needs
// them. Each owner keeps its own pool (the command workers, the window
// shell's slow operations, the MCP tools), so that it ends it at its own
// point of the shutdown.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velistra::core {

class TaskPool {
 public:
  // What the end does with work still queued; work already running finishes.
  enum class AtEnd { Finish, Drop };

  explicit TaskPool(std::size_t threads, AtEnd at_end = AtEnd::Finish);
  ~TaskPool() { join(); }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False (and `work` dropped) once the pool has ended.
  bool submit(std::function<void()> work);
  // Ends the pool: no new work, the queue finished or dropped, the threads
  // joined. Not from the pool's own work.
  void join();
  std::size_t limit() const { return limit_; }

 private:
  void worker();

  const std::size_t limit_;
  const AtEnd at_end_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velistra::core
