#pragma once
// One window's end of the page bridge: the injected script, the messages the
// page sends (commands, shell operations, "subscriptions in place"), the
// answers, and the events on their way to the page.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/event_queue.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/scheme.h"
#include "shell/shell.h"

namespace velistra::shell::gtk {

// What the bridge hands on; called on the main thread.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  virtual void invoke(IpcCall call, std::shared_ptr<Responder> reply) = 0;
  // `name` has passed the access check.
  virtual void operation(const std::string& label, const std::string& name, nlohmann::json args,
                         std::shared_ptr<Responder> reply) = 0;
  virtual void traced(const std::string& label, const std::string& what) = 0;
  // The colour scheme of the window's own page, "dark" or "light".
  // `background` is the page's ground as CSS gives it ("rgb(13, 17, 23)").
  virtual void page_scheme(const std::string& label, bool dark, const std::string& background) = 0;
};

class Bridge {
 public:
  // `origin`: where the program's own pages come from (is_own_page).
  Bridge(MainLoop& loop, BridgeHost& host, std::string label, bool trace, std::string origin = std::string(kOrigin));
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // For the web view's construction; the bridge keeps its own reference.
  WebKitUserContentManager* content_manager() const { return content_; }
  void attach(WebKitWebView* view);
  // The view is going: nothing more is sent, late answers are dropped.
  void detach();

  // Main thread. Events wait until the page says it has subscribed.
  void push_event(std::string_view event, std::string payload_json);
  void subscribe(const std::string& event);
  void unsubscribe(const std::string& event);
  // A new document is loading: hold events again until it is ready.
  void page_started();
  // Runs `settle` once every event pushed so far has reached the page (or
  // been dropped with it).
  void after_events(std::function<void()> settle);

  bool ready() const { return ready_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void flush();
  void delivered(std::uint64_t last);

  MainLoop& loop_;
  BridgeHost& host_;
  std::string label_;
  std::string origin_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Shared with answers in flight; false once the view is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EventQueue queue_;
  std::map<std::string, int, std::less<>> subscriptions_;
  bool ready_ = false;
  bool in_flight_ = false;
  std::uint64_t delivered_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiting_;
};

// The source injected into every frame of the program's pages in a window.
std::string bridge_script(const std::string& label, bool trace, std::string_view origin = kOrigin);

}  // namespace velistra::shell::gtk
