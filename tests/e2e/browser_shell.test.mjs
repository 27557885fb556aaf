// The program with the browser shell chosen (VELISTRA_TEST_SHELL=browser): it
// starts Debian's chromium on its one-time launch address, and the test
// drives that browser over its debugging port, as the user would: the
// onboarding, a script typed and run, the mini player stopping a run, a
// question before a discard, and a second use of the launch address refused.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { freePort, makeDataFolder, outDir, readJson, settingsRecord, startProgram, waitFor, START_MS } from "./harness.mjs";

const run = promisify(execFile);
const require = createRequire(import.meta.url);
const CHROMIUM = process.env.VELISTRA_CHROMIUM || "/usr/bin/chromium";

// The chromium processes started with `profile`, and the launch address each was given.
function launchAddresses(profile) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    let args;
    try {
      args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    } catch {
      continue;
    }
    if (!args.includes(`--user-data-dir=${profile}`)) continue;
    const app = args.find((a) => a.startsWith("--app="));
    if (app) found.push(app.slice("--app=".length));
  }
  return found;
}

test("the browser shell shows the UI in chromium's app windows", { skip: !existsSync(CHROMIUM) }, async (t) => {
  const ui = fileURLToPath(new URL("../../ui/", import.meta.url));
  const { chromium } = require(join(ui, "node_modules", "playwright-core"));
  const out = outDir("browser-shell");
  const mcpPort = await freePort();
  const cdpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });

  // The browser the program finds on PATH, with a debugging port for the test.
  const bin = mkdtempSync(join(tmpdir(), "velistra-e2e-bin-"));
  t.after(() => rmSync(bin, { recursive: true, force: true }));
  writeFileSync(join(bin, "chromium"), `#!/bin/sh\nexec ${CHROMIUM} --remote-debugging-port=${cdpPort} "$@"\n`);
  chmodSync(join(bin, "chromium"), 0o755);
  process.env.PATH = `${bin}:${process.env.PATH}`;
  process.env.VELISTRA_TEST_SHELL = "browser";
  const profile = join(folder.data, "browser");
  let browser;
  // Before the program's own clean-up, which removes the data folder the browser writes in.
  t.after(async () => {
    await browser?.close().catch(() => {});
    const left = async () =>
      (await run("pgrep", ["-f", folder.root]).catch(() => ({ stdout: "" }))).stdout
        .split(/\s+/).filter(Boolean);
    for (const pid of await left())
      try {
        process.kill(Number(pid), "SIGKILL");
      } catch {}
    await waitFor("the browser to end", async () => (await left()).length === 0).catch(() => {});
  });
  const program = startProgram(t, folder);

  browser = await waitFor("chromium's debugging port", async () => {
    try {
      return await chromium.connectOverCDP(`http://127.0.0.1:${cdpPort}`);
    } catch {
      return undefined;
    }
  }, START_MS, 250);
  const context = browser.contexts()[0];
  const pageOf = (label) =>
    waitFor(`the ${label} window's page`, async () =>
      context.pages().find((p) => p.url().includes(`window=${label}`)), START_MS, 100);
  const main = await pageOf("main");
  t.after(() => run("import", ["-window", "root", join(out, "last.png")]).catch(() => {}));
  let shots = 0;
  const shot = async (name) => {
    shots += 1;
    await run("import", ["-window", "root", join(out, `${String(shots).padStart(2, "0")}-${name}.png`)]);
  };

  // The page is the program's own, on 127.0.0.1, with the browser shell's surface.
  assert.match(main.url(), /^http:\/\/127\.0\.0\.1:\d+\/(index\.html)?\?window=main$/);
  await main.getByText("Welcome to velistra").waitFor({ timeout: START_MS });
  assert.equal(await main.evaluate(() => window.__velistra.shell), "browser");
  await shot("onboarding");
  for (let open = 1; open > 0; open = await main.locator("[role=dialog]").count()) {
    await main.locator("[role=dialog]").last().locator("button:text-is('Skip'), button[aria-label=Close], button:text-is('Close')")
      .first().click();
    await main.waitForTimeout(200);
  }
  // The system draws the frame and the title: the page draws no bar of its own under it.
  assert.equal(await main.locator("[data-view=titlebar]").count(), 0);
  await shot("main");

  // A script typed in the editor runs; its line shows in the console and its run in the history.
  await main.locator("[data-pane=sidebar] button", { hasText: "SCR" }).click();
  await main.locator("button", { hasText: "New Script" }).click();
  await main.locator("input[placeholder='Script name (optional)']").fill("browser script");
  await main.keyboard.press("Enter");
  const editor = main.locator("[data-code-editor] .cm-content");
  await editor.click();
  await main.keyboard.type("PRINT hello from the browser\nWAIT 30000\nPRINT never");
  await main.keyboard.press("Control+s");
  await main.locator("[data-view=control-bar] button.btn-execute").click();
  await main.locator("[data-view=console]", { hasText: "hello from the browser" }).waitFor();
  await shot("running");

  // The mini player opens as a second app window and stops the run.
  await main.locator("button[aria-label=More]").click();
  await main.locator("button", { hasText: "Mini Player" }).click();
  const mini = await pageOf("mini_player");
  await mini.locator("button[title=Stop]").waitFor();
  // The browser was already running and takes no size from its command line
  // then: the window is still 300x56 and kept above the others.
  const xOut = async (...args) => (await run(...args).catch(() => ({ stdout: "" }))).stdout;
  const pinned = await waitFor("the mini player at 300x56 and above", async () => {
    for (const id of (await xOut("xdotool", ["search", "--classname", "_launch_mini_player$"])).split(/\s+/)) {
      if (!id) continue;
      const info = await xOut("xwininfo", ["-id", id]);
      const state = await xOut("xprop", ["-id", id, "_NET_WM_STATE"]);
      if (/Width: 300\n/.test(info) && /Height: 56\n/.test(info) && state.includes("_NET_WM_STATE_ABOVE")) return id;
    }
    return undefined;
  }, START_MS, 200);
  assert.equal(await mini.evaluate(() => innerWidth), 300);
  await run("xdotool", ["windowactivate", "--sync", (await xOut("xdotool", ["search", "--classname", "_launch_main$"])).split(/\s+/)[0]]);
  await shot("mini-player");
  assert.ok(pinned);
  await mini.locator("button[title=Stop]").click();
  await main.locator("[data-view=control-bar] button.btn-execute").waitFor();
  assert.doesNotMatch(await main.locator("[data-view=console]").innerText(), /never/);
  await main.locator("button[aria-label=History]").click();
  const row = main.locator("[data-view=history] li", { hasText: "browser script" });
  await row.waitFor();
  assert.match(await row.innerText(), /^SCR/);
  await shot("history");
  // Logged once, by the page, with how the run ended.
  const log = await waitFor("the log entry", () => readJson(join(folder.data, "execution_log.json")));
  assert.ok(Array.isArray(log), JSON.stringify(log));
  assert.deepEqual(log.map((e) => [e.name, e.target_type, e.status]), [["browser script", "script", "stopped"]]);

  // The page's questions are the program's own box, where Return takes Cancel:
  // the unsaved text stays. Yes lets a new script replace it.
  await main.locator("button[aria-label=History]").click();
  await editor.click();
  await main.keyboard.press("Control+End");
  await main.keyboard.type("\nPRINT unsaved");
  await main.locator("button", { hasText: "New Script" }).click();
  await main.locator("input[placeholder='Script name (optional)']").fill("asked");
  const asked = main.locator("[data-pane=sidebar] [data-item-id]", { hasText: "asked" });
  for (const [keys, discarded] of [["Return", false], ["alt+y", true]]) {
    // The page waits inside the click until the box is answered.
    const clicked = main.locator("button", { hasText: "Create" }).click();
    const box = await waitFor("the question box", async () =>
      (await xOut("xdotool", ["search", "--onlyvisible", "--class", "zenity"])).split(/\s+/)[0] || undefined, START_MS, 200);
    await shot(`question-${keys}`);
    await run("xdotool", ["windowactivate", "--sync", box, "key", "--clearmodifiers", keys]);
    await clicked;
    await (discarded ? asked.waitFor() : main.waitForTimeout(500));
    assert.equal(await asked.count(), discarded ? 1 : 0, keys);
    assert.equal(/PRINT unsaved/.test(await editor.innerText()), !discarded, keys);
  }

  // Every launch address was used once; a second use is refused.
  const addresses = launchAddresses(profile);
  assert.ok(addresses.length >= 1, "the browser was started on a launch address");
  for (const address of addresses) {
    const again = await fetch(address, { redirect: "manual" });
    assert.equal(again.status, 403, address.replace(/code=.*/, "code=…"));
    assert.equal(again.headers.get("set-cookie"), null);
  }
  assert.doesNotMatch(program.stderr(), /code=/);
});
