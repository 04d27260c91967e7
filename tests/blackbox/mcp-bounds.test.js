'use strict';
// What an agent can make the helper hold through /mcp stays bounded: a batch runs a limited
// number of messages and its answers stop at a limited size, every id still getting its
// reply; requests past a limit wait their turn before their body is read, so slow readers
// cannot pile up answers, and the helper's memory stays within a few hundred MiB.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHelper, waitUntil } = require('../lib/helper');
const { makeKey, rpc, fakeDesk } = require('../lib/mcp');

const MiB = 1048576;
const TOO_MANY = 'More than 1000 messages in one batch; this one was not run.';
const TOO_LARGE = "The batch's answers are too large (over 16 MiB); this one was not run.";
// Far above what the bounded helper needs, far below what each case took without bounds;
// and what it may keep once a case is over.
const PEAK_MOST = 500;
const KEPT_MOST = 100;

let helper;
let key;

before(async () => {
  helper = await startHelper();
  await helper.pair();
  key = await makeKey(helper);
  // A megabyte of text whose every line ends in a character JSON escapes.
  fs.writeFileSync(path.join(helper.home, 'large.txt'), 'abcdefghij\n'.repeat(MiB / 11 + 1).slice(0, MiB));
});
after(() => helper.stop());

// Starts the helper's peak anew, so that each case measures its own.
function newPeak() {
  fs.writeFileSync(`/proc/${helper.proc.pid}/clear_refs`, '5');
}

// Resident and peak memory of the helper in MiB.
function memory() {
  const status = fs.readFileSync(`/proc/${helper.proc.pid}/status`, 'utf8');
  const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { rss: kib('VmRSS') / 1024, peak: kib('VmHWM') / 1024 };
}

const ping = (id) => ({ jsonrpc: '2.0', id, method: 'ping' });
const readLarge = (id) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'read_file', arguments: { path: '~/large.txt' } } });
const refusal = (id, code, message) => ({ error: { code, message }, id, jsonrpc: '2.0' });

test('a batch runs 1000 messages; each one past them gets its own error, notifications none', async () => {
  const batch = Array.from({ length: 1001 }, (_, i) => ping(i));
  batch.push({ jsonrpc: '2.0', method: 'notifications/initialized' }, 5, { jsonrpc: '2.0', id: 'last', method: 'tools/call', params: { name: 'write_file', arguments: { path: '~/past-1000.txt', text: 'x' } } });
  const res = await rpc(helper, key, batch);
  assert.equal(res.status, 200);
  assert.equal(res.json.length, 1003);
  for (let i = 0; i < 1000; i++) assert.deepEqual(res.json[i], { id: i, jsonrpc: '2.0', result: {} });
  assert.deepEqual(res.json.slice(1000), [refusal(1000, -32002, TOO_MANY), refusal(null, -32002, TOO_MANY), refusal('last', -32002, TOO_MANY)]);
  assert.equal(fs.existsSync(path.join(helper.home, 'past-1000.txt')), false);
});

test('a batch\'s answers stop past 16 MiB: every message left gets an error, in order, and runs nothing', async () => {
  newPeak();
  const start = memory();
  const batch = Array.from({ length: 400 }, (_, i) => readLarge(i));
  batch.splice(200, 0, { jsonrpc: '2.0', method: 'notifications/initialized' });
  batch.push({ jsonrpc: '2.0', id: 'write', method: 'tools/call', params: { name: 'write_file', arguments: { path: '~/past-16-mib.txt', text: 'x' } } });
  // Measured before it is parsed: all 400 answers (some 900 MB) would be too large to parse.
  // Within bounds it is 16 MiB, one answer of about 2 MiB past them, and the refusals.
  const res = await rpc(helper, key, batch, { parse: false });
  assert.equal(res.status, 200);
  assert.ok(res.body.length < 20 * MiB, `a reply of ${res.body.length} bytes`);
  const replies = JSON.parse(res.text);
  assert.deepEqual(replies.map((r) => r.id), [...Array.from({ length: 400 }, (_, i) => i), 'write']);
  const answered = replies.filter((r) => r.result);
  assert.ok(answered.length >= 1, 'the first answers are given');
  for (const r of answered) assert.equal(r.result.structuredContent.text.length, MiB);
  // Messages run while the answers come to less than 16 MiB: the last answer passes it.
  const size = (rs) => Buffer.byteLength(JSON.stringify(rs));
  assert.ok(size(answered.slice(0, -1)) < 16 * MiB && size(answered) >= 16 * MiB, `${answered.length} answers, ${size(answered)} bytes`);
  for (const r of replies.slice(answered.length)) assert.deepEqual(r, refusal(r.id, -32003, TOO_LARGE));
  assert.equal(fs.existsSync(path.join(helper.home, 'past-16-mib.txt')), false);
  const end = memory();
  assert.ok(end.peak < PEAK_MOST, `peak ${end.peak} MiB from ${start.rss}`);
  assert.ok(end.rss < start.rss + KEPT_MOST, `resident ${end.rss} MiB after, ${start.rss} before`);
});

test('a body of a million invalid messages gets a million errors, within bounded memory', async () => {
  newPeak();
  const start = memory();
  const count = 1000000;
  // Read as text: parsed, the million replies would cost the test far more than the helper.
  const res = await helper.request('POST', '/mcp', { headers: { Authorization: `Bearer ${key}` }, body: `[${'1,'.repeat(count - 1)}1]`, parse: false });
  assert.equal(res.status, 200);
  assert.ok(memory().peak < PEAK_MOST, `peak ${memory().peak} MiB`);
  // The first 1000 are run (and are invalid), every one after gets the limit's error.
  const invalid = JSON.stringify(refusal(null, -32600, 'Invalid request.'));
  const tooMany = JSON.stringify(refusal(null, -32002, TOO_MANY));
  const text = res.text;
  let at = 0;
  for (let i = 0; i < count; i++) {
    const expected = `${i === 0 ? '[' : ','}${i < 1000 ? invalid : tooMany}`;
    if (!text.startsWith(expected, at)) assert.fail(`reply ${i} is not ${expected}: ${text.slice(at, at + 200)}`);
    at += expected.length;
  }
  assert.equal(text.slice(at), ']');
  assert.ok(memory().rss < start.rss + KEPT_MOST, `resident ${memory().rss} MiB after, ${start.rss} before`);
});

test('asks waiting on a silent page still count their bodies: large ones wait their turn, within bounded memory', async () => {
  let answering = false;
  const desk = await fakeDesk(helper, () => (answering ? { result: { shown: true } } : null));
  try {
    newPeak();
    const start = memory();
    // Each body nearly as large as a body may be, nearly all of it an argument the tool ignores.
    const pad = 'x'.repeat(2 * MiB - 256);
    const count = 120;
    const calls = Array.from({ length: count }, (_, i) => rpc(helper, key, {
      jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'show_message', arguments: { text: `note ${i}`, pad } },
    }));
    await waitUntil(() => desk.requests.length > 0);
    // Time enough for all of them to reach the page, had they not waited their turn.
    await waitUntil(() => desk.requests.length === count || memory().peak >= PEAK_MOST, 5000).catch(() => {});
    const waiting = memory();
    assert.ok(waiting.peak < PEAK_MOST, `peak ${waiting.peak} MiB from ${start.rss} with ${desk.requests.length} asks waiting on the page`);

    answering = true;
    for (const req of desk.requests) await helper.request('POST', '/v1/desk/reply', { json: { id: req.id, result: { shown: true } } });
    const replies = await Promise.all(calls);
    replies.forEach((res, i) => assert.deepEqual(res.json.result.structuredContent, { shown: true }, `call ${i}`));
  } finally {
    await desk.close();
  }
});

// One POST of the body on a connection of its own, whose reply is not read until `resume`
// is called; answers { done, resume } where done resolves with the reply's status line,
// its body's first bytes and its body's length (a thousand whole replies would be
// gigabytes).
function heldRequest(body) {
  const sock = net.connect(helper.port, '127.0.0.1');
  sock.pause();
  sock.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\nAuthorization: Bearer ${key}\r\n` +
    `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`);
  let first = Buffer.alloc(0);  // enough of the reply for its head and the body's beginning
  let length = 0;
  const done = new Promise((resolve, reject) => {
    sock.on('data', (d) => {
      length += d.length;
      if (first.length < 4096) first = Buffer.concat([first, d.subarray(0, 4096)]);
    });
    sock.on('error', reject);
    sock.on('end', () => {
      const at = first.indexOf('\r\n\r\n') + 4;
      resolve({ status: first.subarray(0, first.indexOf('\r\n')).toString(), start: first.subarray(at, at + 64).toString(), length: length - at });
    });
  });
  return { done, resume: () => sock.resume() };
}

test('requests without a key that never send their body keep no agent waiting', async () => {
  // Each declares the largest body and sends none: were they to take turns, two would fill
  // them. The helper's "100 Continue" to each shows it has taken in its head.
  const holders = Array.from({ length: 20 }, () => {
    const sock = net.connect(helper.port, '127.0.0.1');
    sock.seen = '';
    sock.on('data', (d) => { sock.seen += d; });
    sock.on('error', () => {});
    sock.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\nContent-Length: ${2 * MiB}\r\nExpect: 100-continue\r\n\r\n`);
    return sock;
  });
  try {
    await waitUntil(() => holders.every((s) => s.seen.startsWith('HTTP/1.1 100 Continue')));
    const res = await rpc(helper, key, ping(1));
    assert.deepEqual(res.json, { id: 1, jsonrpc: '2.0', result: {} });
    // Answered while every one of them still waited for its body, not once they gave up.
    assert.equal(holders.filter((s) => s.readyState !== 'open').length, 0);
  } finally {
    for (const s of holders) s.destroy();
  }
});

// How many of the helper's connections have bytes waiting to be sent, from the kernel's
// table of connections.
function sendingConnections() {
  const ours = `0100007F:${helper.port.toString(16).toUpperCase().padStart(4, '0')}`;
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).filter((line) => {
    const fields = line.trim().split(/\s+/);
    return fields[1] === ours && parseInt(fields[4].split(':')[0], 16) > 0;
  }).length;
}

test('1000 reads at once from readers that do not read: the helper holds a few, answers /v1/hello, then answers them all', async () => {
  // Every answer is the same but for its id.
  const one = (await rpc(helper, key, readLarge(0))).body.length;
  newPeak();
  const start = memory();
  const held = Array.from({ length: 1000 }, (_, i) => heldRequest(JSON.stringify(readLarge(i))));
  // The helper is at work: at least as many answers are being written as it answers at once.
  await waitUntil(() => sendingConnections() >= 16);
  const hello = await helper.request('GET', '/v1/hello');
  assert.equal(hello.status, 200);
  const whileHeld = memory();
  assert.ok(whileHeld.peak < PEAK_MOST, `peak ${whileHeld.peak} MiB from ${start.rss} while the readers wait`);

  for (const h of held) h.resume();
  const replies = await Promise.all(held.map((h) => h.done));
  replies.forEach((reply, i) => {
    const answer = `{"id":${i},"jsonrpc":"2.0","result":{"content":[{"text":"{\\n  \\"path\\": \\"~/large.txt\\"`;
    assert.deepEqual(reply, { status: 'HTTP/1.1 200 OK', start: answer.slice(0, 64), length: one - 1 + String(i).length });
  });
  const end = memory();
  assert.ok(end.peak < PEAK_MOST, `peak ${end.peak} MiB from ${start.rss}`);
  assert.ok(end.rss < start.rss + KEPT_MOST, `resident ${end.rss} MiB after, ${start.rss} before`);
});
