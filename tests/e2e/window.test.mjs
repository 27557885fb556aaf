// The real window: its title bar moves it while a dialog is open, from the
// first start on, and the mini player opens clear of its title bar.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { App, freePort, makeDataFolder, settingsRecord, waitFor, xdotool } from "./harness.mjs";

const run = promisify(execFile);

async function windows() {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^velistra$"]).catch(() => ({ stdout: "" }));
  return stdout.trim().split("\n").filter(Boolean);
}

async function geometry(id) {
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  const g = Object.fromEntries(stdout.trim().split("\n").map((l) => l.split("=")));
  return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

// Drags the title bar of `id` by (dx, dy) with the real mouse; gives where the window went.
async function dragTitleBar(id, dx, dy) {
  const g = await geometry(id);
  const x = g.x + 300, y = g.y + 16;
  await xdotool("mousemove", x, y, "sleep", 0.2, "mousedown", 1, "sleep", 0.2,
    "mousemove", x + dx / 2, y + dy / 2, "sleep", 0.1, "mousemove", x + dx, y + dy, "sleep", 0.3, "mouseup", 1);
  return waitFor("the window to move", async () => {
    const now = await geometry(id);
    return now.x === g.x + dx && now.y === g.y + dy ? now : undefined;
  });
}

test("the title bar moves the window above the first-run dialogs and above Settings; the mini player leaves it free", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("window");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort, prepare: false });

  await waitFor("the first-run dialogs", async () => (await app.dialogCount()) > 0);
  const [main] = await windows();
  assert.ok(main, "the main window");
  const dialogs = await app.dialogCount();
  await dragTitleBar(main, 120, 60);
  assert.equal(await app.dialogCount(), dialogs, "the dialogs stay open");
  await app.shot("moved-above-first-run");

  await app.dismissFirstRun();
  await app.click("button[aria-label=Settings]");
  await app.find("[role=dialog]");
  await dragTitleBar(main, -80, -40);
  assert.equal(await app.dialogCount(), 1, "Settings stays open");
  await app.shot("moved-above-settings");
  // Escape closes it where its close button would.
  await app.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
  });
  await waitFor("Settings to close", async () => (await app.dialogCount()) === 0);

  await app.click("button[aria-label=More]");
  await app.click("//button[contains(., 'Mini Player')]");
  const mini = await waitFor("the mini player", async () => (await windows()).find((w) => w !== main));
  const m = await geometry(main);
  const p = await waitFor("the mini player's size", async () => {
    const g = await geometry(mini);
    return g.width === 300 ? g : undefined;
  });
  const band = { x: m.x, y: m.y, width: m.width, height: 72 };
  const overlaps = p.x < band.x + band.width && band.x < p.x + p.width && p.y < band.y + band.height && band.y < p.y + p.height;
  assert.equal(overlaps, false, `main ${JSON.stringify(m)}, mini player ${JSON.stringify(p)}`);
  await app.shot("mini-player-clear");
});
