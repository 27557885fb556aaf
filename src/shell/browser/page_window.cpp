/*
 * Events for one window wait in a queue and reach its page in batches, each as the answer to a
 * request the page keeps open. New events, readiness and a new request all lead to flush, which
 * sends only when a ready page has a request held and has asked again since the last batch. When a
 * page leaves, its subscriptions go with it, but queued events stay for a successor until the
 * grace runs out.
 */
#include "shell/browser/page_window.h"

#include "shell/access.h"
#include "shell/envelope.h"
#include "shell/browser/shell_impl.h"

namespace velistra::shell::browser {

namespace {
// The most events one answer carries: 1200 waiting events the page subscribed to need three
// requests, for 500, 500 and 200.
constexpr std::size_t kBatch = 500;
}  // namespace

BrowserWindow::BrowserWindow(BrowserShell::Impl& shell, WindowConfig config)
    : shell_(shell), config_(std::move(config)), poll_timer_(shell.loop), gone_timer_(shell.loop) {}

Status BrowserWindow::focus() { return shell_.host->raise_window(config_.label, config_.title); }
Status BrowserWindow::present() { return shell_.host->raise_window(config_.label, config_.title); }
Status BrowserWindow::close() {
  // Posted, so success means only that closing was asked for. The label is copied because the work
  // must not depend on this window still being there.
  shell_.loop.post([&shell = shell_, label = config_.label] { shell.close_window(label); });
  return {};
}
Status BrowserWindow::start_dragging() { return shell_.host->start_dragging(config_.label, config_.title); }
Status BrowserWindow::minimize() { return fail(not_available_text("window:minimize")); }
Status BrowserWindow::toggle_maximize() { return fail(not_available_text("window:toggle-maximize")); }

bool BrowserWindow::attach(const std::string& page) {
  if (page == page_) return true;
  // A page that has left once stays out, so its late requests cannot take the window back from a
  // successor.
  if (retired_.contains(page)) return false;
  if (!page_.empty()) leave(true);
  page_ = page;
  gone_timer_.cancel();
  return true;
}

void BrowserWindow::leave(bool replaced) {
  if (page_.empty()) return;
  retired_.insert(page_);
  page_.clear();
  ready_ = false;
  in_flight_ = false;
  subscriptions_.clear();
  answer_poll(Json{{"stale", true}});
  if (replaced) return;
  gone_timer_.after(shell_.options.page_gone_grace, [this, label = config_.label] {
    if (page_.empty()) shell_.window_gone(label);
  });
}

void BrowserWindow::ready() {
  ready_ = true;
  flush();
}

void BrowserWindow::unsubscribe(const std::string& event) {
  auto it = subscriptions_.find(event);
  // Subscriptions are counted: after two to the same event, the first unsubscribe leaves 1 and the
  // event still flows.
  if (it != subscriptions_.end() && --it->second <= 0) subscriptions_.erase(it);
}

void BrowserWindow::push(std::string_view event, std::string payload) {
  queue_.push(event, std::move(payload));
  flush();
}

void BrowserWindow::poll(const std::shared_ptr<Connection>& c) {
  in_flight_ = false;
  answer_poll(Json{{"batch", "[]"}});  // an older one the page gave up on
  if (closing_) return c->send_json(ok_envelope(compact(Json{{"close", true}})));
  poll_ = c;
  c->watch([this, page = page_, weak = std::weak_ptr<Connection>(c)] {
    // The page hung up while waiting: it has gone, or is going.
    if (weak.lock() != poll_ || page != page_) return;
    // Let go first, or leave would try to answer the request that just hung up.
    poll_.reset();
    leave(false);
  });
  poll_timer_.after(shell_.options.poll_wait, [this] { answer_poll(Json{{"batch", "[]"}}); });
  flush();
}

std::vector<std::pair<std::string, Json>> BrowserWindow::take_undelivered() {
  std::vector<std::pair<std::string, Json>> out;
  const auto all = queue_.take(queue_.size(), [](std::string_view) { return true; });
  for (auto& item : Json::parse(all.json)) out.emplace_back(item[0].get<std::string>(), std::move(item[1]));
  return out;
}

void BrowserWindow::ask_to_close() {
  // With no request held, the flag carries the order over: the next poll is answered with the
  // close at once.
  closing_ = true;
  answer_poll(Json{{"close", true}});
}

void BrowserWindow::drop() {
  // The work of both timers uses this window, so neither may run after the drop.
  poll_timer_.cancel();
  gone_timer_.cancel();
  if (auto c = std::move(poll_)) c->close();
}

void BrowserWindow::answer_poll(const Json& value) {
  auto c = std::move(poll_);
  poll_.reset();
  if (!c) return;
  poll_timer_.cancel();
  c->send_json(ok_envelope(compact(value)));
}

void BrowserWindow::flush() {
  while (ready_ && !in_flight_ && poll_ && !queue_.empty()) {
    auto batch = queue_.take(kBatch, [this](std::string_view event) {
      auto it = subscriptions_.find(event);
      return it != subscriptions_.end() && it->second > 0;
    });
    // Nothing in this share was subscribed to. The loop ends only because take removes such events
    // too.
    if (batch.count == 0) continue;
    in_flight_ = true;
    answer_poll(Json{{"batch", batch.json}});
  }
}

}  // namespace velistra::shell::browser
