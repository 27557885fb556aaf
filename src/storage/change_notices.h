#pragma once
// Who hears that a store's contents changed: the stores say so after each
// write that succeeded, whoever made it (a page, an MCP client, the
// scheduler, an import), so a window can follow changes made elsewhere.
#include <functional>
#include <mutex>
#include <string_view>

namespace velistra::storage {

enum class StoreKind { macros, scripts, images, schedules };

// "macros", "scripts", "images", "schedules": the name a page is told.
constexpr std::string_view store_name(StoreKind kind) {
  switch (kind) {
    case StoreKind::macros: return "macros";
    case StoreKind::scripts: return "scripts";
    case StoreKind::images: return "images";
    case StoreKind::schedules: return "schedules";
  }
  return "";
}

class ChangeNotices {
 public:
  using Listener = std::function<void(StoreKind)>;

  // The one listener; an empty one hears nothing. Called under the writing
  // store's lock, so it must not block or write to a store.
  void listen(Listener listener) const {
    std::lock_guard lock(lock_);
    listener_ = std::move(listener);
  }
  void note(StoreKind kind) const {
    std::lock_guard lock(lock_);
    if (listener_) listener_(kind);
  }

 private:
  mutable std::mutex lock_;
  mutable Listener listener_;
};

// For a store made without notices (a test's): nothing is told.
inline void note_change(const ChangeNotices* notices, StoreKind kind) {
  if (notices != nullptr) notices->note(kind);
}

}  // namespace velistra::storage
