// The recording's name prompt when its recording is no longer held: saved or
// discarded by another caller while the prompt waited. The prompt closes and
// says so; a late Save stores nothing.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";

import { App, freePort, makeDataFolder, readJson, settingsRecord, xdotool } from "./harness.mjs";

const FIELD = "input[placeholder='Macro name (optional)']";
const GONE = "This recording was already saved or discarded";

test("a name prompt whose recording was saved or discarded elsewhere closes and stores nothing", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("name-prompt");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  // The main window has the focus, so the record key reaches its page.
  const w = await app.focusByClick();

  const names = () => (readJson(join(folder.data, "macros", "index.json"))?.entries ?? []).map((e) => e.name).sort();
  const promptOpen = () => app.script(`return !!document.querySelector(arguments[0])`, FIELD);
  // Recorded with the real record key, stopped with it: the prompt asks for the name.
  const recordToPrompt = async (step) => {
    await xdotool("key", "F9");
    await app.waitText("[data-pane=sidebar]", "Recording...");
    await xdotool("mousemove", w.x + 460, w.y + 410);
    await xdotool("key", "F9");
    await app.find(FIELD);
    await app.shot(`${step}-prompt`);
  };
  // Another caller of the same commands (the other window, an earlier answer).
  const elsewhere = (command, args = {}) =>
    app.script("return window.__velistra.invoke(arguments[0], arguments[1]).then(() => true)", command, args);
  const notice = (text) => app.waitText("[data-pane=sidebar] [role=status]", (s) => s === text);

  await recordToPrompt("save");
  assert.equal(await elsewhere("stop_recording", { name: "elsewhere" }), true);
  await app.type(FIELD, "mine\uE007");
  await notice(`✗ ${GONE}`);
  await app.shot("save-refused");
  assert.equal(await promptOpen(), false);
  assert.deepEqual(names(), ["elsewhere"]);
  await app.find("//*[@data-item-id][contains(., 'elsewhere')]");

  await recordToPrompt("discard");
  await elsewhere("stop_recording", { name: "elsewhere 2" });
  await app.click("//button[normalize-space()='Discard']");
  await notice(GONE);
  await app.shot("discard-refused");
  assert.equal(await promptOpen(), false);
  assert.deepEqual(names(), ["elsewhere", "elsewhere 2"]);

  // Thrown away elsewhere: the event closes the prompt without a click.
  await recordToPrompt("cancelled");
  await elsewhere("cancel_recording");
  await notice(GONE);
  await app.shot("cancelled-elsewhere");
  assert.equal(await promptOpen(), false);
  assert.deepEqual(names(), ["elsewhere", "elsewhere 2"]);
  assert.match((await app.mcp("get_status")).content[0].text, /^状態: idle/);

  // The record key works as before: a new recording is named and stored.
  await recordToPrompt("again");
  await app.type(FIELD, "kept\uE007");
  await app.find("//*[@data-item-id][contains(., 'kept')]");
  assert.deepEqual(names(), ["elsewhere", "elsewhere 2", "kept"]);
});
