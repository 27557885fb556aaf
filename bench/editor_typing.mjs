// Typing into the real program's script editor: a 2,000-line script (one
// that parses, and one with an error on every tenth line) against an empty
// editor in the same run, 50 characters a second through WebDriver, as the
// e2e journeys drive the window. Prints per case the median key-to-screen
// latency (from asking the driver for the key to the first frame showing it)
// as a ratio to the empty editor's, and the characters that never appeared.
//   VELISTRA_PROGRAM=build/src/main/velistra \
//     tests/x11/run_with_xvfb.sh --wm node bench/editor_typing.mjs [characters]
import { performance } from "node:perf_hooks";

import {
  App,
  freePort,
  makeDataFolder,
  scriptRecord,
  settingsRecord,
  waitFor,
} from "../tests/e2e/harness.mjs";

const CHARS = Number(process.argv[2]) || 250;
const PER_SECOND = 50;
const CTRL = "\uE009";
const END = "\uE010";
const ENTER = "\uE007";

function lines(count, broken) {
  const out = [];
  for (let i = 0; i < count; i++) {
    if (broken && i % 10 === 9) out.push(`BOGUS_${i} ${i}`);
    else
      out.push(
        [
          "WAIT 10",
          "KEY A",
          `MOUSE_MOVE ${i} ${i * 2}`,
          "TYPE hello world",
          `SET n${i % 50} ${i}`,
        ][i % 5],
      );
  }
  return out.join("\n");
}

const CASES = [
  {
    name: "empty",
    script: scriptRecord("aaaaaaaa-be0c-4000-8000-000000000001", "empty", ""),
  },
  {
    name: "2000 lines",
    script: scriptRecord(
      "aaaaaaaa-be0c-4000-8000-000000000002",
      "valid",
      lines(2000, false),
    ),
  },
  {
    name: "2000 lines, 200 errors",
    script: scriptRecord(
      "aaaaaaaa-be0c-4000-8000-000000000003",
      "broken",
      lines(2000, true),
    ),
  },
];

// The text typed: words a script might hold, so that it is validated as it grows.
const TEXT = "TYPE the quick brown fox jumps over the lazy dog 0123456789 "
  .repeat(20)
  .slice(0, CHARS);

const now = () => performance.timeOrigin + performance.now();
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Characters of `want` that `got` lacks (what a longest common subsequence leaves out).
function missing(want, got) {
  let prev = new Array(got.length + 1).fill(0);
  for (const a of want) {
    const row = [0];
    for (let j = 0; j < got.length; j++)
      row.push(a === got[j] ? prev[j] + 1 : Math.max(prev[j + 1], row[j]));
    prev = row;
  }
  return want.length - prev[got.length];
}

async function typeCase(app, c) {
  await app.click(`//*[@data-item-id='${c.script.id}']`);
  const editor = await app.find("[data-view=script] .cm-content");
  await app.cmd("POST", `/element/${editor}/click`, {});
  await app.cmd("POST", `/element/${editor}/value`, {
    text: `${CTRL}${END}${CTRL}${ENTER}`,
  });
  // On a new last line of this script.
  const lineCount =
    c.script.content === "" ? 1 : c.script.content.split("\n").length;
  const gutter = () =>
    app.script(`const numbers = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')];
      const active = document.querySelector('.cm-activeLine');
      return active && active.textContent === '' ? numbers.at(-1)?.textContent ?? null : null;`);
  await waitFor(
    `${c.name} in the editor`,
    async () => (await gutter()) === String(lineCount + 1),
  ).catch(async (e) => {
    throw new Error(`${e.message}: the last line is ${await gutter()}`);
  });
  // The page notes the first frame that shows each new character of the line being typed.
  await app.script(`window.__shown = [];
    window.__keys = [];
    // When each key's event was made, which waits for nothing the page does.
    window.__onKey = (e) => { if (e.key.length === 1) window.__keys.push(performance.timeOrigin + e.timeStamp); };
    window.addEventListener('keydown', window.__onKey, true);
    const tick = () => {
      const line = document.querySelector('.cm-activeLine');
      const n = line ? line.textContent.length : 0;
      while (window.__shown.length < n) window.__shown.push(performance.timeOrigin + performance.now());
      window.__typingFrame = requestAnimationFrame(tick);
    };
    window.__typingFrame = requestAnimationFrame(tick);`);
  const sent = [];
  const start = now() + 100;
  for (let i = 0; i < TEXT.length; i++) {
    const due = start + (i * 1000) / PER_SECOND;
    const wait = due - now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    sent.push(now());
    await app.cmd("POST", `/element/${editor}/value`, { text: TEXT[i] });
  }
  // Whatever is still on its way gets 30 s to appear.
  await waitFor(
    "the typed line",
    async () =>
      (await app.script("return window.__shown.length")) >= TEXT.length,
    30_000,
  ).catch(() => {});
  const { shown, keys, typed } =
    await app.script(`cancelAnimationFrame(window.__typingFrame);
    window.removeEventListener('keydown', window.__onKey, true);
    return { shown: window.__shown, keys: window.__keys,
             typed: document.querySelector('.cm-activeLine')?.textContent ?? '' };`);
  // Saved, so that the next case's selection asks nothing.
  await app.cmd("POST", `/element/${editor}/value`, {
    text: `${CTRL}s${CTRL}`,
  });
  await waitFor(
    "the save",
    async () =>
      (
        await app.findAll(
          "//*[@data-view='script-tools']//button[starts-with(normalize-space(), 'Sav')]",
        )
      ).length === 0,
  );
  const count = Math.min(shown.length, keys.length);
  return {
    median: median(keys.slice(0, count).map((t, i) => shown[i] - t)),
    sent: median(sent.slice(0, count).map((t, i) => shown[i] - t)),
    lost: missing(TEXT, typed),
    last: shown.at(-1) - sent.at(-1),
  };
}

const mcpPort = await freePort();
const folder = makeDataFolder({
  settings: settingsRecord({ mcp_port: mcpPort }),
  scripts: CASES.map((c) => c.script),
});
const app = new App("bench-editor-typing");
let failed = false;
try {
  await app.start(folder, { mcpPort });
  await app.click("//*[@data-pane='sidebar']//button[contains(., 'SCR')]");
  const results = [];
  for (const c of CASES) results.push({ ...c, ...(await typeCase(app, c)) });
  await app.shot("typed");
  const reference = results[0].median;
  for (const r of results) {
    const ratio = r.median / reference;
    console.log(
      `${r.name}: chars=${TEXT.length} median_ms=${r.median.toFixed(1)} from_driver_ms=${r.sent.toFixed(1)} ` +
        `last_ms=${r.last.toFixed(0)} ` +
        `ratio=${ratio.toFixed(2)} lost=${r.lost}`,
    );
    if (ratio > 2 || r.lost > 0) failed = true;
  }
} finally {
  await app.stop();
}
process.exit(failed ? 1 : 0);
