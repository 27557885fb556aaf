// Tooltips under the real pointer in the real window: drawn by the page beside
// the History button, gone as soon as the pointer leaves or a click opens a
// dialog over the control (the web view's own ones stayed there).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { App, freePort, macroRecord, makeDataFolder, settingsRecord, waitFor, xdotool } from "./harness.mjs";

const run = promisify(execFile);

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test("a tooltip shows beside its control and never stays after the pointer", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("tooltips");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  const w = await app.focusByClick();
  const pointAt = async (selector) => {
    const [x, y] = await app.script(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];`, selector);
    await xdotool("mousemove", Math.round(w.x + x), Math.round(w.y + y));
  };
  const tip = () => app.script("return document.querySelector('[role=tooltip]')?.textContent ?? null");

  // The driver's click is where the web view last saw the pointer: the real one comes from elsewhere.
  await app.click("button[aria-label=History]");
  await xdotool("mousemove", w.x + 450, w.y + 400);
  await pause(200);
  await pointAt("button[aria-label=History]");
  assert.equal(await waitFor("the History tip", tip, 3000), "History");
  const [tipBox, clearBox, width] = await app.script(`const r = (el) => { const b = el.getBoundingClientRect();
      return [b.left, b.top, b.right, b.bottom]; };
    const clear = [...document.querySelectorAll('[data-view=history] button')].find((b) => b.textContent === 'Clear');
    return [r(document.querySelector('[role=tooltip]')), r(clear), window.innerWidth];`);
  await app.shot("history-tip");
  assert.ok(tipBox[0] >= 0 && tipBox[2] <= width, `the tip ${tipBox} lies inside the window (${width})`);
  const apart = tipBox[2] <= clearBox[0] || clearBox[2] <= tipBox[0] || tipBox[3] <= clearBox[1] || clearBox[3] <= tipBox[1];
  assert.ok(apart, `the tip ${tipBox} leaves the Clear button ${clearBox} free`);

  // Away from it: gone within the next frames.
  await xdotool("mousemove", w.x + 450, w.y + 400);
  await waitFor("the tip to go", async () => (await tip()) === null, 500);

  // A click that opens a dialog over the control leaves no tip over the dialog.
  await pointAt("button[aria-label=Help]");
  assert.equal(await waitFor("the Help tip", tip, 3000), "Help");
  await xdotool("click", "1");
  await waitFor("the help", async () => (await app.findAll("[role=dialog]")).length === 1);
  await pause(1000);
  assert.equal(await tip(), null);
  await app.shot("help-open");
});

// The visible windows of the display that are tooltips (the window system's own, drawn over
// everything, a drop-down's choices included).
async function tooltipWindows() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  const ids = [...stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  const found = [];
  for (const id of ids) {
    const info = await run("xwininfo", ["-id", id]).catch(() => null);
    if (!info || !info.stdout.includes("IsViewable")) continue;
    const type = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]).catch(() => null);
    if (type?.stdout.includes("_NET_WM_WINDOW_TYPE_TOOLTIP")) found.push(id);
  }
  return found;
}

test("no tooltip lies over the choices of an open drop-down", async (t) => {
  const mcpPort = await freePort();
  const macro = macroRecord("aaaaaaaa-e2e0-4000-8000-0000000000f1", "short", [{ type: "wait", delay: 10 }]);
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), macros: [macro] });
  const app = new App("tooltips-select");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  const w = await app.focusByClick();
  await app.click(`[data-item-id="${macro.id}"]`);
  for (const label of ["Speed", "Loop"]) {
    const [x, y] = await app.script(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];`, `select[aria-label=${label}]`);
    await xdotool("mousemove", w.x + 450, w.y + 400);
    await pause(200);
    await xdotool("mousemove", Math.round(w.x + x), Math.round(w.y + y));
    // Rested on it long enough for any tooltip, then opened: its choices are all in view.
    await pause(1500);
    await xdotool("click", "1");
    await pause(1500);
    await app.shot(`${label.toLowerCase()}-open`);
    assert.deepEqual(await tooltipWindows(), [], `no tooltip over the open ${label} choices`);
    await xdotool("key", "Escape");
    await pause(300);
  }
});
