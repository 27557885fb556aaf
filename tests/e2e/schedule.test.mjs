// A once-schedule whose time has passed runs once after the start, and is
// stored as done so that it never runs again; a due run waits while a
// stopped recording waits for its name.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";

import { checkDueTogether, dueTogether } from "./due_together.mjs";
import {
  App, freePort, macroRecord, makeDataFolder, pointer, readJson, settingsRecord, waitFor, xdotool,
} from "./harness.mjs";

const TARGET = { x: 321, y: 234 };
const MOVE = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000003", "scheduled move", [
  { type: "mouse_move", delay: 0, x: TARGET.x, y: TARGET.y },
  { type: "wait", delay: 100 },
]);
const PAST = "2026-01-01T00:00:00Z";

test("a once-schedule in the past runs exactly once after the start", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: mcpPort }),
    macros: [MOVE],
    schedules: [{
      id: "bbbbbbbb-e2e0-4000-8000-000000000001", name: "missed", target_type: "macro", target_id: MOVE.id,
      trigger: { type: "once", run_at: PAST }, speed: 1, loop_count: 1, enabled: true,
      created_at: PAST, last_run_at: null, next_run_at: PAST,
    }],
  });
  const app = new App("schedule");
  t.after(() => app.stop());
  // No page reload: the run may start before the page is first shown.
  await app.start(folder, { mcpPort, prepare: false });

  const first = await waitFor("the scheduled run's log entry", () => {
    const entries = app.logEntries();
    return entries.length ? entries : undefined;
  }, 60000);
  const loggedAt = Date.now();
  assert.deepEqual(first.map((e) => [e.name, e.target_type, e.status]), [["scheduled move", "macro", "ok"]]);
  assert.deepEqual(await pointer(), TARGET);
  await app.shot("after-run");

  const [stored] = readJson(join(folder.data, "schedules.json"));
  assert.equal(stored.enabled, false);
  assert.equal(stored.next_run_at ?? null, null);
  assert.notEqual(stored.last_run_at ?? null, null);

  await app.dismissFirstRun();
  // Another due check passes (one every 5 s) without a second run.
  await new Promise((r) => setTimeout(r, Math.max(0, 6000 - (Date.now() - loggedAt))));
  assert.equal(app.logEntries().length, 1);
  await app.click("button[aria-label=History]");
  await app.waitText("[data-view=history] li", "scheduled move");
  assert.equal((await app.findAll("[data-view=history] li")).length, 1);
  await app.shot("history");
});

test("with the window open, schedules due together each run in their turn", async (t) => {
  const mcpPort = await freePort();
  const { scripts, schedules, order } = dueTogether();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), schedules, scripts });
  const app = new App("schedule-together");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort, prepare: false });
  await waitFor("three scheduled runs", () => app.logEntries().length === 3, 60000);
  await waitFor("the last start saved", () => readJson(join(folder.data, "schedules.json"))?.every((s) => s.last_run_at));
  checkDueTogether(app.logEntries(), readJson(join(folder.data, "schedules.json")), order);
});

test("a due schedule waits while a stopped recording's name prompt is open", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [MOVE] });
  const app = new App("schedule-name-prompt");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  const field = "input[placeholder='Macro name (optional)']";
  await app.click("//button[contains(., 'Start Recording')]");
  await app.waitText("[data-pane=sidebar]", "Recording...");
  await app.click("//button[contains(., 'Stop Recording')]");
  await app.find(field);
  await xdotool("mousemove", 20, 20);

  // Due at once: the next check finds it while the prompt waits for the name.
  await app.script("return window.__velistra.invoke('create_schedule', arguments[0]).then(() => true)", {
    input: {
      name: "due", target_type: "macro", target_id: MOVE.id, trigger_type: "once", run_at: PAST,
      speed: 1, loop_count: 1,
    },
  });
  await new Promise((r) => setTimeout(r, 11000));  // two due checks
  assert.deepEqual(app.logEntries(), []);
  assert.deepEqual(await pointer(), { x: 20, y: 20 });
  assert.equal(readJson(join(folder.data, "schedules.json"))[0].last_run_at ?? null, null);
  await app.shot("prompt-open");

  // Named: the waiting run starts.
  await app.type(field, "named\uE007");
  await waitFor("the scheduled run", () => app.logEntries().some((e) => e.name === "scheduled move"), 30000);
  assert.deepEqual(await pointer(), TARGET);
});
