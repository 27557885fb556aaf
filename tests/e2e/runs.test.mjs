// Runs the window did not start, paused and stopped from wherever the user is:
// the mini player's pause and resume, the hotkeys with another client focused.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { test } from "node:test";
import { promisify } from "node:util";

import { App, freePort, macroRecord, makeDataFolder, settingsRecord, waitFor, xdotool } from "./harness.mjs";

const run = promisify(execFile);

const LONG = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000003", "long wait", [
  { type: "mouse_move", delay: 0, x: 60, y: 60 },
  { type: "wait", delay: 60000 },
]);

async function openMini(app) {
  await app.click("button[aria-label=More]");
  await app.click("//button[contains(., 'Mini Player')]");
  return waitFor("the mini player window", async () => (await app.windows()).find((h) => h !== app.mainHandle));
}

// Where an element of the current page is on the screen, for a real click.
async function screenCentre(app, selector) {
  const r = await app.script(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
    return [b.left + b.width / 2, b.top + b.height / 2];`, selector);
  const w = (await app.cmd("GET", "/window/rect")).value;
  return { x: Math.round(w.x + r[0]), y: Math.round(w.y + r[1]) };
}

async function realClick(app, selector) {
  const p = await screenCentre(app, selector);
  await xdotool("mousemove", p.x, p.y);
  await xdotool("click", "1");
}

test("the mini player pauses and resumes a playback with real clicks", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [LONG] });
  const app = new App("runs-mini");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  await app.click("//*[@data-item-id][contains(., 'long wait')]");
  await app.click("[data-view=control-bar] button.btn-play");
  const mini = await openMini(app);
  await app.switchTo(mini);
  // Away from the main window, whose buttons are clicked too.
  await app.cmd("POST", "/window/rect", { x: 1200, y: 700 });
  await waitFor("the mini player to move", async () => (await app.cmd("GET", "/window/rect")).value.x >= 1000);
  await app.waitText("[data-status]", "Playing");
  for (let i = 0; i < 2; i += 1) {
    if (i === 1) {
      await app.switchTo(app.mainHandle);
      await realClick(app, "[data-view=control-bar] button.btn-warning");
      await app.switchTo(mini);
    } else await realClick(app, "button[title=Pause]");
    await app.waitText("[data-status]", "Paused");
    await app.shot(`mini-paused-${i}`);
    await realClick(app, "button[title=Resume]");
    await app.waitText("[data-status]", "Playing", 5000);
    await app.shot(`mini-resumed-${i}`);
  }
  const status = await app.mcp("get_status");
  assert.match(status.content[0].text, /^状態: playing/);
});

// An X client that takes the focus away from the program's windows.
async function focusOtherClient(t) {
  const other = spawn("xev", ["-geometry", "200x150+1500+100", "-name", "e2e-other", "-event", "keyboard"], {
    stdio: ["ignore", "ignore", "ignore"],
  });
  t.after(async () => {
    other.kill();
    await once(other, "exit").catch(() => {});
  });
  const id = await waitFor("the other client", async () => {
    try {
      const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^e2e-other$"]);
      return stdout.trim().split("\n")[0];
    } catch {
      return undefined;
    }
  });
  await xdotool("mousemove", 1600, 175);
  await xdotool("click", "1");
  await waitFor("the other client's focus", async () => (await run("xdotool", ["getwindowfocus"])).stdout.trim() === id);
}

test("the hotkeys pause, resume and stop an agent's run while another client has the focus", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [LONG] });
  const app = new App("runs-hotkeys");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  await focusOtherClient(t);

  const state = async () => (await app.mcp("get_status")).content[0].text;
  await app.mcp("run_macro", { name_or_id: "long wait" });
  await app.waitText("[data-view=control-bar]", "Pause");
  await app.shot("agent-run-shown");
  // Paused: the step after the wait would come at once otherwise; the page shows it.
  await xdotool("key", "F6");
  await app.waitText("[data-view=control-bar]", "Resume");
  await app.shot("paused-by-key");
  await xdotool("key", "F6");
  await app.waitText("[data-view=control-bar]", "Pause (F6)");
  assert.match(await state(), /^状態: playing_macro/);
  await xdotool("key", "F5");
  await waitFor("the run's end", async () => /^状態: idle/.test(await state()));
  const log = await waitFor("the log entry", () => (app.logEntries().length ? app.logEntries() : undefined));
  assert.deepEqual(log.map((e) => [e.name, e.target_type, e.status]), [["long wait", "macro", "stopped"]]);
  await app.shot("stopped-by-key");
});

const RECORD_KEY = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000004", "presses F9", [
  { type: "key_down", delay: 0, vk: 120 },
  { type: "key_up", delay: 150, vk: 120 },
  { type: "key_down", delay: 300, vk: 120 },
]);

test("a macro that presses the record key into the focused window starts no recording", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [RECORD_KEY] });
  const app = new App("runs-own-window");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  // The main window has the focus, as after a click into it.
  await app.focusByClick();
  await app.script(`window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push(e.code), true);`);
  await waitFor("the page's focus", () => app.script("return document.hasFocus()"));

  await app.mcp("run_macro", { name_or_id: "presses F9" });
  await waitFor("the run's end", async () => /^状態: idle/.test((await app.mcp("get_status")).content[0].text));
  // The user's own key still reaches the page: once it has, the played ones would have too.
  await xdotool("key", "F12");
  await waitFor("the user's key", () => app.script("return window.__keys.includes('F12')"));
  assert.deepEqual(await app.script("return window.__keys"), ["F12"]);
  assert.match((await app.mcp("get_status")).content[0].text, /- 記録中: いいえ/);
  assert.equal(await app.script("return !!document.querySelector(\"input[placeholder='Macro name (optional)']\")"), false);
  assert.doesNotMatch(await app.text("[data-pane=sidebar]"), /Recording\.\.\./);
  await app.shot("after-playback");
});
