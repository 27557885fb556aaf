// A schedule whose macro is gone: the page says so (a notice, and the row
// names the target as missing and says why it is off), and when a macro of
// that id comes back, the schedule is on again and runs.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { App, freePort, macroRecord, makeDataFolder, pointer, readJson, settingsRecord, waitFor } from "./harness.mjs";

const TARGET = { x: 333, y: 222 };
const MOVE = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000053", "scheduled move", [
  { type: "mouse_move", delay: 0, x: TARGET.x, y: TARGET.y },
]);
const PAST = "2026-01-01T00:00:00Z";
const ID = "bbbbbbbb-e2e0-4000-8000-000000000053";
const ROW = `[data-schedule-id="${ID}"]`;

test("a schedule whose target is gone says so on the page and comes back with it", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: mcpPort }),
    schedules: [{
      id: ID, name: "hourly", target_type: "macro", target_id: MOVE.id,
      trigger: { type: "interval", interval_secs: 3600 }, speed: 1, loop_count: 1, enabled: true,
      created_at: PAST, last_run_at: null, next_run_at: PAST,
    }],
  });
  const app = new App("schedule-target");
  t.after(() => app.stop());
  // No page reload: the first due check may come before the page is first shown.
  await app.start(folder, { mcpPort, prepare: false });

  await app.waitText("[data-banner=schedule]",
    '⚠ Schedule "hourly" was turned off because its target no longer exists', 30000);
  assert.equal(readJson(join(folder.data, "schedules.json"))[0].enabled, false);
  await app.dismissFirstRun();
  await app.shot("notice");

  const openScheduler = async () => {
    await app.click("button[aria-label=More]");
    await app.click("//button[contains(., 'Scheduler')]");
    return app.find(ROW);
  };
  await openScheduler();
  const row = await app.text(ROW);
  assert.match(row, /Target missing · Every 1h/);
  assert.match(row, /Turned off because its target no longer exists/);
  assert.doesNotMatch(row, new RegExp(MOVE.id));
  assert.equal(await app.attribute(`${ROW} [role=switch]`, "aria-checked"), "false");
  await app.shot("row-target-missing");

  // The macro comes back with its id (as a restored backup brings it).
  writeFileSync(join(folder.data, "macros", `${MOVE.id}.json`), JSON.stringify(MOVE, null, 2));
  writeFileSync(join(folder.data, "macros", "index.json"), JSON.stringify({
    version: 1,
    entries: [{ id: MOVE.id, name: MOVE.name, event_count: 1, updated_at: MOVE.updated_at, folder: null }],
  }, null, 2));
  // On again within a due check, and its missed time runs once.
  await waitFor("the run of the schedule switched on again", () => app.logEntries().length === 1 || undefined, 30000);
  assert.deepEqual(await pointer(), TARGET);
  const [stored] = readJson(join(folder.data, "schedules.json"));
  assert.equal(stored.enabled, true);
  assert.equal(Date.parse(stored.next_run_at) - Date.parse(stored.last_run_at), 3600000);

  // The page, reloaded as after an import, names the target again.
  await app.cmd("POST", "/refresh", {});
  await app.waitMain();
  await app.dismissFirstRun();
  await openScheduler();
  await app.waitText(ROW, (text) => text.includes("scheduled move · Every 1h"));
  const back = await app.text(ROW);
  assert.doesNotMatch(back, /Target missing|Turned off/);
  assert.equal(await app.attribute(`${ROW} [role=switch]`, "aria-checked"), "true");
  await app.shot("row-target-back");
});
