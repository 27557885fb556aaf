// The official MCP TypeScript SDK against velistra_mcp_host.
// Usage: node client_test.mjs <velistra_mcp_host> <fixture data folder>
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [hostPath, fixture] = process.argv.slice(2);
if (!hostPath || !fixture) {
  console.error("usage: node client_test.mjs <velistra_mcp_host> <fixture data folder>");
  process.exit(2);
}

const TOKEN = "0f0e0d0c-0b0a-4908-8706-050403020100";
const config = mkdtempSync(join(tmpdir(), "velistra-sdk-"));
cpSync(fixture, join(config, "velistra"), { recursive: true });
writeFileSync(join(config, "velistra", "mcp-token.txt"), `  ${TOKEN}\n`);

function startHost(configDir) {
  return spawn(hostPath, ["0"], {
    env: { ...process.env, XDG_CONFIG_HOME: configDir, HOME: configDir },
    stdio: ["ignore", "pipe", "inherit"],
  });
}

function listening(host) {
  return new Promise((resolve, reject) => {
    let out = "";
    host.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/listening (\d+)\n/);
      if (m) resolve(Number(m[1]));
    });
    host.on("exit", (code) => reject(new Error(`host ended early with ${code}`)));
    setTimeout(() => reject(new Error("host did not start")), 10000);
  });
}

// On a fresh data folder the token file is there, owner-only, as soon as the
// server listens (an agent is configured from it before any request).
{
  const fresh = mkdtempSync(join(tmpdir(), "velistra-sdk-fresh-"));
  const first = startHost(fresh);
  await listening(first);
  const tokenFile = join(fresh, "velistra", "mcp-token.txt");
  assert.ok(existsSync(tokenFile), "token file made at start-up");
  assert.equal(statSync(tokenFile).mode & 0o777, 0o600);
  assert.match(readFileSync(tokenFile, "utf8"), /^[0-9a-f-]{36}$/);
  first.kill("SIGTERM");
  await new Promise((resolve) => first.once("exit", resolve));
  rmSync(fresh, { recursive: true, force: true });
}

const host = startHost(config);
const port = await listening(host);

function connect(token) {
  const client = new Client({ name: "velistra-sdk-test", version: "1.0.0" });
  const url = new URL(`http://127.0.0.1:${port}/mcp?token=${encodeURIComponent(token)}`);
  return { client, transport: new StreamableHTTPClientTransport(url) };
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

let failed = false;
try {
  const { client, transport } = connect(TOKEN);
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "velistra");
  await client.ping();

  // The catalogue as the server writes it (pinned byte for byte by the server's tests).
  const catalogue = JSON.parse(readFileSync(new URL("../golden/tools_list_result.json", import.meta.url), "utf8"));
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })),
    catalogue.tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })),
  );

  assert.equal(
    text(await client.callTool({ name: "list_macros", arguments: {} })),
    "- ログイン (ID: aaaaaaaa-1111-4111-8111-000000000001, ステップ: 7件)\n" +
      "- click (ID: aaaaaaaa-1111-4111-8111-000000000002, ステップ: 2件)",
  );
  assert.equal(
    text(await client.callTool({ name: "get_script", arguments: { name_or_id: "hello" } })),
    "# hello\n\n```\n# greet\nWAIT 200\nPRINT hi\n```",
  );

  assert.equal(
    text(await client.callTool({ name: "run_script", arguments: { name_or_id: "hello" } })),
    "スクリプト \"hello\" の実行を開始しました。完了後はget_execution_logで結果を確認できます。",
  );
  const done = text(await client.callTool({ name: "wait_for_completion", arguments: { timeout_ms: 20000 } }));
  assert.match(done, /^実行完了（経過: \d+ms）$/);

  const shot = await client.callTool({ name: "capture_screen", arguments: {} });
  assert.equal(shot.content.length, 1);
  assert.equal(shot.content[0].type, "image");
  assert.equal(shot.content[0].mimeType, "image/png");
  const png = Buffer.from(shot.content[0].data, "base64");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.equal(png.readUInt32BE(16), 1280);
  assert.equal(png.readUInt32BE(20), 720);

  // A tool failure is a JSON-RPC error with the tool's text.
  await assert.rejects(client.callTool({ name: "get_script", arguments: {} }), (e) => {
    assert.equal(e.code, -32000);
    assert.match(e.message, /name_or_id required/);
    return true;
  });
  await client.close();

  const wrong = connect("not-the-token");
  await wrong.client.connect(wrong.transport);  // the handshake needs no token
  await assert.rejects(wrong.client.listTools(), (e) => {
    assert.equal(e.code, -32001);
    return true;
  });
  await wrong.client.close();
  console.log("MCP SDK client test passed");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  host.kill("SIGTERM");
  await new Promise((resolve) => host.once("exit", resolve));
  rmSync(config, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
