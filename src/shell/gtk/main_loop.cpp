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
  if (!drain_source_) {
    // g_idle_add is safe from any thread; one source drains the whole queue,
    // so the order of posting is the order of running.
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain, this, nullptr);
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
        loop->drain_source_ = 0;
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
    // A second quit (the main window closing, then exit) or a drain still
    // pending would otherwise outlive this loop: it would end the next one
    // at once, or run with a loop that is gone.
    if (drain_source_) g_source_remove(drain_source_);
    drain_source_ = 0;
    for (const unsigned id : quit_sources_) g_source_remove(id);
    quit_sources_.clear();
  }
  // Work posted too late is dropped here, on the main thread.
}

void MainLoop::quit() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  quit_sources_.push_back(g_idle_add_full(G_PRIORITY_HIGH, &MainLoop::quit_now, this, nullptr));
}

int MainLoop::quit_now(void* self) {
  auto* loop = static_cast<MainLoop*>(self);
  {
    std::lock_guard lock(loop->mutex_);
    std::erase(loop->quit_sources_, g_source_get_id(g_main_current_source()));
  }
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void MainLoop::check_main(const char* where) {
  if (is_main_thread()) return;
  off_main_.fetch_add(1);
  diag(fmt::format("[shell] {} called off the main thread", where));
}

}  // namespace velistra::shell::gtk
