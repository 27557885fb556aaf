// Starts the real program under WebKitWebDriver on the test's display and
// drives its windows over the W3C WebDriver protocol.
//   VELISTRA_PROGRAM   the built executable
//   VELISTRA_E2E_OUT   where each journey keeps its screenshots and logs
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const TOKEN = "e2e0e2e0-0000-4000-8000-00000000e2e0";
const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Generous limits: a loaded machine is slow, and every wait ends as soon as
// its condition holds.
export const START_MS = 60_000;
export const STEP_MS = 20_000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it returns something other than undefined/false.
export async function waitFor(what, probe, timeoutMs = STEP_MS, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export function outDir(journey) {
  const base = process.env.VELISTRA_E2E_OUT || join(tmpdir(), "velistra-e2e");
  const dir = join(base, journey);
  rmSync(dir, { recursive: true, force: true });  // only this run's pictures
  mkdirSync(dir, { recursive: true });
  return dir;
}

// A data folder with the given records: settings, macros and scripts (full
// records), schedules; the MCP token is always known.
export function makeDataFolder({ settings, macros = [], scripts = [], schedules } = {}) {
  const root = mkdtempSync(join(tmpdir(), "velistra-e2e-"));
  const data = join(root, "config", "velistra");
  mkdirSync(join(data, "macros"), { recursive: true });
  mkdirSync(join(root, "share"), { recursive: true });
  writeFileSync(join(data, "mcp-token.txt"), `${TOKEN}\n`);
  if (settings) writeFileSync(join(data, "settings.json"), JSON.stringify(settings, null, 2));
  for (const m of macros) writeFileSync(join(data, "macros", `${m.id}.json`), JSON.stringify(m, null, 2));
  if (macros.length) {
    const entries = macros.map((m) => ({
      id: m.id, name: m.name, event_count: m.events.length, updated_at: m.updated_at, folder: null,
    }));
    writeFileSync(join(data, "macros", "index.json"), JSON.stringify({ version: 1, entries }, null, 2));
  }
  if (scripts.length) {
    mkdirSync(join(data, "scripts"), { recursive: true });
    for (const sc of scripts) writeFileSync(join(data, "scripts", `${sc.id}.json`), JSON.stringify(sc, null, 2));
    const entries = scripts.map((sc) => ({ id: sc.id, name: sc.name, updated_at: sc.updated_at, folder: null }));
    writeFileSync(join(data, "scripts", "index.json"), JSON.stringify({ entries }, null, 2));
  }
  if (schedules) writeFileSync(join(data, "schedules.json"), JSON.stringify(schedules, null, 2));
  return { root, data };
}

// The program started directly (no driver) on `folder` with `args`; ended
// and the folder removed when the test ends. `stderr()` gives its output so far.
export function startProgram(t, folder, args = []) {
  const env = {
    ...process.env,
    HOME: folder.root,
    XDG_CONFIG_HOME: join(folder.root, "config"),
    XDG_DATA_HOME: join(folder.root, "share"),
  };
  let stderr = "";
  const program = spawn(process.env.VELISTRA_PROGRAM, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  program.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = once(program, "exit");
  t.after(async () => {
    if (program.exitCode === null) program.kill("SIGTERM");
    await exited;
    rmSync(folder.root, { recursive: true, force: true });
  });
  return { program, exited, stderr: () => stderr };
}

export function macroRecord(id, name, events, extra = {}) {
  return {
    version: 1, id, name, description: "", created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z", events, folder: null, coord_origin: null, ...extra,
  };
}

export function scriptRecord(id, name, content) {
  return { id, name, description: "", content, created_at: "2026-01-01T00:00:00Z",
           updated_at: "2026-01-01T00:00:00Z", folder: null };
}

export function settingsRecord(overrides = {}) {
  return {
    record_hotkey: "F9", play_hotkey: "F5", pause_hotkey: "F6", find_image_threshold: 0.8,
    mouse_move_interval_ms: 16, use_relative_coords: false, mcp_port: 39000, ...overrides,
  };
}

export function readJson(path) {
  return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : undefined;
}

export class App {
  constructor(journey) {
    this.journey = journey;
    this.out = outDir(journey);
    this.steps = 0;
    this.began = Date.now();
  }

  // Starts the driver and, through a new session, the program on `folder`.
  // `program` and `env` replace the built executable and add to its environment.
  async start(folder, { mcpPort, prepare = true, program = process.env.VELISTRA_PROGRAM, env = {} } = {}) {
    this.folder = folder;
    this.mcpPort = mcpPort;
    if (!program) throw new Error("VELISTRA_PROGRAM is not set");
    const port = await freePort();
    this.base = `http://127.0.0.1:${port}`;
    const log = openSync(join(this.out, `program-${Date.now()}.log`), "w");
    this.driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: {
        ...process.env,
        HOME: folder.root,
        XDG_CONFIG_HOME: join(folder.root, "config"),
        XDG_DATA_HOME: join(folder.root, "share"),
        VELISTRA_AUTOMATION: "1",
        NO_AT_BRIDGE: "1",
        ...env,
      },
      stdio: ["ignore", log, log],
    });
    this.driverExit = once(this.driver, "exit");
    appendFileSync(join(this.out, "steps.log"), `${Date.now() - this.began} ms starting\n`);
    await waitFor("the driver", async () => (await this.http("GET", "/status")).value?.ready, START_MS);
    const session = await this.http("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: [] } } },
    }, START_MS);
    if (!session.value?.sessionId) throw new Error(`no session: ${JSON.stringify(session.value)}`);
    this.session = `/session/${session.value.sessionId}`;
    this.mainHandle = (await this.cmd("GET", "/window")).value;
    const { stdout } = await run("ps", ["-o", "pid=", "--ppid", String(this.driver.pid)]);
    this.appPid = Number(stdout.trim().split(/\s+/)[0]) || undefined;
    await this.waitMain();
    if (prepare) await this.skipFirstRun();
    appendFileSync(join(this.out, "steps.log"), `${Date.now() - this.began} ms started\n`);
    return this;
  }

  async http(method, path, body, timeoutMs = STEP_MS) {
    const res = await fetch(this.base + path, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(timeoutMs),
    });
    return res.json();
  }

  async cmd(method, path, body) {
    const answer = await this.http(method, this.session + path, body);
    if (answer.value && answer.value.error) {
      const e = new Error(`${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
      e.code = answer.value.error;
      throw e;
    }
    return answer;
  }

  async script(source, ...args) {
    return (await this.cmd("POST", "/execute/sync", { script: source, args })).value;
  }

  waitMain() {
    return waitFor("the main page", () => this.script("return !!document.querySelector('[data-view=main]')"), START_MS);
  }

  // A user who has been here before: the first-run dialogs were answered.
  async skipFirstRun() {
    await this.script(`for (const k of ['velistra_help_seen','velistra_onboarding_v1','velistra_platform_setup_v1'])
      localStorage.setItem(k, '1');`);
    await this.cmd("POST", "/refresh", {});
    await this.waitMain();
  }

  // Answers the first-run dialogs as a new user does: skips the welcome and
  // closes the rest, top first.
  async dismissFirstRun() {
    const top = "(//*[@role='dialog'])[last()]";
    for (let n = await this.dialogCount(); n > 0; n = await this.dialogCount()) {
      await this.click(`${top}//button[normalize-space()='Skip' or @aria-label='Close' or normalize-space()='Close']`);
      await waitFor("the dialog to close", async () => (await this.dialogCount()) !== n);
    }
  }

  async dialogCount() {
    return (await this.findAll("[role=dialog]")).length;
  }

  // Element ids by CSS selector or by XPath (a selector starting with "/" or "(").
  async findAll(selector) {
    const using = /^[/(]/.test(selector) ? "xpath" : "css selector";
    const found = await this.cmd("POST", "/elements", { using, value: selector });
    return found.value.map((e) => e[W3C_ELEMENT]);
  }

  // The first element that is shown (laid out with an area, not hidden), as
  // { id, text, enabled }, in one round trip. (The driver's own "displayed"
  // says false for every element of the mini player's page.)
  async probe(selector) {
    const found = await this.script(`const [selector, xpath] = arguments;
      let nodes;
      if (xpath) {
        const r = document.evaluate(selector, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
        nodes = Array.from({ length: r.snapshotLength }, (_, i) => r.snapshotItem(i));
      } else {
        nodes = [...document.querySelectorAll(selector)];
      }
      const el = nodes.find((n) => {
        const b = n.getBoundingClientRect();
        return b.width > 0 && b.height > 0 && getComputedStyle(n).visibility !== 'hidden';
      });
      return el ? [el, el.innerText, !el.disabled] : null;`, selector, /^[/(]/.test(selector));
    return found ? { id: found[0][W3C_ELEMENT], text: found[1], enabled: found[2] } : undefined;
  }

  async find(selector, timeoutMs) {
    return (await waitFor(`element ${selector}`, () => this.probe(selector), timeoutMs)).id;
  }

  async click(selector) {
    const { id } = await waitFor(`${selector} enabled`, async () => {
      const found = await this.probe(selector);
      return found?.enabled ? found : undefined;
    });
    await this.cmd("POST", `/element/${id}/click`, {});
  }

  // A real click into an empty part of the current window, as a user gives it
  // the focus; waits until its page has it. Gives the window's rectangle.
  async focusByClick() {
    const w = (await this.cmd("GET", "/window/rect")).value;
    await xdotool("mousemove", w.x + 450, w.y + 400);
    await xdotool("click", "1");
    await waitFor("the page's focus", () => this.script("return document.hasFocus()"));
    return w;
  }

  async type(selector, text) {
    const id = await this.find(selector);
    await this.cmd("POST", `/element/${id}/value`, { text });
  }

  // The element's text as laid out, also where it is cut with an ellipsis.
  async text(selector) {
    return (await waitFor(`element ${selector}`, () => this.probe(selector))).text;
  }

  async property(selector, name) {
    const id = await this.find(selector);
    return (await this.cmd("GET", `/element/${id}/property/${name}`)).value;
  }

  async attribute(selector, name) {
    const id = await this.find(selector);
    return (await this.cmd("GET", `/element/${id}/attribute/${name}`)).value;
  }

  // Waits until the element's text satisfies `test` (a string to contain or a predicate).
  waitText(selector, test, timeoutMs) {
    const ok = typeof test === "function" ? test : (t) => t.includes(test);
    let seen = "";
    return waitFor(`${selector} to show ${test}`, async () => {
      seen = (await this.probe(selector))?.text ?? "";
      return ok(seen) ? seen : undefined;
    }, timeoutMs).catch((e) => {
      throw new Error(`${e.message} (last text: ${JSON.stringify(seen)})`);
    });
  }

  async windows() {
    return (await this.cmd("GET", "/window/handles")).value;
  }

  async switchTo(handle) {
    await this.cmd("POST", "/window", { handle });
  }

  // The whole screen of the test's display, numbered in the order taken.
  async shot(step) {
    this.steps += 1;
    // Two frames: what the page last changed is on the screen.
    await this.cmd("POST", "/execute/async", {
      script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
      args: [],
    }).catch(() => {});
    const file = join(this.out, `${String(this.steps).padStart(2, "0")}-${step}.png`);
    await run("import", ["-window", "root", file]);
    // When each step was reached, for a slow journey.
    appendFileSync(join(this.out, "steps.log"), `${Date.now() - this.began} ms ${step}\n`);
    return file;
  }

  // One MCP tool call; answers the tool result.
  mcp(name, args = {}) {
    return callTool(this.mcpPort, name, args);
  }

  logEntries() {
    return readJson(join(this.folder.data, "execution_log.json")) ?? [];
  }

  appRunning() {
    if (!this.appPid) return false;
    try {
      process.kill(this.appPid, 0);
      return true;
    } catch {
      return false;
    }
  }

  // Closes the main window as its close button does, which ends the program,
  // then the driver. A program that does not end is ended.
  async stop() {
    if (!this.driver) return;
    if (this.session) {
      await this.shot("end").catch(() => {});
      await this.switchTo(this.mainHandle).catch(() => {});
      await this.script("window.__velistra.op('window:close')").catch(() => {});
      await waitFor("the program to end", () => !this.appRunning(), STEP_MS).catch((e) => {
        this.stopFailure = e;
        if (this.appRunning()) process.kill(this.appPid, "SIGKILL");
      });
      await this.http("DELETE", this.session).catch(() => {});
    }
    this.session = undefined;
    if (this.driver.exitCode === null) this.driver.kill("SIGTERM");
    await this.driverExit;
    this.driver = undefined;
    if (!this.appRunning()) rmSync(this.folder.root, { recursive: true, force: true });
    // Closing the main window must end the program.
    if (this.stopFailure) throw this.stopFailure;
  }
}

// One MCP tool call to the program listening on `port`; answers the tool result.
export async function callTool(port, name, args = {}) {
  const res = await fetch(`http://127.0.0.1:${port}/mcp?token=${TOKEN}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name, arguments: args } }),
    signal: AbortSignal.timeout(STEP_MS),
  });
  const answer = await res.json();
  if (answer.error) throw new Error(`${name}: ${answer.error.message}`);
  return answer.result;
}

export async function pointer() {
  const { stdout } = await run("xdotool", ["getmouselocation", "--shell"]);
  const m = Object.fromEntries(stdout.trim().split("\n").map((l) => l.split("=")));
  return { x: Number(m.X), y: Number(m.Y) };
}

export async function xdotool(...args) {
  await run("xdotool", args.map(String));
}
