#pragma once
// The GTK main loop and the way other threads reach it: posted work runs on
// the main thread in the order it was posted.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velistra::shell::gtk {

class MainLoop {
 public:
  // The constructing thread is the main thread.
  MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  bool is_main_thread() const { return std::this_thread::get_id() == main_; }
  // False (and the work is dropped) once the loop has ended.
  bool post(std::function<void()> work);
  // Runs until `quit`; posted work waits for it. On return no source of
  // this loop is left in GLib's context, so a later loop of the same
  // process is neither ended by this one's quit nor handed its posts.
  void run();
  void quit();  // any thread; nothing once the loop has ended
  bool ended() const { return ended_.load(); }

  // Every GTK or WebKit call of the backend goes through here first; a call
  // from another thread is a fault of the backend and is counted.
  void check_main(const char* where);
  std::size_t off_main_calls() const { return off_main_.load(); }

 private:
  static int drain(void* self);
  static int quit_now(void* self);

  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  unsigned drain_source_ = 0;           // the pending drain, 0 when none
  std::vector<unsigned> quit_sources_;  // quits not yet run
  std::atomic<bool> ended_{false};
  std::atomic<std::size_t> off_main_{0};
};

}  // namespace velistra::shell::gtk

#include <future>
#include <memory>
#include <type_traits>

#include "core/error.h"

namespace velistra::shell::gtk {

// Runs `work` (giving a Status or Result) on the main thread and waits for
// it; inline on the main thread. After the loop has ended it fails.
template <class F>
std::invoke_result_t<F> call_on_main(MainLoop& loop, F&& work) {
  using R = std::invoke_result_t<F>;
  if (loop.is_main_thread()) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  const bool posted = loop.post([promise, fn = std::forward<F>(work)]() mutable { promise->set_value(fn()); });
  if (!posted) return R(fail("the window shell has ended"));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return R(fail("the window shell has ended"));
  }
}

}  // namespace velistra::shell::gtk
