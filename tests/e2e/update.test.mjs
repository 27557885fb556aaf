// The update dialog against a signed release served on this machine: the
// offer shows, the download runs, and the installed program is the release.
//   VELISTRA_UPDATE_SERVER   the updater tests' release server
import assert from "node:assert/strict";
import { execFile, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";

import { App, freePort, makeDataFolder, readJson, settingsRecord, START_MS, waitFor } from "./harness.mjs";

// The journeys' folders under the temporary folder, removed when every test
// of this file (and every program and server they started) has ended.
const made = [];
function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  made.push(dir);
  return dir;
}
after(() => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

// The release server with version 9.0.0, sending the package's pieces `paceMs`
// apart; answers its settings file and what it serves.
async function startServer(t, paceMs = 2) {
  const release = tempDir("velistra-e2e-release-");
  const server = spawn(process.env.VELISTRA_UPDATE_SERVER,
    [release, "--version", "9.0.0", "--notes", "e2e release notes", "--pace-ms", String(paceMs)],
    { stdio: ["ignore", "ignore", "inherit"] });
  t.after(async () => {
    if (server.exitCode === null) {
      server.kill("SIGTERM");
      await once(server, "exit");
    }
  });
  const settingsFile = join(release, "updater.json");
  const served = await waitFor("the release server", () => readJson(settingsFile), START_MS);
  return { settingsFile, served };
}

test("the update dialog downloads and installs the offered release", async (t) => {
  const { settingsFile, served } = await startServer(t);

  // The install replaces the executable that runs: a copy of the built one.
  const appDir = join(tempDir("velistra-e2e-app-"), "bin");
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

// Run as a user runs a packaged copy: from a folder that the user cannot write
// to, here a read-only view of the copy's folder in a mount namespace.
test("a copy in a folder the user cannot write leaves the update to the package manager", async (t) => {
  const asRoot = process.getuid() === 0 ? [] : ["--map-root-user"];
  if (spawnSync("unshare", [...asRoot, "--mount", "true"]).status !== 0) {
    t.skip("no mount namespace here");
    return;
  }
  const { settingsFile } = await startServer(t);
  const base = tempDir("velistra-e2e-packaged-");
  const appDir = join(base, "bin");
  mkdirSync(appDir);
  copyFileSync(process.env.VELISTRA_PROGRAM, join(appDir, "velistra"));
  const before = readFileSync(join(appDir, "velistra"));
  const launcher = join(base, "launch");
  writeFileSync(launcher, `#!/bin/sh
exec unshare ${asRoot.join(" ")} --mount sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$0/velistra" "$@"' "${appDir}" "$@"
`);
  chmodSync(launcher, 0o755);

  const mcpPort = await freePort();
  const app = new App("update-packaged");
  t.after(() => app.stop());
  await app.start(makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) }), {
    mcpPort, program: launcher, env: { VELISTRA_UPDATE_TEST_SETTINGS: settingsFile },
  });

  const dialog = "//*[@role='dialog'][contains(., 'New version')]";
  assert.match(await app.waitText(dialog, "New version 9.0.0 is available", START_MS),
    /installed by a package and cannot update itself\. Update it through your package manager\./);
  await app.shot("packaged");
  assert.equal((await app.findAll(`${dialog}//button[normalize-space()='Download and Install']`)).length, 0);
  // A page that asks anyway is refused before anything is downloaded.
  const asked = await app.cmd("POST", "/execute/async", {
    script: `const done = arguments[0];
      window.__velistra.op('updater:download-and-install').then(() => done('installed'), (e) => done(String(e)));`,
    args: [],
  });
  assert.equal(asked.value, `the update cannot be installed: ${appDir} is not writable; update velistra through the `
    + "package manager that installed it");
  assert.ok(readFileSync(join(appDir, "velistra")).equals(before), "the copy is untouched");
});

// Asked to end during the download, the program ends at once and installs nothing.
test("SIGTERM during the download ends the program promptly and installs nothing", async (t) => {
  // Its 37 pieces of 8 KiB come 200 ms apart.
  const { settingsFile } = await startServer(t, 200);
  const appDir = join(tempDir("velistra-e2e-app-"), "bin");
  mkdirSync(appDir);
  const program = join(appDir, "velistra");
  copyFileSync(process.env.VELISTRA_PROGRAM, program);
  const before = readFileSync(program);
  // The driver's child: a shell that keeps the program's exit status.
  const launcher = join(appDir, "launch");
  writeFileSync(launcher, `#!/bin/sh\n"${program}" "$@"\necho $? > "${appDir}/status"\n`);
  chmodSync(launcher, 0o755);

  const mcpPort = await freePort();
  const app = new App("update-sigterm");
  t.after(() => app.stop());
  await app.start(makeDataFolder({ settings: settingsRecord({ mcp_port: mcpPort }) }), {
    mcpPort, program: launcher, env: { VELISTRA_UPDATE_TEST_SETTINGS: settingsFile },
  });
  const dialog = "//*[@role='dialog'][contains(., 'New version')]";
  await app.waitText(dialog, "New version 9.0.0 is available", START_MS);
  await app.click(`${dialog}//button[normalize-space()='Download and Install']`);
  // Some of the package has come.
  await app.waitText("[role=dialog]", (text) => /Downloading… [1-9]/.test(text), START_MS);
  const { stdout } = await promisify(execFile)("ps", ["-o", "pid=", "--ppid", String(app.appPid)]);
  const pid = Number(stdout.trim().split(/\s+/)[0]);
  const signalled = Date.now();
  process.kill(pid, "SIGTERM");
  const status = await waitFor("the program's end", () => readJson(join(appDir, "status")), START_MS);
  const seconds = (Date.now() - signalled) / 1000;
  console.log(`ended ${seconds.toFixed(2)} s after SIGTERM, exit status ${status}`);
  assert.equal(status, 0);
  assert.ok(seconds < 5, `${seconds} s`);
  assert.ok(readFileSync(program).equals(before), "nothing was installed");
  assert.deepEqual(readdirSync(appDir).filter((f) => f.startsWith(".velistra.update-")), []);
});
