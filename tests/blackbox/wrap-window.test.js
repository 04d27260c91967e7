'use strict';
// quor-wrap, the web-wrap window: its command line and exit codes, and on a private Xvfb
// display a fixture site on the loopback address that logs what the window fetched:
// navigation inside the start page's origin only, sandboxed inline frames shown, new
// windows handed to a fake xdg-open, no downloads, and a sign-in cookie kept per profile
// across a restart. Outside addresses are literal test-network ones (192.0.2.1) that the
// window refuses or hands on, never loads.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { ROOT, tempDir, fakeOpener, waitUntil } = require('../lib/helper');
const { startDisplay } = require('../lib/xvfb');

const WRAP = path.join(ROOT, 'build', 'quor-wrap');
const USAGE = 'usage: quor-wrap <icloud|proton> <config folder> | quor-wrap open <id> <config folder> <title> <url>\n';

// Every wrap a test starts; whatever still runs when the file ends is killed, so a failed
// test never leaves a window (and this process) waiting.
const started = [];
after(() => { for (const w of started) if (w.proc.exitCode === null && w.proc.signalCode === null) w.proc.kill('SIGKILL'); });

function runWrap(args, { env = {}, cwd } = {}) {
  const fullEnv = { ...process.env, ...env };
  for (const [k, v] of Object.entries(fullEnv)) if (v === undefined) delete fullEnv[k];
  const proc = spawn(WRAP, args, { env: fullEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  proc.stdout.on('data', (d) => { out.stdout += d; });
  proc.stderr.on('data', (d) => { out.stderr += d; });
  out.proc = proc;
  out.exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  started.push(out);
  return out;
}

test('bad command lines print the usage line and exit 2, with no window and no folder', async () => {
  const dir = tempDir();
  const cases = [
    [],
    ['gmail'],
    ['ICLOUD'],
    ['open', 'my-tool', dir, 'T'],
    ['open', 'my.tool', dir, 'T', 'https://example.invalid/'],
    ['open', 'my_tool', dir, 'T', 'https://example.invalid/'],
    ['open', 'my tool', dir, 'T', 'https://example.invalid/'],
    ['open', 'outil-\u00e9', dir, 'T', 'https://example.invalid/'],
    ['open', 'id', dir, 'T', 'http://127.0.0.1:8080'],
    ['open', 'id', dir, 'T', 'http://127.0.0.1:/app'],
    ['open', 'id', dir, 'T', 'http://localhost:8080/app'],
    ['open', 'id', dir, 'T', 'HTTPS://example.invalid/'],
    ['open', 'id', dir, 'T', 'http://example.invalid/'],
  ];
  for (const args of cases) {
    const res = runWrap(args, { env: { DISPLAY: undefined } });
    assert.equal(await res.exited, 2, JSON.stringify(args));
    assert.equal(res.stderr, USAGE, JSON.stringify(args));
    assert.equal(res.stdout, '');
  }
  assert.deepEqual(fs.readdirSync(dir), []);
});

test('good command lines make the profile folder owner-only, then need a display (exit 101)', async () => {
  const dir = tempDir();
  const cases = [
    { args: ['icloud'], cwd: dir, folder: path.join(dir, 'wraps', 'icloud') },
    { args: ['proton', path.join(dir, 'c1'), 'more', 'words'], folder: path.join(dir, 'c1', 'wraps', 'proton') },
    { args: ['open', 'my-tool', path.join(dir, 'c2'), 'T', 'https://example.invalid/'], folder: path.join(dir, 'c2', 'wraps', 'tool-my-tool') },
    { args: ['open', '', path.join(dir, 'c3'), 'T', 'http://127.0.0.1:8080/app', 'extra'], folder: path.join(dir, 'c3', 'wraps', 'tool-') },
  ];
  for (const c of cases) {
    const res = runWrap(c.args, { cwd: c.cwd, env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
    assert.equal(await res.exited, 101, JSON.stringify(c.args));
    assert.match(res.stderr, /window/);
    assert.equal(res.stdout, '');
    assert.equal(fs.statSync(c.folder).mode & 0o777, 0o700, c.folder);
  }
});

// The fixture site: every request is logged with its cookie; /start shows big links at
// known places so xdotool can click them.
function fixtureSite() {
  const log = [];
  const server = http.createServer((req, res) => {
    log.push({ path: req.url, cookie: req.headers.cookie || '' });
    if (req.url === '/download' || req.url === '/saved') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="x.bin"' });
      return res.end('not for saving');
    }
    if (req.url.startsWith('/login')) {
      res.writeHead(200, { 'Content-Type': 'text/html', 'Set-Cookie': 'session=signed-in; Max-Age=86400; Path=/' });
      return res.end('<title>Signed in</title><p>signed in');
    }
    if (req.url.startsWith('/start')) {
      const other = `http://127.0.0.1:${server.otherPort}/elsewhere`;
      const link = (i, attrs, text) => `<a ${attrs} style="position:absolute;left:${20 + (i % 4) * 250}px;top:${20 + Math.floor(i / 4) * 120}px;width:220px;height:90px;display:block;background:#cde">${text}</a>`;
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end(`<!doctype html><title>start</title><body style="margin:0">
        ${link(0, 'href="/same?x=1"', 'same origin')}
        ${link(1, `href="${other}"`, 'another port')}
        ${link(2, 'href="http://192.0.2.1/plain"', 'plain http')}
        ${link(3, 'target="_blank" href="https://192.0.2.1/popup"', 'new window')}
        ${link(4, 'target="_blank" href="mailto:someone@example.invalid"', 'mail link')}
        ${link(5, 'href="/download"', 'download')}
        ${link(6, 'href="/saved" download onclick="fetch(\'/clicked-download\')"', 'download attribute')}
        <iframe sandbox="" srcdoc="<body style='margin:0;background:#f00'>a message" style="position:absolute;left:20px;top:260px;width:220px;height:90px;border:0"></iframe>
        <button style="position:absolute;left:770px;top:140px;width:220px;height:90px" onclick="window.open('http://127.0.0.1:${server.address().port}/opened')">script window</button>
      </body>`);
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<title>${req.url}</title>${req.url}`);
  });
  const other = http.createServer((req, res) => {
    log.push({ path: `other:${req.url}`, cookie: '' });
    res.end('other');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => other.listen(0, '127.0.0.1', () => {
    server.otherPort = other.address().port;
    resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      log,
      paths: () => log.map((l) => l.path),
      close: () => { server.close(); other.close(); },
    });
  })));
}

let x;
let site;
before(async () => {
  x = await startDisplay();
  site = await fixtureSite();
});
after(() => {
  x.stop();
  site.close();
});

// A wrap window on the fixture's start page, with a fake xdg-open and a private HOME. Each
// window has a title of its own, so a window that is going away is never taken for it.
let opened = 0;
async function openWrap(dir, id, start = '/start', title = `Fixture Wrap ${++opened}`) {
  const opener = fakeOpener(dir);
  const wrap = runWrap(['open', id, path.join(dir, 'config'), title, `${site.url}${start}`], {
    env: { ...x.env, HOME: path.join(dir, 'home'), PATH: `${opener.bin}:${process.env.PATH}` },
  });
  fs.mkdirSync(path.join(dir, 'home'), { recursive: true });
  const [id0] = await x.waitForWindow(title);
  return { wrap, opener, window: id0 };
}

async function closeWrap(w) {
  await x.close(w.window);
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve('still open'), 20000); });
  const code = await Promise.race([w.wrap.exited, limit]);
  clearTimeout(timer);
  if (code === 'still open') w.wrap.proc.kill('SIGKILL');
  assert.equal(code, 0, w.wrap.stderr);
}

test('the fence: its own origin only, new windows to the browser, nothing downloaded', async () => {
  const dir = tempDir();
  const w = await openWrap(dir, 'fence');
  try {
    await waitUntil(() => site.paths().includes('/start'), 20000);
    await x.waitForDrawing('wrap-window.png');
    // A sandboxed frame of inline HTML (as Mail shows messages) is shown.
    await x.waitForPixel(130, 305, '#ff0000');
    const before = site.log.length;
    const clickLink = async (i) => x.click(20 + (i % 4) * 250 + 110, 20 + Math.floor(i / 4) * 120 + 45);

    // Refused silently: another loopback port and plain http go nowhere.
    await clickLink(1);
    await clickLink(2);
    // New windows: https goes to the browser, a mail link to nobody.
    await clickLink(3);
    await clickLink(4);
    await waitUntil(() => w.opener.opened().length === 1, 10000);
    assert.deepEqual(w.opener.opened(), ['https://192.0.2.1/popup']);
    // A script's window.open (clicked, so the popup blocker lets it through).
    await x.click(770 + 110, 140 + 45);
    await waitUntil(() => w.opener.opened().length === 2, 10000);
    assert.equal(w.opener.opened()[1], `${site.url}/opened`);
    // Downloads: nothing is saved, anywhere in the profile's home. Each click is seen to
    // land before the next: a navigation that starts meanwhile can cancel the one before
    // it, and a download may be cancelled before its request leaves (then only the link's
    // own note of the click shows that it was pressed).
    await clickLink(5);
    await waitUntil(() => site.paths().includes('/download'), 10000);
    await clickLink(6);
    await waitUntil(() => site.paths().includes('/clicked-download'), 10000);
    // Same origin: allowed, and the fixture sees it.
    await clickLink(0);
    await waitUntil(() => site.paths().includes('/same?x=1'), 10000);

    const after = site.paths().slice(before);
    assert.ok(!after.some((p) => p.startsWith('other:')), `another port was reached: ${after}`);
    assert.ok(!after.includes('/opened') && !after.includes('/popup'), 'no second view loaded anything');
    assert.deepEqual(w.opener.opened().length, 2, 'the mail link opened nothing');
    // GLib keeps its settings cache in HOME; nothing else may land there or anywhere else.
    assert.deepEqual(fs.readdirSync(path.join(dir, 'home')).filter((n) => n !== '.cache'), [], 'no Downloads folder');
    const saved = fs.readdirSync(dir, { recursive: true }).filter((n) => path.basename(n).startsWith('x.bin'));
    assert.deepEqual(saved, [], 'nothing downloaded');
  } finally {
    w.wrap.proc.kill('SIGKILL');
    await w.wrap.exited;
  }
});

test('a sign-in is kept per profile across a restart, and closing exits 0', async () => {
  const dir = tempDir();
  const first = await openWrap(dir, 'mail-a', '/login');
  await waitUntil(() => site.log.some((l) => l.path === '/login'), 20000);
  await closeWrap(first);

  const again = await openWrap(dir, 'mail-a', '/start?again');
  await waitUntil(() => site.log.some((l) => l.path === '/start?again'), 20000);
  assert.equal(site.log.find((l) => l.path === '/start?again').cookie, 'session=signed-in');
  await closeWrap(again);

  const other = await openWrap(dir, 'mail-b', '/start?other');
  await waitUntil(() => site.log.some((l) => l.path === '/start?other'), 20000);
  assert.equal(site.log.find((l) => l.path === '/start?other').cookie, '', 'another profile shares nothing');
  await closeWrap(other);
  assert.equal(fs.statSync(path.join(dir, 'config', 'wraps', 'tool-mail-a')).mode & 0o777, 0o700);
});

test('a title that looks like a GTK option is only a title', async () => {
  const dir = tempDir();
  const title = `--gtk-module=${path.join(dir, 'evil.so')}`;
  const w = await openWrap(dir, 'titled', '/start?titled', title);
  try {
    assert.deepEqual(await x.windows(title), [w.window]);
    assert.doesNotMatch(w.wrap.stderr, /evil|module/i);
  } finally {
    await closeWrap(w);
  }
});
