/*
 * Opens a GTK shell with the program's commands wired in and lets a test body question it from a
 * second thread. The constructor builds everything; run then blocks the calling thread in the
 * shell's loop while the body works. From that body, eval and xid post closures to the loop and
 * wait on a future, so calling them on the loop's own thread would hold up the work they wait for.
 * The helpers at the end pass the shell by and ask the X server through command line tools.
 */
#include "gtk_harness.h"

#include <future>
#include <sstream>

#include <gdk/gdkx.h>

#include "commands/mini_player_commands.h"
#include "app/run.h"
#include "velistra_test_pages.h"

namespace velistra::shell::gtk::testing {

WindowConfig main_window() { return app::default_window_setup().windows.front(); }
WindowConfig mini_player_window() { return commands::mini_player_window_config(); }

WindowConfig page_window(std::string label, std::string url) {
  WindowConfig c;
  c.label = std::move(label);
  c.title = "velistra";
  c.url = std::move(url);
  c.width = 400;
  c.height = 300;
  return c;
}

// An empty web_data selects a folder under dir_, which is declared earlier in the class and so
// already exists here.
Harness::Harness(std::filesystem::path web_data, std::unique_ptr<Facilities> facilities)
    : web_data_(web_data.empty() ? dir_.root() / "webdata" : std::move(web_data)) {
  GtkShellOptions options;
  options.pages = velistra_test_pages::files();
  options.web_data = web_data_;
  options.facilities = std::move(facilities);
  auto opened = GtkShell::open(std::move(options));
  if (!opened) throw std::runtime_error(opened.error().message);
  shell_ = std::move(*opened);
  app_.emplace(state::AppHandle{*built_.state, *shell_, desktop_.platform(), dir_.folder()});
  commands::CommandRegistry registry;
  if (!app::register_all_commands(registry)) throw std::runtime_error("no command registry");
  pool_ = std::make_unique<core::TaskPool>(4);
  dispatcher_ = std::make_unique<app::Dispatcher>(*app_, *shell_, std::move(registry), *pool_);
  // Comes last because the handler needs the dispatcher, which refers to the app handle, the shell
  // and the pool.
  shell_->set_invoke_handler(dispatcher_->handler());
}

// Members are destroyed in reverse order, so the dispatcher goes before the pool, app handle and
// shell it refers to.
Harness::~Harness() = default;

int Harness::run(std::vector<WindowConfig> windows, const std::function<void()>& body) {
  std::thread driver;
  auto ran = shell_->run(windows, [&] {
    driver = std::thread([this, &body] {
      body();
      shell_->exit(0);
    });
  });
  // The thread holds a reference to body, so it must finish before run returns. It is not joinable
  // when the shell never called back.
  if (driver.joinable()) driver.join();
  // Every GTK call the backend made, from whichever thread asked, ran here.
  EXPECT_EQ(shell_->off_main_calls(), 0u);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error().message);
  return ran ? *ran : -1;
}

Result<Json> Harness::eval(const std::string& label, const std::string& body) {
  // Shared, because eval may time out and return while the page's answer is still to come.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  const bool posted = shell_->loop().post([this, label, body, promise] {
    auto w = shell_->gtk_window(label);
    if (!w || w->closed()) return promise->set_value(fail("no window " + label));
    // The C callback takes one raw pointer, so a heap copy of the shared_ptr travels through it;
    // the callback's unique_ptr frees it on each path.
    auto* holder = new std::shared_ptr<std::promise<Result<Json>>>(promise);
    webkit_web_view_call_async_javascript_function(
        w->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<Result<Json>>>> p(
              static_cast<std::shared_ptr<std::promise<Result<Json>>>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*p)->set_value(fail(error ? error->message : "no value"));
            if (error) g_error_free(error);
            return;
          }
          // An undefined result becomes JSON null. Parsing runs with exceptions off, so bad text
          // gives a discarded value and nothing is thrown through C code.
          Json out = nullptr;
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            out = text ? Json::parse(text, nullptr, false) : Json();
            g_free(text);
          }
          g_object_unref(value);
          (*p)->set_value(out);
        },
        holder);
  });
  if (!posted) return fail("the shell has ended");
  if (future.wait_for(30s) != std::future_status::ready) return fail("no answer from the page");
  return future.get();
}

bool Harness::until(const std::string& label, const std::string& expression, std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        // A failed eval counts as not yet true, so polling goes on while the window or page is
        // missing.
        auto r = eval(label, "return !!(" + expression + ");");
        return r && *r == true;
      },
      timeout);
}

bool Harness::page_loaded(const std::string& label) {
  return until(label, "document.readyState === 'complete' && window.moduleRan && window.__velistra", 60s);
}

std::string Harness::xid(const std::string& label) {
  auto id = std::make_shared<std::promise<unsigned long>>();
  auto f = id->get_future();
  if (!shell_->loop().post([this, label, id] {
        auto w = shell_->gtk_window(label);
        GdkWindow* g = w && !w->closed() ? gtk_widget_get_window(GTK_WIDGET(w->gtk_window())) : nullptr;
        // Zero stands for a missing, closed or unrealised window and becomes "" below.
        id->set_value(g ? gdk_x11_window_get_xid(g) : 0);
      }))
    return "";
  if (f.wait_for(5s) != std::future_status::ready) return "";
  const unsigned long v = f.get();
  if (!v) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

std::string sh(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

Geometry geometry(const std::string& xid) {
  // xdotool prints the absolute position and the size of the client window.
  std::istringstream in(sh("xdotool getwindowgeometry --shell " + xid + " 2>/dev/null"));
  Geometry g;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // For "WIDTH=900" eq is 5 and the value 900. When the tool prints nothing, the geometry stays
    // all zero.
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

std::string xprop(const std::string& xid, const std::string& property) {
  return sh("xprop -id " + xid + " " + property + " 2>/dev/null");
}

}  // namespace velistra::shell::gtk::testing
