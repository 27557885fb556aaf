#pragma once
// The run flags of one runner (macro playback or script runs) and the thread
// of its current run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "state/run_end.h"

namespace velistra::state {

// The stored item a run runs, as its starter knew it.
struct RunItem {
  std::string id;
  std::string name;
};

struct RunFlags {
  std::atomic<bool> running{false};         // claimed by the starter, cleared by the run
  std::atomic<bool> stop_requested{false};  // polled by the run; reset by the next start
  std::atomic<bool> paused{false};          // polled by the run
  RunEnds ends;                             // how the latest runs ended
  std::atomic<std::uint64_t> claims{0};     // runs claimed so far: tells one run from the next

  RunFlags() = default;
  RunFlags(const RunFlags&) = delete;
  RunFlags& operator=(const RunFlags&) = delete;
  ~RunFlags() { join(); }

  // The starter's claim: false to true in one step, then the other two reset.
  // False when a run is already going on (nothing changes then).
  bool try_claim() {
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true)) return false;
    claims.fetch_add(1);
    stop_requested = false;
    paused = false;
    return true;
  }
  // Stop: unpause first so a paused run sees the stop at once.
  void request_stop() {
    paused = false;
    stop_requested = true;
  }

  // Runs `body` on the runner's own thread, after joining the previous run's
  // thread (which has cleared `running` and is at most sending its end
  // event). Only the starter that won the claim calls it. Throws
  // std::system_error when no thread can be made.
  void start_thread(std::function<void()> body) {
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread(std::move(body));
  }
  // What runs: set by the starter that won the claim, cleared by the run
  // before it clears `running`, so a page that asks later finds the truth.
  void set_item(RunItem item) {
    std::lock_guard lock(item_mutex_);
    item_ = std::move(item);
  }
  void clear_item() {
    std::lock_guard lock(item_mutex_);
    item_.reset();
  }
  std::optional<RunItem> item() const {
    std::lock_guard lock(item_mutex_);
    return item_;
  }

  // Waits for the last run's thread to end (the program's end, a test).
  void join() {
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  std::mutex thread_mutex_;
  std::thread thread_;
  mutable std::mutex item_mutex_;
  std::optional<RunItem> item_;
};

}  // namespace velistra::state
