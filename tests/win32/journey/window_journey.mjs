// The Windows program's window under Wine, driven from Linux: velistra.exe
// starts "Edge" (App Paths\msedge.exe is a stand-in that writes the command
// line it was given to a file of this test's own), and Debian's chromium
// opens that launch address as the main window. The onboarding shows, a
// script typed in the editor types into Wine's notepad, its console line and
// history row appear, the mini player stops a run, and a second use of the
// launch address is refused.
//   node window_journey.mjs <velistra.exe> <win32_args_recorder.exe>
// Runs inside run_journey.sh's Wine session (WINEPREFIX, DISPLAY set).
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import assert from "node:assert/strict";

import { freePort, settingsRecord, waitFor } from "../../e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "..", "..", "ui", "package.json"));
const CHROMIUM = process.env.VELISTRA_CHROMIUM || "/usr/bin/chromium";

const run = promisify(execFile);
const [exe, recorder] = process.argv.slice(2);
const prefix = process.env.WINEPREFIX;
const work = process.env.VELISTRA_TEST_DIR;
if (!exe || !recorder || !prefix || !work) {
  console.error("usage: node window_journey.mjs <velistra.exe> <win32_args_recorder.exe> (inside run_journey.sh)");
  process.exit(2);
}
if (!existsSync(CHROMIUM) || !existsSync(join(here, "..", "..", "..", "ui", "node_modules", "playwright-core"))) {
  console.log("window journey skipped: chromium or playwright-core (npm ci in ui) is missing");
  process.exit(77);
}
const { chromium } = require("playwright-core");

const EXPECTED = "Hello from the window";
const began = Date.now();
const step = (what) => console.log(`${((Date.now() - began) / 1000).toFixed(1)} s  ${what}`);
const out = process.env.VELISTRA_JOURNEY_OUT || work;
mkdirSync(out, { recursive: true });

const user = readdirSync(join(prefix, "drive_c", "users")).find((u) => u !== "Public");
const data = join(prefix, "drive_c", "users", user, "AppData", "Roaming", "velistra");
// The script's own files go to the profile: scripts cannot reach the data folder.
const profile = join(prefix, "drive_c", "users", user);
const windowsProfile = `C:/users/${user}`;
// Where the stand-in browser writes its command line: only this test reads it.
const argsFile = join(work, "browser-args.txt");

function startWine(args, name, env = {}) {
  const log = openSync(join(work, `${name}.log`), "w");
  const child = spawn("wine", args, { stdio: ["ignore", log, log], env: { ...process.env, ...env } });
  return { child, exited: once(child, "exit"), log: () => readFileSync(join(work, `${name}.log`), "utf8") };
}

async function xdotool(...args) {
  return (await run("xdotool", args)).stdout.trim();
}

// The next launch address velistra.exe gave the browser; the file is taken.
async function nextLaunchAddress(what) {
  const line = await waitFor(`the browser's start for ${what}`, async () => {
    if (!existsSync(argsFile)) return undefined;
    const text = readFileSync(argsFile, "utf8");
    rmSync(argsFile);
    return text;
  }, 60_000, 100);
  const app = line.match(/--app=(\S+)/);
  assert.ok(app, "the browser was started with --app=");
  assert.match(line, /--window-size=\d+,\d+/);
  return app[1].replace(/^"|"$/g, "");
}

let program;
let browser;
let main;
let failed = false;
let shots = 0;
const shot = async (name) => {
  shots += 1;
  await run("import", ["-window", "root", join(out, `window-${String(shots).padStart(2, "0")}-${name}.png`)]);
};
try {
  const port = await freePort();
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, "settings.json"), JSON.stringify(settingsRecord({ mcp_port: port }), null, 2));
  // The stand-in "Edge", as its installer registers it.
  // (Its output goes to a file: Wine's services inherit it and stay.)
  const reg = startWine(["reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
    "/ve", "/d", `Z:${recorder.replaceAll("/", "\\")}`, "/f"], "reg");
  const [regCode] = await reg.exited;
  assert.equal(regCode, 0, reg.log());

  const notepad = startWine(["notepad"], "notepad");
  void notepad;
  await waitFor("notepad's window", async () => (await xdotool("search", "--name", "Notepad")).split("\n")[0] || undefined, 60_000, 100);
  step("notepad is open");

  program = startWine([exe], "velistra", { VELISTRA_ARGS_FILE: `Z:${argsFile.replaceAll("/", "\\")}` });
  const launch = await nextLaunchAddress("the main window");
  assert.match(launch, /^http:\/\/127\.0\.0\.1:\d+\/__velistra\/launch\/main\?code=[0-9a-f]+$/);
  assert.ok(!launch.includes(`:${port}/`), "the bridge has a port of its own");
  step("velistra.exe started the browser on its launch address");

  browser = await chromium.launch({ executablePath: CHROMIUM, headless: false, args: ["--no-sandbox", "--window-size=900,600"] });
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  main = await context.newPage();
  // The launch page trades its code for the cookie and goes on to the page.
  await main.goto(launch);
  await main.waitForURL(/\?window=main$/, { timeout: 60_000 });
  await main.getByText("Welcome to velistra").waitFor({ timeout: 60_000 });
  assert.equal(await main.evaluate(() => window.__velistra.shell), "browser");
  await shot("onboarding");
  step("the onboarding shows");
  for (let open = 1; open > 0; open = await main.locator("[role=dialog]").count()) {
    await main.locator("[role=dialog]").last()
      .locator("button:text-is('Skip'), button[aria-label=Close], button:text-is('Close')").first().click();
    await main.waitForTimeout(200);
  }
  // No update check on Windows.
  const more = main.locator("button[aria-label=More]");
  await more.click();
  assert.equal(await main.locator("button", { hasText: "Mini Player" }).count(), 1);
  assert.equal(await main.getByText("Check for Updates").count(), 0);
  await more.click();
  await main.locator("[role=menu]").waitFor({ state: "detached" });

  // A script typed in the editor types into notepad and reads it back.
  const clip = `${windowsProfile}/window-clipboard.txt`;
  const script = [
    "WIN_FOCUS Notepad",
    "WAIT 300",
    `TYPE ${EXPECTED}`,
    "WAIT 300",
    "KEY_DOWN CTRL",
    "KEY A",
    "KEY_UP CTRL",
    "KEY_DOWN CTRL",
    "KEY C",
    "KEY_UP CTRL",
    "WAIT 500",
    "CLIP_GET copied",
    `WRITE_FILE ${clip} copied`,
    // Printed as written: PRINT reads no variable.
    "PRINT typed into notepad",
  ];
  await main.locator("[data-pane=sidebar] button", { hasText: "SCR" }).click();
  await main.locator("button", { hasText: "New Script" }).click();
  await main.locator("input[placeholder='Script name (optional)']").fill("window script");
  await main.keyboard.press("Enter");
  const editor = main.locator("[data-code-editor] .cm-content");
  await editor.click();
  await main.keyboard.type(script.join("\n"));
  await main.keyboard.press("Control+s");
  await main.locator("[data-view=control-bar] button.btn-execute").click();
  await main.locator("[data-view=console]", { hasText: "typed into notepad" }).waitFor({ timeout: 60_000 });
  assert.equal(readFileSync(join(profile, "window-clipboard.txt"), "utf8"), EXPECTED);
  await shot("script-typed-into-notepad");
  step("the script typed into notepad; its line is in the console");
  await main.locator("button[aria-label=History]").click();
  const row = main.locator("[data-view=history] li", { hasText: "window script" });
  await row.waitFor();
  assert.match(await row.innerText(), /^SCR/);
  await shot("history");
  step("its run is in the history");

  // The mini player opens as a second app window (a second start of the
  // browser) and stops a run.
  await main.locator("[data-view=history] button[aria-label=Close], button[aria-label=History]").first().click().catch(() => {});
  await editor.click();
  await main.keyboard.press("Control+a");
  await main.keyboard.type("PRINT waiting\nWAIT 30000\nPRINT never");
  await main.keyboard.press("Control+s");
  await main.locator("[data-view=control-bar] button.btn-execute").click();
  await main.locator("[data-view=console]", { hasText: "waiting" }).waitFor();
  await main.locator("button[aria-label=More]").click();
  await main.locator("button", { hasText: "Mini Player" }).click();
  const mini = await context.newPage();
  await mini.goto(await nextLaunchAddress("the mini player"));
  await mini.waitForURL(/\?window=mini_player$/, { timeout: 60_000 });
  await mini.locator("button[title=Stop]").waitFor();
  await shot("mini-player");
  await mini.locator("button[title=Stop]").click();
  await main.locator("[data-view=control-bar] button.btn-execute").waitFor();
  assert.doesNotMatch(await main.locator("[data-view=console]").innerText(), /never/);
  step("the mini player stopped the run");

  // Each launch address worked once; a second use is refused.
  const again = await fetch(launch, { redirect: "manual" });
  assert.equal(again.status, 403);
  assert.equal(again.headers.get("set-cookie"), null);
  assert.doesNotMatch(program.log(), /code=/);
  step("a second use of the launch address is refused");

  console.log("Windows window journey passed");
} catch (e) {
  failed = true;
  console.error(e);
  await shot("failed").catch(() => {});
  const console_ = await main?.locator("[data-view=console]").innerText({ timeout: 2000 }).catch(() => undefined);
  if (console_ !== undefined) console.error(`--- the page's console:\n${console_}`);
  if (program) console.error(`--- velistra.exe's output:\n${program.log()}`);
} finally {
  await browser?.close().catch(() => {});
}
process.exit(failed ? 1 : 0);
