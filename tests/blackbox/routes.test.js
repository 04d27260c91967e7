'use strict';
// The real helper's route table, guard and framework refusals, unpaired.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHelper, securityHeaders, SECURITY_HEADERS } = require('../lib/helper');

let helper;
before(async () => { helper = await startHelper(); });
after(() => helper.stop());

// Every route behind a token, with its method and whether it reads a JSON body (true, or a
// body that fits the route's record where the framework checks it).
const TOKEN_ROUTES = [
  ['POST', '/v1/unpair'], ['GET', '/v1/whoami'], ['GET', '/v1/stats'],
  ['GET', '/v1/fs/list?path=~'], ['GET', '/v1/fs/read?path=~/x'], ['POST', '/v1/fs/write', { path: '~/x', text: '' }],
  ['POST', '/v1/pty/ticket'], ['GET', '/v1/ai/models'], ['POST', '/v1/ai/chat', { model: 'ollama:x', messages: [] }],
  ['GET', '/v1/ai/key'], ['POST', '/v1/ai/key', { key: '' }], ['POST', '/v1/quit'],
  ['GET', '/v1/mcp/key'], ['POST', '/v1/mcp/key'], ['POST', '/v1/mcp/revoke'],
  ['GET', '/v1/desk'], ['POST', '/v1/desk/reply', { id: 1 }], ['POST', '/v1/agent/chat', { model: 'ollama:x', messages: [] }],
  ['POST', '/v1/agent/answer', { id: 1, yes: true }], ['GET', '/v1/mail/accounts'],
  ['POST', '/v1/mail/accounts', { name: '', email: 'a@b', password: 'p', imap_host: 'h', imap_port: 993, imap_security: 'tls',
    smtp_host: 'h', smtp_port: 465, smtp_security: 'tls' }],
  ['POST', '/v1/mail/accounts/remove', { id: 'a' }], ['GET', '/v1/mail/folders?acct=a'], ['GET', '/v1/mail/list?acct=a'],
  ['GET', '/v1/mail/message?acct=a'], ['GET', '/v1/mail/attachment?acct=a'],
  ['POST', '/v1/mail/flag', { acct: 'a', folder: 'INBOX', uid: 1 }],
  ['POST', '/v1/mail/send', { acct: 'a', to: 'b@c', subject: '', text: '' }], ['GET', '/v1/wrap/list'], ['POST', '/v1/wrap/open', { id: 'icloud' }],
  ['GET', '/v1/models'], ['POST', '/v1/models/pull', { name: 'x' }], ['POST', '/v1/models/remove', { name: 'x' }],
  ['GET', '/v1/tools'], ['POST', '/v1/tools/open', { id: 'x' }], ['GET', '/v1/products'],
  ['POST', '/v1/products/open', { id: 'x' }], ['GET', '/v1/chats'], ['GET', '/v1/chats/get?id=x'],
  ['POST', '/v1/chats/save', { id: 'abcdefgh', title: '', model: '', messages: [] }], ['POST', '/v1/chats/remove', { id: 'abcdefgh' }], ['POST', '/v1/audit'],
  ['GET', '/v1/isolated'], ['POST', '/v1/isolated', { action: 'stop' }],
];

test('every token route answers 401 "not paired" without a token, with the security headers', async () => {
  for (const [method, target, json] of TOKEN_ROUTES) {
    const res = await helper.request(method, target, json ? { json: json === true ? {} : json } : {});
    assert.equal(res.status, 401, `${method} ${target}`);
    assert.equal(res.text, '{"error":"not paired"}');
    assert.equal(res.headers['content-type'], 'application/json');
    assert.deepEqual(securityHeaders(res), SECURITY_HEADERS);
  }
});

test('a wrong token or a malformed Authorization is not paired', async () => {
  const good = 'a'.repeat(64);
  for (const value of [`Bearer ${good}`, `bearer ${good}`, `Bearer  ${good}`, `Bearer ${good.slice(1)}`, `Bearer ${good}a`, `Bearer ${good.slice(1)}\u00e9`]) {
    const res = await helper.request('GET', '/v1/whoami', { headers: { Authorization: value } });
    assert.equal(res.status, 401, value);
  }
});

test('the guard checks Host and Origin before any route', async () => {
  const p = helper.port;
  const cases = [
    [{ host: `127.0.0.1:${p}` }, 200],
    [{ host: `localhost:${p}` }, 200],
    [{ host: `LOCALHOST:${p}` }, 421],
    [{ host: '127.0.0.1' }, 421],
    [{ host: `[::1]:${p}` }, 421],
    [{ host: `127.0.0.1:${p + 1}` }, 421],
    [{ host: null }, 421],
    [{ headers: { Origin: `http://localhost:${p}` } }, 200],
    [{ headers: { Origin: `http://127.0.0.1:${p}/` } }, 403],
    [{ headers: { Origin: 'null' } }, 403],
    [{ headers: { Origin: `https://127.0.0.1:${p}` } }, 403],
  ];
  for (const [opts, status] of cases) {
    for (const target of ['/v1/hello', '/no/such/path']) {
      const res = await helper.request('GET', target, opts);
      const want = status === 200 && target !== '/v1/hello' ? 404 : status;
      assert.equal(res.status, want, `${target} ${JSON.stringify(opts)}`);
      assert.deepEqual(securityHeaders(res), want === 421 || want === 403 ? [] : SECURITY_HEADERS);
    }
  }
});

test('the framework refuses unusable bodies before the pairing check', async () => {
  const cases = [
    [{ headers: { 'Content-Type': 'text/plain' }, body: '{"code":"ABCDEFGH"}' }, 415],
    [{ json: { code: 12345678 } }, 422],
    [{ headers: { 'Content-Type': 'application/json' }, body: '{"code":"ABCDEFGH"' }, 400],
  ];
  for (const [opts, status] of cases) {
    assert.equal((await helper.request('POST', '/v1/pair', opts)).status, status);
    if (status !== 422) assert.equal((await helper.request('POST', '/v1/agent/answer', opts)).status, status, 'a token route too');
  }
  assert.equal((await helper.request('POST', '/v1/agent/answer', { json: { id: 1, yes: true } })).status, 401);
  const big = { headers: { 'Content-Type': 'application/json' }, body: `{"code":"${'x'.repeat(2097152)}"}` };
  assert.equal((await helper.request('POST', '/v1/pair', big)).status, 413);
});

test('unknown paths are 404 and wrong methods 405, empty, with the methods allowed', async () => {
  const missing = await helper.request('GET', '/v1/hello/');
  assert.equal(missing.status, 404);
  assert.equal(missing.body.length, 0);
  const wrong = await helper.request('DELETE', '/v1/ai/key');
  assert.equal(wrong.status, 405);
  assert.equal(wrong.headers.allow, 'GET,HEAD,POST');
  assert.deepEqual(securityHeaders(wrong), SECURITY_HEADERS);
});

test('HEAD /v1/hello answers the JSON headers and no body', async () => {
  const res = await helper.request('HEAD', '/v1/hello');
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/json');
  assert.equal(res.body.length, 0);
  assert.deepEqual(securityHeaders(res), SECURITY_HEADERS);
});
