'use strict';
// Hostile JSON bodies, read before anyone is known to be paired: each gets a plain-text
// refusal, costs little, and leaves the helper no larger than before.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startHelper, waitUntil } = require('../lib/helper');

const MiB = 1048576;
const SYNTAX = 'Failed to parse the request body as JSON: ';
const RECORD = 'Failed to deserialize the JSON body into the target type: ';
let helper;

before(async () => { helper = await startHelper(); });
after(() => helper.stop());

const post = (target, body) => helper.request('POST', target, { headers: { 'Content-Type': 'application/json' }, body });

// A connection without a token that declares a body of that length and sends what it is
// given of it.
function bodyHolder(paired, length, sent) {
  const sock = net.connect(paired.port, '127.0.0.1');
  sock.on('error', () => {});
  sock.write(`POST /v1/fs/write HTTP/1.1\r\nHost: 127.0.0.1:${paired.port}\r\nContent-Type: application/json\r\nContent-Length: ${length}\r\n\r\n`);
  sock.write(sent);
  return sock;
}

// The paired page's file write, its body of exactly that length.
function writeOfLength(paired, length) {
  const head = '{"path":"~/note.txt","text":"';
  return paired.request('POST', '/v1/fs/write', { headers: { 'Content-Type': 'application/json' }, body: `${head}${'x'.repeat(length - head.length - 2)}"}` });
}

test('hostile bodies get the framework\'s refusal, before the pairing check', async () => {
  const cases = [
    // [what, body, status, words in the refusal]
    ['nesting 129 deep', `${'['.repeat(129)}${']'.repeat(129)}`, 400, 'nesting deeper than 128'],
    ['a number past the double range', '{"code":1e400}', 400, 'number overflow'],
    ['a negative one', '{"code":-1e400}', 400, 'number overflow'],
    ['a name given twice', '{"code":"ABCDEFGH","code":"HGFEDCBA"}', 422, 'duplicate field `code`'],
    ['a byte-order mark', '\ufeff{"code":"ABCDEFGH"}', 400, 'byte-order mark'],
  ];
  for (const [what, body, status, words] of cases) {
    for (const target of ['/v1/pair', '/v1/agent/answer']) {
      const res = await post(target, body);
      assert.equal(res.status, status, `${what} to ${target}`);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8', what);
      assert.ok(res.text.startsWith(status === 400 ? SYNTAX : RECORD), `${what}: ${res.text}`);
      assert.ok(res.text.includes(words), `${what}: ${res.text}`);
    }
  }
  // Nesting up to 128 is JSON like any other: the record decides.
  assert.equal((await post('/v1/pair', `{"code":${'['.repeat(127)}${']'.repeat(127)}}`)).status, 422);
});

test('names given twice never count as pairing tries', async () => {
  const code = await helper.code();
  for (let i = 0; i < 12; i++) assert.equal((await post('/v1/pair', `{"code":"${code}","code":"AAAAAAAA"}`)).status, 422);
  const res = await post('/v1/pair', JSON.stringify({ code }));
  assert.equal(res.status, 200, res.text);
});

test('bursts of large hostile bodies cost little and leave the helper as small as before', async () => {
  const start = helper.memory();
  const bursts = [
    // [body, how many at once]
    ['['.repeat(2 * MiB), 40],                                           // nesting without end
    [`[${'[],'.repeat((2 * MiB) / 3 - 1)}[]]`, 4],                       // a value every three bytes
    [`[${`${'['.repeat(127)}${']'.repeat(127)},`.repeat(8000)}1]`, 4],   // deep and dense
  ];
  for (const [body, count] of bursts) {
    const all = [];
    for (let i = 0; i < count; i++) all.push(post('/v1/pair', body));
    for (const res of await Promise.all(all)) {
      assert.equal(res.status, 400);
      assert.ok(res.text.startsWith(SYNTAX), res.text);
    }
  }
  assert.equal((await helper.request('GET', '/v1/hello')).status, 200);
  const end = helper.memory();
  // 40 bodies of 2 MiB are 80 MiB on their own; parsing them used to take gigabytes.
  assert.ok(end.peak < start.rss + 200, `peak ${end.peak} MiB from ${start.rss}`);
  assert.ok(end.rss < start.rss + 32, `resident ${end.rss} MiB after, ${start.rss} before`);
});

test('bodies that never end hold no more of the helper than a few bodies, and the page is answered meanwhile', async () => {
  const paired = await startHelper();
  const holders = [];
  try {
    await paired.pair();
    const start = paired.memory({ resetPeak: true });
    // Without a token, on a route that reads its body before it looks at the pairing: each
    // declares the largest body and sends all of it but the last byte.
    for (let i = 0; i < 64; i++) holders.push(bodyHolder(paired, 2 * MiB, 'x'.repeat(2 * MiB - 1)));
    // Time enough for the helper to take in every byte, had it read them all.
    await waitUntil(() => holders.every((s) => s.writableLength === 0), 5000).catch(() => {});
    // The page's requests, without a body and with one no larger than a head, are answered
    // all the same; a body one byte larger waits for room.
    const write = (length) => writeOfLength(paired, length);
    let waited = null;
    const larger = write(16385).then((res) => { waited = res; return res; });
    assert.equal((await paired.request('GET', '/v1/whoami')).status, 200);
    const saved = await write(16384);
    assert.equal(saved.status, 200, saved.text);
    assert.ok(holders.every((s) => s.readyState === 'open'), 'answered only once the bodies\' time ran out');
    assert.equal(waited, null, 'a body larger than a head went without waiting');
    const held = paired.memory();
    // The 64 bodies are 128 MiB.
    assert.ok(held.peak < start.rss + 40, `peak ${held.peak} MiB from ${start.rss}`);
    // Once they are gone, the larger body has its room.
    for (const s of holders) s.destroy();
    assert.equal((await larger).status, 200);
  } finally {
    for (const s of holders) s.destroy();
    await paired.stop();
  }
});

test('bodies are read 16 MiB at a time: a body that fills the room exactly goes at once, one a byte larger waits', async () => {
  const paired = await startHelper();
  const holders = [];
  try {
    await paired.pair();
    // Bodies that never end hold all of the room but 20,000 bytes.
    for (const length of [...Array(7).fill(2 * MiB), 2 * MiB - 20000]) holders.push(bodyHolder(paired, length, '{'));
    await new Promise((r) => setTimeout(r, 500));
    const write = (length) => writeOfLength(paired, length);
    assert.equal((await write(20000)).status, 200);
    assert.ok(holders.every((s) => s.readyState === 'open'), 'a body that fills the room exactly waited for the others\' time to run out');
    let waited = null;
    const larger = write(20001).then((res) => { waited = res; return res; });
    await paired.request('GET', '/v1/whoami');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(waited, null, 'a body past the room went without waiting');
    holders.pop().destroy();
    assert.equal((await larger).status, 200);
  } finally {
    for (const s of holders) s.destroy();
    await paired.stop();
  }
});
