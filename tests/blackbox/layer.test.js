'use strict';
// The HTTP layer on its own, through a fixture server with one route per reply kind.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const WebSocket = require('ws');
const { request, securityHeaders, SECURITY_HEADERS, startFixture } = require('../lib/helper');

let fixture;
let port;

before(async () => {
  fixture = await startFixture();
  port = fixture.port;
});

after(() => fixture.stop());

const get = (target, opts) => request(port, 'GET', target, opts);
const post = (target, opts) => request(port, 'POST', target, opts);

test('JSON replies have sorted keys, replaced bad UTF-8 and the security headers in order', async () => {
  const res = await get('/json');
  assert.equal(res.status, 200);
  assert.equal(res.text, '{"alpha":"bad \ufffd byte","mid":{"a":1,"b":2},"zeta":1}');
  assert.deepEqual(securityHeaders(res), SECURITY_HEADERS);
});

test('a document is sent as given, and HEAD sends its headers without a body', async () => {
  const res = await get('/doc');
  assert.equal(res.text, '<!doctype html><p>hi');
  assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
  const head = await request(port, 'HEAD', '/doc');
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.equal(head.headers['content-length'], '20');
  assert.deepEqual(securityHeaders(head), SECURITY_HEADERS);
});

test('JSON records are read strictly', async () => {
  const cases = [
    [{ n: 7, s: 'x', extra: [1] }, 200, '{"n":7,"s":"x"}'],
    [{ n: 7, s: 'x', b: null }, 200, '{"n":7,"s":"x"}'],
    [{ n: 65535, s: '' }, 200, '{"n":65535,"s":""}'],
    [{ n: true, s: 'x' }, 422],
    [{ n: 2.5, s: 'x' }, 422],
    [{ n: 1.0e0, s: 'x' }, 200],
    [{ n: -1, s: 'x' }, 422],
    [{ n: 65536, s: 'x' }, 422],
    [{ n: 1, s: 5 }, 422],
    [{ n: 1 }, 422],
    [{ n: 1, s: 'x', b: 'yes' }, 422],
    [[1, 2], 422],
  ];
  for (const [body, status, text] of cases) {
    const res = await post('/echo', { json: body });
    assert.equal(res.status, status, JSON.stringify(body));
    if (text) assert.equal(res.text, text);
    if (status === 422) {
      assert.match(res.text, /^Failed to deserialize the JSON body into the target type: /);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    }
  }
  // A fraction written as "1.0" is not an integer.
  const frac = await post('/echo', { body: '{"n":1.0,"s":"x"}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(frac.status, 422);
});

test('the body is refused in order: content type, then length, then syntax', async () => {
  const cases = [
    [{}, '{"n":1,"s":"x"}', 415, 'Expected request with `Content-Type: application/json`'],
    [{ 'Content-Type': 'text/plain' }, '{"n":1,"s":"x"}', 415],
    [{ 'Content-Type': 'application/ld+json' }, '{"n":1,"s":"x"}', 200],
    [{ 'Content-Type': 'Application/JSON; charset=utf-8' }, '{"n":1,"s":"x"}', 200],
    [{ 'Content-Type': 'text/plain' }, 'x'.repeat(2097153), 415],
    [{ 'Content-Type': 'application/json' }, '{"n":1,', 400],
  ];
  for (const [headers, body, status, text] of cases) {
    const res = await post('/echo', { headers, body });
    assert.equal(res.status, status, JSON.stringify(headers));
    if (text) assert.equal(res.text, text);
  }
  const cut = await post('/echo', { headers: { 'Content-Type': 'application/json' }, body: '{"n":1' });
  assert.match(cut.text, /^Failed to parse the request body as JSON: /);
});

test('the body limit is 2 MiB exactly, with a length or chunked', async () => {
  const exact = 'x'.repeat(2097152);
  assert.equal((await post('/raw', { body: exact })).json.bytes, 2097152);
  const over = await post('/raw', { body: exact + 'x' });
  assert.equal(over.status, 413);
  assert.equal(over.text, 'Failed to buffer the request body: length limit exceeded');
  assert.deepEqual(securityHeaders(over), SECURITY_HEADERS);
  const chunked = await post('/raw', { headers: { 'Transfer-Encoding': 'chunked' }, body: exact + 'x' });
  assert.equal(chunked.status, 413);
});

test('Expect: 100-continue is answered before the body is sent', async () => {
  const reply = await raw(
    `POST /raw HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n`,
    (sock, seen) => { if (seen.includes('100 Continue') && !sock.sent) { sock.sent = true; sock.write('hello'); } },
    (seen) => seen.includes('"bytes":5'),
  );
  assert.match(reply, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK/);
});

test('query records: escapes and "+" decoded, a repeated key refused, unknown keys ignored', async () => {
  assert.deepEqual((await get('/search?q=a+b%2Fc&other=1&other=2')).json, { q: 'a b/c' });
  assert.deepEqual((await get('/search?q=x&n=%2B12')).json, { q: 'x', n: 12 });
  for (const target of ['/search', '/search?q=1&q=2', '/search?q=x&n=-1', '/search?q=x&n=65536', '/search?q=x&n=1.5', '/search?q=%zz']) {
    const res = await get(target);
    assert.equal(res.status, 400, target);
    assert.match(res.text, /^Failed to deserialize query string: /);
  }
});

test('404 and 405 are empty and carry the security headers; 405 names the methods', async () => {
  const missing = await get('/nothing');
  assert.equal(missing.status, 404);
  assert.equal(missing.body.length, 0);
  assert.deepEqual(securityHeaders(missing), SECURITY_HEADERS);
  const wrong = await post('/json');
  assert.equal(wrong.status, 405);
  assert.equal(wrong.body.length, 0);
  assert.equal(wrong.headers.allow, 'GET,HEAD');
  assert.deepEqual(securityHeaders(wrong), SECURITY_HEADERS);
});

test('the guard refuses a wrong host or foreign origin without the security headers', async () => {
  const refusals = [
    [{ host: `LOCALHOST:${port}` }, 421],
    [{ host: '127.0.0.1' }, 421],
    [{ host: `[::1]:${port}` }, 421],
    [{ host: null }, 421],
    [{ headers: { Origin: `http://127.0.0.1:${port}/` } }, 403],
    [{ headers: { Origin: 'null' } }, 403],
    [{ headers: { Origin: `https://127.0.0.1:${port}` } }, 403],
    [{ headers: { Origin: '' } }, 403],
  ];
  for (const [opts, status] of refusals) {
    const res = await get('/json', opts);
    assert.equal(res.status, status, JSON.stringify(opts));
    assert.equal(res.text, status === 421 ? '{"error":"wrong host"}' : '{"error":"wrong origin"}');
    assert.deepEqual(securityHeaders(res), []);
  }
  for (const opts of [{ host: `localhost:${port}` }, { headers: { Origin: `http://localhost:${port}` } }]) {
    assert.equal((await get('/json', opts)).status, 200);
  }
});

test('NDJSON streams arrive whole, in order, with the security headers', async () => {
  const res = await get('/lines');
  assert.equal(res.headers['content-type'], 'application/x-ndjson');
  assert.deepEqual(securityHeaders(res), SECURITY_HEADERS);
  const lines = res.text.trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, 1001);
  assert.deepEqual(lines[999], { i: 999 });
  assert.deepEqual(lines[1000], { done: true });
});

test('an NDJSON producer learns that the page has gone', async () => {
  const before = (await get('/gone')).json.gone;
  await raw(`GET /endless HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, () => {}, (seen) => seen.includes('"i":3'));
  for (let i = 0; i < 100 && (await get('/gone')).json.gone === before; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal((await get('/gone')).json.gone, before + 1);
});

test('server-sent events are fed from another thread through the queue', async () => {
  const res = await get('/events');
  assert.equal(res.headers['content-type'], 'text/event-stream');
  assert.deepEqual(securityHeaders(res), SECURITY_HEADERS);
  const frames = res.text.split('\n\n').filter(Boolean);
  assert.equal(frames.length, 40);
  assert.equal(frames[39], 'data: 39');
});

test('blocking handlers run on the pool without holding up other requests', async () => {
  // Connections go to the four I/O threads in turn: one held request for each. Held on an
  // I/O thread, they would keep /json from an answer until they gave up.
  const answers = [];
  const held = [1, 2, 3, 4].map(() => get('/held').then((r) => { answers.push('held'); return r; }));
  await new Promise((r) => setTimeout(r, 100));  // time for them to reach their handlers
  const json = await get('/json');
  answers.push('json');
  assert.equal(json.status, 200);
  assert.deepEqual((await get('/release')).json, { released: true });
  for (const r of await Promise.all(held)) assert.deepEqual(r.json, { released: true });
  assert.deepEqual(answers, ['json', 'held', 'held', 'held', 'held']);
});

test('a failing handler ends only its own connection', async () => {
  await assert.rejects(get('/boom'));
  assert.equal((await get('/json')).status, 200);
});

function openSocket(target, headers = { Origin: `http://127.0.0.1:${port}` }) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}${target}`, { headers });
    ws.on('upgrade', (res) => { ws.upgradeHeaders = res.rawHeaders; });
    ws.on('open', () => resolve(ws));
    ws.on('unexpected-response', (req, res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => reject(Object.assign(new Error(`HTTP ${res.statusCode}`), { status: res.statusCode, body })));
    });
    ws.on('error', reject);
  });
}

test('the WebSocket upgrade carries the security headers and does not name the library', async () => {
  const ws = await openSocket('/ws?q=1');
  const names = [];
  for (let i = 0; i < ws.upgradeHeaders.length; i += 2) names.push(ws.upgradeHeaders[i].toLowerCase());
  assert.ok(!/beast/i.test(ws.upgradeHeaders.join(' ')));
  assert.deepEqual(names.filter((n) => SECURITY_HEADERS.some(([s]) => s === n)), SECURITY_HEADERS.map(([n]) => n));
  const echoed = new Promise((r) => ws.once('message', (d, binary) => r([d.toString(), binary])));
  ws.send('hello');
  assert.deepEqual(await echoed, ['hello', false]);
  ws.close();
});

test('a refused upgrade never reaches the handler and carries the security headers', async () => {
  await assert.rejects(openSocket('/ws'), (e) => e.status === 400 && /query string/.test(e.body));
  const plain = await get('/ws?q=1', { headers: { Origin: `http://127.0.0.1:${port}` } });
  assert.equal(plain.status, 400);
  assert.equal(plain.text, "Connection header did not include 'upgrade'");
  assert.deepEqual(securityHeaders(plain), SECURITY_HEADERS);
  const noVersion = await get('/ws?q=1', { headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' } });
  assert.equal(noVersion.text, "`Sec-WebSocket-Version` header did not include '13'");
  await assert.rejects(openSocket('/ws?q=1', {}), (e) => e.status === 403);
});

test('WebSocket sends from a thread wait for room and arrive whole and in order', async () => {
  const ws = await openSocket('/ws?q=1');
  const got = [];
  const done = new Promise((resolve) => ws.on('message', (d, binary) => {
    if (!binary) resolve();
    else got.push(d);
  }));
  ws.send('burst');
  await done;
  assert.equal(got.length, 200);
  got.forEach((d, i) => assert.equal(d.toString(), String.fromCharCode(97 + (i % 26)).repeat(8192)));
  ws.close();
});

test('a session can end after its last frame, or drop at once, without a close frame', async () => {
  for (const word of ['bye', 'drop']) {
    const ws = await openSocket('/ws?q=1');
    const frames = [];
    ws.on('message', (d) => frames.push(d.toString()));
    const closed = new Promise((r) => ws.on('close', (code) => r(code)));
    ws.send(word);
    assert.equal(await closed, 1006, word);  // 1006: the connection ended without a close frame
    assert.deepEqual(frames, word === 'bye' ? ['{"t":"exit"}'] : []);
  }
});

// The count of ended sessions once it has stopped moving: a session of an earlier test may
// still be ending on its own thread when the page has already seen it close.
async function settledGone() {
  let last = (await get('/gone')).json.gone;
  for (;;) {
    await new Promise((r) => setTimeout(r, 200));
    const now = (await get('/gone')).json.gone;
    if (now === last) return now;
    last = now;
  }
}

test('a session that holds back the next message still learns that the page has gone', async () => {
  for (const leave of ['destroy', 'resetAndDestroy']) {
    const before = await settledGone();
    const ws = await openSocket('/ws?q=1');
    ws.send('hold');
    await new Promise((r) => setTimeout(r, 100));
    ws._socket[leave]();
    for (let i = 0; i < 250 && (await get('/gone')).json.gone === before; i++) await new Promise((r) => setTimeout(r, 20));
    assert.equal((await get('/gone')).json.gone, before + 1, leave);
  }
});

test('producers waiting for room wake and fail when the page goes: NDJSON lines, events and WebSocket messages', async () => {
  const woken = async () => (await get('/gone')).json.woken;
  // Each fills its queue at once; the page reads nothing, then leaves.
  const pages = {
    'an NDJSON producer': () => rawOpen(`GET /flood HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
    'an event queue sender': () => rawOpen(`GET /events-flood HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
    'a WebSocket sender': async () => {
      const ws = await openSocket('/ws?q=1');
      ws._socket.pause();
      ws.send('flood');
      return ws._socket;
    },
  };
  for (const [who, open] of Object.entries(pages)) {
    for (const leave of ['destroy', 'resetAndDestroy']) {
      const before = await woken();
      const sock = await open();
      sock.pause();
      await new Promise((r) => setTimeout(r, 200));
      sock[leave]();
      for (let i = 0; i < 250 && (await woken()) === before; i++) await new Promise((r) => setTimeout(r, 20));
      assert.equal(await woken(), before + 1, `${who}, page gone by ${leave}`);
    }
  }
});

// A connection that has sent its request and reads nothing more.
function rawOpen(text) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => { sock.write(text); sock.pause(); resolve(sock); });
    sock.on('error', (e) => { if (e.code !== 'ECONNRESET') reject(e); });
  });
}

// Writes raw bytes and collects what comes back until `enough` says so; `onData` may answer.
function raw(text, onData, enough) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(text));
    let seen = '';
    sock.on('data', (d) => {
      seen += d;
      onData(sock, seen);
      if (enough(seen)) { sock.destroy(); resolve(seen); }
    });
    sock.on('error', reject);
    sock.on('close', () => resolve(seen));
  });
}
