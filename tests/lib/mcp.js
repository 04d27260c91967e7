'use strict';
// Talking to the helper as an outside agent does (keys, JSON-RPC on /mcp, the official MCP
// SDK client) and standing in for the desktop page on the desk bridge.
const fs = require('node:fs');
const http = require('node:http');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

// Makes a key through the paired page's route; answers the key.
async function makeKey(helper) {
  const res = await helper.request('POST', '/v1/mcp/key');
  if (res.status !== 200) throw new Error(`making a key failed: ${res.status} ${res.text}`);
  return res.json.token;
}

// One POST to /mcp with the key; body is sent as JSON unless it is a string. parse: false
// leaves the reply unparsed.
function rpc(helper, key, body, { headers = {}, parse } = {}) {
  const all = { ...headers };
  if (key !== undefined) all.Authorization = `Bearer ${key}`;
  return helper.request('POST', '/mcp', typeof body === 'string' ? { headers: all, body, parse } : { headers: all, json: body, parse });
}

// tools/call; answers the JSON-RPC result.
async function callTool(helper, key, name, args) {
  const params = args === undefined ? { name } : { name, arguments: args };
  const res = await rpc(helper, key, { jsonrpc: '2.0', id: 1, method: 'tools/call', params });
  if (res.status !== 200 || !res.json.result) throw new Error(`tools/call ${name}: ${res.status} ${res.text}`);
  return res.json.result;
}

// The SDK's client over its Streamable HTTP transport, connected (initialize and all).
async function sdkClient(helper, key) {
  const transport = new StreamableHTTPClientTransport(new URL(`${helper.url}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${key}` } },
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// A desktop page as the helper sees one: holds /v1/desk open with the token, keeps every
// frame it receives, and answers each request with answer(request): an object with
// `result` or `error` to post, or null to stay silent.
class FakeDesk {
  constructor(helper, answer = () => ({ result: null })) {
    this.helper = helper;
    this.answer = answer;
    this.raw = '';
    this.frames = [];  // the complete frames, as text
    this.requests = [];  // the parsed request frames
    this.ended = new Promise((resolve) => { this.end = resolve; });
  }

  open() {
    return new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: this.helper.port, path: '/v1/desk', agent: false,
        headers: { Host: `127.0.0.1:${this.helper.port}`, Authorization: `Bearer ${this.helper.token}` },
      });
      req.on('error', (e) => { this.end(); reject(e); });
      req.on('socket', (socket) => socket.on('connect', () => { this.localPort = socket.localPort; }));
      req.on('response', (res) => {
        this.response = res;
        res.setEncoding('utf8');
        res.on('data', (chunk) => this.take(chunk));
        res.on('end', () => this.end());
        res.on('error', () => this.end());
        res.on('close', () => this.end());
        resolve(res);
      });
      req.end();
      this.req = req;
    });
  }

  take(chunk) {
    this.raw += chunk;
    let at;
    while ((at = this.raw.indexOf('\n\n')) >= 0) {
      const frame = this.raw.slice(0, at + 2);
      this.raw = this.raw.slice(at + 2);
      this.frames.push(frame);
      if (!frame.startsWith('data: ')) continue;
      const msg = JSON.parse(frame.slice(6));
      if (msg.verb === 'replaced') continue;
      this.requests.push(msg);
      const reply = this.answer(msg);
      if (reply) this.helper.request('POST', '/v1/desk/reply', { json: { id: msg.id, ...reply } }).catch(() => {});
    }
  }

  close() {
    this.req.destroy();
    return this.ended;
  }

  // Resolves once the helper has closed its end of this page's stream, that is, it has
  // seen the page go; read from the kernel's table of connections.
  async helperLetGo(timeout = 20000) {
    const hex = (port) => port.toString(16).toUpperCase().padStart(4, '0');
    const ours = `0100007F:${hex(this.helper.port)} 0100007F:${hex(this.localPort)} `;
    const deadline = Date.now() + timeout;
    for (;;) {
      const open = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n')
        .some((line) => line.includes(ours) && /^(01|08)$/.test(line.slice(line.indexOf(ours) + ours.length, line.indexOf(ours) + ours.length + 2)));
      if (!open) return;
      if (Date.now() > deadline) throw new Error('the helper never closed the stream of a page that went away');
      await new Promise((r) => setTimeout(r, 10));
    }
  }
}

async function fakeDesk(helper, answer) {
  const desk = new FakeDesk(helper, answer);
  const res = await desk.open();
  if (res.statusCode !== 200) throw new Error(`/v1/desk answered ${res.statusCode}`);
  return desk;
}

module.exports = { makeKey, rpc, callTool, sdkClient, fakeDesk };
