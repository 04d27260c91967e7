'use strict';
// The command line, start-up lines, pairing over HTTP and handing over to a running helper.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, runHelper, waitUntil, tempDir, VERSION } = require('../lib/helper');

const BANNER = /^Corvane OS helper 0\.14\.0 on http:\/\/127\.0\.0\.1:(\d+)\/ \(this machine only\), home (.+) {2}\[(\d+)\]$/;

test('--version prints the version, without a home folder and whatever else is given', async () => {
  for (const args of [['--version'], ['whatever', '--version']]) {
    const res = await runHelper(args, { env: { HOME: undefined } });
    assert.equal(res.code, 0);
    assert.equal(res.stdout, `quor-helper ${VERSION}\n`);
  }
});

test('unpair-all goes before --version and leaves both key files empty', async () => {
  const res = await runHelper(['--version', 'unpair-all']);
  assert.equal(res.code, 0);
  assert.equal(res.stdout, 'Every paired browser and every Claude Code key is forgotten.\n');
  const dir = path.join(res.home, '.config', 'quor-helper');
  assert.equal(fs.readFileSync(path.join(dir, 'tokens.json'), 'utf8'), '[]');
  assert.equal(fs.readFileSync(path.join(dir, 'mcp-tokens.json'), 'utf8'), '[]');
  assert.equal(fs.statSync(path.join(dir, 'tokens.json')).mode & 0o777, 0o600);
});

test('unpair-all that cannot write says why and fails', async () => {
  const home = tempDir();
  fs.writeFileSync(path.join(home, '.config'), 'a file where the folder should be');
  const res = await runHelper(['unpair-all'], { home });
  assert.equal(res.code, 1);
  assert.equal(res.stdout, '');
  assert.match(res.stderr, /tokens/);
});

test('unpair-all without HOME or XDG_CONFIG_HOME refuses rather than write where it runs', async () => {
  const cwd = tempDir();
  for (const env of [{ HOME: undefined }, { HOME: undefined, XDG_CONFIG_HOME: 'relative' }, { HOME: '' }]) {
    const res = await runHelper(['unpair-all'], { env, cwd });
    assert.equal(res.code, 1, JSON.stringify(env));
    assert.equal(res.stdout, '');
    assert.equal(res.stderr, "Couldn't forget the paired browsers: neither HOME nor XDG_CONFIG_HOME names a folder.\n");
  }
  assert.deepEqual(fs.readdirSync(cwd), []);
  const xdg = await runHelper(['unpair-all'], { env: { HOME: undefined, XDG_CONFIG_HOME: cwd }, cwd });
  assert.equal(xdg.code, 0, xdg.stderr);
  assert.ok(fs.existsSync(path.join(cwd, 'quor-helper', 'tokens.json')));
});

test('a fresh start prints the banner and the pairing lines and opens the browser with the code', async () => {
  const helper = await startHelper({ args: [] });
  try {
    const code = await helper.code();
    const lines = helper.stdout.trimEnd().split('\n');
    const m = lines[0].match(BANNER);
    assert.ok(m, lines[0]);
    assert.equal(Number(m[1]), helper.port);
    assert.equal(m[2], fs.realpathSync(helper.home));
    assert.ok(Math.abs(Number(m[3]) - Date.now() / 1000) < 10);
    assert.equal(lines[1], `Pair a browser within 10 minutes: open  http://127.0.0.1:${helper.port}/#pair=${code}`);
    assert.equal(lines[2], `(or type the code ${code}, on the desktop's Settings \u2192 Helper page)`);
    assert.match(code, /^[BCDFGHJKLMNPQRSTVWXZ]{8}$/);
    await waitUntil(() => helper.opener.opened().length === 1);
    assert.deepEqual(helper.opener.opened(), [`http://127.0.0.1:${helper.port}/#pair=${code}`]);
  } finally {
    await helper.stop();
  }
});

test('a display that cannot show a window falls back to the browser with a line saying so', async () => {
  for (const DISPLAY of ['', ':65000']) {
    const helper = await startHelper({ args: [], env: { DISPLAY } });
    try {
      await helper.waitFor(/^Can't open a window on this display; showing the desktop in the browser instead\.$/m, { stream: 'stderr' });
      await waitUntil(() => helper.opener.opened().length === 1);
      assert.match(helper.opener.opened()[0], new RegExp(`^http://127\\.0\\.0\\.1:${helper.port}/#pair=[A-Z]{8}$`));
    } finally {
      await helper.stop();
    }
  }
});

test('browser mode never maps the window libraries', async () => {
  // Without a display, and with --browser where a display is named.
  for (const [args, env] of [[[], {}], [['--browser'], { DISPLAY: ':65000' }], [['--no-open', 'pair'], {}]]) {
    const helper = await startHelper({ args, env });
    try {
      const maps = fs.readFileSync(`/proc/${helper.proc.pid}/maps`, 'utf8');
      assert.doesNotMatch(maps, /libwebkit2gtk|libgtk-3|libjavascriptcoregtk/, JSON.stringify(args));
    } finally {
      await helper.stop();
    }
  }
});

test('pairing: wrong tries, burning, and one code for one browser', async () => {
  const helper = await startHelper();
  try {
    const code = await helper.code();
    for (let i = 0; i < 4; i++) {
      const res = await helper.request('POST', '/v1/pair', { json: { code: 'BCDFGHJK' === code ? 'ZZZZZZZZ' : 'BCDFGHJK' } });
      assert.equal(res.status, 403);
      assert.equal(res.text, '{"error":"wrong code"}');
    }
    const ok = await helper.request('POST', '/v1/pair', { json: { code: ` ${code.toLowerCase()} ` } });
    assert.equal(ok.status, 200);
    assert.match(ok.json.token, /^[0-9a-f]{64}$/);
    await helper.waitFor(/^Paired a browser\.$/m);
    const again = await helper.request('POST', '/v1/pair', { json: { code } });
    assert.equal(again.status, 410);
    assert.equal(again.json.error, 'no code waiting; restart the helper with: quor-helper pair');
    helper.token = ok.json.token;
    assert.equal((await helper.request('GET', '/v1/whoami')).status, 200);
  } finally {
    await helper.stop();
  }

  const burn = await startHelper();
  try {
    const code = await burn.code();
    const wrong = code === 'BCDFGHJK' ? 'ZZZZZZZZ' : 'BCDFGHJK';
    for (let i = 0; i < 5; i++) assert.equal((await burn.request('POST', '/v1/pair', { json: { code: wrong } })).status, 403);
    await burn.waitFor(/^Pairing code burned after 5 wrong tries\. Restart with: quor-helper pair$/m);
    assert.equal((await burn.request('POST', '/v1/pair', { json: { code } })).status, 410);
  } finally {
    await burn.stop();
  }
});

test('unpairing one of two browsers survives a restart; `pair` makes a code while paired', async () => {
  const first = await startHelper();
  const tokens = [];
  try {
    tokens.push(await first.pair());
  } finally {
    await first.stop();
  }
  const second = await startHelper({ home: first.home });
  await second.stop();
  assert.doesNotMatch(second.stdout, /Pair a browser/, 'no code while a browser is paired');
  const third = await startHelper({ home: first.home, args: ['--no-open', 'pair'] });
  try {
    tokens.push(await third.pair());
    third.token = tokens[0];
    assert.equal((await third.request('GET', '/v1/whoami')).status, 200, 'earlier pairings stay valid');
    assert.deepEqual((await third.request('POST', '/v1/unpair', { json: {} })).json, { unpaired: true });
    assert.equal((await third.request('GET', '/v1/whoami')).status, 401);
  } finally {
    await third.stop();
  }
  const fourth = await startHelper({ home: first.home });
  try {
    fourth.token = tokens[0];
    assert.equal((await fourth.request('GET', '/v1/stats')).status, 401);
    fourth.token = tokens[1];
    assert.equal((await fourth.request('GET', '/v1/stats')).status, 200);
  } finally {
    await fourth.stop();
  }
});

test('a second helper hands over to the running one and exits 0', async () => {
  const running = await startHelper();
  try {
    const env = { QUOR_HELPER_PORT: String(running.port), PATH: `${running.opener.bin}:${process.env.PATH}` };
    const quiet = await runHelper(['--no-open'], { env, home: running.home });
    assert.equal(quiet.code, 0);
    assert.equal(quiet.stdout, 'Corvane OS is already running; bringing up its desktop.\n');
    assert.deepEqual(running.opener.opened(), [], '--no-open asks nothing of the running helper');

    const loud = await runHelper([], { env, home: running.home });
    assert.equal(loud.code, 0);
    assert.equal(loud.stdout, 'Corvane OS is already running; bringing up its desktop.\n');
    await waitUntil(() => running.opener.opened().length === 1);
    assert.deepEqual(running.opener.opened(), [`http://127.0.0.1:${running.port}/`]);
  } finally {
    await running.stop();
  }
});

test('a port held by another program is reported and gives status 1', async () => {
  const server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const port = await new Promise((resolve) => {
      let out = '';
      server.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/port (\d+)/);
        if (m) resolve(m[1]);
      });
    });
    const res = await runHelper(['--no-open'], { env: { QUOR_HELPER_PORT: port } });
    assert.equal(res.code, 1);
    assert.equal(res.stdout, '');
    assert.equal(res.stderr, `Can't listen on 127.0.0.1:${port}: Address already in use. Something else is using that port.\n`);
  } finally {
    server.kill();
  }
});

test('the kernel command line can supply the code', { skip: !canFakeCmdline() }, async () => {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'cmdline'), 'BOOT_IMAGE=/vmlinuz quor.pair=AEIOUYAB ro\n');
  const helper = await startHelper({
    env: { QUOR_PAIR_FROM_KERNEL: '1' },
    wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${dir}/cmdline /proc/cmdline && exec "$0" "$@"`],
  });
  try {
    assert.equal(await helper.code(), 'AEIOUYAB');
  } finally {
    await helper.stop();
  }
});

function canFakeCmdline() {
  try {
    execFileSync('unshare', ['-m', 'sh', '-c', 'mount --bind /proc/version /proc/cmdline'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
