'use strict';
// The web-wrap launcher with a fake quor-wrap beside a copy of the helper: the list, one
// window per wrap (open, already open, ended, open again), the child's arguments, no
// zombie left behind, the refusals in order, and a program unfit to run left alone.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, waitUntil } = require('../lib/helper');
const { helperCopy } = require('../lib/fakes');

// A folder holding the helper (a hard link, so /proc/self/exe names this folder) and,
// when given, a file named quor-wrap.
const made = [];
function helperBeside(wrapScript, mode = 0o755) {
  const { dir, binary } = helperCopy('wrap-');
  made.push(dir);
  const log = path.join(dir, 'wraps.log');
  if (wrapScript) {
    fs.writeFileSync(path.join(dir, 'quor-wrap'), wrapScript(log));
    fs.chmodSync(path.join(dir, 'quor-wrap'), mode);
  }
  const started = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  // The stand-in windows outlive the helper: end them, also after a failed test.
  const stopWindows = () => {
    for (const line of started()) try { process.kill(Number(line.split(' ')[0]), 'SIGKILL'); } catch { /* gone */ }
  };
  return { binary, log, started, stopWindows };
}
after(() => { for (const dir of made) fs.rmSync(dir, { recursive: true, force: true }); });

// Stands in for a wrap window: notes its pid and arguments, then stays open until killed.
const FAKE_WRAP = (log) => `#!/bin/sh\necho "$$ $*" >> '${log}'\nexec sleep 1000\n`;

// Children of the helper that have ended but were never collected.
function zombies(pid) {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
    try {
      const stat = fs.readFileSync(`/proc/${n}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return fields[0] === 'Z' && Number(fields[1]) === pid;
    } catch {
      return false;
    }
  });
}

test('one window per wrap: open, already open, closed by the user, open again', async () => {
  const bins = helperBeside(FAKE_WRAP);
  const helper = await startHelper({ binary: bins.binary });
  try {
    await helper.pair();
    const list = await helper.request('GET', '/v1/wrap/list');
    assert.equal(list.text, '{"available":true,"wraps":[{"id":"icloud","open":false,"title":"iCloud Mail"},{"id":"proton","open":false,"title":"Proton Mail"}]}');

    const first = await helper.request('POST', '/v1/wrap/open', { json: { id: 'icloud', other: 1 } });
    assert.equal(first.text, '{"open":true}');
    await helper.waitFor(/^Opened the icloud web wrap\.$/m);
    await waitUntil(() => bins.started().length === 1);
    const [pid, ...args] = bins.started()[0].split(' ');
    assert.deepEqual(args, ['icloud', path.join(helper.home, '.config', 'quor-helper')]);

    const again = await helper.request('POST', '/v1/wrap/open', { json: { id: 'icloud' } });
    assert.equal(again.text, '{"already":true,"open":true}');
    const open = (await helper.request('GET', '/v1/wrap/list')).json.wraps.map((w) => [w.id, w.open]);
    assert.deepEqual(open, [['icloud', true], ['proton', false]]);
    assert.equal(bins.started().length, 1, 'one window only');

    // The user closes the window.
    process.kill(Number(pid), 'SIGTERM');
    for (let tries = 0; ; tries++) {
      const wraps = (await helper.request('GET', '/v1/wrap/list')).json.wraps;
      if (!wraps[0].open) break;
      assert.ok(tries < 400, 'the closed window is still listed as open');
      await new Promise((r) => setTimeout(r, 50));
    }
    await waitUntil(() => zombies(helper.proc.pid).length === 0);

    const reopened = await helper.request('POST', '/v1/wrap/open', { json: { id: 'icloud' } });
    assert.equal(reopened.text, '{"open":true}');
    await waitUntil(() => bins.started().length === 2);
    assert.equal((await helper.request('POST', '/v1/wrap/open', { json: { id: 'proton' } })).text, '{"open":true}');
    await waitUntil(() => bins.started().length === 3);
  } finally {
    await helper.stop();
    bins.stopWindows();
  }
});

test('opens of one wrap that arrive together start one window', async () => {
  const bins = helperBeside(FAKE_WRAP);
  const helper = await startHelper({ binary: bins.binary });
  try {
    await helper.pair();
    const replies = await Promise.all(Array.from({ length: 12 }, () => helper.request('POST', '/v1/wrap/open', { json: { id: 'proton' } })));
    const texts = replies.map((r) => r.text).sort();
    assert.deepEqual(texts, [...Array(11).fill('{"already":true,"open":true}'), '{"open":true}'].sort());
    await waitUntil(() => bins.started().length >= 1);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(bins.started().length, 1, 'one window only');
  } finally {
    await helper.stop();
    bins.stopWindows();
  }
});

test('ids are compared exactly, before the program is looked for', async () => {
  const bins = helperBeside(null);
  const helper = await startHelper({ binary: bins.binary });
  try {
    await helper.pair();
    const list = await helper.request('GET', '/v1/wrap/list');
    assert.equal(list.json.available, false);
    assert.deepEqual(list.json.wraps.map((w) => w.id), ['icloud', 'proton']);
    for (const id of ['ICLOUD', 'Icloud', 'icloud ', 'gmail', '']) {
      const res = await helper.request('POST', '/v1/wrap/open', { json: { id } });
      assert.equal(res.status, 400, JSON.stringify(id));
      assert.equal(res.text, '{"error":"no such wrap"}');
    }
    const missing = await helper.request('POST', '/v1/wrap/open', { json: { id: 'proton' } });
    assert.equal(missing.status, 404);
    assert.equal(missing.text, `{"error":"web wraps aren't in this build"}`);
    for (const body of [{}, { id: 3 }]) {
      assert.equal((await helper.request('POST', '/v1/wrap/open', { json: body })).status, 422, JSON.stringify(body));
    }
  } finally {
    await helper.stop();
  }
});

test('a quor-wrap that cannot be run, or that others may write, answers 500 with the reason and starts nothing', async (t) => {
  // A program others may write could be anyone's: it never runs as this user.
  for (const [name, mode] of [['not executable', 0o644], ['writable by others', 0o777]]) {
    await t.test(name, async () => {
      const bins = helperBeside(FAKE_WRAP, mode);
      const helper = await startHelper({ binary: bins.binary });
      try {
        await helper.pair();
        const res = await helper.request('POST', '/v1/wrap/open', { json: { id: 'icloud' } });
        assert.equal(res.status, 500);
        assert.equal(res.text, '{"error":"couldn\'t start it: Permission denied (os error 13)"}');
        assert.equal((await helper.request('GET', '/v1/wrap/list')).json.wraps[0].open, false);
        assert.deepEqual(bins.started(), []);
      } finally {
        await helper.stop();
        bins.stopWindows();
      }
    });
  }
});
