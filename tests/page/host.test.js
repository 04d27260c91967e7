'use strict';
// The sample host: the seeded figures against Mulberry32 computed here, the tick and
// when it stands still, the folder tree and its path forms, and copies handed out.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// Mulberry32 as published, on unsigned state.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The sample machine as it should be after the 60 start steps and then each tick.
function reference(ticks) {
  const draw = mulberry32(2611);
  const walk = (v, step, lo, hi) => Math.min(hi, Math.max(lo, v + (draw() - 0.5) * step));
  const f = { cpu: 22, ram: 41, net: 3.2, threat: 12, ms: [18, 24, 31, 22, 47, 64], cpuHist: [], ramHist: [] };
  for (let i = 0; i < 60; i++) {
    f.cpu = walk(f.cpu, 14, 6, 78);
    f.ram = walk(f.ram, 3, 30, 62);
    f.cpuHist.push(f.cpu);
    f.ramHist.push(f.ram);
  }
  const states = [structuredClone(f)];
  for (let k = 0; k < ticks; k++) {
    f.cpu = walk(f.cpu, 14, 6, 78);
    f.ram = walk(f.ram, 3, 30, 62);
    f.net = walk(f.net, 2, 0.4, 12);
    f.threat = Math.round(walk(f.threat, 6, 4, 38));
    f.cpuHist.push(f.cpu);
    f.ramHist.push(f.ram);
    f.cpuHist.splice(0, f.cpuHist.length - 60);
    f.ramHist.splice(0, f.ramHist.length - 60);
    f.ms = f.ms.map((ms) => Math.round(walk(ms, 8, 9, 140)));
    states.push(structuredClone(f));
  }
  return states;
}

const REF = reference(400);

function figures(st) {
  return { cpu: st.cpu, ram: st.ram, net: st.net, threat: st.threat, cpuHist: st.cpuHist, ramHist: st.ramHist };
}

// Opens the browser-only build and stops its clock; answers how many ticks ran meanwhile.
async function openPaused() {
  const s = await browser.openFile({ clock: { time: 0 } });
  await s.stopClock();
  await s.evaluate(() => {
    window.ticks = [];
    OS.on('tick', (st) => window.ticks.push(st));
  });
  const st = await s.evaluate(() => OS.host.stats());
  const k = REF.findIndex((r) => r.cpu === st.cpu && r.ram === st.ram);
  assert.ok(k >= 0, 'the page drew the reference sequence');
  return { s, k };
}

test('the seeded generator draws the reference figures at start and at every tick', async () => {
  for (let page = 0; page < 2; page++) {
    const { s, k } = await openPaused();
    try {
      const start = await s.evaluate(() => ({ stats: OS.host.stats(), hosts: OS.host.hosts() }));
      assert.deepEqual(figures(start.stats), figures(REF[k]));
      assert.deepEqual(start.hosts.map((h) => h.ms), REF[k].ms);
      await s.clock.runFor(3000);
      const ticks = await s.evaluate(() => window.ticks.map((t) => ({ t, ms: OS.host.hosts().map((h) => h.ms) })));
      assert.equal(ticks.length, 3);
      ticks.forEach(({ t }, i) => assert.deepEqual(figures(t), figures(REF[k + i + 1]), `tick ${i + 1}`));
      assert.deepEqual(ticks[2].ms, REF[k + 3].ms);
    } finally {
      await s.close();
    }
  }
});

test('ticks keep every figure in its range and the histories at 60 values', async () => {
  const { s, k } = await openPaused();
  try {
    await s.clock.runFor(300 * 1000);
    const got = await s.evaluate(() => ({ n: window.ticks.length, last: OS.host.stats(), ms: OS.host.hosts().map((h) => h.ms) }));
    assert.equal(got.n, 300);
    assert.deepEqual(figures(got.last), figures(REF[k + 300]));
    assert.deepEqual(got.ms, REF[k + 300].ms);
    assert.equal(got.last.cpuHist.length, 60);
    assert.equal(got.last.ramHist.length, 60);
    for (const r of REF) {
      assert.ok(r.cpu >= 6 && r.cpu <= 78 && r.ram >= 30 && r.ram <= 62);
      assert.ok(r.net >= 0.4 && r.net <= 12 && r.threat >= 4 && r.threat <= 38 && Number.isInteger(r.threat));
      assert.ok(r.ms.every((m) => m >= 9 && m <= 140 && Number.isInteger(m)));
    }
  } finally {
    await s.close();
  }
});

test('while another host is active the figures stand still and uptime keeps counting', async () => {
  const { s, k } = await openPaused();
  try {
    const up0 = await s.evaluate(() => { window.sample = OS.host; OS.host = { id: 'helper', real: true }; return window.sample.stats().uptime; });
    await s.clock.runFor(5000);
    const still = await s.evaluate(() => ({ ticks: window.ticks.length, stats: window.sample.stats() }));
    assert.equal(still.ticks, 0);
    assert.deepEqual(figures(still.stats), figures(REF[k]));
    assert.equal(still.stats.uptime, up0 + 5);
    // Back again, it goes on from where it stood.
    await s.evaluate(() => { OS.host = window.sample; });
    await s.clock.runFor(1000);
    const next = await s.evaluate(() => window.ticks);
    assert.equal(next.length, 1);
    assert.deepEqual(figures(next[0]), figures(REF[k + 1]));
  } finally {
    await s.close();
  }
});

test('paths, folders and files of the sample machine', async () => {
  const s = await browser.openFile();
  try {
    const norms = [
      [undefined, '~'], ['', '~'], ['   ', '~'], ['~/', '~'], ['/home/cor', '~'], ['/home/cor/', '~'],
      ['~/bench/', '~/bench'], ['/home/cor/bench', '~/bench'], ['bench', 'bench'], ['/', '/'], ['/srv//', '/srv'],
      ['  ~/notes.md ', '~/notes.md'], ['/home/corvane', '/home/corvane'],
    ];
    const got = await s.evaluate((ns) => ({
      norms: ns.map(([p]) => OS.host.norm(p)),
      ls: ['~', '/', '/srv/www', '/srv/backups', '~/Downloads', '~/notes.md', '/srv/README.md', '~/bench/corvane-os', 'bench', 'constructor', '/usr']
        .map((p) => { const v = OS.host.ls(p); return v === undefined ? 'undefined' : v; }),
      cat: ['~/notes.md', '/home/cor/bench/README.md', '~/bench', 'toString', '~/Desktop']
        .map((p) => { const v = OS.host.cat(p); return v === undefined ? 'undefined' : v; }),
      same: OS.host.ls('~') === OS.host.ls('/home/cor'),
      who: [OS.host.id, OS.host.real, OS.host.user, OS.host.machine],
    }), norms);
    norms.forEach(([p, want], i) => assert.equal(got.norms[i], want, String(p)));
    assert.deepEqual(got.ls, [
      ['bench/', 'Desktop/', 'Downloads/', 'notes.md'],
      ['bin/', 'etc/', 'home/', 'opt/', 'srv/', 'usr/', 'var/'],
      ['edge-1.corvane.test/', 'edge-2.corvane.test/', 'cast.corvane.test/'],
      ['nightly-2026-11-27.tar.zst', 'nightly-2026-11-28.tar.zst'],
      [],
      null,
      null,
      'undefined',
      'undefined',
      'undefined',
      'undefined',
    ]);
    assert.deepEqual(got.cat, [
      '- W0: the shell, the console, three apps, five themes.\n- Next: you pick the look.',
      '# ~/bench\nWhere the code lives. In the web version these folders are names only.',
      'undefined',
      'undefined',
      'undefined',
    ]);
    assert.ok(got.same, 'the tree\'s own list');
    assert.deepEqual(got.who, ['sample', false, 'cor', 'vane']);
  } finally {
    await s.close();
  }
});

test('fleet, commits and figures are handed out as copies', async () => {
  const s = await browser.openFile();
  try {
    const got = await s.evaluate(() => {
      const h = OS.host.hosts();
      h[0].ms = 9999;
      h.pop();
      const g = OS.host.gitLog();
      g[0][0] = 'xxxxxxx';
      g.pop();
      const st = OS.host.stats();
      st.cpuHist.length = 0;
      return { hosts: OS.host.hosts(), log: OS.host.gitLog(), hist: OS.host.stats().cpuHist.length };
    });
    assert.deepEqual(got.hosts.map((h) => [h.role, h.name.endsWith('.test')]), [
      ['web', true], ['web', true], ['media', true], ['api', true], ['build', true], ['backup', true],
    ]);
    assert.notEqual(got.hosts[0].ms, 9999);
    assert.equal(got.log.length, 5);
    assert.equal(got.log[0][0], 'c41e9a2');
    assert.equal(got.hist, 60);
  } finally {
    await s.close();
  }
});
