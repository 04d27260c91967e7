'use strict';
// The native desktop window on a private Xvfb display: it opens paired and visible, a
// second start brings it forward, a link from elsewhere goes to the browser, closing it
// ends the helper with status 0 every time, the Isolated start preference falls back
// to Connected with its line, and without a fit window module beside the program the
// desktop goes to the browser.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startHelper, runHelper, waitUntil, tempDir, BINARY, ROOT } = require('../lib/helper');
const { helperCopy } = require('../lib/fakes');
const { startDisplay } = require('../lib/xvfb');

const TITLE = 'Corvane OS';
let x;
before(async () => { x = await startDisplay(); });

const configDir = (helper) => path.join(helper.home, '.config', 'quor-helper');

// Every helper a test starts; whatever still runs when the file ends is killed, so a
// failed test never leaves a window (and this process) waiting.
const helpers = [];
after(async () => {
  for (const h of helpers) await h.stop();
  x.stop();
});

// A helper in window mode, once the window of the one before it has gone.
async function windowHelper(opts = {}) {
  await x.waitForNoWindow(TITLE);
  const helper = await startHelper({ args: [], ...opts, env: { ...x.env, ...opts.env } });
  helpers.push(helper);
  return helper;
}

// The helper's end, or 'still running' after 20 s.
function ending(helper) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve('still running'), 20000); });
  return Promise.race([helper.exited, limit]).finally(() => clearTimeout(timer));
}

test('the desktop window opens on the page, paired, sized to the screen and owner-only on disk', async () => {
  const helper = await windowHelper();
  try {
    const [id] = await x.waitForWindow(TITLE);
    await helper.waitFor(/^Paired a browser\.$/m, { timeout: 20000 });
    assert.deepEqual(helper.opener.opened(), [], 'window mode opens no browser');
    const g = await x.geometry(id);
    assert.deepEqual([g.width, g.height], [1152, 704], 'nine tenths of 1280 and 0.88 of 800');
    const icon = await x.property(id, '_NET_WM_ICON');
    assert.match(icon, /Icon \(64 x 64\)/, 'the skull icon');
    // The page draws: the screen soon holds far more than one flat colour. Past the boot
    // screen (Esc skips it) the desktop's wallpaper brings thousands.
    await x.waitForDrawing('desktop-window.png');
    await x.xdotool('windowfocus', '--sync', id);
    await x.xdotool('key', 'Escape');
    await x.waitForDrawing('desktop-window.png', { colours: 1500 });
    const view = fs.statSync(path.join(configDir(helper), 'desktop-view'));
    assert.equal(view.mode & 0o777, 0o700);
  } finally {
    await helper.stop();
  }
});

test('a second start brings the running window forward and exits 0', async () => {
  const helper = await windowHelper();
  try {
    const [id] = await x.waitForWindow(TITLE);
    await x.xdotool('windowunmap', '--sync', id);
    assert.deepEqual(await x.windows(TITLE), []);
    const env = { ...x.env, QUOR_HELPER_PORT: String(helper.port), PATH: `${helper.opener.bin}:${process.env.PATH}` };
    const second = await runHelper([], { env, home: helper.home });
    assert.equal(second.code, 0);
    assert.equal(second.stdout, 'Corvane OS is already running; bringing up its desktop.\n');
    assert.deepEqual(await x.waitForWindow(TITLE), [id], 'the same window, and only one');
    assert.deepEqual(helper.opener.opened(), [], 'the window came forward, so no browser');
  } finally {
    await helper.stop();
  }
});

test('a link dropped on the desktop window from another window opens in the browser', async () => {
  // Another window to drag from: quor-wrap on a loopback page with one big link.
  const site = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<title>links</title><body style="margin:0"><a href="https://192.0.2.1/dragged" ' +
      'style="position:absolute;left:20px;top:20px;width:220px;height:90px;display:block;background:#cde">drag me</a>');
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  const helper = await windowHelper();
  let wrap;
  try {
    await x.waitForWindow(TITLE);
    await helper.waitFor(/^Paired a browser\.$/m, { timeout: 20000 });
    wrap = spawn(path.join(ROOT, 'build', 'quor-wrap'), ['open', 'links', tempDir(), 'Links', `http://127.0.0.1:${site.address().port}/`], {
      env: x.programEnv(),
      stdio: 'ignore',
    });
    const [links] = await x.waitForWindow('Links');
    await x.xdotool('windowmove', '--sync', links, '600', '400');
    await x.xdotool('windowraise', links);
    await x.waitForPixel(700, 460, '#ccddee');
    // Press on the link, move over the desktop window in steps (the two windows talk
    // at each step of a drag), let go.
    await x.xdotool('mousemove', '--sync', '700', '460', 'mousedown', '1');
    for (let px = 650; px >= 100; px -= 50) {
      await x.xdotool('mousemove', '--sync', String(px), String(Math.round(px / 2 + 50)), 'sleep', '0.1');
    }
    await x.xdotool('sleep', '0.2', 'mouseup', '1');
    await waitUntil(() => helper.opener.opened().length === 1, 10000);
    assert.deepEqual(helper.opener.opened(), ['https://192.0.2.1/dragged']);
  } finally {
    if (wrap) wrap.kill('SIGKILL');
    site.close();
    await helper.stop();
  }
});

test('closing the desktop window ends the helper with status 0, every time', async () => {
  for (let round = 0; round < 3; round++) {
    const helper = await windowHelper();
    try {
      const [id] = await x.waitForWindow(TITLE);
      await x.close(id);
      const end = await ending(helper);
      assert.deepEqual(end, { code: 0, signal: null }, `round ${round}: ${helper.stderr}`);
    } finally {
      await helper.stop();
    }
  }
});

test('the Isolated start preference falls back to Connected with its line', async () => {
  const home = tempDir();
  const prefs = path.join(home, '.config', 'quor-helper', 'isolated', 'prefs.json');
  fs.mkdirSync(path.dirname(prefs), { recursive: true });
  fs.writeFileSync(prefs, '{"start":"isolated"}');
  const helper = await windowHelper({ home });
  try {
    await helper.waitFor(/^Isolated didn't start \(linux-later\); opening Connected$/m, { stream: 'stderr' });
    await x.waitForWindow(TITLE);
  } finally {
    await helper.stop();
  }
});

test('without a fit window module beside the program the desktop goes to the browser, with its line', async (t) => {
  const MODULE = path.join(path.dirname(BINARY), 'quor-window.so');
  const nobody = Number(execFileSync('id', ['-u', 'nobody'], { encoding: 'utf8' }));
  // Each row puts a quor-window.so (or nothing) beside a copy of the helper. Code loaded
  // into the helper must be this user's (or root's) alone, in a folder nobody else may
  // write, and be the very file that was checked: such a module is never even mapped.
  const cases = [
    ['missing', () => {}],
    ['not a library', (file) => fs.writeFileSync(file, 'not a library\n', { mode: 0o755 })],
    // Loaded, then found wanting: it stays mapped.
    ['a library without the entry point', (file) => fs.copyFileSync('/lib/x86_64-linux-gnu/libz.so.1', file), { loads: true }],
    ['the module, writable by others', (file) => { fs.copyFileSync(MODULE, file); fs.chmodSync(file, 0o666); }],
    ['the module, owned by another user', (file) => { fs.copyFileSync(MODULE, file); fs.chownSync(file, nobody, nobody); },
      { skip: process.getuid() !== 0 && 'only root can give a file to another user' }],
    ['a link to the module', (file) => fs.symlinkSync(MODULE, file)],
    ['the module, in a folder others can write', (file) => { fs.copyFileSync(MODULE, file); fs.chmodSync(path.dirname(file), 0o777); }],
  ];
  for (const [name, place, { loads = false, skip = false } = {}] of cases) {
    await t.test(name, { skip }, async () => {
      const { dir, binary } = helperCopy('window-');
      place(path.join(dir, 'quor-window.so'));
      const helper = await windowHelper({ binary });
      try {
        await helper.waitFor(/^Can't open a window on this display; showing the desktop in the browser instead\.$/m, { stream: 'stderr' });
        await waitUntil(() => helper.opener.opened().length === 1);
        assert.match(helper.opener.opened()[0], new RegExp(`^http://127\\.0\\.0\\.1:${helper.port}/#pair=[A-Z]{8}$`));
        if (!loads) assert.doesNotMatch(fs.readFileSync(`/proc/${helper.proc.pid}/maps`, 'utf8'), /quor-window\.so|libgtk-3|libwebkit2gtk/);
      } finally {
        await helper.stop();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
  // The same copy of the module, owner-writable only, opens the window beside that copy.
  const { dir, binary } = helperCopy('window-');
  fs.copyFileSync(MODULE, path.join(dir, 'quor-window.so'));
  const helper = await windowHelper({ binary });
  try {
    await x.waitForWindow(TITLE);
    assert.doesNotMatch(helper.stderr, /Can't open a window/);
  } finally {
    await helper.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
