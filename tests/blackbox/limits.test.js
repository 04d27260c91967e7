'use strict';
// Requests that would cost the server much or get no reply: malformed and oversized heads,
// slow and idle connections, a full descriptor table, absolute-form targets.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const WebSocket = require('ws');
const { startHelper, startFixture, request } = require('../lib/helper');

let fixture;   // the layer with its usual limits
let hurried;   // the layer with a one-second limit for heads and for idle connections
before(async () => {
  fixture = await startFixture();
  hurried = await startFixture(['1000', '1000']);
});
after(() => { fixture.stop(); hurried.stop(); });

// Writes the bytes and answers what came back, once the server has closed (or ten seconds
// have passed: `closed` tells which).
function exchange(port, bytes) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(bytes));
    let seen = Buffer.alloc(0);
    const timer = setTimeout(() => { sock.destroy(); resolve({ text: seen.toString('latin1'), closed: false }); }, 10000);
    sock.on('data', (d) => { seen = Buffer.concat([seen, d]); });
    sock.on('error', (e) => { if (e.code !== 'ECONNRESET') reject(e); });
    sock.on('close', () => { clearTimeout(timer); resolve({ text: seen.toString('latin1'), closed: true }); });
  });
}

test('malformed and oversized heads are answered 400 or 431, then the connection closes', async () => {
  const host = `Host: 127.0.0.1:${fixture.port}\r\n`;
  const cases = [
    ['a header over the size limit', `GET /json HTTP/1.1\r\n${host}X-Big: ${'a'.repeat(20000)}\r\n\r\n`, 431],
    ['too many headers', `GET /json HTTP/1.1\r\n${host}${Array.from({ length: 150 }, (_, i) => `X-${i}: 1\r\n`).join('')}\r\n`, 431],
    ['a request line of three words and more', `GET /json HTTP/1.1 more\r\n${host}\r\n`, 400],
    ['a request line without a version', `GET /json\r\n${host}\r\n`, 400],
    ['a request line that is not one', `\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n`, 400],
    ['bare line feeds', `GET /json HTTP/1.1\n${host.trim()}\n\n`, 400],
    ['two Content-Lengths that agree', `POST /raw HTTP/1.1\r\n${host}Content-Length: 2\r\nContent-Length: 2\r\n\r\nab`, 400],
    ['two Content-Lengths that differ', `POST /raw HTTP/1.1\r\n${host}Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc`, 400],
    ['Content-Length before Transfer-Encoding', `POST /raw HTTP/1.1\r\n${host}Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, 400],
    ['Transfer-Encoding before Content-Length', `POST /raw HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n`, 400],
    ['a transfer coding other than chunked', `POST /raw HTTP/1.1\r\n${host}Transfer-Encoding: gzip, chunked, identity\r\n\r\n`, 400],
    ['a control byte in a value', `GET /json HTTP/1.1\r\n${host}X-Bad: a\x01b\r\n\r\n`, 400],
    ['a delete byte in a value', `GET /json HTTP/1.1\r\n${host}X-Bad: a\x7fb\r\n\r\n`, 400],
    ['a space in a header name', `GET /json HTTP/1.1\r\n${host}X Bad: 1\r\n\r\n`, 400],
    ['broken chunks', `POST /raw HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n`, 400],
  ];
  for (const [what, bytes, status] of cases) {
    const { text, closed } = await exchange(fixture.port, bytes);
    assert.match(text, new RegExp(`^HTTP/1\\.1 ${status} `), what);
    assert.match(text, /\r\nconnection: close\r\n/i, what);
    assert.ok(closed, `${what}: the connection closes`);
  }
  // Whatever came before, a good request on a new connection is answered.
  assert.equal((await request(fixture.port, 'GET', '/json')).status, 200);
});

test('an absolute-form target is routed by its path when it names this server', async () => {
  const ask = (target, host = `127.0.0.1:${fixture.port}`) =>
    exchange(fixture.port, `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
  const search = await ask(`http://127.0.0.1:${fixture.port}/search?q=a+b`);
  assert.match(search.text, /^HTTP\/1\.1 200 [\s\S]*\{"q":"a b"\}$/);
  assert.match((await ask(`http://localhost:${fixture.port}/json`, `localhost:${fixture.port}`)).text, /^HTTP\/1\.1 200 /);
  assert.match((await ask(`http://127.0.0.1:${fixture.port}`)).text, /^HTTP\/1\.1 404 /);
  for (const target of [`http://evil.example:${fixture.port}/json`, `http://127.0.0.1:1/json`, `http://LOCALHOST:${fixture.port}/json`]) {
    assert.match((await ask(target)).text, /^HTTP\/1\.1 421 [\s\S]*\{"error":"wrong host"\}$/, target);
  }
});

test('a head sent too slowly and a kept-alive connection left idle are closed; streams and WebSockets are not', async () => {
  const { port } = hurried;
  // A client that sends a byte of its head every 100 ms, for ever.
  const slow = net.connect(port, '127.0.0.1');
  const head = `GET /json HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Pad: ${'a'.repeat(1000)}\r\n\r\n`;
  let sent = 0;
  const drip = setInterval(() => { if (!slow.destroyed) slow.write(head[sent++ % head.length]); }, 100);
  const slowClosed = new Promise((resolve) => slow.on('close', resolve));
  slow.on('error', () => {});
  // A kept-alive connection that asks once, then waits.
  const idle = net.connect(port, '127.0.0.1', () => idle.write(`GET /json HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
  let idleReply = '';
  idle.on('data', (d) => { idleReply += d; });
  const idleClosed = new Promise((resolve) => idle.on('close', resolve));
  // A stream and a WebSocket, quiet for longer than either limit.
  const stream = net.connect(port, '127.0.0.1', () => stream.write(`GET /endless HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
  let streamed = '';
  stream.on('data', (d) => { streamed += d; });
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?q=1`, { headers: { Origin: `http://127.0.0.1:${port}` } });
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  try {
    const deadline = (p, what) => Promise.race([p, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} is still open`)), 10000))]);
    await deadline(slowClosed, 'the slow head');
    await deadline(idleClosed, 'the idle connection');
    assert.match(idleReply, /^HTTP\/1\.1 200 /);
    assert.ok(sent > 3, 'the slow client was sending all along');
    const before = streamed.length;
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(!stream.destroyed && streamed.length > before, 'the stream still flows');
    const echoed = new Promise((resolve) => ws.once('message', (d) => resolve(d.toString())));
    ws.send('still here');
    assert.equal(await echoed, 'still here');
  } finally {
    clearInterval(drip);
    slow.destroy();
    idle.destroy();
    stream.destroy();
    ws.terminate();
  }
});

// The helper's user and system time so far, in seconds.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

test('out of descriptors, the helper backs off and goes on serving its open connections', async () => {
  const helper = await startHelper();
  const sockets = [];
  try {
    // A kept-alive connection made before the table fills.
    const kept = net.connect(helper.port, '127.0.0.1');
    await new Promise((resolve) => kept.on('connect', resolve));
    let keptReply = '';
    kept.on('data', (d) => { keptReply += d; });
    const hello = async () => {
      keptReply = '';
      kept.write(`GET /v1/hello HTTP/1.1\r\nHost: 127.0.0.1:${helper.port}\r\n\r\n`);
      for (let i = 0; i < 250 && !/\r\n\r\n[\s\S]*\}$/.test(keptReply); i++) await new Promise((r) => setTimeout(r, 20));
      return keptReply;
    };
    assert.match(await hello(), /^HTTP\/1\.1 200 /);

    const open = fs.readdirSync(`/proc/${helper.proc.pid}/fd`).length;
    execFileSync('prlimit', ['--pid', String(helper.proc.pid), `--nofile=${open + 4}:${open + 4}`]);
    for (let i = 0; i < 24; i++) {
      const s = net.connect(helper.port, '127.0.0.1');
      s.on('error', () => {});
      sockets.push(s);
    }
    await new Promise((r) => setTimeout(r, 300));
    const cpu0 = cpuSeconds(helper.proc.pid);
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(cpuSeconds(helper.proc.pid) - cpu0 < 0.25, 'the helper is not spinning on accept');
    assert.match(await hello(), /^HTTP\/1\.1 200 [\s\S]*"name":"quor-helper"/);

    // Once descriptors are free again, new connections are served.
    for (const s of sockets) s.destroy();
    const res = await request(helper.port, 'GET', '/v1/hello');
    assert.equal(res.status, 200);
    kept.destroy();
  } finally {
    for (const s of sockets) s.destroy();
    await helper.stop();
  }
});
