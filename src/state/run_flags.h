#pragma once
// The run flags of one runner (macro playback or script runs).
#include <atomic>

namespace velistra::state {

struct RunFlags {
  std::atomic<bool> running{false};         // claimed by the starter, cleared by the run
  std::atomic<bool> stop_requested{false};  // polled by the run; reset by the next start
  std::atomic<bool> paused{false};          // polled by the run

  // The starter's claim: false to true in one step, then the other two reset.
  // False when a run is already going on (nothing changes then).
  bool try_claim() {
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true)) return false;
    stop_requested = false;
    paused = false;
    return true;
  }
  // Stop: unpause first so a paused run sees the stop at once.
  void request_stop() {
    paused = false;
    stop_requested = true;
  }
};

}  // namespace velistra::state
