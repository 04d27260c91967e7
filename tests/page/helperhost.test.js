'use strict';
// The helper host against the real helper (temporary HOME, port 0): the pairing code
// taken out of the address, the stored token first, live figures each second, the fall
// back to the sample host on a 401, the file adapter and terminal tickets, unpairing and
// quitting, the launcher's home-file rows, and the bare OS.helper of the browser build.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, runHelper, withHelper } = require('../lib/helper');
const { openDesk, until, expectRefusals } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// Straight to the desktop without a boot screen, and without a boot key in the address,
// so the address holds exactly what each case gives it.
const NO_BOOT = { booted: true, bootEveryStart: false };

function desk(helper, hash, { storage, ...opts } = {}) {
  return openDesk(browser, { helper, hash, storage: { ...NO_BOOT, ...storage }, ...opts });
}

const settled = (s) => until(s, () => OS.helper.ready.then(() => true), undefined, { what: 'OS.helper.ready' });
const paired = (s) => until(s, () => OS.helper.paired && OS.helper.info !== null && OS.host.id === 'helper', undefined, { what: 'pairing' });
// Until the helper owes the page no answer but the desk's event stream. What the pairing
// set off (tools, products, figures) is otherwise still on its way: a helper stopped before
// it answers leaves Chromium reporting it on the console (reset or, sent again, refused),
// and so does one that gets there after an unpair (401).
const answered = (s) => s.settled((u) => new URL(u).pathname === '/v1/desk');
const pairRequests = (s) => s.requests.filter((u) => new URL(u).pathname === '/v1/pair').length;

const look = (s) => s.evaluate(() => ({
  address: location.href.slice(location.origin.length),
  host: OS.host.id,
  paired: OS.helper.paired,
  token: /^[0-9a-f]{64}$/.test(OS.store.get('helperToken', '')),
}));

test('a code of 8 letters leaves the address before anything reads it; 7, or a digit, leave it alone', async () => {
  const cases = [
    { hash: (c) => `pair=${c}`, address: '/', pairs: true },
    { hash: (c) => `pair=${c}&theme=sunset`, address: '/#theme=sunset', pairs: true, theme: 'sunset' },
    { hash: (c) => `theme=sunset&pair=${c}`, address: '/#theme=sunset&', pairs: true, theme: 'sunset' },
    { hash: (c) => `pair=${c}Q`, address: '/#Q', pairs: true },
    { hash: (c) => `pair=${c.toLowerCase()}`, address: '/', pairs: true },
    { hash: (c) => `pair=${c.slice(0, 7)}`, address: (c) => `/#pair=${c.slice(0, 7)}`, pairs: false },
    { hash: (c) => `pair=${c.slice(0, 3)}7${c.slice(4)}`, address: (c) => `/#pair=${c.slice(0, 3)}7${c.slice(4)}`, pairs: false },
    { hash: (c) => `xpair=${c}`, address: (c) => `/#xpair=${c}`, pairs: false },
  ];
  for (const c of cases) {
    await withHelper({}, async (helper) => {
      const code = await helper.code();
      const s = await desk(helper, c.hash(code));
      try {
        await settled(s);
        const got = await look(s);
        const address = typeof c.address === 'function' ? c.address(code) : c.address;
        assert.deepEqual(got, { address, host: c.pairs ? 'helper' : 'sample', paired: c.pairs, token: c.pairs }, c.hash('CODE'));
        assert.equal(pairRequests(s), c.pairs ? 1 : 0);
        // The code went nowhere else: no address asked for and nothing stored holds it.
        assert.equal(s.requests.some((u) => u.toUpperCase().includes(code) && new URL(u).pathname !== '/'), false);
        assert.equal(await s.evaluate((k) => Object.values(localStorage).some((v) => v.toUpperCase().includes(k)), code), false);
        if (c.theme) assert.equal(await s.evaluate(() => document.documentElement.dataset.theme), c.theme);
        if (c.pairs) assert.match(helper.stdout, /Paired a browser\./);
      } finally {
        await s.close();
      }
    });
  }
});

test('a stored token that works is used and the code in the address is not sent', () => withHelper({}, async (helper) => {
  const token = await helper.pair();
  const s = await desk(helper, 'pair=BCDFGHJK', { storage: { helperToken: token } });
  try {
    await settled(s);
    assert.deepEqual(await look(s), { address: '/', host: 'helper', paired: true, token: true });
    assert.equal(pairRequests(s), 0);
    assert.equal(await s.evaluate(() => OS.store.get('helperToken')), token);
  } finally {
    await s.close();
  }
}));

test('a stored token the helper refuses is cleared and the code in the address pairs the page', () => withHelper({}, async (helper) => {
  const code = await helper.code();
  const stale = 'ab'.repeat(32);
  const s = await desk(helper, `pair=${code}`, { storage: { helperToken: stale } });
  s.expectRefusals(401);
  try {
    await settled(s);
    assert.deepEqual(await look(s), { address: '/', host: 'helper', paired: true, token: true });
    assert.notEqual(await s.evaluate(() => OS.store.get('helperToken')), stale);
    assert.equal(pairRequests(s), 1);
  } finally {
    await s.close();
  }
}));

test('paired: whoami names the machine, the figures arrive every second, the widget and pill go live', () => withHelper({}, async (helper) => {
  const s = await desk(helper, `pair=${await helper.code()}`);
  try {
    await paired(s);
    const who = await s.evaluate(() => ({ info: OS.helper.info, user: OS.host.user, machine: OS.host.machine }));
    assert.deepEqual(Object.keys(who.info).sort(), ['arch', 'home', 'host', 'isolated', 'os', 'user', 'version']);
    assert.equal(who.machine, who.info.host || 'this machine');
    // The page's clock runs in real time until the test stops it, so on a busy machine a
    // poll or two may already have come by then.
    const first = await until(s, () => OS.host.stats().cpuHist.length, undefined, { what: 'the first figures' });
    await s.evaluate(() => { window.ticks = 0; OS.on('tick', () => { window.ticks += 1; }); });
    await s.clock.runFor(3000);
    await until(s, () => window.ticks === 3, undefined, { what: 'three ticks' });
    const stats = await s.evaluate(() => OS.host.stats());
    assert.equal(stats.cpuHist.length, first + 3);
    assert.equal(stats.net, 0);
    assert.equal(stats.threat, 0);
    assert.ok(stats.cores >= 1 && stats.ramTotal > 1 && stats.uptime > 0);
    const view = await s.evaluate(() => ({
      pill: document.querySelector('.bar-pill-text').textContent,
      title: document.querySelector('.bar-pill').title,
      badge: document.querySelector('.wg-demo').textContent,
      real: document.getElementById('widget').classList.contains('is-real'),
      threat: getComputedStyle(document.querySelector('.wg-threat')).display,
      gitLog: OS.host.gitLog().length,
    }));
    assert.deepEqual(view, {
      pill: `${who.machine} · live`, title: 'This machine, through the helper', badge: 'live', real: true, threat: 'none', gitLog: 0,
    });
  } finally {
    await s.close();
  }
}));

test('after unpair-all and a restart the next poll gets 401 and the desktop falls back to the sample host', async () => {
  const first = await startHelper();
  const home = first.home;
  const port = first.port;
  let second = null;
  const s = await desk(first, `pair=${await first.code()}`);
  // The desk's event stream breaks off with the helper.
  s.expectRefusals(401, 'net::ERR_INCOMPLETE_CHUNKED_ENCODING');
  try {
    await paired(s);
    await s.evaluate(() => { window.hosts = []; OS.on('host', (h) => window.hosts.push(h.id)); });
    await answered(s);
    await first.stop();
    const forget = await runHelper(['unpair-all'], { home });
    assert.equal(forget.code, 0);
    second = await startHelper({ home, env: { QUOR_HELPER_PORT: String(port) } });
    await s.clock.runFor(1000);
    await until(s, () => OS.host.id === 'sample', undefined, { what: 'the fall back' });
    const got = await s.evaluate(() => ({
      hosts: window.hosts,
      paired: OS.helper.paired,
      info: OS.helper.info,
      token: OS.store.get('helperToken'),
      pill: document.querySelector('.bar-pill-text').textContent,
      badge: document.querySelector('.wg-demo').textContent,
    }));
    assert.deepEqual(got, { hosts: ['sample'], paired: false, info: null, token: '', pill: 'demo fleet · 6 hosts · ok', badge: 'demo data' });
  } finally {
    await s.close();
    if (second) await second.stop();
    await first.stop();
  }
});

test('the file adapter: ls, cat, write and terminal tickets through the helper', () => withHelper({}, async (helper) => {
  fs.mkdirSync(path.join(helper.home, 'Projects', 'alpha'), { recursive: true });
  fs.writeFileSync(path.join(helper.home, 'notes.md'), 'one\ntwo');
  fs.writeFileSync(path.join(helper.home, '.secret'), 'x');
  const s = await desk(helper, `pair=${await helper.code()}`);
  s.expectRefusals(400, 403, 404);
  try {
    await paired(s);
    const got = await s.evaluate(async () => {
      const fail = (p) => p.then((v) => ['ok', v], (e) => ['err', e.message, e.status]);
      return {
        home: await OS.host.ls('~'),
        slash: await OS.host.ls('~/'),
        file: await OS.host.ls('~/notes.md'),
        outside: await OS.host.ls('/etc'),
        missing: await OS.host.ls('~/nope'),
        cat: await OS.host.cat('~/notes.md'),
        folder: await fail(OS.host.cat('~/Projects')),
        list: await OS.host.list('~/Projects'),
        write: await OS.host.write('~/made.txt', 'hi'),
        ticket: await OS.host.ptyTicket(),
        norm: [OS.host.norm(), OS.host.norm('  '), OS.host.norm('~/a//'), OS.host.norm('/')],
      };
    });
    assert.deepEqual(got.home, ['Projects/', 'notes.md']);
    assert.deepEqual(got.slash, got.home);
    assert.equal(got.file, undefined);
    assert.equal(got.outside, undefined);
    assert.equal(got.missing, undefined);
    assert.equal(got.cat, 'one\ntwo');
    assert.deepEqual(got.folder, ['err', 'is a folder', 400]);
    assert.equal(got.list.path, '~/Projects');
    assert.deepEqual(got.list.items.map((i) => [i.name, i.dir]), [['alpha', true]]);
    assert.deepEqual(got.write, { path: '~/made.txt', saved: true });
    assert.equal(fs.readFileSync(path.join(helper.home, 'made.txt'), 'utf8'), 'hi');
    assert.match(got.ticket, /^[0-9a-f]{16,}$/);
    assert.deepEqual(got.norm, ['~', '~', '~/a', '/']);

    // The console's file commands now read the real home.
    await s.evaluate(() => OS.console.open());
    await s.clock.runFor(50);
    await s.page.fill('.con-in', 'ls');
    await s.page.keyboard.press('Enter');
    await until(s, () => [...document.querySelectorAll('.con-out p')].some((p) => p.textContent === 'Projects/   made.txt   notes.md'), undefined, { what: 'ls output' });
  } finally {
    await s.close();
  }
}));

test('unpair always falls back to the sample host; a wrong code is reported and changes nothing', () => withHelper({}, async (helper) => {
  const s = await desk(helper, '');
  s.expectRefusals(403);
  try {
    await settled(s);
    const wrong = await s.evaluate(async () => {
      const hosts = [];
      OS.on('host', (h) => hosts.push(h.id));
      const err = await OS.helper.pair('BBBBBBBB').then(() => null, (e) => e.message);
      return { err, error: OS.helper.error, hosts, paired: OS.helper.paired };
    });
    assert.deepEqual(wrong, { err: 'wrong code', error: 'wrong code', hosts: ['sample'], paired: false });
    await s.evaluate((c) => OS.helper.pair(c), await helper.code());
    assert.equal((await look(s)).paired, true);
    assert.equal(await s.evaluate(() => OS.helper.error), '');

    await answered(s);
    await s.evaluate(() => OS.helper.unpair());
    assert.deepEqual(await s.evaluate(() => [OS.host.id, OS.helper.paired, OS.helper.info, OS.store.get('helperToken')]), ['sample', false, null, '']);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(helper.home, '.config', 'quor-helper', 'tokens.json'), 'utf8')), []);
  } finally {
    await s.close();
  }
}));

test('unpair with the helper gone still falls back; quit shows the stopped notice and ends the helper', async () => {
  await withHelper({}, async (helper) => {
    const s = await desk(helper, `pair=${await helper.code()}`);
    s.expectRefusals('net::ERR_CONNECTION_REFUSED', 'net::ERR_INCOMPLETE_CHUNKED_ENCODING');
    try {
      await paired(s);
      await answered(s);
      await helper.stop();
      await s.evaluate(() => OS.helper.unpair());
      assert.deepEqual(await s.evaluate(() => [OS.host.id, OS.helper.paired, OS.store.get('helperToken')]), ['sample', false, '']);
    } finally {
      await s.close();
    }
  });
  await withHelper({}, async (helper) => {
    const s = await desk(helper, `pair=${await helper.code()}`);
    try {
      await paired(s);
      await s.evaluate(() => OS.helper.quit());
      const notice = await s.evaluate(() => [...document.body.children].map((n) => n.className + ': ' + n.textContent));
      assert.deepEqual(notice, ['off: The helper has stoppedOpen Corvane OS again to come back.']);
      assert.equal((await helper.exited).code, 0);
    } finally {
      await s.close();
    }
  });
});

test('home files come into the launcher once paired, open in Files or Workbench, and leave with the pairing', () => withHelper({}, async (helper) => {
  const make = (rel, dir) => {
    const full = path.join(helper.home, rel);
    if (dir) fs.mkdirSync(full, { recursive: true });
    else {
      fs.mkdirSync(path.dirname(full), { recursive: true });
      fs.writeFileSync(full, 'x');
    }
  };
  make('Projects/alpha-app', true);
  make('Documents/alpha.txt');
  make('alpha-home.md');
  make('.alpha-hidden');
  make('deep/alpha-deep.txt');
  for (let i = 0; i < 7; i++) make(`Downloads/alpha-${i}.zip`);
  const s = await desk(helper, `pair=${await helper.code()}`);
  s.expectRefusals(403);
  const fileRows = () => s.evaluate(() => [...document.querySelectorAll('.launch-row')]
    .map((r) => r.querySelector('.launch-row-kind').textContent + ' ' + r.querySelector('.launch-row-label').textContent)
    .filter((r) => r.startsWith('File') || r.startsWith('Folder')));
  const find = async (words, row) => {
    await s.page.fill('.launch-search', words);
    return until(s, (r) => [...document.querySelectorAll('.launch-row-label')].some((n) => n.textContent === r), row, { what: row });
  };
  try {
    await paired(s);
    await s.page.click('.dock-launch');
    await s.clock.runFor(20);
    // The first search starts the loading; rows come as the folders answer.
    await find('alpha', 'Ask: alpha');
    await find('alpha-home', '~/alpha-home.md');
    await find('alpha.txt', '~/Documents/alpha.txt');
    await find('alpha-app', '~/Projects/alpha-app');
    await find('alpha-6', '~/Downloads/alpha-6.zip');
    assert.deepEqual(await fileRows(), ['File ~/Downloads/alpha-6.zip']);
    await s.page.fill('.launch-search', 'alpha');
    const rows = await fileRows();
    assert.equal(rows.length, 6, 'at most six files');
    await s.page.fill('.launch-search', 'alpha-app');
    assert.deepEqual(await fileRows(), ['Folder ~/Projects/alpha-app']);
    for (const hidden of ['alpha-hidden', 'alpha-deep']) {
      await s.page.fill('.launch-search', hidden);
      assert.deepEqual(await fileRows(), [], hidden);
    }

    await find('alpha.txt', '~/Documents/alpha.txt');
    await s.page.click('.launch-row:has-text("~/Documents/alpha.txt")');
    await s.page.click('.dock-launch');
    await s.clock.runFor(20);
    await s.page.fill('.launch-search', 'alpha-app');
    await s.page.click('.launch-row:has-text("~/Projects/alpha-app")');
    const calls = await s.evaluate(() => window.appCalls.map(([app, , call, arg]) => [app, call, arg]));
    assert.deepEqual(calls, [['workbench', 'openFile', '~/Documents/alpha.txt'], ['files', 'go', '~/Projects/alpha-app']]);

    await s.evaluate(() => OS.helper.unpair());
    await s.page.click('.dock-launch');
    await s.clock.runFor(20);
    await s.page.fill('.launch-search', 'alpha');
    assert.deepEqual(await fileRows(), []);
  } finally {
    await s.close();
  }
}));

test('the browser-only build has the bare OS.helper, asks the helper nothing and leaves a code in place', async () => {
  const s = await openDesk(browser, { hash: 'pair=BCDFGHJK', storage: { ...NO_BOOT, helperToken: 'ab'.repeat(32) } });
  try {
    await s.clock.runFor(3000);
    const got = await s.evaluate(() => ({
      helper: OS.helper,
      keys: Object.keys(OS.helper),
      host: OS.host.id,
      hash: location.hash,
    }));
    assert.deepEqual(got, {
      helper: { available: false, paired: false, error: '', info: null },
      keys: ['available', 'paired', 'error', 'info'],
      host: 'sample',
      hash: '#pair=BCDFGHJK',
    });
    assert.deepEqual(s.requests.filter((u) => !u.startsWith('file:')), []);
  } finally {
    await s.close();
  }
});
