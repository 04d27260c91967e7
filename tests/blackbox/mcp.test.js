'use strict';
// The MCP endpoint against the real helper: access keys (made, counted, revoked, kept over
// a restart), the refusal order, every JSON-RPC case, the catalogue's exact bytes, the
// shape of tool results, and the official SDK client connecting and calling.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, VERSION } = require('../lib/helper');
const { makeKey, rpc, callTool, sdkClient } = require('../lib/mcp');

const KEY_NEEDED = {
  error: { code: -32001, message: 'A Claude Code key is needed: Authorization: Bearer quor_… (make one in Corvane OS, Settings → Helper).' },
  id: null,
  jsonrpc: '2.0',
};
const NO_DESKTOP = 'No Corvane OS desktop is open in a browser. Ask the user to open Corvane OS, then try again.';
const TOOLS = ['desktop_status', 'list_files', 'read_file', 'write_file', 'open_app', 'open_in_workbench', 'terminal_type', 'terminal_read', 'show_message'];

let helper;
let key;

before(async () => {
  helper = await startHelper();
  await helper.pair();
  key = await makeKey(helper);
});
after(() => helper.stop());

const sha = (text) => crypto.createHash('sha256').update(text).digest('hex');

test('keys: made, counted, kept only as digests, surviving a restart, revoked all at once', async () => {
  const h = await startHelper();
  try {
    const unpaired = await Promise.all([
      h.request('GET', '/v1/mcp/key'), h.request('POST', '/v1/mcp/key'), h.request('POST', '/v1/mcp/revoke'),
    ]);
    for (const res of unpaired) assert.deepEqual([res.status, res.json], [401, { error: 'not paired' }]);
    await h.pair();
    const url = `http://127.0.0.1:${h.port}/mcp`;
    assert.deepEqual((await h.request('GET', '/v1/mcp/key')).json, { count: 0, url });

    const one = (await h.request('POST', '/v1/mcp/key')).json;
    const two = (await h.request('POST', '/v1/mcp/key')).json;
    assert.deepEqual([one.count, one.url, two.count, two.url], [1, url, 2, url]);
    assert.match(one.token, /^quor_[0-9a-f]{64}$/);
    assert.notEqual(one.token, two.token);
    assert.deepEqual((await h.request('GET', '/v1/mcp/key')).json, { count: 2, url });
    for (const k of [one.token, two.token]) assert.equal((await rpc(h, k, { jsonrpc: '2.0', id: 1, method: 'ping' })).status, 200);

    const file = path.join(h.home, '.config', 'quor-helper', 'mcp-tokens.json');
    assert.equal(fs.readFileSync(file, 'utf8'), JSON.stringify([sha(one.token), sha(two.token)]));
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.match(h.stdout, /Made a Claude Code key \(1 in use\)\.\nMade a Claude Code key \(2 in use\)\.\n/);

    // Another helper on the same home: the digests come back from the file.
    await h.stop();
    const again = await startHelper({ home: h.home });
    try {
      again.token = h.token;
      assert.equal((await rpc(again, one.token, { jsonrpc: '2.0', id: 1, method: 'ping' })).status, 200);
      assert.deepEqual((await again.request('POST', '/v1/mcp/revoke')).json, { count: 0 });
      assert.equal(fs.readFileSync(file, 'utf8'), '[]');
      for (const k of [one.token, two.token]) {
        const res = await rpc(again, k, { jsonrpc: '2.0', id: 1, method: 'ping' });
        assert.deepEqual([res.status, res.json], [401, KEY_NEEDED]);
      }
      assert.match(again.stdout, /Every Claude Code key is revoked\.\n/);
      for (const out of [h.stdout, h.stderr, again.stdout, again.stderr]) {
        assert.equal(out.includes(one.token.slice(5)) || out.includes(two.token.slice(5)), false, 'a key was printed');
      }
    } finally {
      await again.stop();
    }
  } finally {
    await h.stop();
  }
});

test('a key must be sent exactly as "Bearer quor_" and 64 hex digits of a key that was made', async () => {
  const hex = key.slice(5);
  const refused = [
    undefined,
    `Bearer quor_${hex}0`,
    `Bearer quor_${hex.slice(1)}`,
    `bearer quor_${hex}`,
    `Bearer  quor_${hex.slice(1)}`,
    `Bearer quor_${hex.slice(1)}g`,
    `Bearer quor_${hex.toUpperCase()}`,  // the right form, but no such digest
    `Bearer quor_${'0'.repeat(64)}`,
    `Basic quor_${hex}`,
  ];
  for (const value of refused) {
    const headers = value === undefined ? {} : { Authorization: value };
    const res = await helper.request('POST', '/mcp', { headers, json: { jsonrpc: '2.0', id: 1, method: 'ping' } });
    assert.equal(res.status, 401, String(value));
    assert.equal(res.text, JSON.stringify(KEY_NEEDED));
    assert.equal(res.headers['www-authenticate'], undefined);
    assert.equal(res.headers['content-type'], 'application/json');
  }
  const ok = await rpc(helper, key, { jsonrpc: '2.0', id: 1, method: 'ping' });
  assert.deepEqual([ok.status, ok.text], [200, '{"id":1,"jsonrpc":"2.0","result":{}}']);
});

test('refusals come in order: size, then origin, then key, then the body', async () => {
  const own = { Origin: helper.origin };
  const big = 'x'.repeat(2097153);
  const cases = [
    // [what, headers, key, body, status, body]
    ['too large from a page without a key', own, undefined, big, 413, 'Failed to buffer the request body: length limit exceeded'],
    ['a foreign page with a key', { Origin: 'http://example.com' }, key, '{}', 403, '{"error":"wrong origin"}'],
    ['the helper\'s own page with a key', own, key, '{}', 403, '{"error":"no browser pages here"}'],
    ['the helper\'s own page without a key', own, undefined, 'nonsense', 403, '{"error":"no browser pages here"}'],
    ['no key and no JSON', {}, undefined, 'nonsense', 401, JSON.stringify(KEY_NEEDED)],
    ['a key and an empty body', {}, key, '', 400, '{"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"}'],
    ['a key and a body cut short', {}, key, '{"jsonrpc":"2.0"', 400, '{"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"}'],
    ['a number beyond any double', {}, key, '1e999', 400, '{"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"}'],
  ];
  for (const [what, headers, k, body, status, text] of cases) {
    const res = await rpc(helper, k, body, { headers });
    assert.deepEqual([res.status, res.text], [status, text], what);
  }
  const get = await helper.request('GET', '/mcp');
  assert.deepEqual([get.status, get.text, get.headers.allow], [405, '{"error":"POST JSON-RPC to this address."}', 'POST']);
});

test('JSON-RPC: requests, notifications, batches and invalid messages', async () => {
  const ping = (id) => ({ jsonrpc: '2.0', id, method: 'ping' });
  const invalid = (id) => ({ error: { code: -32600, message: 'Invalid request.' }, id, jsonrpc: '2.0' });
  const cases = [
    // [what, body, status, reply ('' for none)]
    ['ping', ping(1), 200, { id: 1, jsonrpc: '2.0', result: {} }],
    ['an explicit null id is a request', ping(null), 200, { id: null, jsonrpc: '2.0', result: {} }],
    ['ids come back as they were', ping({ a: [1, 'x'] }), 200, { id: { a: [1, 'x'] }, jsonrpc: '2.0', result: {} }],
    ['a notification', { jsonrpc: '2.0', method: 'notifications/initialized' }, 202, ''],
    ['an unknown notification', { jsonrpc: '2.0', method: 'whatever' }, 202, ''],
    ['version 1.0', { jsonrpc: '1.0', id: 3, method: 'ping' }, 200, invalid(3)],
    ['a number for the version', { jsonrpc: 2, id: 3, method: 'ping' }, 200, invalid(3)],
    ['a number for the method', { jsonrpc: '2.0', id: 3, method: 5 }, 200, invalid(3)],
    ['invalid without an id', { jsonrpc: '1.0', method: 'ping' }, 200, invalid(null)],
    ['no method', { jsonrpc: '2.0', id: 9 }, 200, invalid(9)],
    ['not an object', 'hello', 200, invalid(null)],
    ['an unknown method', { jsonrpc: '2.0', id: 4, method: 'resources/list' }, 200,
      { error: { code: -32601, message: 'Method not found: resources/list' }, id: 4, jsonrpc: '2.0' }],
    ['a batch', [ping(1), { jsonrpc: '2.0', method: 'notifications/initialized' }, 5, ping(2)], 200,
      [{ id: 1, jsonrpc: '2.0', result: {} }, invalid(null), { id: 2, jsonrpc: '2.0', result: {} }]],
    ['a batch of notifications', [{ jsonrpc: '2.0', method: 'a' }, { jsonrpc: '2.0', method: 'b' }], 202, ''],
    ['an empty batch', [], 200, invalid(null)],
  ];
  for (const [what, body, status, reply] of cases) {
    const res = await rpc(helper, key, JSON.stringify(body));
    assert.equal(res.status, status, what);
    if (reply === '') {
      assert.equal(res.text, '', what);
    } else {
      assert.deepEqual(res.json, reply, what);
      assert.equal(res.headers['content-type'], 'application/json', what);
    }
  }
});

test('ids come back byte for byte, whatever a parser would make of them', async () => {
  const big = '123456789012345678901234567890';
  const cases = [
    // [what, body, reply]
    ['an integer past 64 bits', `{"jsonrpc":"2.0","id":${big},"method":"ping"}`, `{"id":${big},"jsonrpc":"2.0","result":{}}`],
    ['a negative one, after the method', `{"method":"ping","jsonrpc":"2.0","id":-${big}}`, `{"id":-${big},"jsonrpc":"2.0","result":{}}`],
    ['numbers a writer would spell otherwise', '[{"jsonrpc":"2.0","id":1.0,"method":"ping"},{"jsonrpc":"2.0","id":1E2,"method":"ping"},{"jsonrpc":"2.0","id":-0,"method":"ping"}]',
      '[{"id":1.0,"jsonrpc":"2.0","result":{}},{"id":1E2,"jsonrpc":"2.0","result":{}},{"id":-0,"jsonrpc":"2.0","result":{}}]'],
    ['a text with escapes, spaces around it', '{ "jsonrpc" : "2.0" , "id" : "\\u0041\\/b" , "method" : "ping" }', '{"id":"\\u0041\\/b","jsonrpc":"2.0","result":{}}'],
    ['a name written with an escape', `{"jsonrpc":"2.0","\\u0069d":${big},"method":"ping"}`, `{"id":${big},"jsonrpc":"2.0","result":{}}`],
    ['an invalid request', `{"jsonrpc":"1.0","id":${big},"method":"ping"}`, `{"error":{"code":-32600,"message":"Invalid request."},"id":${big},"jsonrpc":"2.0"}`],
    ['an unknown method', `{"jsonrpc":"2.0","id":${big},"method":"x"}`, `{"error":{"code":-32601,"message":"Method not found: x"},"id":${big},"jsonrpc":"2.0"}`],
    ['a tool call, with an id inside its arguments', `{"jsonrpc":"2.0","method":"tools/call","params":{"name":"nope","arguments":{"id":2}},"id":${big}}`,
      `{"id":${big},"jsonrpc":"2.0","result":{"content":[{"text":"No tool called nope.","type":"text"}],"isError":true}}`],
  ];
  for (const [what, body, reply] of cases) {
    const res = await rpc(helper, key, body);
    assert.deepEqual([res.status, res.text], [200, reply], what);
  }
});

test('initialize agrees on a protocol version and says who the server is', async () => {
  const init = async (params) => (await rpc(helper, key, { jsonrpc: '2.0', id: 1, method: 'initialize', ...(params === undefined ? {} : { params }) })).json.result;
  for (const v of ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05']) assert.equal((await init({ protocolVersion: v })).protocolVersion, v);
  for (const p of [{ protocolVersion: '2024-10-07' }, { protocolVersion: 20250618 }, {}, undefined, 'params']) {
    assert.equal((await init(p)).protocolVersion, '2025-11-25', JSON.stringify(p));
  }
  const result = await init({ protocolVersion: '2025-06-18', capabilities: { anything: true } });
  assert.deepEqual(result, {
    capabilities: { tools: { listChanged: false } },
    instructions: "The user's Corvane OS desktop on this machine. Files are limited to the home folder. terminal_type runs in the user's visible Terminal window: say what you will run first. Use show_message for short notes the user should see on the desktop.",
    protocolVersion: '2025-06-18',
    serverInfo: { name: 'corvane-os', title: 'Corvane OS', version: VERSION },
  });
});

test('the catalogue: nine tools, byte for byte the same on every call', async () => {
  const list = () => rpc(helper, key, { jsonrpc: '2.0', id: 7, method: 'tools/list' });
  const [a, b] = [await list(), await list()];
  assert.equal(a.text, b.text);
  const { tools } = a.json.result;
  assert.deepEqual(Object.keys(a.json.result), ['tools']);
  assert.deepEqual(tools.map((t) => t.name), TOOLS);
  const required = Object.fromEntries(tools.map((t) => [t.name, t.inputSchema.required]));
  assert.deepEqual(required, {
    desktop_status: undefined, list_files: undefined, read_file: ['path'], write_file: ['path', 'text'], open_app: ['app'],
    open_in_workbench: ['path'], terminal_type: ['text'], terminal_read: undefined, show_message: ['text'],
  });
  for (const t of tools) {
    assert.deepEqual(Object.keys(t), ['annotations', 'description', 'inputSchema', 'name', 'title']);
    assert.equal(t.inputSchema.type, 'object');
    for (const v of Object.values(t.annotations)) assert.equal(typeof v, 'boolean');
    if (t.annotations.readOnlyHint) assert.equal('destructiveHint' in t.annotations, false, t.name);
  }
  assert.deepEqual(tools[0].inputSchema, { properties: {}, type: 'object' });
  assert.deepEqual(tools[4].inputSchema.properties.app.enum, ['terminal', 'files', 'workbench', 'assistant', 'mail', 'settings', 'monitor', 'about']);
  assert.deepEqual(tools[7].inputSchema.properties.lines, { default: 40, maximum: 500, minimum: 1, type: 'integer' });
  // Keys in byte order throughout, as in every reply of the helper.
  assert.equal(a.text, JSON.stringify(sortKeys(a.json)));
});

function sortKeys(v) {
  if (Array.isArray(v)) return v.map(sortKeys);
  if (v && typeof v === 'object') return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sortKeys(v[k])]));
  return v;
}

test('tool results: the value as indented text and, for objects, as structured content; failures as text', async () => {
  fs.writeFileSync(path.join(helper.home, 'hello.txt'), 'héllo');
  const listing = await callTool(helper, key, 'list_files');
  assert.equal(listing.isError, false);
  assert.equal(listing.content.length, 1);
  assert.equal(listing.content[0].type, 'text');
  assert.equal(listing.content[0].text, JSON.stringify(listing.structuredContent, null, 2));
  assert.equal(listing.structuredContent.path, '~');

  const read = await callTool(helper, key, 'read_file', { path: '~/hello.txt' });
  assert.equal(read.content[0].text, '{\n  "path": "~/hello.txt",\n  "text": "héllo"\n}');

  assert.deepEqual(await callTool(helper, key, 'nope'), { content: [{ text: 'No tool called nope.', type: 'text' }], isError: true });
  assert.deepEqual(await callTool(helper, key, ''), { content: [{ text: 'No tool called .', type: 'text' }], isError: true });
  const noName = await rpc(helper, key, { jsonrpc: '2.0', id: 1, method: 'tools/call' });
  assert.equal(noName.json.result.content[0].text, 'No tool called .');
  // Arguments that are not an object count as none.
  for (const args of [[1], 'path', 5, null]) {
    const r = await callTool(helper, key, 'read_file', args);
    assert.deepEqual(r.content, [{ text: 'path is needed', type: 'text' }], JSON.stringify(args));
  }
  const status = await callTool(helper, key, 'desktop_status');
  assert.deepEqual(status.structuredContent.desktop, null);
  assert.equal(status.structuredContent.desktopOpen, false);
  assert.deepEqual(Object.keys(status.structuredContent.machine), ['helper', 'home', 'host', 'os', 'user']);
  assert.equal(status.structuredContent.machine.home, fs.realpathSync(helper.home));
  assert.deepEqual(await callTool(helper, key, 'show_message', { text: 'hi' }), { content: [{ text: NO_DESKTOP, type: 'text' }], isError: true });
});

test('a tools/call without an id runs nothing', async () => {
  const params = { name: 'write_file', arguments: { path: '~/note-not-written.txt', text: 'x' } };
  const res = await rpc(helper, key, { jsonrpc: '2.0', method: 'tools/call', params });
  assert.deepEqual([res.status, res.text], [202, '']);
  assert.equal(fs.existsSync(path.join(helper.home, 'note-not-written.txt')), false);
});

test('the official MCP client connects, lists the nine tools and calls them', async () => {
  const client = await sdkClient(helper, key);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'corvane-os', title: 'Corvane OS', version: VERSION });
    assert.match(client.getInstructions(), /^The user's Corvane OS desktop/);
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    await client.ping();
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), TOOLS);

    const written = await client.callTool({ name: 'write_file', arguments: { path: '~/from-sdk.txt', text: 'made by the SDK\n' } });
    assert.deepEqual(written.structuredContent, { bytes: 16, path: '~/from-sdk.txt', saved: true });
    const read = await client.callTool({ name: 'read_file', arguments: { path: 'from-sdk.txt' } });
    assert.deepEqual(read.structuredContent, { path: '~/from-sdk.txt', text: 'made by the SDK\n' });
    const listed = await client.callTool({ name: 'list_files', arguments: { path: '~' } });
    assert.ok(listed.structuredContent.items.some((i) => i.name === 'from-sdk.txt'));
    const status = await client.callTool({ name: 'desktop_status', arguments: {} });
    assert.equal(status.isError, false);
    // The desktop tools without a page: failures the client reads as tool errors.
    for (const [name, args] of [['open_app', { app: 'files' }], ['terminal_type', { text: 'ls' }], ['terminal_read', {}], ['show_message', { text: 'x' }]]) {
      const r = await client.callTool({ name, arguments: args });
      assert.deepEqual([r.isError, r.content], [true, [{ type: 'text', text: NO_DESKTOP }]], name);
    }
    const missing = await client.callTool({ name: 'open_in_workbench', arguments: { path: '~/nothing-here' } });
    assert.deepEqual([missing.isError, missing.content[0].text], [true, "That file is outside the home folder, or doesn't exist."]);
  } finally {
    await client.close();
  }
  // A client whose key is refused fails to connect, as the SDK reports HTTP errors.
  await assert.rejects(sdkClient(helper, `quor_${'0'.repeat(64)}`), /401|key is needed/);
});
