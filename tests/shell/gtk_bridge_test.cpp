// The page bridge between the program's pages and the native side: commands,
// events, the served files, local storage, the access list and page isolation.
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gtk_harness.h"
#include "shell/gtk/scheme.h"

using namespace velistra;
using namespace velistra::shell;
using namespace velistra::shell::gtk;
using namespace velistra::shell::gtk::testing;

namespace {

// With this address the tests subscribe and call ready() themselves, so they decide when held
// events are released.
WindowConfig manual_main() {
  WindowConfig c = main_window();
  c.url = "index.html?manual";
  return c;
}

WindowConfig manual_mini() {
  WindowConfig c = mini_player_window();
  c.url = "index.html?manual";
  return c;
}

// Subscribes the page to `events` (collected in window.got) and, when asked,
// says the subscriptions are in place.
void subscribe(Harness& h, const std::string& label, const std::string& events, bool ready = true) {
  // `events` is pasted in as a JavaScript array literal. A second call keeps what window.got
  // already holds. Each listen is awaited before ready(), so no event is released before its
  // handler is in place.
  auto r = h.eval(label, "window.got = window.got || []; for (const name of " + events +
                             ") await __velistra.listen(name, e => got.push([e.event, e.payload]));" +
                             (ready ? "__velistra.ready();" : "") + " return true;");
  // A fatal assertion in a helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(r) << r.error().message;
}

// A failed evaluation gives a null value, which equals no expected array, so comparisons against
// it fail.
Json got(Harness& h, const std::string& label) { return h.eval(label, "return window.got || [];").value_or(Json()); }

}  // namespace

TEST(GtkBridge, InvokeResolvesWithTheHandlersJsonAndRejectsWithTheBareText) {
  Harness h;
  h.run({manual_main()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // Being frozen means that scripts in the page cannot replace the bridge's own members.
    EXPECT_EQ(h.eval("main", "return [__velistra.label, Object.isFrozen(__velistra)];"), Json({"main", true}));
    auto settings = h.eval("main", "return await __velistra.invoke('get_settings');");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ((*settings)["mcp_port"], 39000);
    EXPECT_EQ((*settings)["record_hotkey"], "F9");

    // Returning 'resolved' makes an unexpected success differ from each expected pair, and typeof
    // shows that the rejection is a plain string, not an Error object.
    const std::string rejection =
        "try { await __velistra.invoke(%s); return 'resolved'; } catch (e) { return [typeof e, e]; }";
    auto ask = [&](const std::string& call) {
      // The template is copied for each call, since replacing the placeholder changes the string.
      std::string body = rejection;
      body.replace(body.find("%s"), 2, call);
      return h.eval("main", body).value_or(Json());
    };
    // Port 80 is below the limit of 1024, so the handler refuses it and its own text reaches the
    // page unchanged.
    EXPECT_EQ(ask("'set_mcp_port', {port: 80}"), Json({"string", "ポート番号は 1024 以上を指定してください"}));
    EXPECT_EQ(ask("'no_such_command'"), Json({"string", "command no_such_command not found"}));
    // An array is refused for its shape, with a message that names the command, not with the port
    // range message.
    EXPECT_EQ(ask("'set_mcp_port', [1]"),
              Json({"string", "invalid args for command `set_mcp_port`: expected an object"}));
  });
}

TEST(GtkBridge, EventsFromAWorkerReachBothWindowsInOrderWithTheirTextIntact) {
  Harness h;
  h.run({manual_main(), manual_mini()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    ASSERT_TRUE(h.page_loaded("mini_player"));
    subscribe(h, "main", "['script_print', 'schedule_triggered']");
    subscribe(h, "mini_player", "['script_print', 'schedule_triggered']");

    // The text gathers what would break if it were pasted into a script or markup unescaped: both
    // quotes, a backslash, line separators, a closing script tag, template syntax, an emoji and a
    // control character.
    const nlohmann::ordered_json tricky = {
        {"text",
         "\"quoted\" 'single' \\back\\ \xe2\x80\xa8 line \xe2\x80\xa9 </script><script>alert(1)</script> "
         "${x} `tick` \xf0\x9f\x98\x80 \x01"},
        {"n", 1.5}};
    // Emitting from a thread of its own checks that events need not start on the main loop. There
    // are 2000 prints and then one structured payload, 2001 in all.
    std::thread worker([&] {
      for (int i = 0; i < 2000; ++i) (void)h.shell().emit("script_print", std::to_string(i));
      (void)h.shell().emit("schedule_triggered", tricky);
    });
    // The worker refers to locals of this body, so it must end before they go. Its end does not
    // mean that the pages have the events, hence the wait below.
    worker.join();
    for (const char* label : {"main", "mini_player"}) {
      // The exact count makes a lost event run into the timeout, and the message then shows how
      // many did arrive.
      ASSERT_TRUE(h.until(label, "window.got.length === 2001")) << label << " " << got(h, label).size();
      const Json events = got(h, label);
      // The comparisons are folded into one flag, so a single shift in order gives one failure per
      // window instead of up to 2000.
      bool ordered = true;
      for (int i = 0; i < 2000; ++i) ordered = ordered && events[i] == Json({"script_print", std::to_string(i)});
      EXPECT_TRUE(ordered) << label;
      // Index 2000 is the event after the prints 0 to 1999, and [1] is its payload. Dumping and
      // parsing turns the ordered value into the type the page's answer has.
      EXPECT_EQ(events[2000][1], Json::parse(tricky.dump())) << label;
    }
  });
}

TEST(GtkBridge, EventsSentBeforeThePageSubscribedArriveOnceItIsReady) {
  Harness h;
  h.run({manual_main()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    (void)h.shell().emit("mcp_port_error", "MCPサーバーのポート39000が使用中です。");
    // Progress the page has not taken collapses to the newest, before the end of the run.
    for (int i = 0; i < 1000; ++i) (void)h.shell().emit("playback_progress", {{"step_index", i}, {"total", 1000}});
    (void)h.shell().emit("playback_stopped", "macro");
    (void)h.shell().emit("playback_progress", {{"step_index", 0}, {"total", 5}});
    // The emits are posted before the calls below, and an event the shell pushes reaches the page
    // before the answer to a later call: no wait is needed to see what arrived.
    subscribe(h, "main", "['mcp_port_error', 'playback_progress', 'playback_stopped']", false);
    // Here subscribe() has created an empty array and the handlers are in place, so listening
    // alone releases nothing.
    EXPECT_EQ(got(h, "main"), Json::array());  // held until the page says so
    // The second ready() must not deliver the held events again; the full comparison below would
    // show duplicates.
    ASSERT_TRUE(h.eval("main", "__velistra.ready(); __velistra.ready(); return true;"));
    // Waiting for at least four, not exactly four, lets surplus events show up in the comparison.
    ASSERT_TRUE(h.until("main", "window.got.length >= 4"));
    // The 1000 progress events shrink to the last, with step_index 999. The one sent after
    // playback_stopped stays separate, because merging across the stop would lose the order of the
    // two runs.
    EXPECT_EQ(got(h, "main"), Json::parse(R"([
      ["mcp_port_error", "MCPサーバーのポート39000が使用中です。"],
      ["playback_progress", {"step_index": 999, "total": 1000}],
      ["playback_stopped", "macro"],
      ["playback_progress", {"step_index": 0, "total": 5}]])"));

    // Unlistening stops the handler; a second call is harmless.
    ASSERT_TRUE(h.eval("main", R"(
      window.later = [];
      const stop = await __velistra.listen('recording_cancelled', e => later.push(e.payload));
      stop(); stop(); return true;)"));
    (void)h.shell().emit("recording_cancelled", nullptr);
    (void)h.shell().emit("mcp_port_error", "again");
    // This event was emitted after recording_cancelled, so its arrival shows that the cancelled
    // one has already gone by. Only then does an empty `later` prove anything.
    ASSERT_TRUE(h.until("main", "window.got.length === 5"));
    EXPECT_EQ(h.eval("main", "return later.length;"), Json(0));
  });
}

TEST(GtkBridge, HeldEventsKeepTheNewestTenThousand) {
  Harness h;
  h.run({manual_main()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // The numbers run from 0 to 10004, five more than are kept, and are all sent before the page
    // listens.
    std::thread worker([&] {
      for (int i = 0; i < 10005; ++i) (void)h.shell().emit("script_print", std::to_string(i));
    });
    worker.join();
    subscribe(h, "main", "['script_print']");
    ASSERT_TRUE(h.until("main", "window.got.length === 10000"));
    // The five oldest, 0 to 4, are dropped, so the first kept is 5 at index 0 and the last is
    // 10004 at index 9999.
    EXPECT_EQ(h.eval("main", "return [got[0][1], got[9999][1]];"), Json({"5", "10004"}));
  });
}

TEST(GtkBridge, AnAnswerForAClosedWindowIsDropped) {
  Harness h;
  // Holding the responder here keeps it alive after its window has closed. The mutex guards it
  // because the handler and the polling below may run on different threads.
  std::shared_ptr<Responder> held;
  std::mutex m;
  // The harness's own handler is kept, so commands other than 'slow' are still answered, including
  // the one that ends this test.
  auto program = h.dispatcher().handler();
  h.shell().set_invoke_handler([&](IpcCall call, std::shared_ptr<Responder> reply) {
    if (call.command != "slow") return program(std::move(call), std::move(reply));
    std::lock_guard lock(m);
    held = std::move(reply);
    return true;
  });
  h.run({manual_main(), manual_mini()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    ASSERT_TRUE(h.page_loaded("mini_player"));
    // The invoke is not awaited: nothing answers 'slow' yet, so waiting for it would block the
    // evaluation.
    ASSERT_TRUE(h.eval("mini_player", "__velistra.invoke('slow'); return true;"));
    // The window may close only once the call has reached the handler, or there would be no late
    // answer to send.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(m);
      return held != nullptr;
    }));
    // The short delay lets this evaluation's own answer get back before its page goes away.
    ASSERT_TRUE(h.eval("mini_player", "setTimeout(() => __velistra.op('window:close'), 10); return true;"));
    ASSERT_TRUE(eventually([&] { return h.shell().window("mini_player") == nullptr; }));
    // The late answer is posted to the main loop before the next call is.
    std::thread([&] { held->resolve("{\"late\":true}"); }).join();
    // A correct answer in the other window shows that the main loop got past the late one
    // unharmed.
    EXPECT_TRUE(h.eval("main", "return await __velistra.invoke('is_playing');") == Json(false));
  });
}

TEST(GtkPages, EmbeddedFilesAreServedWithTheirTypesAndAnythingElseIs404) {
  Harness h;
  h.run({manual_main()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // The list includes a directory, a missing file and an address with a query and fragment,
    // which must not affect the lookup.
    auto answers = h.eval("main", R"(
      const out = {};
      for (const path of ['/', '/index.html', '/assets/page.js', '/assets/page.css', '/icons/32x32.png',
                          '/assets/mislabelled.txt', '/nope', '/assets/', '/index.html?x=1#y']) {
        const r = await fetch(path);
        out[path] = [r.status, r.headers.get('content-type')];
      }
      out.csp = (await fetch('/')).headers.get('content-security-policy');
      return out;)");
    ASSERT_TRUE(answers) << answers.error().message;
    const Json expected = {
        {"/", {200, "text/html; charset=utf-8"}},
        {"/index.html", {200, "text/html; charset=utf-8"}},
        {"/assets/page.js", {200, "text/javascript; charset=utf-8"}},
        {"/assets/page.css", {200, "text/css; charset=utf-8"}},
        {"/icons/32x32.png", {200, "image/png"}},
        {"/assets/mislabelled.txt", {200, "text/plain; charset=utf-8"}},
        {"/nope", {404, "text/plain; charset=utf-8"}},
        {"/assets/", {404, "text/plain; charset=utf-8"}},
        {"/index.html?x=1#y", {200, "text/html; charset=utf-8"}},
        {"csp", std::string(kContentSecurityPolicy)},
    };
    // One comparison of the whole object covers the status and type of each path as well as the
    // policy header.
    EXPECT_EQ(*answers, expected);
    // The module script ran because it came as a script; one served as text
    // would leave the page blank, and the inline script is refused.
    EXPECT_EQ(h.eval("main", R"(
      let imported = 'loaded';
      try { await import('/assets/mislabelled.txt'); } catch (e) { imported = 'refused'; }
      return [window.moduleRan === true, imported, window.mislabelledRan === undefined,
              window.inlineScriptRan === undefined];)"),
              Json({true, "refused", true, true}));
  });
}

// The page's storage is owner-only, also where an older version left it open.
TEST(GtkPages, LocalStorageIsSharedByBothWindowsAndKeptAcrossARestart) {
  // Declared before both harnesses, so it is destroyed after them.
  storage::testing::TempDataDir dir;
  const std::filesystem::path web_data = dir.root() / "webdata";
  std::filesystem::create_directories(web_data);
  { std::ofstream(web_data / "left-open") << "x"; }
  // The directory and a file in it start out readable by others, so the checks at the end see a
  // change and not merely good defaults.
  std::filesystem::permissions(web_data, std::filesystem::perms(0755));
  std::filesystem::permissions(web_data / "left-open", std::filesystem::perms(0644));
  // The mask 077 keeps the group and other bits: 0755 leaves 055 and counts as open, while 0700
  // leaves nothing.
  auto others_may = [](const std::filesystem::path& p) {
    return (std::filesystem::status(p).permissions() & std::filesystem::perms(077)) != std::filesystem::perms::none;
  };
  {
    // The inner scope destroys the first harness before the second opens the same directory, which
    // makes this a restart.
    Harness h(web_data);
    h.run({manual_main(), manual_mini()}, [&] {
      ASSERT_TRUE(h.page_loaded("main"));
      ASSERT_TRUE(h.page_loaded("mini_player"));
      ASSERT_TRUE(h.eval("main", "localStorage.setItem('velistra_lang', 'ja'); return true;"));
      // The write may take a moment to show in the other window's page, so this polls instead of
      // reading once.
      EXPECT_TRUE(h.until("mini_player", "localStorage.getItem('velistra_lang') === 'ja'"));
    });
  }
  Harness again(web_data);
  again.run({manual_main()}, [&] {
    ASSERT_TRUE(again.page_loaded("main"));
    EXPECT_EQ(again.eval("main", "return localStorage.getItem('velistra_lang');"), Json("ja"));
  });
  EXPECT_FALSE(others_may(web_data));
  // This file was there before the first run, so tightening only newly created files would not
  // pass.
  EXPECT_FALSE(others_may(web_data / "left-open"));
}

TEST(GtkAccess, GrantedOperationsWorkAndOthersAreRefusedWithNothingChanged) {
  Harness h;
  h.run({manual_main(), manual_mini()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    ASSERT_TRUE(h.page_loaded("mini_player"));
    // The first element tells the outcomes apart: 'ok' with the result, or 'string' with the
    // refusal text.
    auto op = [&](const std::string& label, const std::string& call) {
      return h
          .eval(label, "try { return ['ok', await __velistra.op(" + call + ")]; } catch (e) { return [typeof e, e]; }")
          .value_or(Json());
    };
    const std::string id = h.xid("main");
    // The cases fall into three groups: operations that answer, operations that are known but "not
    // available", and operations that are "not allowed" for the label.
    const struct {
      const char* label;
      const char* call;
      Json answer;
    } cases[] = {
        {"main", "'window:is-maximized'", {"ok", false}},
        {"mini_player", "'window:is-maximized'", {"ok", false}},
        {"main", "'window:inner-size'", {"ok", {{"width", 900}, {"height", 600}}}},
        {"mini_player", "'window:title'", {"ok", "velistra"}},
        {"main", "'updater:check'", {"ok", nullptr}},
        {"mini_player", "'updater:check'", {"ok", nullptr}},
        {"main", "'updater:download-and-install'", {"string", "updater:download-and-install is not available"}},
        {"mini_player", "'process:restart'", {"string", "process:restart is not available"}},
        {"main", "'app:version'", {"string", "app:version is not available"}},
        {"main", "'window:set-title', {title: 'pwned'}", {"string", "window:set-title not allowed"}},
        {"main", "'process:exit', {code: 3}", {"string", "process:exit not allowed"}},
        {"main", "'shell:execute', {program: 'sh'}", {"string", "shell:execute not allowed"}},
        {"mini_player", "'webview:create'", {"string", "webview:create not allowed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(op(c.label, c.call), c.answer) << c.label << " " << c.call;
    // The title is read from the X window itself, so it shows that the refused set-title changed
    // nothing, whatever the page was told.
    EXPECT_NE(xprop(id, "WM_NAME").find("\"velistra\""), std::string::npos);
    // The refused process:exit must not have ended the main loop either.
    EXPECT_FALSE(h.shell().loop().ended());
  });
}

TEST(GtkAccess, AnotherLabelCallsCommandsButNoShellOperation) {
  Harness h;
  h.run({manual_main(), page_window("tool")}, [&] {
    ASSERT_TRUE(h.page_loaded("tool"));
    EXPECT_EQ(h.eval("tool", "return await __velistra.invoke('is_playing');"), Json(false));
    // If the operation were allowed, the script would return nothing, which does not match the
    // expected text.
    EXPECT_EQ(h.eval("tool", "try { await __velistra.op('window:is-maximized'); } catch (e) { return e; }"),
              Json("window:is-maximized not allowed"));
    EXPECT_EQ(h.eval("tool", "try { await __velistra.listen('script_print', () => {}); } catch (e) { return e; }"),
              Json("event:listen not allowed"));
  });
}

TEST(GtkAccess, PagesFromElsewhereGetNoBridge) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><p>elsewhere</p>", "text/html");
  });
  // Binding first makes the port number known before the serving thread starts; the window's
  // address is built from it.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  Harness h;
  // The data page carries the label mini_player, which has granted operations when it shows the
  // program's own page. Its refusal therefore comes from where the page is from, not from its
  // label.
  h.run({manual_main(), page_window("main_http", "http://127.0.0.1:" + std::to_string(port) + "/"),
         page_window("mini_player", "data:text/html,<p>data</p>")},
        [&] {
          for (const char* label : {"mini_player", "main_http"}) {
            // The wait reads document.readyState, which needs no bridge in the page.
            ASSERT_TRUE(h.until(label, "document.readyState === 'complete'")) << label;
            // No bridge object, and the raw channel refuses every request.
            EXPECT_EQ(h.eval(label, R"(
              const raw = window.webkit.messageHandlers.velistra;
              const ask = async (m) => JSON.parse(await raw.postMessage(JSON.stringify(m)));
              return [typeof window.__velistra,
                      await ask({kind: 'op', name: 'window:minimize'}),
                      await ask({kind: 'invoke', cmd: 'get_settings', args: {}})];)"),
                      Json({"undefined",
                            {{"ok", false}, {"error", "window:minimize not allowed"}},
                            {{"ok", false}, {"error", "get_settings not allowed"}}}))
                << label;
          }
          // The refused minimize request must have left the window as it was.
          EXPECT_EQ(xprop(h.xid("mini_player"), "WM_STATE").find("Iconic"), std::string::npos);
        });
  // The serving thread blocks until the server is stopped, so joining it first would wait for
  // good.
  server.stop();
  serving.join();
}

TEST(GtkAccess, NavigationAwayAndNewWindowsAreRefused) {
  Harness h;
  h.run({manual_main()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // Even the program's own address may not open a new window; window.open then returns null.
    EXPECT_EQ(h.eval("main", "return window.open('velistra://localhost/index.html') === null;"), Json(true));
    for (const char* target : {"data:text/html,<p>away</p>", "http://127.0.0.1:9/", "file:///etc/passwd"}) {
      ASSERT_TRUE(h.eval("main", std::string("location.href = '") + target + "'; return true;"));
      // A navigation that is refused gives nothing to wait for, so the test allows a fixed time in
      // which a wrong one would show.
      std::this_thread::sleep_for(400ms);
      EXPECT_EQ(h.eval("main", "return location.href;"), Json("velistra://localhost/index.html?manual")) << target;
    }
    // The refused window.open left no window behind.
    EXPECT_EQ(h.shell().window_labels(), std::vector<std::string>{"main"});
    // Moving between the program's own pages still works.
    ASSERT_TRUE(h.eval("main", "location.href = '/index.html?manual&again'; return true;"));
    // The new query shows that the address changed, and moduleRan that the page's script ran
    // there.
    EXPECT_TRUE(h.until("main", "location.search === '?manual&again' && window.moduleRan"));
  });
}

namespace {

bool prefers_dark(Harness& h) {
  // GTK settings belong to the main thread, so the read is posted to its loop.
  auto dark = call_on_main(h.shell().loop(), []() -> Result<bool> {
    gboolean value = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &value, nullptr);
    return value == TRUE;
  });
  // A failed call reads as not dark.
  return dark && *dark;
}

}  // namespace

TEST(GtkPages, TheShellsMenusFollowTheColourSchemeOfTheMainPageAlone) {
  Harness h;
  h.run({manual_main(), page_window("tool")}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    ASSERT_TRUE(h.page_loaded("tool"));
    // Starting from light makes the switch below a real change.
    EXPECT_FALSE(prefers_dark(h));
    ASSERT_TRUE(h.eval("main", "document.documentElement.style.colorScheme = 'dark'; return true;"));
    EXPECT_TRUE(eventually([&] { return prefers_dark(h); }));
    // A page that supports both schemes brings the menus back to light here, so only a plain
    // 'dark' has turned them dark.
    ASSERT_TRUE(h.eval("main", "document.documentElement.style.colorScheme = 'light dark'; return true;"));
    EXPECT_TRUE(eventually([&] { return !prefers_dark(h); }));

    // Another window's page, even one that posts to the shell itself, decides nothing.
    ASSERT_TRUE(h.eval("tool",
                       "document.documentElement.style.colorScheme = 'dark';"
                       "await webkit.messageHandlers.velistra.postMessage("
                       "JSON.stringify({ kind: 'scheme', scheme: 'dark' })); return true;"));
    // Nothing signals that a message was ignored, so the test waits a fixed time before checking
    // that the menus are still light.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(prefers_dark(h));
  });
}
