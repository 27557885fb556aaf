// The program's own descriptors stay with it: the sandboxed web process and a
// dialog (a script's PROMPT) hold none of its files (data folder, lock file)
// and none of its sockets (the MCP endpoint, the single-instance socket).
import assert from "node:assert/strict";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  START_MS, callTool, freePort, makeDataFolder, scriptRecord, settingsRecord, startProgram, waitFor,
} from "./harness.mjs";

function children(pid) {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      out.push(...readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number));
    } catch {}
  }
  return out;
}

function tree(root) {
  const all = [];
  for (let todo = [root]; todo.length;) {
    const pid = todo.pop();
    try {
      all.push({ pid, comm: readFileSync(`/proc/${pid}/comm`, "utf8").trim() });
      todo.push(...children(pid));
    } catch {}  // gone meanwhile
  }
  return all;
}

function descriptors(pid) {
  return readdirSync(`/proc/${pid}/fd`).map((fd) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      return "";
    }
  });
}

// Socket inodes of TCP sockets and of Unix sockets bound to a path.
function boundSockets() {
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9) inodes.add(f[9]);
    }
  }
  for (const line of readFileSync("/proc/net/unix", "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length >= 8 && f[7].startsWith("/")) inodes.add(f[6]);
  }
  return inodes;
}

test("the web process and a dialog inherit none of the program's descriptors", async (t) => {
  const port = await freePort();
  const folder = makeDataFolder({
    settings: settingsRecord({ mcp_port: port }),
    scripts: [scriptRecord("cccccccc-e2e0-4000-8000-00000000fd01", "ask", "PROMPT name? n")],
  });
  const { program, stderr } = startProgram(t, folder);

  await waitFor("the MCP server", () => callTool(port, "get_status"), START_MS)
    .catch((e) => { throw new Error(`${e.message}\n${stderr()}`); });
  await callTool(port, "run_script", { name_or_id: "ask" });
  const find = (comm) => tree(program.pid).find((p) => p.comm.startsWith(comm));
  const dialog = await waitFor("the PROMPT dialog", () => find("zenity"));
  // The sandbox's own helper forks it: the innermost one runs the page.
  const web = await waitFor("the web process", () => {
    const all = tree(program.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    return all.length ? all.at(-1) : undefined;
  }, START_MS);

  const ours = tree(program.pid).filter((p) => p.comm === "velistra");
  const sockets = boundSockets();
  const held = new Set(ours.flatMap((p) => descriptors(p.pid)));
  // The check has something to find: the program holds its endpoint and lock.
  assert.ok([...held].some((d) => sockets.has(d.match(/^socket:\[(\d+)\]$/)?.[1])), [...held].join(" "));
  assert.ok(held.has(join(folder.data, "velistra.lock")), [...held].join(" "));

  for (const child of [dialog, web]) {
    const leaked = descriptors(child.pid).filter((d) =>
      d.startsWith(folder.root) || held.has(d) && sockets.has(d.match(/^socket:\[(\d+)\]$/)?.[1]));
    assert.deepEqual(leaked, [], `${child.comm} ${child.pid}: ${descriptors(child.pid).join(" ")}`);
  }
  await callTool(port, "stop_playback");
});
