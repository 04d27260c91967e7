'use strict';
// hello, whoami, stats, show and quit on the real helper.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const { startHelper, waitUntil, VERSION } = require('../lib/helper');

async function paired(opts) {
  const helper = await startHelper(opts);
  await helper.pair();
  return helper;
}

test('hello is open and tells whether the helper runs inside Isolated', async () => {
  for (const [env, isolated] of [[{}, false], [{ QUOR_VSOCK_PORT: '' }, true], [{ QUOR_VSOCK_PORT: 'word' }, true]]) {
    const helper = await startHelper({ env });
    try {
      const res = await helper.request('GET', '/v1/hello');
      assert.equal(res.text, `{"isolated":${isolated},"name":"quor-helper","version":"${VERSION}"}`);
    } finally {
      await helper.stop();
    }
  }
});

test('whoami describes the machine and the user, falling back from USER to USERNAME', async () => {
  const cases = [
    [{ USER: 'alice', USERNAME: 'bob' }, 'alice'],
    [{ USER: undefined, USERNAME: 'bob' }, 'bob'],
    [{ USER: undefined, USERNAME: undefined }, ''],
  ];
  for (const [env, user] of cases) {
    const helper = await paired({ env });
    try {
      const res = await helper.request('GET', '/v1/whoami');
      assert.deepEqual(Object.keys(res.json), ['arch', 'home', 'host', 'isolated', 'os', 'user', 'version']);
      assert.equal(res.json.user, user);
      assert.equal(res.json.home, fs.realpathSync(helper.home));
      assert.equal(res.json.host, os.hostname());
      assert.equal(res.json.arch, 'x86_64');
      assert.equal(res.json.os, 'linux');
      assert.equal(res.json.isolated, false);
    } finally {
      await helper.stop();
    }
  }
});

test('stats reports the figures the kernel gives', async () => {
  const helper = await paired();
  try {
    const res = await helper.request('GET', '/v1/stats');
    const s = res.json;
    assert.deepEqual(Object.keys(s), ['cores', 'cpu', 'host', 'load', 'os', 'ram', 'ramTotal', 'ramUsed', 'uptime']);
    const meminfo = Object.fromEntries(fs.readFileSync('/proc/meminfo', 'utf8').split('\n').filter(Boolean)
      .map((l) => { const [k, v] = l.split(':'); return [k, parseInt(v, 10) * 1024]; }));
    assert.equal(s.ramTotal, meminfo.MemTotal);
    assert.ok(Math.abs(s.ramTotal - s.ramUsed - meminfo.MemAvailable) < 256 * 1024 * 1024, 'used is total less available');
    assert.equal(s.ram, (s.ramUsed * 100) / s.ramTotal);
    const cpus = fs.readFileSync('/proc/stat', 'utf8').split('\n').filter((l) => /^cpu\d+ /.test(l)).length;
    assert.equal(s.cores, cpus);
    assert.ok(s.cpu >= 0 && s.cpu <= 100);
    const uptime = parseFloat(fs.readFileSync('/proc/uptime', 'utf8'));
    assert.ok(Math.abs(s.uptime - uptime) <= 2);
    assert.ok(Math.abs(s.load - os.loadavg()[0]) < 2);
    assert.equal(s.host, os.hostname());
    assert.match(s.os, /^Linux \(.+\)$/);
  } finally {
    await helper.stop();
  }
});

test('show opens the browser at the page without a code, for any local caller', async () => {
  const helper = await paired();
  try {
    const res = await helper.request('POST', '/v1/show');
    assert.deepEqual(res.json, { shown: true });
    await waitUntil(() => helper.opener.opened().length === 1);
    assert.deepEqual(helper.opener.opened(), [`http://127.0.0.1:${helper.port}/`]);
    // Each opener is waited for: none is left behind as a zombie.
    for (let i = 0; i < 5; i++) await helper.request('POST', '/v1/show');
    await waitUntil(() => helper.opener.opened().length === 6);
    await waitUntil(() => children(helper.proc.pid).length === 0);
  } finally {
    await helper.stop();
  }
});

test('quit answers, prints its line and ends the process with status 0 shortly after', async () => {
  const helper = await paired();
  const unpaired = await helper.request('POST', '/v1/quit', { token: null, headers: {} });
  assert.equal(unpaired.status, 401);
  assert.doesNotMatch(helper.stdout, /Quit from the desktop/);

  const started = Date.now();
  const [first, second] = await Promise.all([helper.request('POST', '/v1/quit'), helper.request('POST', '/v1/quit')]);
  assert.deepEqual(first.json, { quitting: true });
  assert.deepEqual(second.json, { quitting: true });
  const { code } = await helper.exited;
  assert.equal(code, 0);
  assert.ok(Date.now() - started >= 250, 'lives on for about 300 ms');
  assert.equal(helper.stdout.match(/^Quit from the desktop\.$/gm).length, 2);
});

// The processes whose parent is pid, with their state letter.
function children(pid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push(fields[0]);
    } catch {}
  }
  return out;
}
