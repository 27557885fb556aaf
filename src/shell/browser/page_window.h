#pragma once
// One app window of the browser and the page copy that speaks for it: the
// events it subscribed to, the batches it is handed over its held request
// for events, and its end when the page leaves and no successor comes.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/browser/browser_shell.h"
#include "shell/browser/loopback_http.h"
#include "shell/event_queue.h"

namespace velistra::shell::browser {

class BrowserWindow final : public Window {
 public:
  BrowserWindow(BrowserShell::Impl& shell, WindowConfig config);

  std::string label() const override { return config_.label; }
  const WindowConfig& config() const { return config_; }
  Status focus() override;
  Status present() override;
  Status close() override;
  // The system draws the frame: moving and sizing are the user's, with it;
  // a window without one (the mini player) is moved by the host.
  Status start_dragging() override;
  Status set_icon(const RgbaImage&) override { return {}; }  // the browser shows the page's own icon
  Result<bool> is_maximized() override { return false; }
  Status minimize() override;
  Status toggle_maximize() override;
  void* web_view() override { return nullptr; }

  // ---- the event loop's ----
  bool has_page() const { return !page_.empty(); }
  bool closing() const { return closing_; }

  // The page copy `page` speaks for the window from now on, unless it was
  // replaced already (false).
  bool attach(const std::string& page);
  // The page went (a reload, a close): what it subscribed to goes with it;
  // the window goes too unless another page comes within the grace.
  void leave(bool replaced);
  void ready();
  void subscribe(const std::string& event) { ++subscriptions_[event]; }
  void unsubscribe(const std::string& event);
  void push(std::string_view event, std::string payload);
  // A request for events: the last batch has reached the page.
  void poll(const std::shared_ptr<Connection>& c);
  // The events no page of this window was handed, oldest first.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> take_undelivered();
  void ask_to_close();
  void drop();

 private:
  void answer_poll(const nlohmann::ordered_json& value);
  void flush();

  BrowserShell::Impl& shell_;
  WindowConfig config_;
  std::string page_;
  std::set<std::string> retired_;
  EventQueue queue_;
  std::map<std::string, int, std::less<>> subscriptions_;
  bool ready_ = false;
  bool in_flight_ = false;
  bool closing_ = false;
  std::shared_ptr<Connection> poll_;
  Timer poll_timer_;
  Timer gone_timer_;
};

}  // namespace velistra::shell::browser
