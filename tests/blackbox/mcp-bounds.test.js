'use strict';
// What an agent can make the helper hold through /mcp stays bounded: a batch runs a limited
// number of messages and its replies stop at a limited size, one error standing for the
// rest; requests past a limit wait their turn before their body is read, so slow readers
// cannot pile up answers, and the helper's memory stays within a few hundred MiB. No one
// keeps another agent waiting past a request's time.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHelper, waitUntil } = require('../lib/helper');
const { makeKey, rpc, fakeDesk } = require('../lib/mcp');

const MiB = 1048576;
const TOO_MANY = 'More than 1000 messages in one batch; this one was not run.';
const tooLarge = (left) => `The batch's answers are too large (over 16 MiB); the messages left (${left}) were not run.`;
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

// Resident and peak memory of the helper in MiB; each case starts the peak anew, so that
// it measures its own.
const memory = () => helper.memory();
const newPeak = () => helper.memory({ resetPeak: true });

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

test('a batch\'s answers stop past 16 MiB: one error stands for every message left, and none of them runs', async () => {
  newPeak();
  const start = memory();
  const batch = Array.from({ length: 400 }, (_, i) => readLarge(i));
  batch.splice(200, 0, { jsonrpc: '2.0', method: 'notifications/initialized' });
  batch.push({ jsonrpc: '2.0', id: 'write', method: 'tools/call', params: { name: 'write_file', arguments: { path: '~/past-16-mib.txt', text: 'x' } } });
  // Measured before it is parsed: all 400 answers (some 900 MB) would be too large to parse.
  // Within bounds it is 16 MiB, one answer of about 2 MiB past them, and one error for the rest.
  const res = await rpc(helper, key, batch, { parse: false });
  assert.equal(res.status, 200);
  assert.ok(res.body.length < 20 * MiB, `a reply of ${res.body.length} bytes`);
  const replies = JSON.parse(res.text);
  const answered = replies.filter((r) => r.result);
  assert.deepEqual(replies.map((r) => r.id), [...answered.map((_, i) => i), null]);
  assert.ok(answered.length >= 1, 'the first answers are given');
  for (const r of answered) assert.equal(r.result.structuredContent.text.length, MiB);
  // Messages run while the answers come to less than 16 MiB: the last answer passes it.
  const size = (rs) => Buffer.byteLength(JSON.stringify(rs));
  assert.ok(size(answered.slice(0, -1)) < 16 * MiB && size(answered) >= 16 * MiB, `${answered.length} answers, ${size(answered)} bytes`);
  assert.deepEqual(replies.at(-1), refusal(null, -32003, tooLarge(batch.length - answered.length)));
  assert.equal(fs.existsSync(path.join(helper.home, 'past-16-mib.txt')), false);
  const end = memory();
  assert.ok(end.peak < PEAK_MOST, `peak ${end.peak} MiB from ${start.rss}`);
  assert.ok(end.rss < start.rss + KEPT_MOST, `resident ${end.rss} MiB after, ${start.rss} before`);
});

test('the next message runs while a batch\'s replies come to less than 16 MiB, and not once they come to 16 MiB', async () => {
  // Seven answers of about 2.3 MiB each.
  const reads = Array.from({ length: 7 }, (_, i) => readLarge(i));
  // What their replies come to in a batch, "[" and commas included, "]" not.
  const upTo = (await rpc(helper, key, reads, { parse: false })).body.length - 1;
  // A message that is no request has a reply of a size set by its id.
  const padReply = (id) => `,${JSON.stringify(refusal(id, -32600, 'Invalid request.'))}`;
  const cases = [
    // [what, the replies before the last message, its reply]
    ['one byte short of 16 MiB', 16 * MiB - 1, { id: 'last', jsonrpc: '2.0', result: {} }],
    ['at 16 MiB', 16 * MiB, refusal(null, -32003, tooLarge(1))],
  ];
  for (const [what, size, last] of cases) {
    const id = 'p'.repeat(size - upTo - padReply('').length);
    const res = await rpc(helper, key, [...reads, { id }, ping('last')], { parse: false });
    assert.equal(res.status, 200, what);
    const tail = `,${JSON.stringify(last)}]`;
    assert.ok(res.body.length === size + Buffer.byteLength(tail) && res.text.endsWith(tail),
      `${what}: ${res.body.length} bytes ending ${res.text.slice(-200)}`);
  }
});

test('a body of a million invalid messages gets their errors up to 16 MiB, then one for the rest, within bounded memory', async () => {
  newPeak();
  const start = memory();
  const count = 1000000;
  // Read as text: parsed, the replies would cost the test more than the helper.
  const res = await helper.request('POST', '/mcp', { headers: { Authorization: `Bearer ${key}` }, body: `[${'0,'.repeat(count - 1)}0]`, parse: false });
  assert.equal(res.status, 200);
  assert.ok(memory().peak < PEAK_MOST, `peak ${memory().peak} MiB`);
  // The first 1000 are run (and are invalid), each one after gets the limit's error until
  // the replies pass 16 MiB; one error then stands for the rest.
  const invalid = JSON.stringify(refusal(null, -32600, 'Invalid request.'));
  const tooMany = JSON.stringify(refusal(null, -32002, TOO_MANY));
  const text = res.text;
  let at = 0;
  let i = 0;
  for (; at < 16 * MiB; i++) {
    const expected = `${i === 0 ? '[' : ','}${i < 1000 ? invalid : tooMany}`;
    if (!text.startsWith(expected, at)) assert.fail(`reply ${i} is not ${expected}: ${text.slice(at, at + 200)}`);
    at += expected.length;
  }
  const last = `,${JSON.stringify(refusal(null, -32003, tooLarge(count - i)))}]`;
  assert.ok(text.length - at === last.length && text.endsWith(last), `after ${i} replies, ${text.length - at} bytes more: ${text.slice(at, at + 200)}`);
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

// A connection of its own that sends the bytes (a head, perhaps without its body) and
// keeps what comes back in `seen`; `ended` resolves once the helper has closed it.
function rawRequest(bytes) {
  const sock = net.connect(helper.port, '127.0.0.1');
  sock.seen = '';
  sock.on('data', (d) => { sock.seen += d; });
  sock.on('error', () => {});
  sock.ended = new Promise((resolve) => sock.on('close', resolve));
  sock.write(bytes);
  return sock;
}

// The head of a POST to /mcp: with the key when given, and asking to hear before it sends
// its body, so that the helper's "100 Continue" shows a request has its turn.
const mcpHead = (length, k) => `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\n${k ? `Authorization: Bearer ${k}\r\n` : ''}` +
  `Content-Length: ${length}\r\nExpect: 100-continue\r\n\r\n`;
const KEY_NEEDED = '{"error":{"code":-32001,"message":"A Claude Code key is needed: Authorization: Bearer quor_… (make one in Corvane OS, Settings → Helper)."},"id":null,"jsonrpc":"2.0"}';

test('requests without a key are refused from their head, before their body is read, and keep no agent waiting', async () => {
  newPeak();
  const start = memory();
  // Each declares the largest body and sends all of it but the last byte.
  const holders = Array.from({ length: 64 }, () => rawRequest(`${mcpHead(2 * MiB)}${'x'.repeat(2 * MiB - 1)}`));
  try {
    await waitUntil(() => holders.every((s) => s.seen.endsWith(KEY_NEEDED)), 10000).catch(() => {});
    for (const s of holders) assert.ok(s.seen.startsWith('HTTP/1.1 401 ') && s.seen.endsWith(KEY_NEEDED), `not refused before its body came: ${s.seen}`);
    const res = await rpc(helper, key, ping(1));
    assert.deepEqual(res.json, { id: 1, jsonrpc: '2.0', result: {} });
    assert.ok(memory().peak < start.rss + 32, `peak ${memory().peak} MiB from ${start.rss}`);
  } finally {
    for (const s of holders) s.destroy();
  }
  // A body of unknown length is read only to learn its length: one too long is refused as such.
  const chunked = (body, headers = {}) => helper.request('POST', '/mcp', { headers: { 'Transfer-Encoding': 'chunked', ...headers }, body });
  const cases = [
    // [what, the reply, status, text]
    ['too long, without a key', await chunked('x'.repeat(2 * MiB + 1)), 413, 'Failed to buffer the request body: length limit exceeded'],
    ['without a key', await chunked('nonsense'), 401, KEY_NEEDED],
    ['from the helper\'s own page', await chunked('nonsense', { Origin: helper.origin }), 403, '{"error":"no browser pages here"}'],
    ['with a key', await chunked(JSON.stringify(ping(2)), { Authorization: `Bearer ${key}` }), 200, '{"id":2,"jsonrpc":"2.0","result":{}}'],
  ];
  for (const [what, got, status, text] of cases) assert.deepEqual([got.status, got.text], [status, text], what);
  const broken = rawRequest(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n`);
  await broken.ended;
  assert.match(broken.seen, /^HTTP\/1\.1 400 /, 'broken chunks without a key');
});

test('an agent whose requests never send their bodies keeps another agent waiting no longer than a request\'s time', async () => {
  const other = await makeKey(helper);
  // Sixteen hold every turn, waiting for bodies that never come; thirty-two more wait behind.
  const held = Array.from({ length: 16 }, () => rawRequest(mcpHead(64, key)));
  const queued = [];
  try {
    await waitUntil(() => held.every((s) => s.seen === 'HTTP/1.1 100 Continue\r\n\r\n'));
    for (let i = 0; i < 32; i++) queued.push(rawRequest(mcpHead(64, key)));
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(queued.every((s) => s.seen === ''), 'the others wait for a turn');

    const pinged = rpc(helper, other, ping(1));
    pinged.catch(() => {});
    const res = await Promise.race([pinged, new Promise((r) => setTimeout(() => r(null), 35000))]);
    assert.ok(res, 'another agent\'s ping waited past 35 s');
    assert.deepEqual(res.json, { id: 1, jsonrpc: '2.0', result: {} });
    // Each waiting request either had its turn, and its time ran out with no body, or its
    // time ran out while it waited: it is told so.
    await Promise.all([...held, ...queued].map((s) => s.ended));
    for (const s of held) assert.equal(s.seen, 'HTTP/1.1 100 Continue\r\n\r\n');
    const busy = '{"error":{"code":-32004,"message":"Too many requests at once: this one waited its whole time for a turn and was not run. Try again."},"id":null,"jsonrpc":"2.0"}';
    for (const s of queued) {
      if (s.seen !== 'HTTP/1.1 100 Continue\r\n\r\n') assert.ok(s.seen.startsWith('HTTP/1.1 503 ') && s.seen.endsWith(`\r\n\r\n${busy}`), s.seen);
    }
  } finally {
    for (const s of [...held, ...queued]) s.destroy();
  }
});

test('a request whose client leaves while it waits for its turn is never run', async (t) => {
  const write = (name, pad = '') => JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'write_file', arguments: { path: `~/${name}`, text: 'x', pad } } });
  const cases = [
    ['a small body, all of it with the helper', 0],
    // Most of it still on its way when the client leaves, and the client's end behind it:
    // the helper can see that end only once it has read the body.
    ['a body larger than the connection holds', 2 * MiB - 1024],
  ];
  for (const [name, padding] of cases) {
    await t.test(name, async () => {
      const held = Array.from({ length: 16 }, () => rawRequest(mcpHead(64, key)));
      try {
        await waitUntil(() => held.every((s) => s.seen === 'HTTP/1.1 100 Continue\r\n\r\n'));
        const file = `left-${padding}.txt`;
        const body = write(file, 'p'.repeat(padding));
        const left = rawRequest(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\nAuthorization: Bearer ${key}\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
        await new Promise((r) => setTimeout(r, 300));
        const stays = rpc(helper, key, write(`stayed-${padding}.txt`));
        await new Promise((r) => setTimeout(r, 300));
        left.destroy();
        // Time for the helper to look, before the turns come free.
        await new Promise((r) => setTimeout(r, 1500));
        for (const s of held) s.destroy();
        assert.equal((await stays).json.result.isError, false);
        assert.equal(fs.existsSync(path.join(helper.home, `stayed-${padding}.txt`)), true);
        // The request that left had its turn first, but its body may take longer to read.
        await new Promise((r) => setTimeout(r, 500));
        assert.equal(fs.existsSync(path.join(helper.home, file)), false, 'the request of a client that had left was run');
      } finally {
        for (const s of held) s.destroy();
      }
    });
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

test('batches waiting on a silent page let others go only with little in hand, and take a turn again to go on: within bounded memory', async () => {
  let answering = false;
  const desk = await fakeDesk(helper, () => (answering ? { result: { shown: true } } : null));
  const show = (id) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'show_message', arguments: { text: `note ${id}` } } });
  const reads = (from) => Array.from({ length: 5 }, (_, i) => readLarge(from + i));
  try {
    newPeak();
    const start = memory();
    // None of the replies is read for now. First batches that wait on the page with little
    // in hand, and then have five megabytes of answers to build: they all let others go.
    const held = Array.from({ length: 120 }, () => heldRequest(JSON.stringify([show(0), ...reads(1)])));
    await waitUntil(() => desk.requests.length === held.length);
    // Then batches that hold five megabytes of answers as they wait on the page.
    for (let i = 0; i < 40; i++) held.push(heldRequest(JSON.stringify([...reads(0), show(5)])));
    // Time enough for all of them to reach the page, had they not waited their turn.
    await waitUntil(() => desk.requests.length === held.length || memory().peak >= PEAK_MOST, 5000).catch(() => {});
    const waiting = memory();
    assert.ok(waiting.peak < PEAK_MOST, `peak ${waiting.peak} MiB from ${start.rss} with ${desk.requests.length} batches waiting on the page`);

    answering = true;
    for (const req of desk.requests) await helper.request('POST', '/v1/desk/reply', { json: { id: req.id, result: { shown: true } } });
    // Time enough for every batch to build its answers, had they not waited their turn.
    await waitUntil(() => memory().peak >= PEAK_MOST, 5000).catch(() => {});
    const building = memory();
    assert.ok(building.peak < PEAK_MOST, `peak ${building.peak} MiB from ${start.rss} once the page answered`);

    for (const h of held) h.resume();
    const replies = await Promise.all(held.map((h) => h.done));
    replies.forEach((reply, i) => {
      assert.equal(reply.status, 'HTTP/1.1 200 OK', `batch ${i}`);
      assert.ok(reply.length > 5 * MiB, `batch ${i}: ${reply.length} bytes`);
    });
  } finally {
    await desk.close();
  }
});
