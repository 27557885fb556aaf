#pragma once
// The events waiting for one window's page: held until the page says its
// subscriptions are in place, then handed over in batches. Progress events
// the page has not yet taken collapse to the latest one; they never move past
// the end-of-run event that follows them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>

namespace velistra::shell {

class EventQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 10000;
  explicit EventQueue(std::size_t capacity = kDefaultCapacity);

  // `payload_json` is compact JSON text. When the queue is full the oldest
  // event is dropped.
  void push(std::string_view event, std::string payload_json);
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  // Events dropped for want of room since the queue was made.
  std::size_t dropped() const { return dropped_; }
  // Sequence number of the newest event pushed (0 before the first).
  std::uint64_t last_pushed() const { return seq_; }

  struct Batch {
    std::string json;        // [[event, payload], ...]; "[]" when nothing was wanted
    std::size_t count = 0;   // events in `json`
    std::uint64_t last = 0;  // sequence number of the last event taken
  };
  // Takes up to `max` events from the front; those `wanted` refuses are
  // taken too but left out of the batch.
  Batch take(std::size_t max, const std::function<bool(std::string_view event)>& wanted);
  void clear();

 private:
  struct Item {
    std::string event;
    std::string payload;
    std::uint64_t seq;
  };
  using Iter = std::list<Item>::iterator;

  std::size_t capacity_;
  std::list<Item> items_;
  // Per progress event, its pending item that no end-of-run event follows.
  std::map<std::string, Iter, std::less<>> collapsible_;
  std::uint64_t seq_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace velistra::shell
