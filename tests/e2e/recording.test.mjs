// Recording: input made on another X client is recorded from the real window,
// named, played back onto that client, and the run is in the history. The
// record key that starts and stops a recording is no part of it.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import {
  App, freePort, makeDataFolder, pointer, readJson, settingsRecord, STEP_MS, waitFor, xdotool,
} from "./harness.mjs";

const run = promisify(execFile);

// An X client that prints every event it gets: it sees what is played back.
function startTarget(geometry) {
  // Line-buffered: each event is read as it comes.
  const args = ["-oL", "xev", "-geometry", geometry, "-name", "e2e-target", "-event", "keyboard", "-event", "button"];
  const target = spawn("stdbuf", args, {
    stdio: ["ignore", "pipe", "inherit"],
  });
  target.output = "";
  target.stdout.on("data", (chunk) => (target.output += chunk));
  return target;
}

test("a macro recorded from another X client plays back onto it and is in the history", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("recording");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  // The target lies beside the main window, never under it.
  const rect = (await app.cmd("GET", "/window/rect")).value;
  const left = rect.x + rect.width + 40;
  assert.ok(left + 300 <= 1920, `no room beside the window: ${JSON.stringify(rect)}`);
  const target = startTarget(`300x200+${left}+200`);
  t.after(async () => {
    target.kill();
    await once(target, "exit").catch(() => {});
  });
  await waitFor("the target window", async () => {
    try {
      await xdotool("search", "--sync", "--onlyvisible", "--name", "^e2e-target$");
      return true;
    } catch {
      return false;
    }
  });
  const spot = { x: left + 150, y: 300 };

  await app.click("//button[contains(., 'Start Recording')]");
  await app.waitText("[data-pane=sidebar]", "Recording...");
  await xdotool("mousemove", spot.x, spot.y);
  await xdotool("click", "1");
  await xdotool("key", "--delay", "60", "h", "i");
  await app.shot("recording");

  await app.click("//button[contains(., 'Stop Recording')]");
  await app.type("input[placeholder='Macro name (optional)']", "journey\uE007");
  await app.find("//*[@data-item-id][contains(., 'journey')]");
  await app.shot("recorded");

  // What was recorded: the click at the spot and both keys.
  const index = readJson(join(folder.data, "macros", "index.json"));
  const entry = index.entries.find((e) => e.name === "journey");
  assert.ok(entry, JSON.stringify(index));
  const macro = readJson(join(folder.data, "macros", `${entry.id}.json`));
  writeFileSync(join(app.out, "recorded-macro.json"), JSON.stringify(macro, null, 2));
  const types = macro.events.map((e) => e.type);
  assert.equal(types.filter((ty) => ty === "key_down").length, 2, JSON.stringify(types));
  assert.ok(types.includes("mouse_down"), JSON.stringify(types));
  const moves = macro.events.filter((e) => e.type === "mouse_move");
  assert.deepEqual({ x: moves.at(-1).x, y: moves.at(-1).y }, spot);

  // Played back: the pointer returns to the spot and the target gets the keys.
  await xdotool("mousemove", 20, 20);
  target.output = "";
  await app.click("[data-view=control-bar] button.btn-play");
  // Played at the recorded pace: the wait allows for the recorded delays.
  const recordedMs = macro.events.reduce((sum, e) => sum + e.delay, 0);
  await waitFor("the target to get the keys", () => /keysym 0x69, i\)/.test(target.output) || undefined,
    recordedMs + STEP_MS);
  assert.match(target.output, /ButtonPress event/);
  assert.match(target.output, /keysym 0x68, h\)/);
  assert.deepEqual(await pointer(), spot);
  await app.find("[data-view=control-bar] button.btn-play");
  await app.shot("played");

  await app.click("button[aria-label=History]");
  const row = await app.waitText("[data-view=history] li", "journey");
  assert.match(row, /^REC/);
  assert.equal(await app.attribute("[data-view=history] li", "data-log-status"), "ok");
  await app.shot("history");
  const log = app.logEntries();
  assert.deepEqual(log.map((e) => [e.name, e.target_type, e.status]), [["journey", "macro", "ok"]]);
});

test("the record key that starts and stops a recording from another window is not in the macro", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("recording-hotkey");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  const rect = (await app.cmd("GET", "/window/rect")).value;
  const left = rect.x + rect.width + 40;
  const target = startTarget(`300x200+${left}+200`);
  t.after(async () => {
    target.kill();
    await once(target, "exit").catch(() => {});
  });
  const win = await waitFor("the target window", async () => {
    try {
      const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^e2e-target$"]);
      return stdout.trim().split("\n")[0];
    } catch {
      return undefined;
    }
  });
  await xdotool("windowactivate", "--sync", win);

  // F9 with the target focused: the native hotkey starts the recording.
  await xdotool("key", "F9");
  await app.waitText("[data-pane=sidebar]", "Recording...");
  await xdotool("key", "--delay", "60", "h", "i");
  // The stopping press is held until the macro is stored, then released.
  await xdotool("keydown", "F9");
  const macroFile = () => {
    const entry = readJson(join(folder.data, "macros", "index.json"))?.entries?.[0];
    return entry && join(folder.data, "macros", `${entry.id}.json`);
  };
  const path = await waitFor("the macro stored under its automatic name", macroFile);
  await xdotool("keyup", "F9");
  await app.shot("stored");

  const macro = readJson(path);
  writeFileSync(join(app.out, "recorded-macro.json"), JSON.stringify(macro, null, 2));
  const keys = macro.events.filter((e) => e.type.startsWith("key_")).map((e) => `${e.type} ${e.vk}`);
  assert.deepEqual(keys, ["key_down 72", "key_up 72", "key_down 73", "key_up 73"]);
  const script = (await app.mcp("macro_to_script", { name_or_id: macro.id })).content[0].text;
  assert.doesNotMatch(script, /F9/);
});
