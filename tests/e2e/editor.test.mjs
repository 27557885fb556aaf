// The script editor: a new script is written, checked as it is typed, saved
// and run; its PRINT lines show in the console and its failure in the history.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, freePort, makeDataFolder, settingsRecord, waitFor } from "./harness.mjs";

const CTRL = "\uE009";
const ENTER = "\uE007";

test("a script written in the editor is checked, run, prints, and its failure is logged", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("editor");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  await app.click("//*[@data-pane='sidebar']//button[contains(., 'SCR')]");
  await app.click("//button[contains(., 'New Script')]");
  await app.type("input[placeholder='Script name (optional)']", `e2e script${ENTER}`);
  await app.find("[data-view=script] [data-code-editor]");

  // A line the language does not know is reported under the editor.
  await app.click("[data-code-editor] .cm-content");
  await app.type("[data-code-editor] .cm-content", "BOGUS 1");
  const errors = await app.waitText("[data-view=script-errors]", "1");
  assert.match(errors, /BOGUS/);
  await app.shot("invalid-line");

  await app.type("[data-code-editor] .cm-content", `${CTRL}a${CTRL}`);
  await app.type("[data-code-editor] .cm-content",
    `PRINT hello from e2e${ENTER}WAIT 50${ENTER}PRINT second line${ENTER}CALL no such script`);
  await waitFor("the errors to clear", async () => (await app.findAll("[data-view=script-errors]")).length === 0);
  await app.type("[data-code-editor] .cm-content", `${CTRL}s${CTRL}`);
  await app.shot("written");

  await app.click("[data-view=control-bar] button.btn-execute");
  const printed = await app.waitText("[data-view=console]", "[ERROR] ");
  assert.match(printed, /hello from e2e[\s\S]*second line[\s\S]*\[ERROR\] CALL: スクリプトが見つかりません/);
  await app.find("[data-view=control-bar] button.btn-execute");
  await app.shot("ran");

  await app.click("button[aria-label=History]");
  assert.match(await app.waitText("[data-view=history] li", "e2e script"), /^SCR/);
  assert.equal(await app.attribute("[data-view=history] li", "data-log-status"), "error");
  await app.shot("history");
  // Logged once: the page from before the start's reload must not hear the run too.
  assert.deepEqual(app.logEntries().map((e) => [e.name, e.target_type, e.status]), [["e2e script", "script", "error"]]);
});

