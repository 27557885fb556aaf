/*
 * Records, plays and edits macros for the page. A recording ends in one of two ways:
 * stop_recording takes it straight from the recorder, or stop_recording_pending first sets its
 * events aside in the shared pending_events while the page asks for a name, and stop_recording or
 * cancel_recording settles them later. Access to that shared slot goes through its lock. Edits of
 * a stored macro run as callbacks under the store's lock, so the checks see the same record that
 * is changed.
 */
#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "commands/macro_commands.h"
#include "commands/kinds.h"
#include "engine/player.h"
#include "engine/recorder.h"
#include "script/macro_to_script.h"
#include "shell/shell.h"
#include "state/event_names.h"

namespace velistra::commands {

using state::AppState;
using storage::MacroData;
using storage::MacroEvent;

namespace {

CommandResult macro_reply(const MacroData& macro) { return item_reply<storage::MacroKind>(macro); }

// A save or discard of a recording that was already saved or discarded, by another window or an
// earlier answer; the page closes its name prompt on this text.
constexpr std::string_view kNoRecordingHeld = "記録中または保存待ちの記録がありません";

// ---- recording ----

CommandResult start_recording(CommandCall& call) {
  (void)engine::begin_recording(call.state().recorder, call.platform().clock.monotonic());
  // The result of begin_recording is dropped, so null does not tell the page that a new recording
  // began; is_recording reads the actual state.
  return reply_null();
}

CommandResult pause_recording(CommandCall& call) {
  engine::set_recording_paused(call.state().recorder, true);
  return reply_null();
}

CommandResult resume_recording(CommandCall& call) {
  engine::set_recording_paused(call.state().recorder, false);
  return reply_null();
}

CommandResult is_recording(CommandCall& call) { return reply_json(call.state().recorder.active.load()); }

CommandResult is_recording_paused(CommandCall& call) { return reply_json(call.state().recorder.paused.load()); }

// First half of a stop in two steps. The new list replaces one still set aside, and even a list
// without events counts as held, because later commands test has_value and not the length.
CommandResult stop_recording_pending(CommandCall& call) {
  // Held from the stop to the set-aside, so that a waiting scheduled run
  // never sees the moment between the recording and its name prompt as idle.
  auto pending = call.state().pending_events.lock();
  *pending = engine::stop_recorder(call.state().recorder);
  return reply_null();
}

// A set-aside list goes before a live recording. The events are taken out under the lock, made
// window-relative if the settings ask for it, and saved after the lock is released.
CommandResult stop_recording(CommandCall& call, const StopRecordingArgs& args) {
  AppState& st = call.state();

  std::vector<MacroEvent> events;
  bool from_pending = false;
  {
    // Test and take happen under one lock, so two windows answering the same name prompt cannot
    // both save the list: the second finds the slot empty.
    auto pending = st.pending_events.lock();
    if (pending->has_value()) {
      events = std::move(**pending);
      // Moving the vector out leaves the optional engaged. Without the reset a second call would
      // still see a held recording and save whatever the move left.
      pending->reset();
      from_pending = true;
    } else if (st.recorder.active.load()) {
      events = engine::stop_recorder(st.recorder);
    } else {
      // The buffer still holds the last recording: saving it again would store a copy or an empty macro.
      return std::unexpected(Error(std::string(kNoRecordingHeld)));
    }
  }
  // Kept so that a failed save can set the events aside again.
  std::vector<MacroEvent> set_aside = from_pending ? events : std::vector<MacroEvent>{};

  MacroData macro = storage::new_macro_data(args.name);
  {
    // The conversion works on events, after set_aside was copied, so a retry after a failed save
    // starts from the recorded positions and not from already converted ones. It must also come
    // before the events are moved into the macro.
    auto settings = st.settings.lock();
    if (settings->use_relative_coords)
      macro.coord_origin = engine::make_window_relative(events, call.platform().windows);
  }
  macro.events = std::move(events);
  if (auto saved = call.storage().macros().save_file(macro); !saved) {
    if (from_pending) {
      // A set-aside list that arrived meanwhile is newer and wins.
      auto pending = st.pending_events.lock();
      if (!pending->has_value()) *pending = std::move(set_aside);
    }
    return failure(saved.error());
  }
  return macro_reply(macro);
}

// Drops both places a recording can be in, the recorder and the set-aside list, and fails only
// when neither holds one.
CommandResult cancel_recording(CommandCall& call) {
  AppState& st = call.state();
  {
    auto pending = st.pending_events.lock();
    if (!pending->has_value() && !st.recorder.active.load()) {
      return std::unexpected(Error(std::string(kNoRecordingHeld)));
    }
  }
  // What the user cancelled must not come back through a later stop.
  engine::cancel_recorder(st.recorder);
  // The temporary lock lasts for this one statement; the lock of the check above is already
  // released.
  st.pending_events.lock()->reset();
  (void)call.shell().emit(state::events::recording_cancelled, nullptr);
  return reply_null();
}

// ---- playback ----

CommandResult start_playback(CommandCall& call, const StartPlaybackArgs& args) {
  // Loaded before the busy check, so an id that cannot be loaded is reported even while another
  // macro plays.
  auto macro = call.storage().macros().load_file(args.id);
  if (!macro) return failure(macro.error());
  AppState& st = call.state();
  // A busy player is no failure; the starter's claim decides, not this read.
  if (st.player.running.load()) return reply_null();

  (void)engine::start_macro_playback(call.app(), *macro, args.speed, args.loop_count);
  // The starter's result is dropped: null means the request was taken, not that playback began.
  return reply_null();
}

// ---- name, description, conversion ----

CommandResult rename_macro(CommandCall& call, const RenameMacroArgs& args) {
  // The name is checked before the store is asked for anything, so a refused name never opens the
  // macro.
  if (auto ok = check_name<storage::MacroKind>(args.name); !ok) return failure(ok.error());
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    m.name = args.name;
    return {};
  });
}

CommandResult set_macro_description(CommandCall& call, const SetMacroDescriptionArgs& args) {
  if (auto ok = check_description(args.description); !ok) return failure(ok.error());
  return update_null<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    m.description = args.description;
    return {};
  });
}

// Only reads the stored macro. The converted script goes back to the page and is not saved here.
CommandResult macro_to_script(CommandCall& call, const MacroToScriptArgs& args) {
  auto macro = call.storage().macros().load_file(args.id);
  if (!macro) return failure(macro.error());
  return reply_json(script::convert_macro_to_script(*macro));
}

// ---- event editing ----

Status index_out_of_range(std::uint64_t index, std::size_t len) {
  return fail(fmt::format("インデックスが範囲外: {} (件数 {})", index, len));
}

CommandResult update_macro_event(CommandCall& call, const UpdateMacroEventArgs& args) {
  const std::uint64_t index = args.index;
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    // Checked inside the callback because the length is known only once the record is loaded.
    // Valid indexes run from 0 to size - 1, so a macro without events refuses every index.
    if (index >= m.events.size()) return index_out_of_range(index, m.events.size());
    m.events[index] = args.event;
    return {};
  });
}

CommandResult insert_macro_event(CommandCall& call, const InsertMacroEventArgs& args) {
  const std::uint64_t index = args.index;
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    // One more index is valid than for an update: with 3 events, index 3 appends at the end and 4
    // is refused.
    if (index > m.events.size()) return index_out_of_range(index, m.events.size());
    m.events.insert(m.events.begin() + static_cast<std::ptrdiff_t>(index), args.event);
    return {};
  });
}

Status move_out_of_range(std::uint64_t from, std::uint64_t to, std::size_t len) {
  // Despite the name, this gives success when both indexes are in range and the error otherwise.
  if (from < len && to < len) return {};
  return fail(fmt::format("インデックスが範囲外: from={} to={} (件数 {})", from, to, len));
}

CommandResult move_macro_event(CommandCall& call, const MoveMacroEventArgs& args) {
  const std::uint64_t from = args.from, to = args.to;
  if (from == to) {
    // Nothing moves, so nothing is written: the macro as it is.
    auto macro = call.storage().macros().load_file(args.id);
    if (!macro) return failure(macro.error());
    // Equal indexes are still range-checked, so a bad index fails here just as it does for a real
    // move.
    if (auto ok = move_out_of_range(from, to, macro->events.size()); !ok) return failure(ok.error());
    return macro_reply(*macro);
  }
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    if (auto ok = move_out_of_range(from, to, m.events.size()); !ok) return ok;
    auto first = m.events.begin();
    const auto f = static_cast<std::ptrdiff_t>(from);
    const auto t = static_cast<std::ptrdiff_t>(to);
    // The event ends up at index to, and those between shift by one to close the gap. With A B C
    // D, from = 0 and to = 2 rotates the first three into B C A D; from = 3 and to = 1 rotates the
    // last three into A D B C.
    if (f < t)
      std::rotate(first + f, first + f + 1, first + t + 1);
    else
      std::rotate(first + t, first + f, first + f + 1);
    return {};
  });
}

CommandResult delete_macro_event(CommandCall& call, const DeleteMacroEventArgs& args) {
  const std::uint64_t index = args.index;
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    if (index >= m.events.size()) return index_out_of_range(index, m.events.size());
    m.events.erase(m.events.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
  });
}

// The range must fit whole and is not cut short: with 5 events and start = 3, count = 2 removes
// the last two and count = 3 is refused. A count of 0 at a valid start removes nothing and still
// goes through the store's update.
CommandResult delete_macro_events_range(CommandCall& call, const DeleteMacroEventsRangeArgs& args) {
  const std::uint64_t start = args.start, count = args.count;
  return update_reply<storage::MacroKind>(call, args.id, [&](MacroData& m) -> Status {
    const std::uint64_t len = m.events.size();
    // Compared against what is left after start, so a huge count cannot wrap.
    if (start >= len || count > len - start)
      return fail(fmt::format("範囲外: start={} count={} (件数 {})", start, count, len));
    // The start < len test above comes first, so len - start cannot go below zero and both
    // iterators stay within the list.
    auto first = m.events.begin() + static_cast<std::ptrdiff_t>(start);
    m.events.erase(first, first + static_cast<std::ptrdiff_t>(count));
    return {};
  });
}

}  // namespace

Status register_macro_commands(CommandRegistry& registry) {
  // If the shared commands cannot be added, that error is returned and none of the commands below
  // are registered.
  if (auto added = register_shared_commands<storage::MacroKind>(registry); !added) return added;
  return registry.add_all({
      handle<CommandId::start_recording>(start_recording),
      handle<CommandId::pause_recording>(pause_recording),
      handle<CommandId::resume_recording>(resume_recording),
      handle<CommandId::is_recording>(is_recording),
      handle<CommandId::is_recording_paused>(is_recording_paused),
      handle<CommandId::stop_recording_pending>(stop_recording_pending),
      handle<CommandId::stop_recording>(stop_recording),
      handle<CommandId::cancel_recording>(cancel_recording),
      handle<CommandId::start_playback>(start_playback),
      handle<CommandId::rename_macro>(rename_macro),
      handle<CommandId::set_macro_description>(set_macro_description),
      handle<CommandId::macro_to_script>(macro_to_script),
      handle<CommandId::update_macro_event>(update_macro_event),
      handle<CommandId::insert_macro_event>(insert_macro_event),
      handle<CommandId::move_macro_event>(move_macro_event),
      handle<CommandId::delete_macro_event>(delete_macro_event),
      handle<CommandId::delete_macro_events_range>(delete_macro_events_range),
  });
}

}  // namespace velistra::commands
