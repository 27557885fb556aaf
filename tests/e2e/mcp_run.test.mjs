// An MCP client runs a macro while the window is open: the mini player shows
// the run at once, its stop ends it, and the run is logged.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, freePort, macroRecord, makeDataFolder, settingsRecord, waitFor } from "./harness.mjs";

// Long enough that only a stop ends it within the test.
const LONG = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000002", "long wait", [
  { type: "mouse_move", delay: 0, x: 60, y: 60 },
  { type: "wait", delay: 60000 },
]);

test("a macro run by an MCP client shows in the mini player, which stops it", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [LONG] });
  const app = new App("mcp-run");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  await app.click("button[aria-label=More]");
  await app.click("//button[contains(., 'Mini Player')]");
  const mini = await waitFor("the mini player window", async () => {
    const handles = await app.windows();
    return handles.find((h) => h !== app.mainHandle);
  });
  await app.switchTo(mini);
  await app.waitText("[data-status]", "velistra — Idle");
  await app.shot("mini-player-idle");

  // The page notes when it shows the run, so the driver's own pace is not counted.
  await app.script(`const status = document.querySelector('[data-status]');
    new MutationObserver(() => {
      if (!window.__playingAt && status.textContent.includes('Playing')) window.__playingAt = Date.now();
    }).observe(status, { childList: true, characterData: true, subtree: true });`);
  const started = await app.mcp("run_macro", { name_or_id: "long wait" });
  const answered = Date.now();
  assert.equal(started.content[0].text, 'マクロ "long wait" の再生を開始しました。');
  await app.waitText("[data-status]", "Playing", 5000);
  const shownAfter = (await app.script("return window.__playingAt")) - answered;
  await app.shot("mini-player-playing");
  assert.ok(shownAfter <= 1000, `"Playing" showed ${shownAfter} ms after the run started`);

  await app.click("button[title=Stop]");
  await app.waitText("[data-status]", "velistra — Idle");
  const status = await app.mcp("get_status");
  assert.match(status.content[0].text, /^状態: idle/);
  const ended = Date.now() - answered;
  assert.ok(ended < 60000, `the run ended after ${ended} ms`);

  await app.switchTo(app.mainHandle);
  const log = await waitFor("the log entry", () => {
    const entries = app.logEntries();
    return entries.length ? entries : undefined;
  });
  // The main window noted the mini player's stop before the run ended.
  assert.deepEqual(log.map((e) => [e.name, e.target_type, e.status]), [["long wait", "macro", "stopped"]]);
  await app.click("button[aria-label=History]");
  assert.match(await app.waitText("[data-view=history] li", "long wait"), /^REC/);
  await app.shot("history");
});
