#pragma once
// How a run ended, kept by its runner until whoever writes the execution log
// (the main page, or the windowless mode's duties) takes it. The run notes
// its end before it clears `running` and announces it, so the taker always
// finds it; the page asks when it hears the run's "…_stopped" event.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velistra::state {

enum class RunOutcome : std::uint8_t { Finished, Stopped, Failed };

// The one rule for the log's status: a failure (a run-time error, an
// "[ERROR] " line printed) says "error", else a stop, whoever asked for it,
// says "stopped", else "ok".
inline RunOutcome run_outcome(bool failed, bool stop_seen) {
  if (failed) return RunOutcome::Failed;
  return stop_seen ? RunOutcome::Stopped : RunOutcome::Finished;
}

inline std::string_view log_status(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Failed: return "error";
    case RunOutcome::Finished: break;
  }
  return "ok";
}

struct EndedRun {
  std::string name;
  RunOutcome outcome = RunOutcome::Finished;
};

class RunEnds {
 public:
  // Ends nobody took are forgotten, oldest first, beyond this many.
  static constexpr std::size_t kKept = 64;
  // Gives true when it wrote the run's log entry itself.
  using Listener = std::function<bool(const EndedRun&)>;

  // Called on the run's thread. A listener hears the end at once (before the
  // run is seen to end); an end it did not log is kept for the taker.
  void note(EndedRun run) {
    Listener listener;
    {
      std::lock_guard lock(mutex_);
      listener = listener_;
    }
    if (listener && listener(run)) return;
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kKept) kept_.pop_front();
    kept_.push_back(std::move(run));
  }

  // The oldest kept end of a run named `name`; older ends of other names go
  // with it (their events were missed, a reloaded page say). None when no
  // kept end has that name.
  std::optional<RunOutcome> take(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->name != name) continue;
      const RunOutcome outcome = it->outcome;
      kept_.erase(kept_.begin(), std::next(it));
      return outcome;
    }
    return std::nullopt;
  }

  void set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

 private:
  std::mutex mutex_;
  std::deque<EndedRun> kept_;
  Listener listener_;
};

}  // namespace velistra::state
