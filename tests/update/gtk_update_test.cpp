// The page's update flow through the real window shell: check, download with
// its progress events, verification, install, shell-open and restart.
#include <gtest/gtest.h>

#include <atomic>

#include "shell/gtk/update_facilities.h"
#include "shell/gtk_harness.h"
#include "update/support.h"

namespace velistra::update {
namespace {

using namespace testing;
using shell::gtk::testing::Harness;
using shell::gtk::testing::Json;

// One server plays both releases: the test swaps what /pkg answers between two download attempts,
// while the manifest and its signature stay the same. The first attempt must leave the old program
// in place, the second must replace it, and the restart comes last because it ends the shell that
// every earlier step needs.
TEST(GtkUpdate, ThePageChecksInstallsOpensAndRestarts) {
  TempDir dir;
  TestPki pki(dir.path());
  SigningKey key(dir.path(), "release");
  TlsServer server(pki.cert, pki.key);
  const fs::path exe = dir.path() / "bin" / "velistra";
  fs::create_directories(exe.parent_path());
  // The old and new programs differ in content, so reading exe back later tells which of them is
  // installed.
  const std::string old_exe = fake_executable(4000, 3);
  write_file(exe, old_exe);
  fs::permissions(exe, fs::perms(0755));
  const fs::path package = dir.path() / "velistra-1.0.0";
  const std::string new_exe = fake_executable(200000, 4);
  write_file(package, new_exe);
  std::string tampered = new_exe;
  // Flipping one bit keeps the length at 200000 bytes, so the size cannot give the change away.
  // The signature is made over the untouched package file on disk.
  tampered[1000] ^= 1;
  server.set("/latest.json", {200, manifest_json("1.0.0", server.url("/pkg"), key.sign(package), "Faster playback",
                                                 "2025-03-01T10:00:00Z")});
  server.set("/pkg", {200, tampered});

  UpdaterOptions options;
  options.settings = {server.url("/latest.json"), key.public_base64()};
  // This is lower than the manifest's 1.0.0, so the check has an update to offer.
  options.current_version = "0.9.9";
  options.executable = exe;
  options.fetch.ca_file = pki.ca;
  std::atomic<bool> ended_for_restart{false};
  // The restart callback is built before the harness has a shell, so it reaches the shell through
  // this pointer. It has to be filled before the callback can run, and it is declared ahead of the
  // harness so that it outlives it.
  std::atomic<shell::gtk::GtkShell*> running{nullptr};
  Harness h({}, shell::gtk::update_facilities(options, LaunchRecord{exe, {exe.string()}}, [&] {
              ended_for_restart = true;
              running.load()->exit(0);
            }));
  running = &h.shell();

  shell::WindowConfig main = shell::gtk::testing::main_window();
  main.url = "index.html?manual";
  const int code = h.run({main, shell::gtk::testing::page_window("mini_player")}, [&] {
    // An operation's answer comes behind the events it sent, which the shell
    // holds until the page says it is ready.
    for (const char* label : {"main", "mini_player"}) {
      // Listening is awaited before ready() is called, so events held back until then find their
      // listener. Both windows record into their own window.seen, which lets the test compare them
      // at the end.
      ASSERT_TRUE(h.page_loaded(label));
      auto listening = h.eval(label, R"(
        window.seen = [];
        await __velistra.listen('updater://progress', (e) => window.seen.push(e.payload));
        __velistra.ready();
        return true;)");
      ASSERT_TRUE(listening) << label << ": " << listening.error().message;
    }
    // A resolved call comes back as ["ok", answer] and a rejected one as [type, error], so
    // "string" in an expectation also proves that the page gets plain text and not an Error
    // object. If the evaluation itself fails, the null value matches neither shape.
    auto op = [&](const std::string& call) {
      return h
          .eval("main", "try { return ['ok', await __velistra.op(" + call + ")]; } catch (e) { return [typeof e, e]; }")
          .value_or(Json());
    };
    EXPECT_EQ(op("'updater:check'"), Json({"ok",
                                           {{"version", "1.0.0"},
                                            {"body", "Faster playback"},
                                            {"date", "2025-03-01T10:00:00Z"},
                                            {"canInstall", true}}}));
    EXPECT_EQ(op("'updater:download-and-install'"),
              Json({"string", "the update package does not match its signature"}));
    // The refused package must not have touched the installed file.
    EXPECT_EQ(read_file(exe), old_exe);

    // From here /pkg serves the signed bytes. The script also gives window.seen a fresh array,
    // because the refused attempt may have left events in the old one; the listener looks the
    // array up at each event, so it fills the new one.
    server.set("/pkg", {200, new_exe});
    // Every progress event has arrived when the promise settles.
    auto flow = h.eval("main", R"(
      const seen = window.seen = [];
      const answer = await __velistra.op('updater:download-and-install');
      const chunks = seen.slice(1, -1);
      return { answer, first: seen[0], last: seen[seen.length - 1],
               progress: chunks.every((p) => p.event === 'Progress'),
               bytes: chunks.reduce((n, p) => n + p.chunkLength, 0) };)");
    ASSERT_TRUE(flow) << flow.error().message;
    EXPECT_EQ((*flow)["answer"], nullptr);
    EXPECT_EQ((*flow)["first"], Json({{"event", "Started"}, {"contentLength", 200000}}));
    EXPECT_EQ((*flow)["last"], Json({{"event", "Finished"}}));
    EXPECT_EQ((*flow)["progress"], true);
    // How many chunks arrive is left open. Their lengths must add up to the announced 200000.
    EXPECT_EQ((*flow)["bytes"], 200000);
    EXPECT_EQ(read_file(exe), new_exe);
    // Only the window that asked hears of the download.
    EXPECT_EQ(h.eval("mini_player", "return window.seen.length;").value_or(Json()), 0);

    EXPECT_EQ(op("'shell:open', {url: 'file:///etc/passwd'}"),
              Json({"string", "only https URLs can be opened: file:///etc/passwd"}));

    // The restart ends the shell, so nothing waits for the page's answer.
    h.shell().loop().post([&h] {
      // The call is posted to the loop because WebKitGTK has to be used from the thread that runs
      // it. No callback is passed, so the script's result is dropped.
      if (auto w = h.shell().gtk_window("main"))
        webkit_web_view_evaluate_javascript(w->view(), "__velistra.op('process:restart')", -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(shell::gtk::testing::eventually([&] { return h.shell().loop().ended(); }));
  });
  // The flag tells a restart from any other end of the loop, and the code is the 0 the callback
  // passed to exit.
  EXPECT_TRUE(ended_for_restart);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace velistra::update
