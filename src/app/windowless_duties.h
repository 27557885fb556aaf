#pragma once
// What the main window's page does for runs, done natively while the program
// has no main page (without windows, or with its window closed): one
// execution-log entry for every run that ends (by the status rule the runs
// apply), and the pause key's toggle of the running playback or script.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "state/app_state.h"

namespace velistra::shell {
class HeadlessShell;
}

namespace velistra::app {

class WindowlessDuties {
 public:
  // Gives true when it did the page's part for the event.
  using Observer = std::function<bool(std::string_view event, const nlohmann::ordered_json& payload)>;
  // What the duties need of a shell: to hear every event sent to every
  // window, and whether a main page is connected.
  struct Seam {
    std::function<void(Observer)> observe;  // an empty observer stops it
    std::function<bool()> page_connected;   // empty: there never is a page
  };
  // The windowless shell's seam: it has no page, ever.
  static Seam seam_of(shell::HeadlessShell& shell);
  // The seam of a shell whose main page comes and goes: its observer is an
  // Observer, and `main_page_connected` tells whether a page is there.
  template <class PageShell>
  static Seam seam_of_pages(PageShell& shell) {
    return {[&shell](Observer observer) { shell.set_event_observer(std::move(observer)); },
            [&shell] { return shell.main_page_connected(); }};
  }

  // Hears the seam's events and the runs' ends until destroyed.
  WindowlessDuties(state::AppHandle app, Seam seam);
  ~WindowlessDuties();
  WindowlessDuties(const WindowlessDuties&) = delete;
  WindowlessDuties& operator=(const WindowlessDuties&) = delete;

  // An event sent to every window; called on the sending thread. Gives true
  // when it did what the main page does for it, which the main page must
  // then not hear. Each run's end is logged once: by the duties when no page
  // was there at its end or is there at its event, else by the page.
  bool on_event(std::string_view event, const nlohmann::ordered_json& payload);

 private:
  enum class Kind : std::uint8_t { Macro, Script };
  bool page_connected() const { return seam_.page_connected && seam_.page_connected(); }
  // One execution-log entry for the run, under the kind's target type.
  void log_run(Kind kind, const state::EndedRun& run) const;
  bool log_at_end(Kind kind, const state::EndedRun& run);
  bool settle_end(Kind kind, const std::string& name);

  state::AppHandle app_;
  Seam seam_;
  std::mutex mutex_;
  std::deque<std::string> logged_[2];  // runs logged at their end whose event has not come
};

}  // namespace velistra::app
