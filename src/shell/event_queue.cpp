/*
 * Keeps events in arrival order in a list and, beside it, an index of the progress items that a
 * newer one may still replace. A push removes the indexed item of the same event, makes room if
 * needed and appends; a take empties from the front and joins the wanted items into one JSON
 * array. An item leaving the list must leave the index too, or the index would hold a dead
 * iterator.
 */
#include "shell/event_queue.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "state/event_names.h"

namespace velistra::shell {

namespace {

struct Collapse {
  std::string_view progress;
  std::string_view end;
};
constexpr std::array<Collapse, 2> kCollapse = {{
    {state::events::playback_progress, state::events::playback_stopped},
    {state::events::script_progress, state::events::script_stopped},
}};

}  // namespace

// Zero becomes 1, so a full queue has a front item to drop.
EventQueue::EventQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void EventQueue::push(std::string_view event, std::string payload_json) {
  for (const auto& c : kCollapse) {
    // The old progress item stays queued but can no longer be replaced: after P1, end, P2 all
    // three remain, while P1, P2 leaves just P2.
    if (event == c.end) collapsible_.erase(std::string(c.progress));
  }
  auto pending = collapsible_.find(event);
  if (pending != collapsible_.end()) {
    items_.erase(pending->second);
    collapsible_.erase(pending);
  }
  if (items_.size() >= capacity_) {
    for (auto it = collapsible_.begin(); it != collapsible_.end(); ++it) {
      if (it->second == items_.begin()) {
        collapsible_.erase(it);
        break;
      }
    }
    items_.pop_front();
    ++dropped_;
  }
  items_.push_back({std::string(event), std::move(payload_json), ++seq_});
  for (const auto& c : kCollapse) {
    if (event == c.progress) collapsible_[std::string(c.progress)] = std::prev(items_.end());
  }
}

EventQueue::Batch EventQueue::take(std::size_t max, const std::function<bool(std::string_view event)>& wanted) {
  Batch batch;
  batch.json.push_back('[');
  std::size_t taken = 0;
  while (!items_.empty() && taken < max) {
    Item& item = items_.front();
    for (auto it = collapsible_.begin(); it != collapsible_.end(); ++it) {
      if (it->second == items_.begin()) {
        collapsible_.erase(it);
        break;
      }
    }
    if (!wanted || wanted(item.event)) {
      if (batch.count) batch.json += ',';
      batch.json += '[';
      batch.json += nlohmann::json(item.event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      batch.json += ',';
      batch.json += item.payload;
      batch.json += ']';
      ++batch.count;
    }
    // Refused items count here too, so a caller waiting on their numbers is not held up.
    batch.last = item.seq;
    items_.pop_front();
    ++taken;
  }
  batch.json += ']';
  return batch;
}

// Numbering goes on from where it was.
void EventQueue::clear() {
  items_.clear();
  collapsible_.clear();
}

}  // namespace velistra::shell
