// The update dialog against a signed release served on this machine: the
// offer shows, the download runs, and the installed program is the release.
//   VELISTRA_UPDATE_SERVER   the updater tests' release server
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { App, freePort, makeDataFolder, readJson, settingsRecord, START_MS, waitFor } from "./harness.mjs";

test("the update dialog downloads and installs the offered release", async (t) => {
  const release = mkdtempSync(join(tmpdir(), "velistra-e2e-release-"));
  const server = spawn(process.env.VELISTRA_UPDATE_SERVER,
    [release, "--version", "9.0.0", "--notes", "e2e release notes", "--pace-ms", "2"],
    { stdio: ["ignore", "ignore", "inherit"] });
  t.after(async () => {
    if (server.exitCode === null) {
      server.kill("SIGTERM");
      await once(server, "exit");
    }
  });
  const settingsFile = join(release, "updater.json");
  const served = await waitFor("the release server", () => readJson(settingsFile), START_MS);

  // The install replaces the executable that runs: a copy of the built one.
  const appDir = join(mkdtempSync(join(tmpdir(), "velistra-e2e-app-")), "bin");
  mkdirSync(appDir);
  const program = join(appDir, "velistra");
  copyFileSync(process.env.VELISTRA_PROGRAM, program);

  const mcpPort = await freePort();
  const app = new App("update");
  t.after(() => app.stop());
  await app.start(makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) }), {
    mcpPort, program, env: { VELISTRA_UPDATE_TEST_SETTINGS: settingsFile },
  });

  // The check runs a few seconds after the start and opens the dialog.
  const dialog = "//*[@role='dialog'][contains(., 'New version')]";
  assert.match(await app.waitText(dialog, "New version 9.0.0 is available", START_MS), /e2e release notes/);
  await app.shot("offer");
  await app.click(`${dialog}//button[normalize-space()='Download and Install']`);
  await app.waitText("[role=dialog]", "Installation complete", START_MS);
  await app.shot("ready");
  assert.ok(readFileSync(program).equals(readFileSync(served.package)), "the installed file is the release");
});
