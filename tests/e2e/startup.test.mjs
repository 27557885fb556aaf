// Start-up: the main page comes from the program's own files and shows what
// the data folder holds; a taken MCP port is reported in the window.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { test } from "node:test";

import { App, freePort, macroRecord, makeDataFolder, settingsRecord } from "./harness.mjs";

const GREETING = macroRecord("aaaaaaaa-e2e0-4000-8000-000000000001", "greeting", [
  { type: "mouse_move", delay: 0, x: 40, y: 40 },
]);

test("the main page shows the stored settings and macros", async (t) => {
  const mcpPort = await freePort();
  const folder = makeDataFolder({
    settings: settingsRecord({ record_hotkey: "F8", play_hotkey: "F4", pause_hotkey: "F3", mcp_port: mcpPort }),
    macros: [GREETING],
  });
  const app = new App("startup");
  t.after(() => app.stop());
  await app.start(folder, { mcpPort });

  const page = await app.script(`return { href: location.href, title: document.title,
    scripts: [...document.scripts].map((s) => s.getAttribute('src')) }`);
  assert.match(page.href, /^velistra:\/\/localhost\//);
  assert.equal(page.title, "velistra");
  assert.ok(page.scripts.some((s) => s && s.startsWith("/assets/")), `scripts: ${page.scripts}`);

  // The stored record hotkey labels the start button; the macro is listed.
  assert.match(await app.text("//button[contains(., 'Start Recording')]"), /F8/);
  await app.click(`[data-item-id='${GREETING.id}']`);
  await app.waitText("[data-view=control-bar] button.btn-play", "Play (F4)");
  await app.shot("stored-settings");

  await app.click("button[aria-label=Settings]");
  await app.click("//*[@role='dialog']//*[@role='tab'][normalize-space()='Advanced']");
  assert.equal(await app.property("#mcp-port", "value"), String(mcpPort));
  await app.shot("settings-port");

  // The server listens on the stored port.
  const status = await app.mcp("get_status");
  assert.equal(status.content[0].type, "text");
});

test("a taken MCP port shows the banner, which its close button hides", async (t) => {
  const mcpPort = await freePort();
  const squatter = createServer();
  await new Promise((resolve) => squatter.listen(mcpPort, "127.0.0.1", resolve));
  t.after(() => new Promise((resolve) => squatter.close(resolve)));
  const folder = makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) });
  const app = new App("startup-port-taken");
  t.after(() => app.stop());
  // No page reload here: the error is sent once, at the start.
  await app.start(folder, { mcpPort, prepare: false });

  const banner = await app.waitText("[data-banner=port-error]", String(mcpPort));
  assert.match(banner, /^⚠ MCPサーバーのポート\d+が使用中です/);
  await app.dismissFirstRun();
  await app.shot("port-error-banner");
  await app.click("[data-banner=port-error] button");
  await app.find("[data-view=main]");
  assert.deepEqual(await app.findAll("[data-banner=port-error]"), []);
});
