#pragma once
// An event sink for tests that keeps every event sent to it.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/event_sink.h"

namespace velistra::state::testing {

class RecordingSink final : public EventSink {
 public:
  struct Sent {
    std::string event;
    nlohmann::ordered_json payload;
  };

  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (fail_) return fail("emit failed");
    sent_.push_back({std::string(event), payload});
    return {};
  }

  std::vector<Sent> events() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<nlohmann::ordered_json> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& s : sent_)
      if (s.event == event) out.push_back(s.payload);
    return out;
  }
  // Emitting fails while set (the sender should carry on).
  void fail_emits(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
  bool fail_ = false;
};

}  // namespace velistra::state::testing
