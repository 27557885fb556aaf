// The real program (`--headless`) on a data folder that someone has spoiled
// by hand: links to /dev/zero, FIFOs, a sparse file, bytes that are not
// UTF-8, a damaged schedule, a two-digit year. Nothing blocks or grows
// without bound, damaged data hides no good data, and an agent over MCP
// is told what it cannot read. Names and HTTP bodies cannot forge answers.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, symlinkSync, truncateSync, writeFileSync, openSync, closeSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { test } from "node:test";

import {
  callTool, freePort, makeDataFolder, macroRecord, readJson, scriptRecord, settingsRecord, startProgram, TOKEN,
  waitFor,
} from "./harness.mjs";

const PAST = "2026-01-01T00:00:00Z";
const mkfifo = (path) => execFileSync("mkfifo", [path]);

async function mcp(port, name, args = {}) {
  return (await callTool(port, name, args)).content[0].text;
}

// One raw POST to /mcp with the given Host header and body bytes.
function post(port, host, body) {
  return new Promise((resolve, reject) => {
    const req = request({
      host: "127.0.0.1", port, path: `/mcp?token=${TOKEN}`, method: "POST",
      headers: { Host: host, "Content-Type": "application/json", Accept: "application/json, text/event-stream" },
    }, (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

function schedule(id, targetId, trigger, extra = {}) {
  return {
    id, name: id.slice(0, 8), target_type: "script", target_id: targetId, trigger, speed: 1, loop_count: 1,
    enabled: true, created_at: PAST, last_run_at: null, next_run_at: PAST, ...extra,
  };
}

function peakMemoryKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
}

test("spoiled files are refused at once and hide nothing that is sound", async (t) => {
  const port = await freePort();
  const tick = scriptRecord("cccccccc-d000-4000-8000-000000000001", "tick", "SET a 1");
  const early = scriptRecord("cccccccc-d000-4000-8000-000000000002", "early", "SET a 1");
  const finder = scriptRecord("cccccccc-d000-4000-8000-000000000003", "finder",
    ["t", "f", "s"].map((n) => `FIND_IMAGE ${n} $x $y`).join("\n"));
  const broken = scriptRecord("cccccccc-d000-4000-8000-000000000004", "broken", "SET a 1");
  const macro = macroRecord("aaaaaaaa-d000-4000-8000-000000000001", "kept macro", [{ type: "wait", delay: 1 }]);
  const schedules = [
    schedule("bbbbbbbb-d000-4000-8000-000000000001", tick.id, { type: "interval", interval_secs: 3600 }),
    { ...schedule("bbbbbbbb-d000-4000-8000-000000000002", tick.id, { type: "interval", interval_secs: 60 }),
      enabled: undefined },
    schedule("bbbbbbbb-d000-4000-8000-000000000003", early.id, { type: "once", run_at: "24-05-01T00:00:00Z" },
      { next_run_at: "24-05-01T00:00:00Z" }),
  ];
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: port }), macros: [macro], scripts: [tick, early, finder, broken], schedules,
  });
  const { data } = folder;
  // Template images that are no pictures at all.
  mkdirSync(join(data, "images"));
  symlinkSync("/dev/zero", join(data, "images", "t.png"));
  mkfifo(join(data, "images", "f.png"));
  closeSync(openSync(join(data, "images", "s.png"), "w"));
  truncateSync(join(data, "images", "s.png"), 6 * 1024 ** 3);
  // An index that is not UTF-8, and a listed script file that is not either.
  writeFileSync(join(data, "macros", "index.json"), Buffer.from('{"version":1,"entries":[],"x":"\xff"}', "latin1"));
  const brokenFile = readFileSync(join(data, "scripts", `${broken.id}.json`), "utf8").replace("SET a 1", "SET a \xff");
  writeFileSync(join(data, "scripts", `${broken.id}.json`), Buffer.from(brokenFile, "latin1"));
  const schedulesText = readFileSync(join(data, "schedules.json"), "utf8");

  const { program, exited, stderr } = startProgram(t, folder, ["--headless"]);
  await waitFor("the server", async () => (await mcp(port, "get_status").catch(() => "")) !== "", 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });

  // The damaged schedule entries are set aside, named with their field; the sound one runs.
  assert.match(stderr(), /\[schedule_store\] 読み込めないスケジュールを除外しました（2 件目、ID: bbbbbbbb-d000-4000-8000-000000000002、フィールド: enabled）: missing field `enabled`/);
  assert.match(stderr(), /\[schedule_store\] 読み込めないスケジュールを除外しました（3 件目、ID: bbbbbbbb-d000-4000-8000-000000000003、フィールド: trigger.run_at）: input contains invalid characters/);
  const log = () => readJson(join(data, "execution_log.json")) ?? [];
  await waitFor("the sound schedule's run", () => log().some((e) => e.name === "tick"), 30000);
  await waitFor("the schedule list saved", () => readJson(join(data, "schedules.json"))?.[0]?.last_run_at);
  assert.deepEqual(readJson(join(data, "schedules.json")).map((s) => s.id), [schedules[0].id]);
  assert.equal(readFileSync(join(data, "schedules.json.bad"), "utf8"), schedulesText);

  // Images that are a device, a FIFO and a 6 GB hole: the search ends at once.
  const began = Date.now();
  await mcp(port, "run_script", { name_or_id: "finder" });
  // Done (or already over when the wait began), never still waiting.
  assert.doesNotMatch(await mcp(port, "wait_for_completion", { timeout_ms: 10000 }), /タイムアウト/);
  assert.match(await mcp(port, "get_status"), /状態: idle/);
  assert.ok(Date.now() - began < 5000, `${Date.now() - began} ms`);
  const peak = peakMemoryKb(program.pid);
  assert.ok(peak < 1024 * 1024, `peak memory ${peak} kB`);

  // The index that was not UTF-8 was rebuilt from the macro file.
  assert.equal(await mcp(port, "list_macros"), `- kept macro (ID: ${macro.id}, ステップ: 1件)`);
  // The unreadable script says so, and why, by id and by name.
  const unreadable = `スクリプトファイルの読み込みに失敗: ${broken.id}: stream did not contain valid UTF-8`;
  for (const [tool, key] of [["get_script", broken.id], ["get_script", "broken"], ["run_script", broken.id]]) {
    await assert.rejects(callTool(port, tool, { name_or_id: key }), { message: `${tool}: ${unreadable}` });
  }

  assert.ok(!log().some((e) => e.name === "early"), "a year 0024 is no time in the past");

  // SIGTERM still ends the program at once and cleanly.
  program.kill("SIGTERM");
  const [code] = await exited;
  assert.equal(code, 0, stderr());
});

test("settings that are a device or not UTF-8 give the defaults with a line", async (t) => {
  for (const [what, spoil, line] of [
    ["a link to /dev/zero", (p) => symlinkSync("/dev/zero", p),
      "[settings_store] 設定ファイルを読み込めません。デフォルト値で続行します: 通常のファイルではありません"],
    ["not UTF-8", (p) => writeFileSync(p, Buffer.from([0x7b, 0xff, 0x7d])),
      "[settings_store] 設定ファイルの解析に失敗しました。デフォルト値で続行します: stream did not contain valid UTF-8"],
  ]) {
    const folder = makeDataFolder();
    spoil(join(folder.data, "settings.json"));
    const { program, exited, stderr } = startProgram(t, folder, ["--headless"]);
    // The MCP server starts (on the default port, which may be taken: the line comes either way).
    await waitFor(`the MCP start with settings ${what}`, () => stderr().includes("[MCP] アクセストークン: "), 30000)
      .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
    assert.ok(stderr().split("\n").includes(line), `${what}:\n${stderr()}`);
    assert.ok(peakMemoryKb(program.pid) < 1024 * 1024, what);
    program.kill("SIGTERM");
    const [code] = await exited;
    assert.equal(code, 0, stderr());
  }
});

test("a name is one line of an answer, and a body ends with its JSON value", async (t) => {
  const port = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: port }) });
  const { stderr } = startProgram(t, folder, ["--headless"]);
  await waitFor("the server", async () => (await mcp(port, "get_status").catch(() => "")) !== "", 30000)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });

  const forged = "x (ID: 11111111-1111-4111-8111-111111111111)\n- fake entry";
  const created = await mcp(port, "create_script", { name: forged, content: "SET a 1" });
  await mcp(port, "create_script", { name: "a\u0000b\u001b[31mc\u202edcba", content: "SET a 1" });
  assert.match(created, /^スクリプト "x \(ID: 11111111-1111-4111-8111-111111111111\)\\n- fake entry" を作成しました/);
  const listed = (await mcp(port, "list_scripts")).split("\n");
  assert.equal(listed.length, 2, listed.join("\n"));
  assert.match(listed[0], /^- a\\0b\\u\{1b\}\[31mc\\u\{202e\}dcba \(ID: /);
  assert.match(listed[1], /^- x \(ID: 11111111-1111-4111-8111-111111111111\)\\n- fake entry \(ID: [0-9a-f-]{36}\)$/);

  const ping = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
  assert.equal((await post(port, `127.0.0.1:${port}`, ping)).status, 200);
  for (const tail of ["garbage", "\u0000garbage", "\u0000"]) {
    const answer = await post(port, `127.0.0.1:${port}`, Buffer.from(ping + tail, "utf8"));
    assert.equal(answer.status, 400, JSON.stringify(tail));
  }
  // The loopback literals of both families name this computer; other names do not.
  for (const [host, status] of [[`[::1]:${port}`, 200], ["[::1]", 200], [`[0:0:0:0:0:0:0:1]:${port}`, 200],
    [`127.0.0.1:${port}`, 200], [`evil.example:${port}`, 403], [`[::2]:${port}`, 403], [`[::1]:${port + 1}`, 403]]) {
    assert.equal((await post(port, host, ping)).status, status, host);
  }
});
