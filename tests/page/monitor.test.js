'use strict';
// System Monitor on the sample host and on the real helper's figures, switching when the
// pairing changes; About with the version, kept out of the dock.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, VERSION } = require('../lib/helper');
const { withDesk, openDesk, until } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const APPS = { real: ['monitor', 'about'] };

const look = (s) => s.evaluate(() => {
  const body = OS.wm.byApp('monitor')[0].body;
  const cards = [...body.querySelectorAll('.mc')].map((c) => [...c.children].map((e) => e.textContent));
  const rows = (t) => [...t.tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent));
  const [procs, fleet] = body.querySelectorAll('.mon-table');
  return {
    banner: body.querySelector('.mon-banner').textContent,
    real: body.querySelector('.mon-banner').classList.contains('is-real'),
    cards,
    procs: rows(procs),
    fleet: rows(fleet),
    fleetShown: !fleet.closest('.mon-col').hidden,
    statuses: [...fleet.querySelectorAll('.mon-status')].map((e) => e.className),
  };
});

// Whether the chart has any drawn pixel.
const drawn = (s) => s.evaluate(() => {
  const c = document.querySelector('.mon-chart');
  return c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0);
});

test('on the sample host: demo banner, cards, the services then one row per window, the fleet at 100 and 101 ms', () => withDesk(browser, { apps: APPS }, async (s) => {
  await s.evaluate(() => {
    OS.wm.open('terminal');
    OS.wm.open('monitor');
    OS.wm.open('files');
    OS.host.hosts = () => [{ name: 'edge.test', role: 'web', ms: 100 }, { name: 'slow.test', role: 'web', ms: 101 }];
    OS.emit('tick', { cpu: 22.4, ram: 50, net: 3.25, threat: 1, uptime: 90, cpuHist: [10, 20, 30], ramHist: [40, 50, 60] });
  });
  const got = await look(s);
  assert.equal(got.banner, 'Demo data. The web version can’t see this machine; the helper and the distro will show real numbers.');
  assert.equal(got.real, false);
  const cores = await s.evaluate(() => navigator.hardwareConcurrency || 8);
  assert.deepEqual(got.cards, [
    ['CPU', '22%', `${cores} cores`],
    ['Memory', '50%', '8.0 / 16 GB'],
    ['Network', '3.3', 'MB/s'],
    ['Uptime', '1m 30s', 'cvsh'],
  ]);
  // Window loads: ((i × 7 + cpu) mod 9) + 0.3, in opening order.
  assert.deepEqual(got.procs, [
    ['cvsh', 'service', '0.4%'],
    ['wm', 'service', '1.1%'],
    ['Terminal', 'window', '4.7%'],
    ['System Monitor', 'window', '2.7%'],
    ['Files', 'window', '0.7%'],
  ]);
  assert.equal(got.fleetShown, true);
  assert.deepEqual(got.fleet, [['edge.test', 'ok', '100 ms'], ['slow.test', 'slow', '101 ms']]);
  assert.deepEqual(got.statuses, ['mon-status is-ok', 'mon-status is-warn']);
  assert.equal(await drawn(s), true);

  // The uptime format, seconds to text.
  const table = [[0, '0m 0s'], [59, '0m 59s'], [90, '1m 30s'], [3599, '59m 59s'], [3600, '1h 0m'], [3700, '1h 1m'], [90061, '25h 1m']];
  const shown = await s.evaluate((list) => list.map(([uptime]) => {
    OS.emit('tick', { cpu: 1, ram: 1, net: 0, uptime, cpuHist: [], ramHist: [] });
    return document.querySelector('.mc:last-child .mc-value').textContent;
  }), table);
  assert.deepEqual(shown, table.map(([, text]) => text));

  // Spanish at once through the window manager's refresh.
  await s.evaluate(() => OS.set('lang', 'es'));
  const es = await look(s);
  assert.deepEqual(es.cards.map((c) => c[0]), ['CPU', 'Memoria', 'Red', 'Tiempo activo']);
  assert.equal(es.procs[0][1], 'servicio');
}));

test('live figures from the helper move with the host; pairing and unpairing switch the window at once', async () => {
  const helper = await startHelper();
  const s = await openDesk(browser, { helper, apps: APPS, storage: { booted: true, bootEveryStart: false } });
  try {
    await until(s, () => OS.helper.ready.then(() => true), undefined, { what: 'OS.helper.ready' });
    await s.evaluate(() => OS.wm.open('monitor'));
    assert.equal((await look(s)).real, false);
    // Paired: the real banner, Load in place of Network, no fleet, and before the first
    // figures arrive the cards read nothing yet (seen in the same turn as the pairing).
    const first = await s.evaluate(async (code) => {
      await OS.helper.pair(code);
      const body = OS.wm.byApp('monitor')[0].body;
      return {
        banner: body.querySelector('.mon-banner').textContent,
        real: body.querySelector('.mon-banner').classList.contains('is-real'),
        fleet: !body.querySelectorAll('.mon-col')[1].hidden,
        cards: [...body.querySelectorAll('.mc')].slice(0, 3).map((c) => [...c.children].map((e) => e.textContent)),
      };
    }, await helper.code());
    assert.deepEqual(first, {
      banner: 'Live numbers from this machine, through the helper.',
      real: true,
      fleet: false,
      cards: [['CPU', '0%', ''], ['Memory', '0%', '0.0 / 16 GB'], ['Load', '0.00', '1 min']],
    });

    // Each second's poll draws the helper's figures.
    const n = await until(s, () => OS.host.stats().cpuHist.length, undefined, { what: 'the first figures' });
    await s.clock.runFor(1000);
    await until(s, (k) => OS.host.stats().cpuHist.length === k + 1, n, { what: 'the next figures' });
    const stats = await s.evaluate(() => OS.host.stats());
    let got = await look(s);
    const GIB = 1073741824;
    assert.deepEqual(got.cards[0], ['CPU', `${Math.round(stats.cpu)}%`, `${stats.cores} cores`]);
    assert.ok(stats.cores >= 1);
    assert.deepEqual(got.cards[1], ['Memory', `${Math.round(stats.ram)}%`, `${(stats.ramUsed / GIB).toFixed(1)} / ${(stats.ramTotal / GIB).toFixed(1)} GB`]);
    assert.deepEqual(got.cards[2], ['Load', stats.load.toFixed(2), '1 min']);
    const m = Math.floor(stats.uptime / 60);
    assert.equal(got.cards[3][1], m >= 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m}m ${stats.uptime % 60}s`);
    assert.equal(await drawn(s), true);

    await s.evaluate(() => OS.helper.unpair());
    await until(s, () => OS.host.id === 'sample', undefined, { what: 'unpairing' });
    got = await look(s);
    assert.equal(got.real, false);
    assert.equal(got.fleetShown, true);
    assert.equal(got.cards[2][0], 'Network');
    assert.ok(got.fleet.length > 0);
  } finally {
    await s.close();
    await helper.stop();
  }
});

test('About shows the version, opens once, and never shows in the dock', () => withDesk(browser, { apps: APPS }, async (s) => {
  const got = await s.evaluate(() => {
    const a = OS.wm.open('about');
    OS.wm.open('terminal');
    const b = OS.wm.open('about');
    const body = a.body;
    return {
      same: a === b,
      front: OS.wm.active() === a,
      name: body.querySelector('.about-name').textContent,
      accent: body.querySelector('.about-name span').textContent,
      ver: body.querySelector('.about-ver').textContent,
      tag: body.querySelector('.about-tag').textContent,
      skull: !!body.querySelector('.about-skull svg'),
      dock: [...document.querySelectorAll('.dock-item')].map((d) => d.dataset.app).includes('about'),
      listed: OS.apps().some((x) => x.id === 'about'),
    };
  });
  assert.deepEqual(got, {
    same: true,
    front: true,
    name: 'Corvane OS',
    accent: 'Corvane',
    ver: `${VERSION} · web preview`,
    tag: 'Our own desktop: in the browser today, a native Linux distro next.',
    skull: true,
    dock: false,
    listed: false,
  });
  await s.evaluate(() => OS.set('lang', 'es'));
  assert.equal(await s.evaluate(() => document.querySelector('.about-ver').textContent), `${VERSION} · vista previa web`);
}));
