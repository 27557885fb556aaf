// Without windows (`velistra --headless`) the runs are still logged and due
// schedules still start: an agent's runs get one entry each with how they
// ended, and an interval schedule's script runs and is logged.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { test } from "node:test";

import { checkDueTogether, dueTogether } from "./due_together.mjs";
import {
  callTool, freePort, makeDataFolder, readJson, scriptRecord, settingsRecord, startProgram, TOKEN, waitFor,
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

// A script reaches nothing in the program's own folder: a planted token would
// open the MCP port to whoever planted it. A NUL does not cut a name short.
test("a script can neither plant nor read the data folder's files", async (t) => {
  const port = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: port }) });
  const { root, data } = folder;
  writeFileSync(join(root, "pwned.txt"), "pwned");
  const caught = (line, file) => `TRY\n  ${line}\nCATCH $e\n  WRITE_FILE ${join(root, file)} e\nENDTRY`;
  const content = [
    `READ_FILE ${join(root, "pwned.txt")} v`,
    caught(`WRITE_FILE ${join(data, "mcp-token.txt")} v`, "write.txt"),
    caught(`READ_FILE ${join(data, "settings.json")} s`, "read.txt"),
    caught(`WRITE_FILE ${join(root, "nul")}\u0000.txt v`, "nul-error.txt"),
    `WRITE_FILE ${join(root, "beside.txt")} v`,
  ].join("\n");
  const { stderr } = startProgram(t, folder, ["--headless"]);
  await waitFor("the server", async () => (await mcp(port, "get_status").catch(() => "")) !== "", 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
  await mcp(port, "create_script", { name: "plant", content });
  await mcp(port, "run_script", { name_or_id: "plant" });
  await mcp(port, "wait_for_completion", { timeout_ms: 10000 });

  const read = (file) => readFileSync(join(root, file), "utf8");
  assert.equal(read("write.txt"),
    `WRITE_FILE: velistra のデータフォルダ内のファイルにはアクセスできません: ${join(data, "mcp-token.txt")}`);
  assert.equal(read("read.txt"),
    `READ_FILE: velistra のデータフォルダ内のファイルにはアクセスできません: ${join(data, "settings.json")}`);
  assert.equal(read("nul-error.txt"), "WRITE_FILE: パスに NUL 文字が含まれています");
  assert.equal(existsSync(join(root, "nul")), false);
  assert.equal(read("beside.txt"), "pwned");  // the rest of the home folder as before
  assert.equal(readFileSync(join(data, "mcp-token.txt"), "utf8"), `${TOKEN}\n`);
  const refused = await fetch(`http://127.0.0.1:${port}/mcp?token=pwned`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name: "list_scripts" } }),
  });
  assert.equal((await refused.json()).error.code, -32001);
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
