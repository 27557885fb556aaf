/*
 * Checks who acts on run ends and the pause key, the main page or the native side, depending on
 * whether a page is there. The tests flip a flag that stands for the page, note a run's end in the
 * state and hand events directly to on_event. The outcome is read from the stored log, from the
 * ends still waiting to be taken and from the player's flags.
 */
#include "app/windowless_duties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "app_on_home.h"
#include "state/event_names.h"

namespace velistra::app {
namespace {

// The base class is built first, so app is ready when duties takes it. The page flag is declared
// before duties because the page query reads it; the function taking the observer does nothing, so
// events arrive solely through the tests' own calls.
struct Duties : AppOnHome {
  std::atomic<bool> page{false};
  WindowlessDuties duties{app, {[](WindowlessDuties::Observer) {}, [this] { return page.load(); }}};

  // Loads the log from storage at each call, so it shows what was written and not a cached list.
  std::vector<storage::LogEntry> log() const { return app.storage.log().load().value(); }
};

// Each run's end is logged once: natively when no main page is there at the
// end or at its event, else by the page, which then takes the run's status.
TEST(WindowlessDuties, EachRunIsLoggedByExactlyOneParty) {
  struct Case {
    const char* what;
    bool page_at_end, page_at_event;
    bool logged_natively, event_taken, kept_for_page;
  };
  const Case cases[] = {
      {"no page at all", false, false, true, true, false},
      {"a page came between the end and its event", false, true, true, true, false},
      {"the page saw both", true, true, false, false, true},
      {"the page left between the end and its event", true, false, true, true, false},
  };
  struct Kind {
    const char* type;
    std::string_view event;
    state::RunFlags state::AppState::*flags;
  };
  // The member pointers let one test body serve both run types, each with its own flags and list
  // of ends.
  const Kind kinds[] = {{"macro", state::events::playback_stopped, &state::AppState::player},
                        {"script", state::events::script_stopped, &state::AppState::script}};
  for (const auto& c : cases) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(c.what) + ", " + k.type);
      Duties d;
      auto& ends = (d.app.state.*k.flags).ends;
      // The flag must be set before note, as presence at the end and presence at the event are
      // judged separately.
      d.page = c.page_at_end;
      ends.note({"demo", state::RunOutcome::Stopped});
      d.page = c.page_at_event;
      EXPECT_EQ(d.duties.on_event(k.event, nlohmann::ordered_json("demo")), c.event_taken);
      const auto log = d.log();
      // Stops the test on a wrong size, since log[0] is read next.
      ASSERT_EQ(log.size(), c.logged_natively ? 1u : 0u);
      if (c.logged_natively) {
        EXPECT_EQ(log[0].name, "demo");
        EXPECT_EQ(log[0].target_type, k.type);
        EXPECT_EQ(log[0].status, "stopped") << "the run's own outcome, not a guess";
      }
      // What the page's take_run_status finds.
      const auto kept = ends.take("demo");
      EXPECT_EQ(kept, c.kept_for_page ? std::optional(state::RunOutcome::Stopped) : std::nullopt);
      // A second hearing of the event logs nothing more.
      d.page = false;
      d.duties.on_event(k.event, nlohmann::ordered_json("demo"));
      EXPECT_EQ(d.log().size(), log.size());
    }
  }
}

// With a page present the event is left to it and paused stays false; without one the native side
// sets it.
TEST(WindowlessDuties, ThePauseKeyIsThePagesWhileOneIsThere) {
  Duties d;
  d.app.state.player.running = true;
  d.page = true;
  EXPECT_FALSE(d.duties.on_event(state::events::pause_toggle_requested, nullptr));
  EXPECT_FALSE(d.app.state.player.paused);
  d.page = false;
  EXPECT_TRUE(d.duties.on_event(state::events::pause_toggle_requested, nullptr));
  EXPECT_TRUE(d.app.state.player.paused);
}

}  // namespace
}  // namespace velistra::app
