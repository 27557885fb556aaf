// The update journey's page part, inside update_journey.sh's Wine session:
// velistra OLD is installed silently, started with the test's update
// settings, and its page (Debian's chromium on the launch address that the
// stand-in browser was given) is offered one package after another that it
// must refuse, each refusal at its own step and in its own words; then the
// good one, which it downloads and hands to the installer: the old process
// ends with code 0, the uninstall entry and the exe say NEW, and the new
// program answers MCP.
//   node update_journey.mjs journey.json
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

const journey = JSON.parse(readFileSync(process.argv[2], "utf8"));
const prefix = process.env.WINEPREFIX;
const work = process.env.VELISTRA_TEST_DIR;
if (!existsSync(CHROMIUM) || !existsSync(join(here, "..", "..", "..", "ui", "node_modules", "playwright-core"))) {
  console.log("update journey skipped: chromium or playwright-core (npm ci in ui) is missing");
  process.exit(77);
}
const { chromium } = require("playwright-core");

const began = Date.now();
const step = (what) => console.log(`${((Date.now() - began) / 1000).toFixed(1)} s  ${what}`);
const out = process.env.VELISTRA_JOURNEY_OUT || work;
mkdirSync(out, { recursive: true });

const user = readdirSync(join(prefix, "drive_c", "users")).find((u) => u !== "Public");
const profile = join(prefix, "drive_c", "users", user);
const instdir = join(profile, "AppData", "Local", "Programs", "velistra");
const data = join(profile, "AppData", "Roaming", "velistra");
const argsFile = join(work, "browser-args.txt");
const windows = (path) => `Z:${path.replaceAll("/", "\\")}`;
const UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velistra";

function startWine(args, name, env = {}) {
  const log = openSync(join(work, `${name}.log`), "w");
  const child = spawn("wine", args, { stdio: ["ignore", log, log], env: { ...process.env, ...env } });
  return { child, exited: once(child, "exit"), log: () => readFileSync(join(work, `${name}.log`), "utf8") };
}
async function wine(args, name) {
  const w = startWine(args, name);
  const [code] = await w.exited;
  return { code, log: w.log() };
}

async function displayVersion() {
  const { stdout } = await run("wine", ["reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion"]).catch(() => ({ stdout: "" }));
  return stdout.match(/DisplayVersion\s+REG_SZ\s+(\S+)/)?.[1];
}

// The file and product version of an executable, from its fixed version record.
function exeVersion(path) {
  const bytes = readFileSync(path);
  const at = bytes.indexOf(Buffer.from([0xbd, 0x04, 0xef, 0xfe]));
  if (at < 0) return undefined;
  const ms = bytes.readUInt32LE(at + 8);
  const ls = bytes.readUInt32LE(at + 12);
  return `${ms >>> 16}.${ms & 0xffff}.${ls >>> 16}`;
}

async function nextLaunch(what) {
  const line = await waitFor(`the browser's start for ${what}`, async () => {
    if (!existsSync(argsFile)) return undefined;
    const text = readFileSync(argsFile, "utf8");
    rmSync(argsFile);
    return text;
  }, 90_000, 100);
  const app = line.match(/--app=(\S+)/);
  assert.ok(app, "the browser was started with --app=");
  return app[1].replace(/^"|"$/g, "");
}

async function mcpAnswers(port) {
  const token = readFileSync(join(data, "mcp-token.txt"), "utf8").trim();
  const res = await fetch(`http://127.0.0.1:${port}/mcp?token=${token}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/list" }),
  });
  const body = await res.json();
  return Array.isArray(body.result?.tools) && body.result.tools.length > 0;
}

const serve = (name) => writeFileSync(join(journey.www, "latest.json"), JSON.stringify(journey.manifests[name]));
const manifestRequests = () =>
  existsSync(journey.requests) ? readFileSync(journey.requests, "utf8").split("\n").filter((l) => l === "/latest.json").length : 0;

let program;
let browser;
let failed = false;
let page;
try {
  const port = await freePort();
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, "settings.json"), JSON.stringify(settingsRecord({ mcp_port: port }), null, 2));
  const settingsFile = join(work, "updater.json");
  writeFileSync(settingsFile, JSON.stringify(journey.settings));
  serve("older");

  const installed = await wine([journey.setup, "/S"], "setup");
  assert.equal(installed.code, 0, installed.log);
  assert.equal(await displayVersion(), journey.old);
  assert.equal(exeVersion(join(instdir, "velistra.exe")), journey.old);
  step(`velistra ${journey.old} is installed`);

  const reg = await wine(["reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
    "/ve", "/d", windows(journey.recorder), "/f"], "reg");
  assert.equal(reg.code, 0, reg.log);
  // The environment goes on to the installer and from it to the new program.
  program = startWine([join(instdir, "velistra.exe")], "velistra-old", {
    VELISTRA_UPDATE_TEST_SETTINGS: windows(settingsFile),
    VELISTRA_ARGS_FILE: windows(argsFile),
  });
  const launch = await nextLaunch("the main window");
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
  page = await (await browser.newContext({ viewport: { width: 900, height: 600 } })).newPage();
  await page.goto(launch);
  await page.waitForURL(/\?window=main$/, { timeout: 60_000 });
  await page.getByText("Welcome to velistra").waitFor({ timeout: 60_000 });
  assert.equal(await page.evaluate(() => window.__velistra.updates), true);
  for (let open = 1; open > 0; open = await page.locator("[role=dialog]").count()) {
    const close = page.locator("[role=dialog]").last()
      .locator("button:text-is('Skip'), button[aria-label=Close], button:text-is('Close')").first();
    const handle = await close.elementHandle();
    await close.click();
    await handle.waitForElementState("hidden");
  }
  // The Sidebar's own check, 5 s after it showed, finds nothing newer.
  await waitFor("the Sidebar's update check", () => manifestRequests() > 0, 30_000, 200);
  step("the page is shown and has made its own update check");

  const dialog = page.locator("[data-dialog-layer=update]");
  const states = {
    idle: dialog.getByText("You are using the latest version."),
    available: dialog.getByText(`New version ${journey.new} is available`),
    error: dialog.locator("[role=alert]"),
  };
  const stateNow = () =>
    waitFor("the update dialog's answer", async () => {
      for (const [name, where] of Object.entries(states)) if (await where.isVisible()) return name;
      return undefined;
    }, 60_000, 100);
  const openDialog = async () => {
    await page.locator("button[aria-label=More]").click();
    await page.locator("[role=menu]").getByText("Check for Updates").click();
    await dialog.locator("[role=dialog]").waitFor();
  };
  const closeDialog = async () => {
    await dialog.locator("button[aria-label=Close]").first().click();
    await dialog.waitFor({ state: "detached" });
  };

  // Each refusal at the step that makes it: the check, or the download. (Key
  // ids are written as minisign writes them, without leading zeros.)
  const refusals = [
    ["older", "idle", /^no newer version is offered$/],
    ["another key", "check", /^the update is signed with the key [0-9A-F]{1,16}, not with this program's key [0-9A-F]{1,16}$/],
    ["http", "check", /^the update package URL must be an https URL: http:\/\/localhost:/],
    ["tampered", "download", /^the update package does not match its signature$/],
    ["untrusted certificate", "download", /^the update download failed: .*certificate/],
    ["another platform", "download", /^the update package is not a Windows program$/],
  ];
  for (const [name, stage, text] of refusals) {
    serve(name);
    await openDialog();
    const first = await stateNow();
    let message;
    if (stage === "idle") {
      assert.equal(first, "idle", `${name}: the dialog says it is up to date`);
      // The native side refuses it too when asked straight through the bridge.
      message = await page.evaluate(() => window.__velistra.op("updater:download-and-install").then(
        () => "installed", (e) => String(e)));
    } else {
      assert.equal(first, stage === "check" ? "error" : "available", `${name}: the ${stage} refuses it`);
      if (stage === "download") {
        await dialog.locator("button", { hasText: "Download and Install" }).click();
        await waitFor(`${name}: the refusal`, () => states.error.isVisible(), 60_000, 100);
      }
      message = await states.error.innerText();
    }
    assert.match(message, text, `${name}: ${message}`);
    if (name === "tampered") await page.screenshot({ path: join(out, "update-refused.png") });
    await closeDialog();
    assert.equal(program.child.exitCode, null, `${name}: velistra still runs`);
    step(`refused: ${name} (${message})`);
  }
  assert.equal(await displayVersion(), journey.old);
  assert.ok(await mcpAnswers(port), "the old velistra answers MCP");

  // The release: checked, downloaded and handed to the installer.
  serve("good");
  await openDialog();
  assert.equal(await stateNow(), "available");
  await page.screenshot({ path: join(out, "update-available.png") });
  await dialog.locator("button", { hasText: "Download and Install" }).click();
  const [code] = await Promise.race([
    program.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error("the old velistra did not end")), 90_000)),
  ]);
  assert.equal(code, 0, "the old velistra ends with code 0");
  step("the old velistra ended with code 0");
  await waitFor(`the uninstall entry to say ${journey.new}`, async () => (await displayVersion()) === journey.new,
    120_000, 500);
  assert.equal(exeVersion(join(instdir, "velistra.exe")), journey.new);
  step(`the installer put velistra ${journey.new} in place`);
  await nextLaunch("the new program's main window");
  await waitFor("the new velistra to answer MCP", () => mcpAnswers(port).catch(() => false), 60_000, 500);
  step(`velistra ${journey.new} runs, opened its window and answers MCP`);
} catch (e) {
  failed = true;
  console.error(e);
  if (page) await page.screenshot({ path: join(out, "update-failed.png") }).catch(() => {});
} finally {
  await browser?.close().catch(() => {});
  // Whichever copy runs now ends as the uninstaller ends it.
  if (existsSync(join(instdir, "velistra.exe"))) await wine([join(instdir, "velistra.exe"), "--quit"], "quit");
  if (program && program.child.exitCode === null) program.child.kill();
}
process.exit(failed ? 1 : 0);
