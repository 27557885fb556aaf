/*
 * Carries messages from a page to the host and events from the host to the page. Each message gets
 * a reply object, is parsed, has the view's address checked, and is then answered here or passed
 * on with the reply. Events go through the queue and leave in batches, one script call at a time,
 * once the page has said it is ready; the end of each call starts the next. Work that may finish
 * after the view has gone shares the alive flag and tests it on the main thread first.
 */
#include "shell/gtk/bridge.h"

#include <atomic>
#include <string_view>

#include "shell/access.h"
#include "shell/envelope.h"
#include "shell/gtk/scheme.h"
#include "shell/pages.h"
#include "velistra_bridge_script.h"

namespace velistra::shell::gtk {

namespace {

constexpr const char* kHandler = "velistra";
// The most events one script call takes from the queue, unwanted ones included. With 1200 waiting
// and all wanted, three calls follow each other with 500, 500 and 200.
constexpr std::size_t kBatch = 500;

// The page's promise for one message. May be settled from any thread; the
// answer travels to the main thread, and is dropped if the view has gone.
class PageReply final : public Responder {
 public:
  // Takes its own references, since the answer may come long after the signal handler has
  // returned.
  PageReply(MainLoop& loop, std::shared_ptr<bool> alive, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : loop_(loop),
        alive_(std::move(alive)),
        reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  // A reply nobody settled sends nothing; it only gives back the two references. The exchange
  // makes sure that settling and destruction do not both release them.
  ~PageReply() override {
    if (settled_.exchange(true)) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    release_on_main([reply, ctx] { release(reply, ctx); });
  }

  void resolve(std::string compact_json) override { settle(ok_envelope(compact_json)); }
  void reject(std::string message) override { settle(error_envelope(message)); }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* ctx) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
  // The last holder of a reply may be on a worker thread, but the WebKit objects are to be used
  // and released on the main thread.
  void release_on_main(std::function<void()> work) {
    if (loop_.is_main_thread()) {
      work();
    } else {
      loop_.post(std::move(work));  // after the loop has ended the references are left
    }
  }
  void settle(std::string envelope) {
    // The first answer wins; a later resolve or reject does nothing.
    if (settled_.exchange(true)) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    // Captures copies and not `this`, because the reply object may be destroyed before the posted
    // work runs. The flag is read inside the work, on the thread that clears it, so a plain bool
    // is enough.
    release_on_main([alive = alive_, reply, ctx, envelope = std::move(envelope)] {
      if (*alive) {
        JSCValue* value = jsc_value_new_string(ctx, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      release(reply, ctx);
    });
  }

  MainLoop& loop_;
  std::shared_ptr<bool> alive_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> settled_{false};
};

// What the completion callback needs. The flag is shared because the bridge pointer may be dead by
// then and must not be followed before the flag is read.
struct DeliveryCall {
  std::shared_ptr<bool> alive;
  Bridge* bridge;
  std::uint64_t last;
};

std::string_view script_source() {
  const auto files = velistra_bridge_script::files();
  const auto& f = files.front();
  return {reinterpret_cast<const char*>(f.data.data()), f.data.size()};
}

}  // namespace

// Builds the script's arguments as JavaScript literals. JSON quoting with ASCII output escapes
// quotes and other characters in the label; label main without trace on the program's own scheme
// gives `"main", false, null`.
std::string bridge_script(const std::string& label, bool trace, std::string_view origin) {
  const auto quoted = [](std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  std::string arguments = quoted(label);
  arguments += trace ? ", true, " : ", false, ";
  // The page checks its own origin only when it is not the program's scheme.
  arguments += origin == kOrigin ? std::string("null") : quoted(origin);
  return surface_script(script_source(), arguments);
}

Bridge::Bridge(MainLoop& loop, BridgeHost& host, std::string label, bool trace, std::string origin)
    : loop_(loop), host_(host), label_(std::move(label)), origin_(std::move(origin)) {
  content_ = webkit_user_content_manager_new();
  const std::string source = bridge_script(label_, trace, origin_);
  // The engine's address patterns know no port; the script itself and every
  // message check the whole origin.
  std::string own = origin_;
  if (const auto colon = own.rfind(':'); colon != std::string::npos && colon > own.find("://")) own.erase(colon);
  own += "/*";
  const char* allow[] = {own.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::velistra", G_CALLBACK(on_message), this);
}

Bridge::~Bridge() {
  // Clears the flag first, so replies and script calls still under way find it false and leave
  // this object alone.
  detach();
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kHandler);
  g_object_unref(content_);
}

void Bridge::attach(WebKitWebView* view) { view_ = view; }

void Bridge::detach() {
  *alive_ = false;
  view_ = nullptr;
  queue_.clear();
  waiting_.clear();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->handle(value, reply);
  return TRUE;
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  loop_.check_main("bridge message");
  // Made before any check, so that every early return below releases the references through its
  // destructor.
  auto reply = std::make_shared<PageReply>(loop_, alive_, raw_reply, jsc_value_get_context(value));
  if (!view_) return;  // the answer is dropped with the reply
  std::optional<PageMessage> message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = read_page_message(text);
    g_free(text);
  }
  if (!message) {
    reply->reject(std::string(kUnreadable));
    return;
  }
  const char* uri = webkit_web_view_get_uri(view_);
  // Worked out anew for each message, as the view may have moved to another address since the last
  // one. A view without an address counts as foreign.
  const bool own = uri && is_own_page(uri, origin_);
  const std::string& kind = message->kind;
  auto text_field = [&](const char* key) { return message->text(key); };
  nlohmann::json& args = message->args;

  if (kind == "invoke") {
    const std::string cmd = text_field("cmd");
    if (!own) return reply->reject(not_allowed_text(cmd));
    // Missing or null arguments have already become {}, so this refuses arrays, strings and
    // numbers.
    if (!args.is_object()) return reply->reject("invalid args for command `" + cmd + "`: expected an object");
    IpcCall call;
    call.command = cmd;
    call.args = std::move(args);
    call.window_label = label_;
    host_.invoke(std::move(call), reply);
  } else if (kind == "op") {
    const std::string name = text_field("name");
    if (!operation_allowed(name, label_, own)) return reply->reject(not_allowed_text(name));
    host_.operation(label_, name, std::move(args), reply);
  } else if (kind == "ready") {
    if (!own) return reply->reject(not_allowed_text("ready"));
    reply->resolve("null");
    // A repeated message from the same document is answered but neither traced nor flushed again;
    // page_started sets the flag back for the next document.
    if (!ready_) {
      ready_ = true;
      host_.traced(label_, "ready");
      flush();
    }
  } else if (kind == "scheme") {
    // Foreign pages get this answer as well, but their message has no effect.
    reply->resolve("null");
    if (own) host_.page_scheme(label_, text_field("scheme") == "dark", text_field("background"));
  } else if (kind == "trace") {
    reply->resolve("null");
    if (own) host_.traced(label_, text_field("what"));
  } else {
    reply->reject(std::string(kUnreadable));
  }
}

void Bridge::push_event(std::string_view event, std::string payload_json) {
  loop_.check_main("event delivery");
  if (!view_) return;
  queue_.push(event, std::move(payload_json));
  flush();
}

void Bridge::subscribe(const std::string& event) { ++subscriptions_[event]; }

// Subscriptions are counted: after two subscribes and one unsubscribe the event is still
// delivered. An unknown name is ignored.
void Bridge::unsubscribe(const std::string& event) {
  auto it = subscriptions_.find(event);
  if (it != subscriptions_.end() && --it->second <= 0) subscriptions_.erase(it);
}

// The queue is kept; whether an event is wanted is decided when it is taken, against the new
// document's subscriptions.
void Bridge::page_started() {
  ready_ = false;
  subscriptions_.clear();
}

// With 7 as the newest number and 5 delivered, the call waits until a batch ending at 7 or later
// is done. With nothing outstanding it runs at once, inside this call.
void Bridge::after_events(std::function<void()> settle) {
  const std::uint64_t last = queue_.last_pushed();
  if (delivered_ >= last) {
    settle();
    return;
  }
  waiting_.emplace_back(last, std::move(settle));
}

void Bridge::delivered(std::uint64_t last) {
  delivered_ = std::max(delivered_, last);
  // Due callbacks are moved out before the first one runs, as a callback may call after_events and
  // change the waiting list.
  std::vector<std::function<void()>> due;
  std::erase_if(waiting_, [&](auto& w) {
    if (w.first > delivered_) return false;
    due.push_back(std::move(w.second));
    return true;
  });
  for (auto& settle : due) settle();
}

void Bridge::flush() {
  // One call in flight at a time keeps batches in order.
  while (ready_ && !in_flight_ && view_ && !queue_.empty()) {
    auto batch = queue_.take(kBatch, [this](std::string_view event) {
      auto it = subscriptions_.find(event);
      return it != subscriptions_.end() && it->second > 0;
    });
    // No script call is needed when every event taken was unwanted, but their numbers must still
    // count as delivered.
    if (batch.count == 0) {
      delivered(batch.last);
      continue;
    }
    in_flight_ = true;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(batch.json.c_str()));
    auto* call = new DeliveryCall{alive_, this, batch.last};
    webkit_web_view_call_async_javascript_function(
        view_, "window.__velistraDeliver(batch); return null;", -1, g_variant_builder_end(&builder), nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<DeliveryCall> call(static_cast<DeliveryCall*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);  // a page without the bridge, or one going away
          if (!*call->alive) return;
          // A failed call counts as delivered too; otherwise the queue would stop and the waiting
          // callbacks would never run.
          call->bridge->in_flight_ = false;
          call->bridge->delivered(call->last);
          call->bridge->flush();
        },
        call);
    return;
  }
}

}  // namespace velistra::shell::gtk
