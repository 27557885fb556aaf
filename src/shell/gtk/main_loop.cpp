#include "shell/gtk/main_loop.h"

#include <chrono>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "core/diag.h"

namespace velistra::shell::gtk {

MainLoop::MainLoop() : main_(std::this_thread::get_id()) {}

bool MainLoop::post(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    // g_idle_add is safe from any thread; one source drains the whole queue,
    // so the order of posting is the order of running.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain, this, nullptr);
  }
  return true;
}

int MainLoop::drain(void* self) {
  auto* loop = static_cast<MainLoop*>(self);
  // Run for a few milliseconds at most, so that a flood of posts cannot
  // starve drawing and input.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(loop->mutex_);
      if (loop->queue_.empty()) {
        loop->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(loop->queue_.front());
      loop->queue_.pop_front();
    }
    work();
    if (std::chrono::steady_clock::now() >= until) return G_SOURCE_CONTINUE;
  }
}

void MainLoop::run() {
  gtk_main();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  // Work posted too late is dropped here, on the main thread.
}

void MainLoop::quit() {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](void*) -> int {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void MainLoop::check_main(const char* where) {
  if (is_main_thread()) return;
  off_main_.fetch_add(1);
  diag(fmt::format("[shell] {} called off the main thread", where));
}

}  // namespace velistra::shell::gtk
