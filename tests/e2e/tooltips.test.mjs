// Tooltips under the real pointer in the real window: drawn by the page beside
// the History button, gone as soon as the pointer leaves or a click opens a
// dialog over the control (the web view's own ones stayed there).
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, freePort, makeDataFolder, settingsRecord, waitFor, xdotool } from "./harness.mjs";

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
