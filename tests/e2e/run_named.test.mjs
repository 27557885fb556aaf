// Runs the window did not start show at once in the control bar, under the
// name of the item that runs, not of whatever is selected: a schedule's run
// before its first step, and an MCP client's run that was going on when the
// page connected.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, freePort, macroRecord, makeDataFolder, settingsRecord, waitFor } from "./harness.mjs";

const PAST = "2026-01-01T00:00:00Z";
// The first step waits, so the run sends no progress for a while.
const SCHEDULED = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000061", "scheduled slow", [
  { type: "wait", delay: 12000 },
  { type: "mouse_move", delay: 0, x: 50, y: 50 },
]);
const AGENTS = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000062", "agent long", [
  { type: "wait", delay: 60000 },
  { type: "mouse_move", delay: 0, x: 60, y: 60 },
]);
const OTHER = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000063", "other macro", [
  { type: "mouse_move", delay: 0, x: 70, y: 70 },
]);

const BAR = "[data-view=control-bar]";

test("runs started elsewhere show at once under their own item's name", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: mcpPort }),
    macros: [SCHEDULED, AGENTS, OTHER],
    schedules: [{
      id: "bbbbbbbb-e2e0-4000-8000-000000000061", name: "slow", target_type: "macro", target_id: SCHEDULED.id,
      trigger: { type: "once", run_at: PAST }, speed: 1, loop_count: 1, enabled: true,
      created_at: PAST, last_run_at: null, next_run_at: PAST,
    }],
  });
  const app = new App("run-named");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  await app.click(`//*[@data-item-id='${OTHER.id}']`);

  // The scheduled run shows before its first step has been played.
  await app.find(`${BAR} [data-run-item]`, 15000);
  assert.equal(await app.text(`${BAR} [data-run-item]`), "scheduled slow");
  assert.match(await app.text(BAR), /Stop \(F5\)[\s\S]*Running…/);
  assert.deepEqual(app.logEntries(), [], "the run is still going");
  await app.shot("scheduled-run-shown");
  await app.click("//*[@data-view='control-bar']//button[contains(., 'Stop')]");
  await waitFor("the run's end", () => app.logEntries().length === 1);
  await app.find(`${BAR} button.btn-play`);

  // A page that connects while an agent's run goes on shows that run.
  const started = await app.mcp("run_macro", { name_or_id: "agent long" });
  assert.doesNotMatch(started.content[0].text, /エラー|失敗/);
  await app.cmd("POST", "/refresh", {});
  await app.waitMain();
  await app.find(`${BAR} [data-run-item]`, 5000);
  assert.equal(await app.text(`${BAR} [data-run-item]`), "agent long");
  await app.shot("connected-during-run");
  await app.mcp("stop_playback");
  await waitFor("the agent's run logged", () => app.logEntries().length === 2);
});
