// The window follows what an MCP client stores while it is open: a new script
// shows in the list, a changed one in its editor, and an editor with unsaved
// text says so: its Save then keeps the user's text over the client's, and a
// script the client deleted can be saved anew.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, freePort, makeDataFolder, readJson, scriptRecord, settingsRecord, waitFor } from "./harness.mjs";

const CTRL = "\uE009";
const SHARED = scriptRecord("aaaaaaaa-e2e0-4000-8000-000000000031", "shared", "WAIT 1");

// The page notes when `probe` first holds, so the driver's own pace is not counted.
function noteWhen(app, name, probe) {
  return app.script(`const probe = () => ${probe};
    new MutationObserver(() => {
      if (!window[arguments[0]] && probe()) window[arguments[0]] = Date.now();
    }).observe(document.body, { childList: true, characterData: true, subtree: true });`, name);
}

async function shownAfter(app, name, answered) {
  const at = await waitFor(name, () => app.script(`return window[arguments[0]]`, name), 5000);
  return at - answered;
}

test("a script stored or deleted by an MCP client shows at once, and unsaved text is not lost", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }), scripts: [SHARED] });
  const app = new App("follow");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });
  const stored = () => readJson(`${folder.data}/scripts/${SHARED.id}.json`).content;
  const editorText = "[...document.querySelectorAll('[data-code-editor] .cm-line')].map((l) => l.textContent).join('\\n')";

  await app.click("//*[@data-pane='sidebar']//button[contains(., 'SCR')]");
  await app.click("//*[@data-item-id][contains(., 'shared')]");
  await app.find("[data-view=script] [data-code-editor]");
  await app.focusByClick();

  // A new script appears in the list.
  await noteWhen(app, "__listedAt", "document.querySelector('[data-pane=sidebar]').textContent.includes('agent script')");
  let answered = Date.now();
  const created = await app.mcp("create_script", { name: "agent script", content: "WAIT 2" });
  assert.doesNotMatch(created.content[0].text, /エラー|失敗/);
  const listed = await shownAfter(app, "__listedAt", answered);
  await app.shot("listed");

  // The open editor without unsaved text shows the client's version.
  await noteWhen(app, "__reloadedAt", `${editorText} === 'PRINT from the agent'`);
  answered = Date.now();
  await app.mcp("update_script", { name_or_id: "shared", content: "PRINT from the agent" });
  const reloaded = await shownAfter(app, "__reloadedAt", answered);
  await app.shot("reloaded");

  // With unsaved text the editor says so; Ctrl+S then keeps mine, as "Keep mine" does.
  await app.click("[data-code-editor] .cm-content");
  await app.type("[data-code-editor] .cm-content", `${CTRL}a${CTRL}WAIT 5`);
  await app.find("//button[contains(., 'Save')]");
  await noteWhen(app, "__conflictAt", "document.querySelector('[data-view=script-conflict]') !== null");
  answered = Date.now();
  await app.mcp("update_script", { name_or_id: "shared", content: "PRINT second" });
  const told = await shownAfter(app, "__conflictAt", answered);
  await app.shot("changed-elsewhere");
  assert.equal(stored(), "PRINT second");
  await app.type("[data-code-editor] .cm-content", `${CTRL}s${CTRL}`);
  await waitFor("my version stored", () => stored() === "WAIT 5");
  await waitFor("the notice to go", async () => (await app.findAll("[data-view=script-conflict]")).length === 0);
  assert.equal(await app.script(`return ${editorText}`), "WAIT 5");
  await app.shot("saved-mine");

  // Deleted by the client while unsaved: the editor says so, and saves the text as a new script.
  await app.type("[data-code-editor] .cm-content", `${CTRL}a${CTRL}WAIT 6`);
  await app.find("//button[contains(., 'Save')]");
  const deleted = await app.mcp("delete_script", { name_or_id: "shared" });
  assert.doesNotMatch(deleted.content[0].text, /エラー|失敗/);
  await app.waitText("[data-view=script-gone]", "deleted elsewhere");
  await app.shot("deleted-elsewhere");
  await app.click("//*[@data-view='script-gone']//button[contains(., 'Save as new script')]");
  await waitFor("the gone notice to go", async () => (await app.findAll("[data-view=script-gone]")).length === 0);
  const again = await app.mcp("get_script", { name_or_id: "shared" });
  assert.match(again.content[0].text, /WAIT 6/);
  assert.equal(await app.script(`return ${editorText}`), "WAIT 6");
  await app.shot("saved-as-new");

  console.log(`shown after the MCP answer: listed ${listed} ms, reloaded ${reloaded} ms, conflict told ${told} ms`);
  for (const [what, ms] of [["listed", listed], ["reloaded", reloaded], ["told", told]]) {
    assert.ok(ms <= 1000, `${what} ${ms} ms after the answer`);
  }
});
