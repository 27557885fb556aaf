// Without windows (`velistra --headless`) the runs are still logged and due
// schedules still start: an agent's runs get one entry each with how they
// ended, and an interval schedule's script runs and is logged.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { test } from "node:test";

import { checkDueTogether, dueTogether } from "./due_together.mjs";
import {
  callTool, freePort, makeDataFolder, readJson, scriptRecord, settingsRecord, startProgram, waitFor,
} from "./harness.mjs";

const PAST = "2026-01-01T00:00:00Z";
const run = promisify(execFile);

async function mcp(port, name, args = {}) {
  return (await callTool(port, name, args)).content[0].text;
}

test("without windows every run is logged as it ended and a due schedule runs", async (t) => {
  const port = await freePort();
  const scheduled = scriptRecord("cccccccc-e2e0-4000-8000-000000000001", "scheduled", "PRINT tick");
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: port }),
    schedules: [{
      id: "bbbbbbbb-e2e0-4000-8000-000000000002", name: "every hour", target_type: "script",
      target_id: scheduled.id, trigger: { type: "interval", interval_secs: 3600 }, speed: 1, loop_count: 1,
      enabled: true, created_at: PAST, last_run_at: null, next_run_at: PAST,
    }],
    scripts: [
      scheduled,
      scriptRecord("cccccccc-e2e0-4000-8000-000000000002", "fine", "SET a 1"),
      scriptRecord("cccccccc-e2e0-4000-8000-000000000003", "broken", "DIV a 0"),
      scriptRecord("cccccccc-e2e0-4000-8000-000000000004", "long", "WAIT 60000"),
    ],
  });
  const { program, exited, stderr } = startProgram(t, folder, ["--headless"]);
  const log = () => readJson(join(folder.data, "execution_log.json")) ?? [];
  const statuses = () => log().map((e) => [e.name, e.target_type, e.status]).reverse();

  // The schedule is due at once: the first due check starts it.
  await waitFor("the scheduled run's entry", () => log().length === 1, 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
  assert.deepEqual(statuses(), [["scheduled", "script", "ok"]]);
  // The scheduler saves the list after it has handed the run over, so a short run can be logged first.
  await waitFor("the schedule's last run saved", () => readJson(join(folder.data, "schedules.json"))?.[0]?.last_run_at);

  // An agent's runs: the entry is there once the run is seen to end.
  await mcp(port, "run_script", { name_or_id: "fine" });
  await mcp(port, "wait_for_completion", { timeout_ms: 10000 });
  assert.deepEqual(statuses().at(-1), ["fine", "script", "ok"]);
  await mcp(port, "run_script", { name_or_id: "broken" });
  await mcp(port, "wait_for_completion", { timeout_ms: 10000 });
  assert.deepEqual(statuses().at(-1), ["broken", "script", "error"]);
  await mcp(port, "run_script", { name_or_id: "long" });
  await waitFor("the long run", async () => (await mcp(port, "get_status")).includes("running"));
  await mcp(port, "stop_playback");
  await mcp(port, "wait_for_completion", { timeout_ms: 10000 });
  assert.deepEqual(statuses().at(-1), ["long", "script", "stopped"]);

  // A run that the end of the program stops is logged too.
  await mcp(port, "run_script", { name_or_id: "long" });
  await waitFor("the long run", async () => (await mcp(port, "get_status")).includes("running"));
  program.kill("SIGTERM");
  const [code] = await exited;
  assert.equal(code, 0, stderr());
  assert.deepEqual(statuses(), [
    ["scheduled", "script", "ok"],
    ["fine", "script", "ok"],
    ["broken", "script", "error"],
    ["long", "script", "stopped"],
    ["long", "script", "stopped"],
  ]);
});

test("schedules due together each run in their turn", async (t) => {
  const port = await freePort();
  const { scripts, schedules, order } = dueTogether();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: port }), schedules, scripts });
  const { stderr } = startProgram(t, folder, ["--headless"]);
  const log = () => readJson(join(folder.data, "execution_log.json")) ?? [];
  await waitFor("three scheduled runs", () => log().length === 3, 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
  await waitFor("the last start saved", () => readJson(join(folder.data, "schedules.json"))?.every((s) => s.last_run_at));
  checkDueTogether(log(), readJson(join(folder.data, "schedules.json")), order);
  assert.doesNotMatch(stderr(), /already running/);
});

// A stop while PROMPT waits for its user closes the box and ends the run at once.
test("a stop during a prompt closes it and ends the run", async (t) => {
  const port = await freePort();
  const asking = scriptRecord("cccccccc-e2e0-4000-8000-000000000201", "asking", "PROMPT お名前は? v\nPRINT after");
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: port }), scripts: [asking] });
  const { stderr } = startProgram(t, folder, ["--headless"]);
  const boxes = async () => {
    const r = await run("xdotool", ["search", "--onlyvisible", "--name", "^velistra$"]).catch(() => ({ stdout: "" }));
    return r.stdout.trim();
  };
  await waitFor("the MCP server", async () => (await mcp(port, "get_status").catch(() => "")) !== "", 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
  await mcp(port, "run_script", { name_or_id: "asking" });
  await waitFor("the prompt", async () => (await boxes()) !== "", 20000);
  const stoppedAt = Date.now();
  await mcp(port, "stop_playback");
  await waitFor("the run's end", async () => !(await mcp(port, "get_status")).includes("running"), 5000, 10);
  const tookMs = Date.now() - stoppedAt;
  assert.ok(tookMs < 1000, `${tookMs} ms`);
  await waitFor("the box closed", async () => (await boxes()) === "", 5000);
  await waitFor("the entry", () => (readJson(join(folder.data, "execution_log.json")) ?? []).length === 1);
  const [entry] = readJson(join(folder.data, "execution_log.json"));
  assert.deepEqual([entry.name, entry.status], ["asking", "stopped"]);
});
