// The GTK shell's parts that need no display: the held-event queue, the
// access list, what the program's scheme serves and the web engine's loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/access.h"
#include "shell/gtk/bridge.h"
#include "shell/event_queue.h"
#include "shell/gtk/operations.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/webkit_loader.h"
#include "velistra_test_pages.h"

using namespace velistra::shell;
using namespace velistra::shell::gtk;
using Json = nlohmann::json;

namespace {

Json take_all(EventQueue& q) { return Json::parse(q.take(100000, nullptr).json); }

}  // namespace

TEST(EventQueue, ProgressCollapsesToTheNewestButNeverPastTheEndOfItsRun) {
  EventQueue q;
  q.push("playback_progress", "1");
  q.push("script_print", "\"a\"");
  q.push("playback_progress", "2");
  q.push("script_progress", "10");
  q.push("playback_stopped", "\"m\"");
  q.push("playback_progress", "3");
  q.push("script_progress", "11");
  q.push("playback_progress", "4");
  EXPECT_EQ(take_all(q), Json::parse(R"([["script_print","a"],["playback_progress",2],["playback_stopped","m"],
                                         ["script_progress",11],["playback_progress",4]])"));
  // What the page has taken is gone: the next progress starts a new entry.
  q.push("playback_progress", "5");
  EXPECT_EQ(take_all(q), Json::parse(R"([["playback_progress",5]])"));
}

TEST(EventQueue, AFullQueueDropsTheOldestAndUnwantedEventsAreTakenUnsent) {
  EventQueue q(3);
  q.push("playback_progress", "0");
  for (int i = 1; i <= 4; ++i) q.push("e", std::to_string(i));
  q.push("playback_progress", "9");  // the dropped progress entry is not reused
  EXPECT_EQ(q.dropped(), 3u);
  auto batch = q.take(2, [](std::string_view e) { return e != "e"; });
  EXPECT_EQ(batch.json, "[]");
  EXPECT_EQ(batch.count, 0u);
  EXPECT_EQ(batch.last, 5u);  // sequence numbers count every push
  EXPECT_EQ(take_all(q), Json::parse(R"([["playback_progress",9]])"));
  EXPECT_TRUE(q.empty());
}

// The capability's rule: the default sets of the core's nine families, the
// window family's besides five controls, shell open, the whole updater and the
// process family's restart, each operation once.
TEST(Access, TheListIsTheCapabilitysRuleEachOperationOnce) {
  const auto ops = granted_operations();
  std::map<std::string_view, std::set<std::string_view>> families;
  for (std::string_view op : ops) {
    const auto colon = op.find(':');
    ASSERT_NE(colon, std::string_view::npos) << op;
    EXPECT_TRUE(families[op.substr(0, colon)].insert(op.substr(colon + 1)).second) << op << " is listed twice";
  }
  // The size of each family's default set, as the family defines it.
  const std::map<std::string_view, std::size_t> defaults = {{"app", 8},   {"event", 4},   {"image", 5},
                                                            {"menu", 22}, {"path", 8},    {"resources", 1},
                                                            {"tray", 12}, {"webview", 4}, {"window", 28}};
  const std::set<std::string_view> window_controls = {"close", "minimize", "start-dragging", "toggle-maximize",
                                                      "is-maximized"};
  std::set<std::string_view> window_defaults;
  for (std::string_view op : families["window"])
    if (!window_controls.contains(op) || op == "is-maximized") window_defaults.insert(op);
  for (const auto& [family, size] : defaults) {
    const std::size_t got = family == "window" ? window_defaults.size() : families[family].size();
    EXPECT_EQ(got, size) << family;
  }
  for (std::string_view control : window_controls) EXPECT_TRUE(families["window"].contains(control)) << control;
  EXPECT_EQ(families["shell"], (std::set<std::string_view>{"open"}));
  EXPECT_EQ(families["updater"], (std::set<std::string_view>{"check", "download", "install", "download-and-install"}));
  EXPECT_EQ(families["process"], (std::set<std::string_view>{"restart"}));
  EXPECT_EQ(families.size(), defaults.size() + 3) << "a family outside the capability";
}

TEST(Access, TheListGrantsEachOperationToTheTwoWindowsOnTheirOwnPagesOnly) {
  for (const char* name : {"window:start-dragging", "window:internal-toggle-maximize", "event:listen",
                           "updater:download-and-install", "process:restart", "shell:open"}) {
    EXPECT_TRUE(operation_allowed(name, "main", true)) << name;
    EXPECT_TRUE(operation_allowed(name, "mini_player", true)) << name;
    EXPECT_FALSE(operation_allowed(name, "mini_player", false)) << name;
    EXPECT_FALSE(operation_allowed(name, "Main", true)) << name;
    EXPECT_FALSE(operation_allowed(name, "settings", true)) << name;
  }
  for (const char* name :
       {"process:exit", "window:set-title", "window:set-size", "window:create", "window:hide", "webview:create",
        "shell:execute", "shell:spawn", "shell:kill", "shell:stdin-write", "", "window:close "})
    EXPECT_FALSE(operation_allowed(name, "main", true)) << name;
  // Everything this shell carries out is on the list.
  for (const char* name : {"window:close", "window:minimize", "window:is-maximized", "updater:check"})
    EXPECT_TRUE(operation_available(name) && operation_allowed(name, "main", true)) << name;
  EXPECT_EQ(not_allowed_text("process:exit"), "process:exit not allowed");
  EXPECT_EQ(not_available_text("app:version"), "app:version is not available");
}

TEST(Scheme, ServesTheEmbeddedFilesOfItsOwnOriginOnly) {
  const auto files = velistra_test_pages::files();
  const struct {
    const char* uri;
    int status;
    const char* mime;
  } cases[] = {
      {"velistra://localhost/", 200, "text/html; charset=utf-8"},
      {"velistra://localhost", 200, "text/html; charset=utf-8"},
      {"velistra://localhost/index.html?manual#top", 200, "text/html; charset=utf-8"},
      {"velistra://localhost/assets/page.js", 200, "text/javascript; charset=utf-8"},
      {"velistra://localhost/assets/%70age.css", 200, "text/css; charset=utf-8"},
      {"velistra://localhost/icons/32x32.png", 200, "image/png"},
      {"velistra://localhost/assets/../index.html", 404, "text/plain; charset=utf-8"},
      {"velistra://localhost/assets/page.js%", 404, "text/plain; charset=utf-8"},
      {"velistra://localhost/INDEX.HTML", 404, "text/plain; charset=utf-8"},
      {"velistra://localhost.evil/index.html", 404, "text/plain; charset=utf-8"},
      {"velistra://other/index.html", 404, "text/plain; charset=utf-8"},
      {"http://localhost/index.html", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const Served s = serve(files, c.uri);
    EXPECT_EQ(s.status, c.status) << c.uri;
    EXPECT_EQ(s.mime, c.mime) << c.uri;
    if (s.status == 200) {
      EXPECT_FALSE(s.body.empty()) << c.uri;
    }
  }
  EXPECT_EQ(mime_type("/assets/index-B0w9gQuw.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type("/fonts/a.WOFF2"), "font/woff2");
  EXPECT_EQ(mime_type("/assets.d/noext"), "application/octet-stream");
  EXPECT_TRUE(is_own_page("velistra://localhost/index.html"));
  EXPECT_FALSE(is_own_page("velistra://localhostx/"));
  EXPECT_EQ(page_address("index.html"), "velistra://localhost/index.html");
  EXPECT_EQ(page_address("/"), "velistra://localhost/");
}

// The development server's origin is the program's own only where the shell
// was given it; the port belongs to the origin.
TEST(SchemeServing, TheDevelopmentServerIsOwnOnlyWhereItIsTheOrigin) {
  constexpr std::string_view dev = "http://localhost:1420";
  struct Case {
    std::string_view uri;
    bool own_in_release, own_in_development;
  };
  const Case cases[] = {
      {"http://localhost:1420/", false, true},          {"http://localhost:1420/index.html?view=mini", false, true},
      {"http://localhost:1420", false, true},           {"http://localhost:14200/", false, false},
      {"http://localhost:1420.example/", false, false}, {"http://localhost/", false, false},
      {"https://localhost:1420/", false, false},        {"velistra://localhost/index.html", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page(c.uri), c.own_in_release) << c.uri;
    EXPECT_EQ(is_own_page(c.uri, dev), c.own_in_development) << c.uri;
  }
  EXPECT_EQ(page_address("index.html", dev), "http://localhost:1420/index.html");
  EXPECT_EQ(page_address("/", dev), "http://localhost:1420/");
  // The page side checks the whole origin too; the program's scheme needs no check.
  EXPECT_NE(bridge_script("main", false, dev).find(R"(, false, "http://localhost:1420");)"), std::string::npos);
  EXPECT_NE(bridge_script("main", false).find(", false, null);"), std::string::npos);
}

TEST(WebKitLoader, AMissingLibraryOrFunctionFailsClearlyAndLoadsNothingUntilTheEngineLoads) {
  using testing::HasSubstr;
  auto absent = load_webkit("libvelistra-absent.so.0");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message, HasSubstr("cannot load libvelistra-absent.so.0: "));
  EXPECT_THAT(absent.error().message, HasSubstr("No such file"));  // what dlerror() said
  EXPECT_FALSE(webkit_loaded());

  // A library that loads but is not the engine: the first function it lacks is named.
  auto other = load_webkit("libc.so.6");
  ASSERT_FALSE(other);
  EXPECT_THAT(other.error().message, HasSubstr("libc.so.6 has no webkit_web_view_get_type"));
  EXPECT_FALSE(webkit_loaded());

  ASSERT_TRUE(load_webkit()) << load_webkit().error().message;
  EXPECT_TRUE(webkit_loaded());
  // The forwards reach the engine and the script engine it brings.
  EXPECT_TRUE(g_type_is_a(WEBKIT_TYPE_WEB_VIEW, GTK_TYPE_WIDGET));
  EXPECT_TRUE(g_type_is_a(JSC_TYPE_CONTEXT, G_TYPE_OBJECT));
  // Once loaded it stays, whatever a later call names.
  EXPECT_TRUE(load_webkit("libvelistra-absent.so.0"));
}
