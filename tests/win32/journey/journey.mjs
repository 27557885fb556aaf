// The Windows program's journey under Wine, driven from Linux: velistra.exe
// starts windowless, an MCP client (the official SDK) saves and runs a script
// that types into Wine's notepad, reads the text back by OCR and through the
// clipboard and finds a picture on the screen; the run is logged, a second
// start is refused, and the data files stay whole after saves that replace
// them.
//   node journey.mjs <velistra.exe>
// Runs inside run_journey.sh's Wine session (WINEPREFIX, DISPLAY set).
import { execFile, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { once } from "node:events";
import { existsSync, mkdirSync, openSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";
import assert from "node:assert/strict";

import { freePort, settingsRecord, waitFor } from "../../e2e/harness.mjs";

// The SDK as tests/mcp/client installs it (npm ci there).
const sdk = createRequire(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "mcp", "client", "package.json"));
const load = async (name) => import(pathToFileURL(sdk.resolve(`@modelcontextprotocol/sdk/${name}`)).href);
const { Client } = await load("client/index.js");
const { StreamableHTTPClientTransport } = await load("client/streamableHttp.js");

const run = promisify(execFile);
const [exe] = process.argv.slice(2);
const prefix = process.env.WINEPREFIX;
const work = process.env.VELISTRA_TEST_DIR;
if (!exe || !prefix || !work) {
  console.error("usage: node journey.mjs <velistra.exe> (inside run_journey.sh: WINEPREFIX, VELISTRA_TEST_DIR)");
  process.exit(2);
}

const EXPECTED = "Hello 日本語";
const began = Date.now();
const step = (what) => console.log(`${((Date.now() - began) / 1000).toFixed(1)} s  ${what}`);

// The profile Wine made for the user who runs it.
const user = readdirSync(join(prefix, "drive_c", "users")).find((u) => u !== "Public");
const data = join(prefix, "drive_c", "users", user, "AppData", "Roaming", "velistra");
// The script's own files go to the profile: scripts cannot reach the data folder.
const profile = join(prefix, "drive_c", "users", user);
const windowsProfile = `C:/users/${user}`;

function startWine(args, name) {
  const log = openSync(join(work, `${name}.log`), "w");
  const child = spawn("wine", args, { stdio: ["ignore", log, log] });
  const exited = once(child, "exit");
  return { child, exited, log: () => readFileSync(join(work, `${name}.log`), "utf8") };
}

async function xdotool(...args) {
  return (await run("xdotool", args)).stdout.trim();
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => socket.end(() => resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

function readJson(path) {
  return JSON.parse(readFileSync(path, "utf8"));
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

let program;
let failed = false;
try {
  // A port of this run's own, in the settings the program reads at start.
  const port = await freePort();
  mkdirSync(join(data, "images"), { recursive: true });
  writeFileSync(join(data, "settings.json"), JSON.stringify(settingsRecord({ mcp_port: port }), null, 2));

  // Notepad first, in front and focused, its text in 36 points (tenths in
  // the registry): the 10 points it starts with are too small to read by OCR.
  const reg = spawn("wine", ["reg", "add", "HKCU\\Software\\Microsoft\\Notepad", "/v", "iPointSize", "/t",
    "REG_DWORD", "/d", "360", "/f"], { stdio: "ignore" });
  assert.deepEqual(await once(reg, "exit"), [0, null], "wine reg add");
  const notepad = startWine(["notepad"], "notepad");
  const win = await waitFor("notepad's window", async () => (await xdotool("search", "--name", "Notepad")).split("\n")[0] || undefined, 60_000, 100);
  await xdotool("windowactivate", "--sync", win);
  step(`notepad is window ${win}`);

  // The template: a part of notepad's menu bar, cut from the screen itself;
  // FIND_IMAGE answers the centre of where it is. Cut once the window
  // manager has placed the window and its menu bar is drawn: the same
  // place and pixels twice and more than a plain fill. A busy machine
  // otherwise hands a strip cut before the window moved to its place.
  const template = join(data, "images", "menu.png");
  const place = async () => {
    const info = (await run("xwininfo", ["-id", win])).stdout;
    const read = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { left: read("Absolute upper-left X"), top: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
  };
  let previous;
  const settled = await waitFor("notepad placed and drawn", async () => {
    const at = await place();
    const crop = { x: at.left + 4, y: at.top + 3, w: 160, h: 14 };
    await run("import", ["-window", "root", "-crop", `${crop.w}x${crop.h}+${crop.x}+${crop.y}`, "+repage", template]);
    const colours = Number((await run("identify", ["-format", "%k", template])).stdout);
    const now = { at, crop, pixels: readFileSync(template) };
    const still = previous && JSON.stringify(previous.at) === JSON.stringify(at) && previous.pixels.equals(now.pixels);
    previous = now;
    return still && colours > 2 ? now : undefined;
  }, 30_000, 200);
  const { at, crop } = settled;
  const centre = { x: crop.x + crop.w / 2, y: crop.y + crop.h / 2 };
  step(`template cut at ${crop.x},${crop.y}, its centre ${centre.x},${centre.y}`);
  // The region OCR reads: notepad's window, its menu bar and its text.
  const ocrRegion = `${at.left} ${at.top} ${Math.min(at.width, 800)} ${Math.min(at.height, 200)}`;

  program = startWine([exe, "--headless"], "velistra");
  const tokenFile = join(data, "mcp-token.txt");
  await waitFor("the token file and the MCP port", async () => existsSync(tokenFile) && (await portOpen(port)), 60_000, 200);
  const token = readFileSync(tokenFile, "utf8").trim();
  assert.match(token, /^[0-9a-f-]{36}$/);
  step(`velistra.exe serves MCP on ${port}`);

  const client = new Client({ name: "velistra-wine-journey", version: "1.0.0" });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp?token=${token}`)));
  assert.equal(client.getServerVersion().name, "velistra");

  // Typed, selected, copied and read back; checked in the script too, so
  // that a wrong text is also a failed run in the log, as is a found
  // position other than the template's centre.
  const clipFile = `${windowsProfile}/journey-clipboard.txt`;
  const ocrFile = `${windowsProfile}/journey-ocr.txt`;
  // Each wait polls, as a user's script on a busy desktop would; a failed
  // check leaves its reason in a file for the test to print.
  const whyFile = `${windowsProfile}/journey-error.txt`;
  const script = [
    "WIN_FOCUS Notepad",
    "TRY",
    "  WAIT 300",
    `  TYPE ${EXPECTED}`,
    "  SET read 0",
    "  LOOP 25",
    "    WAIT 200",
    `    OCR seen ${ocrRegion}`,
    "    STR_CONTAINS seen Hello read",
    "    IF read == 1",
    "      BREAK",
    "    ENDIF",
    "  END",
    `  WRITE_FILE ${ocrFile} seen`,
    "  IF read != 1",
    "    ERROR OCR がメモ帳の文字を読めませんでした",
    "  ENDIF",
    "  KEY_DOWN CTRL",
    "  KEY A",
    "  KEY_UP CTRL",
    "  KEY_DOWN CTRL",
    "  KEY C",
    "  KEY_UP CTRL",
    "  SET found 0",
    "  LOOP 25",
    "    WAIT 200",
    "    CLIP_GET copied",
    "    STR_CONTAINS copied 日本語 found",
    "    IF found == 1",
    "      BREAK",
    "    ENDIF",
    "  END",
    `  WRITE_FILE ${clipFile} copied`,
    "  STR_LEN copied length",
    "  PRINT length",
    `  IF length != ${[...EXPECTED].length}`,
    "    ERROR クリップボードの長さが違います",
    "  ENDIF",
    "  IF found != 1",
    "    ERROR クリップボードの内容が違います",
    "  ENDIF",
    "  FIND_IMAGE menu fx fy",
    "  PRINT fx",
    "  PRINT fy",
    `  IF fx != ${centre.x}`,
    "    ERROR 画像の x 位置が違います",
    "  ENDIF",
    `  IF fy != ${centre.y}`,
    "    ERROR 画像の y 位置が違います",
    "  ENDIF",
    "CATCH $why",
    `  WRITE_FILE ${whyFile} why`,
    "  ERROR 旅の確認が失敗しました",
    "ENDTRY",
  ].join("\n");
  const created = text(await client.callTool({ name: "create_script", arguments: { name: "journey", content: script } }));
  step(`create_script: ${created}`);
  const started = text(await client.callTool({ name: "run_script", arguments: { name_or_id: "journey" } }));
  assert.equal(started, 'スクリプト "journey" の実行を開始しました。完了後はget_execution_logで結果を確認できます。');
  const done = text(await client.callTool({ name: "wait_for_completion", arguments: { timeout_ms: 60000 } }));
  assert.match(done, /^実行完了（経過: \d+ms）$/);
  step(`run: ${done}`);
  assert.deepEqual(await place(), at, "notepad moved during the run");

  // The run is in the log, as a success.
  const log = text(await client.callTool({ name: "get_execution_log", arguments: { limit: 5 } }));
  const ocrPath = join(profile, "journey-ocr.txt");
  const clipPath = join(profile, "journey-clipboard.txt");
  const shown = (label, path) => (existsSync(path) ? `\n${label}: ${readFileSync(path, "utf8")}` : "");
  assert.match(log.split("\n")[0], /^\[.+\] SCRIPT journey - ok$/,
    `${log}${shown("why", join(profile, "journey-error.txt"))}${shown("OCR", ocrPath)}${shown("clipboard", clipPath)}`);
  const entries = await waitFor("the log file's entry", () => {
    const path = join(data, "execution_log.json");
    const all = existsSync(path) ? readJson(path) : [];
    return all.length ? all : undefined;
  });
  assert.deepEqual(entries.map((e) => [e.name, e.target_type, e.status]), [["journey", "script", "ok"]]);
  step("the execution log has the run");

  // What the script copied, byte for byte, from its file and from the X
  // clipboard that Wine shares.
  assert.equal(existsSync(clipPath) ? readFileSync(clipPath, "utf8") : "(no file)", EXPECTED);
  const xclip = (await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 10_000 })).stdout;
  assert.equal(xclip, EXPECTED);
  // (The found position was held to the template's centre by the script's
  // own IFs: its run is "ok" in the log above.)
  step("the clipboard text is right");

  // What OCR read of notepad's window: the typed line, blanks aside.
  const seen = existsSync(ocrPath) ? readFileSync(ocrPath, "utf8") : "(no file)";
  assert.ok(seen.replace(/\s+/g, "").includes(EXPECTED.replace(/\s+/g, "")), `OCR read: ${seen}`);
  step(`OCR read notepad's text: ${JSON.stringify(seen)}`);


  // A second program in the same profile is refused while the first runs.
  const second = startWine([exe, "--headless"], "velistra-second");
  const [code] = await Promise.race([second.exited, new Promise((_, reject) => setTimeout(() => reject(new Error("the second start did not end")), 60_000))]);
  assert.equal(code, 1, `second start: ${second.log()}`);
  assert.ok(await portOpen(port), "the first program still serves");
  step("a second start exits with 1");

  // Saves that replace the files leave every data file whole JSON.
  for (const content of ["WAIT 1", "WAIT 2\nPRINT 日本語"]) {
    text(await client.callTool({ name: "update_script", arguments: { name_or_id: "journey", content } }));
  }
  const scripts = join(data, "scripts");
  const files = readdirSync(scripts).filter((f) => f.endsWith(".json"));
  assert.ok(files.includes("index.json"), files.join(", "));
  for (const f of files) readJson(join(scripts, f));
  assert.deepEqual(readdirSync(scripts).filter((f) => !f.endsWith(".json")), [], "nothing but the records");
  const index = readJson(join(scripts, "index.json"));
  assert.deepEqual(index.entries.map((e) => e.name), ["journey"]);
  const saved = readJson(join(scripts, `${index.entries[0].id}.json`));
  assert.equal(saved.content, "WAIT 2\nPRINT 日本語");
  for (const f of ["settings.json", "execution_log.json"]) readJson(join(data, f));
  step("the data files are whole after replacing saves");

  await client.close();
  void notepad;
  console.log("Windows journey passed");
} catch (e) {
  failed = true;
  console.error(e);
  if (program) console.error(`--- velistra.exe's output:\n${program.log()}`);
} finally {
  // The session's end (wineserver -k) ends the program and notepad.
}
process.exit(failed ? 1 : 0);
