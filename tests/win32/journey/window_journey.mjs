// The Windows program's window under Wine, driven from Linux: velistra.exe
// starts "Edge" (App Paths\msedge.exe is a stand-in that writes the command
// line it was given to a file of this test's own), and Debian's chromium is
// started on that command line: its app windows, in the one profile that
// velistra.exe names, are the program's windows, measured from the X server.
// The onboarding shows; the main window has one title bar and keeps its
// minimum size; a script typed in the editor types into Wine's notepad, its
// console line and history row appear, a macro recorded with F9 in notepad
// plays back into it with F5, the record key pressed in the main window
// during a recording opens the name prompt, the mini player opens as a
// window of its own and stops a run, a backup goes through Wine's save
// dialog, the page's question defaults to Cancel, a second use of the launch
// address is refused, and the page's preferences survive two restarts (one
// with the bridge's last port taken). Screenshots go to VELISTRA_JOURNEY_OUT.
//   node window_journey.mjs <velistra.exe> <win32_args_recorder.exe> <win32_press_key.exe>
// Runs inside run_journey.sh's Wine session (WINEPREFIX, DISPLAY set).
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { createServer } from "node:net";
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
const [exe, recorder, presser] = process.argv.slice(2);
const prefix = process.env.WINEPREFIX;
const work = process.env.VELISTRA_TEST_DIR;
if (!exe || !recorder || !presser || !prefix || !work) {
  console.error("usage: node window_journey.mjs <velistra.exe> <win32_args_recorder.exe> <win32_press_key.exe>" +
    " (inside run_journey.sh)");
  process.exit(2);
}
if (!existsSync(CHROMIUM) || !existsSync(join(here, "..", "..", "..", "ui", "node_modules", "playwright-core"))) {
  console.log("window journey skipped: chromium or playwright-core (npm ci in ui) is missing");
  process.exit(77);
}
const { chromium } = require("playwright-core");

const EXPECTED = "Hello from the window";
const MACRO_TEXT = "recorded keys";
const began = Date.now();
const step = (what) => console.log(`${((Date.now() - began) / 1000).toFixed(1)} s  ${what}`);
const out = process.env.VELISTRA_JOURNEY_OUT || work;
mkdirSync(out, { recursive: true });

const user = readdirSync(join(prefix, "drive_c", "users")).find((u) => u !== "Public");
const data = join(prefix, "drive_c", "users", user, "AppData", "Roaming", "velistra");
// Where the backup is exported to.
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
const xOut = async (tool, ...args) => (await run(tool, args).catch(() => ({ stdout: "" }))).stdout;

// A Windows path of the prefix's C: drive as a Linux one.
function linuxPath(windows) {
  const m = windows.replace(/^"|"$/g, "").match(/^[Cc]:[\\/](.*)$/);
  assert.ok(m, `a path on C: (${windows})`);
  return join(prefix, "drive_c", ...m[1].split(/[\\/]+/).filter(Boolean));
}

// The app window of `label`: chromium names its X window's instance after
// the launch address. The newest when there are several.
async function xWindowOf(label) {
  return waitFor(`the ${label} window on the X server`, async () => {
    const ids = (await xOut("xdotool", "search", "--onlyvisible", "--classname", `_launch_${label}$`))
      .split(/\s+/).filter(Boolean);
    return ids.at(-1);
  }, 30_000, 200);
}

// The window as the X server and the window manager have it.
async function measure(id) {
  const info = await xOut("xwininfo", "-id", id);
  const num = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
  const frame = (await xOut("xprop", "-id", id, "_NET_FRAME_EXTENTS")).match(/= (\d+), (\d+), (\d+), (\d+)/);
  const state = (await xOut("xprop", "-id", id, "_NET_WM_STATE")).split("=")[1]?.trim() ?? "";
  const hints = await xOut("xprop", "-id", id, "WM_NORMAL_HINTS");
  const size = (what) => hints.match(new RegExp(`program specified ${what} size: (\\d+) by (\\d+)`))?.slice(1).map(Number);
  return {
    width: num("Width"),
    height: num("Height"),
    frame: frame ? frame.slice(1).map(Number) : null, // left, right, top, bottom
    state,
    minSize: size("minimum") ?? null,
    maxSize: size("maximum") ?? null,
  };
}

// The next launch address velistra.exe gave the browser, and the window's
// size; the file is taken.
async function nextLaunch(what) {
  const line = await waitFor(`the browser's start for ${what}`, async () => {
    if (!existsSync(argsFile)) return undefined;
    const text = readFileSync(argsFile, "utf8");
    rmSync(argsFile);
    return text;
  }, 60_000, 100);
  const app = line.match(/--app=(\S+)/);
  assert.ok(app, "the browser was started with --app=");
  const size = line.match(/--window-size=(\d+),(\d+)/);
  assert.ok(size, "the browser was given the window's size");
  const profile = line.match(/--user-data-dir=("[^"]+"|\S+)/);
  assert.ok(profile, "the browser was given a profile of the program's own");
  return {
    url: app[1].replace(/^"|"$/g, ""),
    width: Number(size[1]),
    height: Number(size[2]),
    profile: linuxPath(profile[1]),
  };
}

// Debian's chromium on the command line velistra.exe gave "Edge", with a
// debugging port for the test. A start while the browser runs hands the
// window to it, as the user's browser does.
const browsers = [];
let cdpPort;
function startBrowser(launch) {
  const log = openSync(join(work, `chromium-${browsers.length + 1}.log`), "w");
  const child = spawn(CHROMIUM, [`--app=${launch.url}`, `--window-size=${launch.width},${launch.height}`,
    `--user-data-dir=${launch.profile}`, "--no-first-run", "--no-default-browser-check", "--no-sandbox",
    "--test-type", "--password-store=basic", `--remote-debugging-port=${cdpPort}`],
  { stdio: ["ignore", log, log] });
  browsers.push(child);
}

const readJson = (path) => JSON.parse(readFileSync(path, "utf8"));
// The run starts the stored script: the save has to be on disk first.
const scriptSaved = (name, lines) =>
  waitFor(`the script "${name}" to be saved`, () => {
    const entry = readJson(join(data, "scripts", "index.json")).entries.find((e) => e.name === name);
    return entry && readJson(join(data, "scripts", `${entry.id}.json`)).content === lines.join("\n");
  });

let program;
let browser;
let context;
let main;
let failed = false;
let shots = 0;
const shot = async (name) => {
  shots += 1;
  await run("import", ["-window", "root", join(out, `window-${String(shots).padStart(2, "0")}-${name}.png`)]);
};
// The browser over its debugging port, again after it ended with its last
// window.
async function connect() {
  if (browser?.isConnected()) return;
  browser = await waitFor("chromium's debugging port", async () => {
    try {
      return await chromium.connectOverCDP(`http://127.0.0.1:${cdpPort}`);
    } catch {
      return undefined;
    }
  }, 60_000, 250);
  context = browser.contexts()[0];
}
// The page of the window `label` that none of `old` is.
const pageOf = (label, old = []) =>
  waitFor(`the ${label} window's page`, async () =>
    context.pages().find((p) => p.url().includes(`window=${label}`) && !old.includes(p)), 60_000, 100);
try {
  const port = await freePort();
  cdpPort = await freePort();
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
  const notepadWindow = await waitFor("notepad's window",
    async () => (await xdotool("search", "--name", "Notepad")).split("\n")[0] || undefined, 60_000, 100);
  // What notepad holds, copied out by the user's keys and read from the X
  // clipboard that Wine shares.
  // (Asked again until the copy has reached the X clipboard.)
  const notepadHolds = async (expected, what = `"${expected}"`) => {
    const holds = typeof expected === "function" ? expected : (text) => text === expected;
    let last;
    await waitFor(`notepad to hold ${what}`, async () => {
      await xdotool("windowactivate", "--sync", notepadWindow);
      await xdotool("key", "--delay", "50", "ctrl+a", "ctrl+c");
      last = (await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 10_000 })).stdout;
      return holds(last);
    }, 20_000, 300).catch((e) => {
      throw new Error(`${e.message}; it holds "${last}"`);
    });
  };
  step("notepad is open");

  program = startWine([exe], "velistra", { VELISTRA_ARGS_FILE: `Z:${argsFile.replaceAll("/", "\\")}` });
  const first = await nextLaunch("the main window");
  const { url: launch, width, height } = first;
  assert.deepEqual([width, height], [900, 600]);
  assert.match(launch, /^http:\/\/127\.0\.0\.1:\d+\/__velistra\/launch\/main\?code=[0-9a-f]+$/);
  assert.ok(!launch.includes(`:${port}/`), "the bridge has a port of its own");
  assert.ok(first.profile.startsWith(join(prefix, "drive_c", "users", user, "AppData", "Local")), first.profile);
  step("velistra.exe started the browser on its launch address");

  // The launch page trades its code for the cookie and goes on to the page.
  startBrowser(first);
  await connect();
  main = await pageOf("main");
  await main.waitForURL(/\?window=main$/, { timeout: 60_000 });
  await main.getByText("Welcome to velistra").waitFor({ timeout: 60_000 });
  assert.equal(await main.evaluate(() => window.__velistra.shell), "browser");
  await shot("onboarding");
  step("the onboarding shows");
  for (let open = 1; open > 0; open = await main.locator("[role=dialog]").count()) {
    const close = main.locator("[role=dialog]").last()
      .locator("button:text-is('Skip'), button[aria-label=Close], button:text-is('Close')").first();
    const handle = await close.elementHandle();
    await close.click();
    await handle.waitForElementState("hidden");
  }
  // The update check is on the More menu, as on Linux.
  const more = main.locator("button[aria-label=More]");
  const historyButton = main.locator("button[aria-label=History]");
  const showHistory = async (shown) => {
    if ((await historyButton.getAttribute("aria-pressed")) !== String(shown)) await historyButton.click();
  };

  // One title bar: the window manager's frame with its title, no strip of
  // the page's or the browser's under it (the page has the whole inner
  // height). The 700x500 minimum holds against a resize to 400x300.
  const mainWindow = await xWindowOf("main");
  const opened = await measure(mainWindow);
  step(`the main window: ${JSON.stringify(opened)}`);
  assert.equal(await main.locator("[data-view=titlebar]").count(), 0);
  assert.ok(opened.frame && opened.frame[2] > 0, `the system's frame has a title bar: ${JSON.stringify(opened)}`);
  assert.deepEqual(await main.evaluate(() => [innerWidth, innerHeight]), [opened.width, opened.height]);
  await xdotool("windowsize", mainWindow, "400", "300");
  const held = await waitFor("the main window back at its minimum", async () => {
    const now = await measure(mainWindow);
    return now.width >= 700 && now.height >= 500 && now;
  }, 10_000, 100);
  step(`resized to 400x300, the main window is ${held.width}x${held.height}`);
  await xdotool("windowsize", mainWindow, "900", "600");
  await waitFor("the main window at 900x600 again", async () => (await measure(mainWindow)).width === 900, 10_000, 100);
  await shot("main-window");

  await more.click();
  assert.equal(await main.locator("button", { hasText: "Mini Player" }).count(), 1);
  assert.equal(await main.getByText("Check for Updates").count(), 1);
  await more.click();
  await main.locator("[role=menu]").waitFor({ state: "detached" });

  // A script typed in the editor types into notepad.
  const script = [
    "WIN_FOCUS Notepad",
    "WAIT 300",
    `TYPE ${EXPECTED}`,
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
  await scriptSaved("window script", script);
  await main.locator("[data-view=control-bar] button.btn-execute").click();
  await main.locator("[data-view=console]", { hasText: "typed into notepad" }).waitFor({ timeout: 60_000 });
  await notepadHolds(EXPECTED);
  await shot("script-typed-into-notepad");
  step("the script typed into notepad; its line is in the console");
  await showHistory(true);
  const row = main.locator("[data-view=history] li", { hasText: "window script" });
  await row.waitFor();
  assert.match(await row.innerText(), /^SCR/);
  await shot("history");
  step("its run is in the history");

  // A macro recorded with the record key while notepad has the focus: the
  // keyboard hook sees the keys xdotool presses on the X server.
  await xdotool("windowactivate", "--sync", notepadWindow);
  await xdotool("key", "ctrl+a", "Delete");
  await xdotool("key", "F9");
  await main.locator("[data-pane=sidebar]", { hasText: "Recording..." }).waitFor({ timeout: 30_000 });
  await xdotool("type", "--delay", "80", MACRO_TEXT);
  await xdotool("key", "F9");
  // Ended by the record key, the page saves it under a name of the clock's.
  const macroItem = main.locator("[data-item-id]", { hasText: "Macro_" });
  await macroItem.waitFor();
  const index = readJson(join(data, "macros", "index.json"));
  assert.equal(index.entries.length, 1, JSON.stringify(index));
  const [entry] = index.entries;
  const macroName = entry.name;
  assert.match(macroName, /^Macro_\d+[AP]M$/);
  const macro = readJson(join(data, "macros", `${entry.id}.json`));
  writeFileSync(join(out, "window-macro.json"), JSON.stringify(macro, null, 2));
  // The typed keys only: the record key that started and stopped the
  // recording is not in it.
  const pressed = macro.events.filter((e) => e.type === "key_down").map((e) => e.vk);
  assert.deepEqual(pressed, [...MACRO_TEXT.toUpperCase()].map((c) => c.charCodeAt(0)), JSON.stringify(macro.events));
  assert.ok(!macro.events.some((e) => e.vk === 0x78), JSON.stringify(macro.events));
  await shot("macro-recorded");
  step("a macro was recorded in notepad and saved from the page");
  // Chosen in the page and played back with the play key (F5) into
  // notepad, which has the focus again (a click in the page takes it).
  await macroItem.click();
  await xdotool("windowactivate", "--sync", notepadWindow);
  await xdotool("key", "ctrl+a", "Delete");
  await xdotool("key", "F5");
  // The run is over once it is in the history; no recording starts.
  await showHistory(true);
  const macroRow = main.locator("[data-view=history] li", { hasText: macroName });
  await macroRow.waitFor({ timeout: 30_000 });
  assert.match(await macroRow.innerText(), /^REC/);
  // (Notepad itself writes the time for F5, before the keys come.)
  await notepadHolds((text) => text.endsWith(MACRO_TEXT), `text ending in "${MACRO_TEXT}"`);
  assert.equal(await main.locator("[data-pane=sidebar]", { hasText: "Recording..." }).count(), 0);
  await shot("macro-played-into-notepad");
  step("the macro played back into notepad");

  // The record key pressed in the main window during a recording opens the
  // name prompt, as the page's own key does in the desktop window. (Keys
  // typed on the X server reach Wine's hook only in a Wine window: the
  // press goes through the system's input queue.)
  await xdotool("windowactivate", "--sync", notepadWindow);
  await xdotool("key", "F9");
  await main.locator("[data-pane=sidebar]", { hasText: "Recording..." }).waitFor({ timeout: 30_000 });
  await xdotool("type", "--delay", "80", "abc");
  await xdotool("windowactivate", "--sync", mainWindow);
  await main.waitForTimeout(600); // the record key is not taken twice within 500 ms
  const press = startWine([presser, "120"], "press-key");
  assert.equal((await press.exited)[0], 0, press.log());
  const prompt = main.locator("input[placeholder='Macro name (optional)']");
  await prompt.waitFor({ timeout: 30_000 });
  await shot("name-prompt");
  await prompt.fill("named in the window");
  await main.keyboard.press("Enter");
  await main.locator("[data-item-id]", { hasText: "named in the window" }).waitFor();
  const named = readJson(join(data, "macros", "index.json")).entries.map((e) => e.name);
  assert.equal(named.length, 2, JSON.stringify(named));
  step("the record key in the main window opened the name prompt");

  // The mini player opens as a second app window (a second start of the
  // browser) and stops a run.
  await showHistory(false);
  await main.locator("[data-pane=sidebar] button", { hasText: "SCR" }).click();
  await main.locator("[data-item-id]", { hasText: "window script" }).click();
  await editor.click();
  await main.keyboard.press("Control+a");
  const waiting = ["PRINT waiting", "WAIT 30000", "PRINT never"];
  await main.keyboard.type(waiting.join("\n"));
  await main.keyboard.press("Control+s");
  await scriptSaved("window script", waiting);
  await main.locator("[data-view=control-bar] button.btn-execute").click();
  await main.locator("[data-view=console]", { hasText: "waiting" }).waitFor();
  await main.locator("button[aria-label=More]").click();
  await main.locator("button", { hasText: "Mini Player" }).click();
  const miniLaunch = await nextLaunch("the mini player");
  assert.deepEqual([miniLaunch.width, miniLaunch.height], [300, 56]);
  assert.equal(miniLaunch.profile, first.profile);
  startBrowser(miniLaunch);
  const mini = await pageOf("mini_player");
  await mini.waitForURL(/\?window=mini_player$/, { timeout: 60_000 });
  await mini.locator("button[title=Stop]").waitFor();
  // The mini player's own window, as the system has it. Its size, frame and
  // layer are the Windows host's to set through the window's handle, which
  // a Linux browser's window under Wine does not have: measured, said.
  const miniWindow = await xWindowOf("mini_player");
  assert.notEqual(miniWindow, mainWindow);
  const miniMeasured = await measure(miniWindow);
  step(`the mini player's window: ${JSON.stringify(miniMeasured)}`);
  await shot("mini-player");
  // Opened again: still the one window, in front.
  await xdotool("windowactivate", "--sync", mainWindow);
  await main.locator("button[aria-label=More]").click();
  await main.locator("button", { hasText: "Mini Player" }).click();
  await main.waitForTimeout(1000);
  const miniWindows = (await xOut("xdotool", "search", "--onlyvisible", "--classname", "_launch_mini_player$"))
    .split(/\s+/).filter(Boolean);
  assert.deepEqual(miniWindows, [miniWindow]);
  const stacking = (await xOut("xprop", "-root", "_NET_CLIENT_LIST_STACKING")).match(/0x[0-9a-f]+/g) ?? [];
  const active = (await xOut("xprop", "-root", "_NET_ACTIVE_WINDOW")).match(/0x[0-9a-f]+/)?.[0];
  step(`opened again: one mini player window; on top of the stack ${stacking.at(-1) === `0x${Number(miniWindow).toString(16)}`}` +
    `, active ${active === `0x${Number(miniWindow).toString(16)}`}`);
  await mini.locator("button[title=Stop]").click();
  await main.locator("[data-view=control-bar] button.btn-execute").waitFor();
  assert.doesNotMatch(await main.locator("[data-view=console]").innerText(), /never/);
  step("the mini player stopped the run");

  // A backup export through the Windows save dialog, in Wine; a path typed
  // in its name field as the user would.
  await more.click();
  await main.locator("[role=menu] button", { hasText: "Export" }).click();
  const dialog = await waitFor("the save dialog",
    async () => (await xdotool("search", "--onlyvisible", "--name", "^Save As$")).split("\n")[0] || undefined, 30_000, 200);
  await shot("save-dialog");
  await xdotool("windowactivate", "--sync", dialog);
  // The name field has the focus, with the default name chosen.
  const defaultName = await waitFor("the default name", async () => {
    await xdotool("key", "ctrl+c");
    const text = (await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 10_000 })).stdout;
    return text.startsWith("velistra_backup_") && text;
  }, 10_000, 200);
  assert.match(defaultName, /^velistra_backup_\d{8}_\d{6}\.json$/);
  await xdotool("key", "ctrl+a");
  await xdotool("type", "--delay", "20", `${windowsProfile.replaceAll("/", "\\")}\\window-backup.json`);
  await xdotool("key", "Return");
  await main.getByText("Exported 2 macro(s) / 1 script(s)").waitFor({ timeout: 30_000 });
  const backup = readJson(join(profile, "window-backup.json"));
  assert.deepEqual([backup.version, backup.app, backup.macros.length, backup.scripts.length], [1, "velistra", 2, 1]);
  assert.equal(backup.scripts[0].name, "window script");
  step("a backup went through the save dialog into its file");

  // The page's question is velistra.exe's message box, where Return takes
  // Cancel: the unsaved text stays.
  await editor.click();
  await main.keyboard.press("Control+End");
  await main.keyboard.type("\nPRINT unsaved");
  await main.locator("button", { hasText: "New Script" }).click();
  await main.locator("input[placeholder='Script name (optional)']").fill("asked");
  // The page waits inside the click until the box is answered.
  const created = main.locator("button", { hasText: "Create" }).click();
  const question = await waitFor("the question box",
    async () => (await xdotool("search", "--onlyvisible", "--class", "velistra\\.exe")).split("\n")[0] || undefined,
    30_000, 200);
  await shot("question");
  await xdotool("windowactivate", "--sync", question);
  await xdotool("key", "Return");
  await created;
  await main.waitForTimeout(500);
  assert.equal(await main.locator("[data-item-id]", { hasText: "asked" }).count(), 0);
  assert.match(await editor.innerText(), /PRINT unsaved/);
  step("Return in the page's question kept the unsaved text");

  // Each launch address worked once; a second use is refused.
  const again = await fetch(launch, { redirect: "manual" });
  assert.equal(again.status, 403);
  assert.equal(again.headers.get("set-cookie"), null);
  assert.doesNotMatch(program.log(), /code=/);
  step("a second use of the launch address is refused");

  // The page's preferences and its onboarding state survive a restart in
  // the one browser profile: once on the bridge's last port again, once
  // with that port taken by another program (another origin, whose storage
  // the program hands back).
  await main.evaluate(() => {
    localStorage.setItem("velistra_lang", "ja");
    localStorage.setItem("velistra_theme_preset", "oled");
  });
  await main.waitForTimeout(1000); // the page sends its storage 200 ms after a change
  const lastPort = Number(new URL(launch).port);
  for (const taken of [false, true]) {
    const before = context.pages();
    program.child.kill();
    await program.exited;
    for (const p of before) await p.close().catch(() => {});
    let holder;
    if (taken) {
      holder = createServer(() => {});
      await new Promise((resolve, reject) => holder.once("error", reject).listen(lastPort, "127.0.0.1", resolve));
    }
    program = startWine([exe], "velistra", { VELISTRA_ARGS_FILE: `Z:${argsFile.replaceAll("/", "\\")}` });
    const again = await nextLaunch(`the main window after a restart${taken ? " with its port taken" : ""}`);
    assert.equal(again.profile, first.profile);
    assert.equal(Number(new URL(again.url).port) === lastPort, !taken, again.url);
    startBrowser(again);
    await connect();
    main = await pageOf("main", before);
    await main.waitForURL(/\?window=main$/, { timeout: 60_000 });
    await main.locator("[data-pane=sidebar]").waitFor({ timeout: 60_000 });
    await main.waitForTimeout(1500); // the onboarding would be up by now
    assert.equal(await main.evaluate(() => document.documentElement.lang), "ja");
    assert.equal(await main.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--bg-app").trim()), "#000000");
    assert.equal(await main.locator("[role=dialog]").count(), 0, "no onboarding, no help");
    await shot(taken ? "restarted-port-taken" : "restarted");
    holder?.close();
    step(`after a restart${taken ? " with the last port taken" : ""}: Japanese, the OLED theme, no onboarding`);
  }

  console.log("Windows window journey passed");
} catch (e) {
  failed = true;
  console.error(e);
  await shot("failed").catch(() => {});
  // The page as it is, also when another window covers it.
  await main?.screenshot({ path: join(out, "window-failed-page.png"), timeout: 5000 }).catch(() => {});
  const console_ = await main?.locator("[data-view=console]").innerText({ timeout: 2000 }).catch(() => undefined);
  if (console_ !== undefined) console.error(`--- the page's console:\n${console_}`);
  if (program) console.error(`--- velistra.exe's output:\n${program.log()}`);
} finally {
  await browser?.close().catch(() => {});
  for (const child of browsers) child.kill();
  program?.child.kill();
}
process.exit(failed ? 1 : 0);
