'use strict';
// The terminal's tickets and WebSocket sessions against the real helper and a real shell.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const net = require('node:net');
const { startHelper, request, SECURITY_HEADERS } = require('../lib/helper');
const { ticket, openTerminal } = require('../lib/terminal');

let helper;
before(async () => {
  helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  await helper.pair();
});
after(() => helper.stop());

const refusal = (p) => p.then(() => { throw new Error('opened'); }, (e) => ({ status: e.status, body: e.body }));
const alive = (pid) => fs.existsSync(`/proc/${pid}`);
// Running, as opposed to gone or dead and waiting for whoever adopted it to reap it.
const running = (pid) => { try { return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; } };

// Sends raw bytes and answers the head of the reply (what came within five seconds).
function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(text));
    let seen = '';
    sock.setTimeout(5000, () => sock.destroy());
    sock.on('data', (d) => {
      seen += d;
      if (seen.includes('\r\n\r\n')) sock.destroy();
    });
    sock.on('error', reject);
    sock.on('close', () => resolve(seen));
  });
}

async function until(check, what, timeout = 5000) {
  const deadline = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('tickets are 48 hex characters, a new one each time', async () => {
  const a = await ticket(helper);
  const b = await ticket(helper);
  assert.match(a, /^[0-9a-f]{48}$/);
  assert.notEqual(a, b);
});

test('refusals before the ticket is looked at leave it usable; a used ticket is refused', async () => {
  const t = await ticket(helper);
  const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: helper.origin };
  const cases = [
    [{ query: '&cols=abc' }, 400, /^Failed to deserialize query string: /],
    [{ query: '&rows=1&rows=2' }, 400, /^Failed to deserialize query string: /],
    [{ query: '&cols=65536' }, 400, /^Failed to deserialize query string: /],
    [{ origin: null }, 403, /^\{"error":"wrong origin"\}$/],
    [{ origin: 'http://evil.example' }, 403, /^\{"error":"wrong origin"\}$/],
  ];
  for (const [opts, status, body] of cases) {
    const r = await refusal(openTerminal(helper, { ticket: t, ...opts }));
    assert.equal(r.status, status);
    assert.match(r.body, body);
  }
  const plain = await helper.request('GET', `/v1/pty?ticket=${t}`, { headers: { Origin: helper.origin } });
  assert.equal(plain.status, 400);
  const post = await helper.request('POST', `/v1/pty?ticket=${t}`, { headers: upgrade });
  assert.equal(post.status, 405);
  const noKey = { ...upgrade };
  delete noKey['Sec-WebSocket-Key'];
  assert.equal((await helper.request('GET', `/v1/pty?ticket=${t}`, { headers: noKey })).status, 400);
  // The key must be the base64 form of 16 bytes, and only one; HTTP/1.0 cannot upgrade.
  const upgradeHead = (headers, version = '1.1') => `GET /v1/pty?ticket=${t} HTTP/${version}\r\nHost: 127.0.0.1:${helper.port}\r\n${headers.map(([k, v]) => `${k}: ${v}\r\n`).join('')}\r\n`;
  const withKey = (...keys) => Object.entries(noKey).concat(keys.map((k) => ['Sec-WebSocket-Key', k]));
  const badKeys = ['', 'x', 'dGhlIHNhbXBsZSBub25jZQ', 'dGhlIHNhbXBsZSBub25jZQ===', 'dGhlIHNhbXBsZSBub25jZ!==', 'dGhlIHNhbXBsZSBub25jZQ=x'];
  for (const head of [...badKeys.map((k) => upgradeHead(withKey(k))), upgradeHead(withKey('AAAAAAAAAAAAAAAAAAAAAA==', 'dGhlIHNhbXBsZSBub25jZQ==')), upgradeHead(Object.entries(upgrade), '1.0')]) {
    assert.match(await rawRequest(helper.port, head), /^HTTP\/1\.1 400 /, head);
  }
  assert.equal((await request(helper.port, 'GET', '/v1/pty?ticket=', { headers: upgrade })).status, 401);

  const session = await openTerminal(helper, { ticket: t });
  const names = [];
  for (let i = 0; i < session.upgradeHeaders.length; i += 2) names.push(session.upgradeHeaders[i].toLowerCase());
  assert.deepEqual(names.filter((n) => SECURITY_HEADERS.some(([s]) => s === n)), SECURITY_HEADERS.map(([n]) => n));
  session.ws.terminate();
  const again = await refusal(openTerminal(helper, { ticket: t }));
  assert.deepEqual(again, { status: 401, body: '{"error":"bad ticket"}' });
  assert.deepEqual(await refusal(openTerminal(helper, { ticket: 'f'.repeat(48) })), { status: 401, body: '{"error":"bad ticket"}' });
});

test('of two connections racing with one ticket exactly one gets the shell', async () => {
  const t = await ticket(helper);
  const results = await Promise.allSettled([openTerminal(helper, { ticket: t }), openTerminal(helper, { ticket: t })]);
  const opened = results.filter((r) => r.status === 'fulfilled');
  const refused = results.filter((r) => r.status === 'rejected');
  assert.equal(opened.length, 1);
  assert.equal(refused[0].reason.status, 401);
  opened[0].value.ws.terminate();
});

test('the terminal size: clamped from the query, defaulted, and changed by size messages', async () => {
  const clamped = await openTerminal(helper, { query: '&cols=5&rows=1000' });
  assert.equal(await clamped.run('stty size'), '300 20');
  clamped.ws.terminate();

  const s = await openTerminal(helper);
  assert.equal(await s.run('stty size'), '30 100');
  s.send({ t: 'size', cols: 80, rows: 24 });
  assert.equal(await s.run('stty size'), '24 80');
  s.send({ t: 'size' });
  assert.equal(await s.run('stty size'), '30 100');
  s.send({ t: 'size', cols: 81, rows: 25 });
  assert.equal(await s.run('stty size'), '25 81');
  s.send({ t: 'size', cols: 80.5, rows: -4 });
  assert.equal(await s.run('stty size'), '30 100');
  // What is not a message for the terminal is passed over.
  for (const junk of ['not json', '[1]', '{"t":5}', '{"t":"other"}', '{"t":"in","d":7}']) s.send(junk);
  s.ws.send(Buffer.from('binary'));
  s.ws.ping();
  assert.equal(await s.run('echo still here'), 'still here');
  s.ws.terminate();
});

test('a hostile message costs the helper little, and the terminal goes on', async () => {
  const status = () => fs.readFileSync(`/proc/${helper.proc.pid}/status`, 'utf8');
  const mib = (name) => Number(status().match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]) / 1024;
  const s = await openTerminal(helper);
  assert.equal(await s.run('echo ready'), 'ready');
  const start = mib('VmRSS');
  // Nearly the largest message the connection takes: a million-deep nesting cost over a
  // gigabyte to parse, and the memory stayed.
  s.send('['.repeat(15 << 20));
  assert.equal(await s.run('echo still here'), 'still here');
  assert.ok(mib('VmHWM') < start + 300, `peak ${mib('VmHWM')} MiB from ${start}`);
  assert.ok(mib('VmRSS') < start + 64, `resident ${mib('VmRSS')} MiB after, ${start} before`);
  s.ws.terminate();
});

test('the login shell starts in home with the terminal environment', async () => {
  const s = await openTerminal(helper);
  assert.equal(await s.run('echo $QUOR$TERM'), '1xterm-256color');
  assert.equal(await s.run('echo $COLORTERM'), 'truecolor');
  assert.equal(await s.run('pwd'), fs.realpathSync(helper.home));
  assert.equal(await s.run('cat /proc/$$/cmdline | tr "\\0" " "'), '/bin/sh -l ');
  s.ws.terminate();
});

test('when the shell ends the page gets the exit text and the connection ends without a close frame', async () => {
  const s = await openTerminal(helper);
  const pid = await s.run('echo $$');
  s.type('exit\n');
  assert.equal(await s.closed, 1006);
  assert.deepEqual(s.texts, ['{"t":"exit"}']);
  assert.equal(s.frames.at(-1).binary, false);
  await until(() => !alive(pid), 'the shell is reaped');
});

test('output of 1 MiB arrives whole, in binary messages of at most 8192 bytes', async () => {
  const data = crypto.randomBytes(1048576);
  const file = path.join(helper.home, 'random.bin');
  fs.writeFileSync(file, data);
  const s = await openTerminal(helper);
  await s.run('stty -opost');  // the bytes exactly as written, no newline translation
  const before = s.frames.length;
  s.type(`printf '%s\\n' "BE""GIN"; cat ${file}; printf '%s\\n' "EN""D"\n`);
  await s.waitFor(/BEGIN\n[\s\S]*END\n/, 20000);
  const start = s.output.indexOf('BEGIN\n') + 6;
  assert.ok(s.output.subarray(start, start + data.length).equals(data));
  const frames = s.frames.slice(before).filter((f) => f.binary);
  assert.ok(frames.length >= 128);
  assert.ok(frames.every((f) => f.data.length >= 1 && f.data.length <= 8192));
  s.ws.terminate();
});

test('closing the socket hangs up the shell; the helper lets go of everything although a job keeps the terminal', async () => {
  const pid = helper.proc.pid;
  const fds = () => fs.readdirSync(`/proc/${pid}/fd`).map((f) => { try { return fs.readlinkSync(`/proc/${pid}/fd/${f}`); } catch { return ''; } });
  const terminals = () => fds().filter((l) => l === '/dev/ptmx').length;
  const threads = () => fs.readdirSync(`/proc/${pid}/task`).length;
  // A first session starts what stays for the life of the process (Asio's own threads).
  const first = await openTerminal(helper);
  await first.run('echo warm');
  first.ws.terminate();
  await until(() => terminals() === 0, 'no session left');
  const fdsBefore = fds().length;
  const threadsBefore = threads();

  const s = await openTerminal(helper);
  const shell = await s.run('echo $$');
  // A job that ignores the hang-up and keeps the terminal open after the shell has gone.
  s.type('sh -c \'trap "" HUP; exec sleep 300\' &\n');
  const job = await s.run('echo $!');
  assert.equal(threads(), threadsBefore);  // a session has no thread of its own
  s.ws.close();  // with a close frame this time
  await s.closed;
  try {
    await until(() => !alive(shell), 'the shell is reaped');
    assert.ok(alive(job));
    await until(() => threads() === threadsBefore && fds().length === fdsBefore, 'the session lets go of its thread and descriptors');
  } finally {
    try { process.kill(Number(job), 'SIGKILL'); } catch {}
  }
});

// Every process below pid (itself excluded), from the kernel's lists of children.
function descendants(pid) {
  const out = [];
  let tasks = [];
  try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { return out; }
  for (const t of tasks) {
    let kids = '';
    try { kids = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8'); } catch { continue; }
    for (const k of kids.split(' ').filter(Boolean)) out.push(k, ...descendants(k));
  }
  return out;
}

test('however the page goes, whatever the terminal is doing, the session ends and lets go of everything', { timeout: 120000 }, async () => {
  const pid = helper.proc.pid;
  const fds = () => fs.readdirSync(`/proc/${pid}/fd`).length;
  const threads = () => fs.readdirSync(`/proc/${pid}/task`).length;
  const settle = async () => {
    await until(() => descendants(pid).length === 0, 'no shell left');
    const warm = await openTerminal(helper);
    await warm.run('echo warm');
    warm.ws.terminate();
    await until(() => descendants(pid).length === 0, 'the warm-up shell is gone');
  };
  await settle();
  const before = { fds: fds(), threads: threads() };

  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // A program in the foreground, a page that may stop reading, and 64 KiB messages of input
  // that the program never reads (on a raw terminal: a line-mode one drops what does not fit
  // a line).
  const busy = ({ program, input = 0, unread = false }) => async (s) => {
    if (input) await s.run('stty raw -echo');
    if (unread) s.ws._socket.pause();
    s.type(`${program}\n`);
    await pause(100);
    for (let k = 0; k < input; k++) s.type('x'.repeat(65536));
    await pause(150);
  };
  // What the terminal is doing when the page goes.
  const activities = {
    idle: async () => {},
    'flooding output to a page that does not read': busy({ program: 'yes', unread: true }),
    'ignoring flooded input': busy({ program: 'sleep 300', input: 8 }),
    'ignoring more input than is kept for it': busy({ program: 'sleep 300', input: 48 }),
    'both at once': busy({ program: 'yes', input: 8, unread: true }),
  };
  // How the page goes.
  const ends = {
    'TCP close': (s) => s.ws._socket.destroy(),
    reset: (s) => s.ws._socket.resetAndDestroy(),
    // The connection stays open: the page neither reads the reply nor closes.
    'close message, connection held': (s) => { s.ws.close(); s.ws._socket.pause(); },
  };
  for (const [endName, end] of Object.entries(ends)) {
    for (const [doing, activity] of Object.entries(activities)) {
      const what = `${endName} while ${doing}`;
      const s = await openTerminal(helper);
      const shell = await s.run('echo $$');
      await activity(s);
      const children = descendants(shell);
      end(s);
      // The shell is the helper's to reap; its children go to whoever adopts them.
      await until(() => !alive(shell) && !children.some(running), `${what}: the shell and its children are gone`);
      // (A thread or descriptor of an earlier test may still have been on its way out.)
      await until(() => fds() <= before.fds && threads() <= before.threads, `${what}: descriptors and threads are back (${fds()} of ${before.fds}, ${threads()} of ${before.threads})`);
      s.ws.terminate();
    }
  }
});

test('no descriptor of the helper reaches the shell, and all of them are close-on-exec', async () => {
  const s = await openTerminal(helper);
  const fds = await s.run('ls -l /proc/$$/fd | grep -c socket:');
  assert.equal(fds, '0');
  const link = (p) => { try { return fs.readlinkSync(p); } catch { return null; } };
  for (const fd of fs.readdirSync(`/proc/${helper.proc.pid}/fd`)) {
    if (Number(fd) < 3) continue;
    // Whatever the test runner itself passed down is not the helper's doing.
    if (link(`/proc/self/fd/${fd}`) === link(`/proc/${helper.proc.pid}/fd/${fd}`)) continue;
    let info;
    try { info = fs.readFileSync(`/proc/${helper.proc.pid}/fdinfo/${fd}`, 'utf8'); } catch { continue; }
    const flags = parseInt(info.match(/flags:\s+(\d+)/)[1], 8);
    assert.ok(flags & 0o2000000, `descriptor ${fd} (${fs.readlinkSync(`/proc/${helper.proc.pid}/fd/${fd}`)}) is close-on-exec`);
  }
  s.ws.terminate();
});

test('shells that stop reading hold back their input, not the helper', { timeout: 30000 }, async () => {
  // More terminals than the helper has I/O threads, each with a program in the foreground
  // that never reads, on a raw terminal (a line-mode terminal drops what does not fit), and a
  // megabyte of input for it.
  const sessions = [];
  for (let i = 0; i < 10; i++) {
    const s = await openTerminal(helper);
    await s.run('stty raw -echo');
    s.type('sleep 300\n');
    sessions.push(s);
  }
  for (const s of sessions) for (let k = 0; k < 16; k++) s.type('x'.repeat(65536));
  await new Promise((r) => setTimeout(r, 200));
  const hello = await helper.request('GET', '/v1/hello');
  assert.equal(hello.status, 200);
  const other = await openTerminal(helper);
  assert.equal(await other.run('echo fine'), 'fine');
  for (const s of [...sessions, other]) s.ws.terminate();
});

test('a shell that ignores the hang-up is killed and reaped', async () => {
  const dir = path.join(helper.dir, 'stubborn');
  fs.mkdirSync(dir);
  const script = path.join(dir, 'shell');
  fs.writeFileSync(script, `#!/bin/sh\ntrap 'echo hup >> "${dir}/hup.log"' HUP\necho "pid=$$"\nwhile :; do sleep 0.05; done\n`, { mode: 0o755 });
  const stubborn = await startHelper({ env: { SHELL: script } });
  try {
    await stubborn.pair();
    const s = await openTerminal(stubborn);
    const pid = (await s.waitFor(/pid=(\d+)/))[1];
    s.ws.terminate();
    await until(() => !alive(pid), 'the shell is killed and reaped');
    assert.match(fs.readFileSync(path.join(dir, 'hup.log'), 'utf8'), /^hup\n/);
  } finally {
    await stubborn.stop();
  }
});

test('a shell that cannot be started is reported', async () => {
  const dir = path.join(helper.dir, 'noshell');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'not-a-program'), 'text', { mode: 0o644 });
  for (const shell of ['/nonexistent/shell', path.join(dir, 'not-a-program'), 'no-such-shell-on-path']) {
    const h = await startHelper({ env: { SHELL: shell } });
    try {
      await h.pair();
      const s = await openTerminal(h);
      assert.equal(await s.closed, 1006, shell);
      assert.deepEqual(s.texts, ['{"t":"exit","error":"no shell"}'], shell);
      assert.equal(s.frames.length, 1);
    } finally {
      await h.stop();
    }
  }
});

// A page speaking WebSocket byte by byte over its own TCP connection, so that it can break
// the protocol and still keep the connection open. Answers the socket and the shell's pid.
async function rawTerminal(h) {
  const t = await ticket(h);
  // Half open: the helper's end of the connection leaves this end open.
  const sock = net.connect({ port: h.port, host: '127.0.0.1', allowHalfOpen: true });
  let bytes = Buffer.alloc(0);
  let output = '';
  let upgraded = false;
  const changed = [];
  sock.on('data', (d) => {
    bytes = Buffer.concat([bytes, d]);
    if (!upgraded) {
      const end = bytes.indexOf('\r\n\r\n');
      if (end < 0) return;
      assert.match(bytes.subarray(0, end).toString('latin1'), /^HTTP\/1\.1 101 /);
      bytes = bytes.subarray(end + 4);
      upgraded = true;
      sock.write(rawFrame(0x1, Buffer.from(JSON.stringify({ t: 'in', d: 'printf "<%s>\\n" "pid=$$"\n' }))));
    }
    // The helper's frames: unmasked, each whole once its length is in.
    for (;;) {
      if (bytes.length < 2) break;
      let len = bytes[1] & 0x7f;
      let at = 2;
      if (len === 126) { if (bytes.length < 4) break; len = bytes.readUInt16BE(2); at = 4; }
      if (len === 127) { if (bytes.length < 10) break; len = Number(bytes.readBigUInt64BE(2)); at = 10; }
      if (bytes.length < at + len) break;
      if ((bytes[0] & 0x0f) === 2) output += bytes.subarray(at, at + len).toString('latin1');
      bytes = bytes.subarray(at + len);
    }
    for (const f of changed) f();
  });
  sock.on('error', () => {});
  sock.write(`GET /v1/pty?ticket=${t} HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nOrigin: ${h.origin}\r\n` +
    'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
    `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n\r\n`);
  const pid = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no pid; output:\n${output}`)), 10000);
    changed.push(() => {
      const m = output.match(/<pid=(\d+)>/);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
  });
  return { sock, pid };
}

// One client frame: masked unless told otherwise; `first` overrides the first byte.
function rawFrame(opcode, payload, { masked = true, first = 0x80 | opcode } = {}) {
  const len = payload.length;
  const head = len < 126 ? Buffer.from([first, (masked ? 0x80 : 0) | len])
    : Buffer.from([first, (masked ? 0x80 : 0) | 126, len >> 8, len & 0xff]);
  if (!masked) return Buffer.concat([head, payload]);
  const mask = crypto.randomBytes(4);
  return Buffer.concat([head, mask, Buffer.from(payload.map((b, i) => b ^ mask[i % 4]))]);
}

test('a page that breaks the WebSocket protocol and keeps its connection open loses its shell at once', async () => {
  const cases = {
    'an unmasked frame': rawFrame(0x1, Buffer.from('{"t":"in","d":"x"}'), { masked: false }),
    'a reserved bit': rawFrame(0x1, Buffer.from('{"t":"in","d":"x"}'), { first: 0x80 | 0x40 | 0x1 }),
    'a ping longer than a control frame may be': rawFrame(0x9, Buffer.alloc(126, 0x61)),
    'an unknown opcode': rawFrame(0x3, Buffer.from('x')),
    'text that is not UTF-8': rawFrame(0x1, Buffer.from([0x22, 0xff, 0xfe, 0x22])),
  };
  for (const [what, frame] of Object.entries(cases)) {
    const { sock, pid } = await rawTerminal(helper);
    try {
      assert.ok(alive(pid), what);
      sock.write(frame);
      // The page neither closes nor sends anything more; the helper must not wait for it.
      await until(() => !alive(pid), `${what}: the shell is stopped`, 10000);
    } finally {
      sock.destroy();
    }
  }
});
