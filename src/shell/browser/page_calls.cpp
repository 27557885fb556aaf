// The page's calls over the bridge: each message (a command for the
// program, an operation of the window or the program, a question box, the
// page's preferences) read and answered once, from whichever thread
// settles it; the program's own operations run one at a time off the loop.
#include "shell/access.h"
#include "shell/envelope.h"
#include "shell/browser/page_window.h"
#include "shell/browser/shell_impl.h"

namespace velistra::shell::browser {

namespace {

// The page's promise for one call: settled from any thread, answered on the
// loop. It holds the connection until then.
class HttpReply final : public Responder {
 public:
  HttpReply(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<Connection> connection)
      : mailbox_(std::move(mailbox)), connection_(std::move(connection)) {}
  // Runs when the last holder lets go, so a call that was dropped on the way still gets an answer.
  // After resolve or reject it finds no connection and does nothing.
  ~HttpReply() override { settle(error_envelope("the call was not answered")); }
  void resolve(std::string compact_json) override { settle(ok_envelope(compact_json)); }
  void reject(std::string message) override { settle(error_envelope(message)); }

 private:
  // Whoever takes the connection out under the lock gives the answer; a later or simultaneous call
  // finds null and returns. The sending itself is posted, because a connection may be used on the
  // loop only.
  void settle(std::string envelope) {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      connection = std::move(connection_);
    }
    if (!connection) return;
    mailbox_->post([connection = std::move(connection), envelope = std::move(envelope)]() mutable {
      connection->send_json(std::move(envelope));
    });
  }
  std::shared_ptr<Mailbox> mailbox_;
  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;  // until settled
};

}  // namespace

void BrowserShell::Impl::queue_work(std::function<void()> job) {
  std::lock_guard lock(work_mutex);
  if (work_closed) return;  // its reply answers that the call was not answered
  work.push_back(std::move(job));
  // The thread starts with the first job, so a program that queues none has no worker. It waits
  // for the lock held here before it looks at the queue.
  if (!worker.joinable()) {
    worker = std::thread([this] {
      std::unique_lock lock(work_mutex);
      for (;;) {
        work_ready.wait(lock, [this] { return work_closed || !work.empty(); });
        // The queue can be empty here only once work is closed, so jobs queued before that are
        // still run.
        if (work.empty()) return;
        auto next = std::move(work.front());
        work.pop_front();
        // Run without the lock, so that the loop can queue more work while a long job goes on.
        lock.unlock();
        next();
        // Destroys the job and the reply it holds before the lock is taken again.
        next = nullptr;
        lock.lock();
      }
    });
  }
  work_ready.notify_one();
}

// Waits until the queued jobs are done, so it can block for as long as they take, and must not be
// called from a job. The worker is looked at without the lock because no queue_work call can start
// it once work is closed.
void BrowserShell::Impl::end_work() {
  {
    std::lock_guard lock(work_mutex);
    work_closed = true;
  }
  work_ready.notify_one();
  if (worker.joinable()) worker.join();
}

// The reply is made before anything is read, so each way out either settles it, passes it on or
// leaves the answer to its destructor.
void BrowserShell::Impl::message(const std::shared_ptr<Connection>& c, BrowserWindow& w, const HttpRequest& req) {
  auto reply = std::make_shared<HttpReply>(mailbox, c);
  auto message = read_page_message(req.body);
  if (!message) return reply->reject(std::string(kUnreadable));
  const std::string& kind = message->kind;
  auto text_field = [&](const char* key) { return message->text(key); };
  nlohmann::json& args = message->args;

  if (kind == "invoke") {
    const std::string cmd = text_field("cmd");
    if (!args.is_object()) return reply->reject("invalid args for command `" + cmd + "`: expected an object");
    // Copied under the lock and called outside it, so the handler may take its time, and replacing
    // it meanwhile does not disturb this call.
    InvokeHandler h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    if (!h) return reply->reject("command " + cmd + " not found");
    IpcCall call;
    call.command = cmd;
    call.args = std::move(args);
    call.window_label = w.label();
    h(std::move(call), reply);
  } else if (kind == "op") {
    const std::string name = text_field("name");
    if (!operation_allowed(name, w.label(), true)) return reply->reject(not_allowed_text(name));
    operation(w, name, args, reply);
  } else if (kind == "ready") {
    reply->resolve("null");
    w.ready();
  } else if (kind == "closing") {
    reply->resolve("null");
    w.leave(false);
    note_main();
  } else if (kind == "confirm") {
    // The browser's own box takes Enter for OK; the host's defaults to Cancel.
    host->ask(w.label(), w.config().title, text_field("message"),
              [reply](std::optional<bool> ok) {
                // Refused, the page asks in the browser's box after all.
                if (!ok) return reply->reject("the question box could not be shown");
                // Declining is an answer too: it resolves to false, while reject is kept for a box
                // that was not shown.
                reply->resolve(*ok ? "true" : "false");
              });
  } else if (kind == "storage") {
    const auto entries = args.find("entries");
    if (entries == args.end()) return reply->reject("entries required");
    if (auto s = keep_storage(*entries); !s) return reply->reject(s.error().message);
    reply->resolve("null");
  } else if (kind == "scheme" || kind == "trace") {
    reply->resolve("null");  // the browser draws its own menus and ground
  } else {
    reply->reject(std::string(kUnreadable));
  }
}

// Expects the access check to have been made, as message does before it calls this. Answers at
// once, except for the program's operations, which the worker settles later.
void BrowserShell::Impl::operation(BrowserWindow& w, const std::string& name, const nlohmann::json& args,
                                   const std::shared_ptr<Responder>& reply) {
  // Missing, not a string, or args that are no object all give nullopt, since find returns end()
  // on a value that is not an object. An empty string passes.
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto done = [&](const Status& s) {
    if (s) return reply->resolve("null");
    reply->reject(s.error().message);
  };
  auto yes_no = [&](bool value) { reply->resolve(value ? "true" : "false"); };
  const WindowConfig& config = w.config();
  if (name == "event:listen" || name == "event:unlisten") {
    auto event = text_arg("event");
    if (!event) return reply->reject("event required");
    if (name == "event:listen")
      w.subscribe(*event);
    else
      w.unsubscribe(*event);
    return reply->resolve("null");
  }
  if (name == "shell:open") {
    auto url = text_arg("url");
    if (!url) return reply->reject("url required");
    return done(host->open_external(*url));
  }
  // Looked up before the window operations below, so a program operation with one of their names
  // takes its place.
  if (auto it = options.program_operations.find(name); it != options.program_operations.end()) {
    // The label and args are copied because the window and the request may be gone when the worker
    // gets here. op stays a reference into the options' map, so its entry must remain until the
    // job has run.
    queue_work([this, &op = it->second, label = w.label(), args, reply] {
      // Refers to the job's label, so an operation must not keep emit after it returns. Each event
      // is copied and posted, which has deliver run on the loop and not on the worker.
      const auto emit = [this, &label](std::string_view event, const Json& payload) {
        loop.post([this, label, event = std::string(event), payload] {
          deliver(label, event, compact(payload), payload);
        });
      };
      auto result = op(args, emit);
      if (result)
        reply->resolve(compact(*result));
      else
        reply->reject(result.error().message);
    });
    return;
  }
  if (name == "window:close") return done(w.close());
  if (name == "window:title") return reply->resolve(json_text(config.title));
  if (name == "window:is-always-on-top") return yes_no(config.always_on_top);
  if (name == "window:is-resizable" || name == "window:is-maximizable") return yes_no(config.resizable);
  // These and the next are fixed answers; the window's actual state is not looked up.
  if (name == "window:is-decorated" || name == "window:is-closable" || name == "window:is-visible") return yes_no(true);
  if (name == "window:is-maximized" || name == "window:is-minimized" || name == "window:is-fullscreen")
    return yes_no(false);
  reply->reject(not_available_text(name));
}

}  // namespace velistra::shell::browser
