'use strict';
// The Modes panel (OS.isolated) on its own, in the page the real helper serves: the
// helper's own record (blocked on Linux), the states a record without a blocker can
// carry (answered by a stand-in route), its actions and polls on the page's clock, its
// words in both languages, and inside/available.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, waitUntil } = require('../lib/helper');
const { openDesk, until } = require('../lib/desk');

let browser;
let helper;
let token;
before(async () => {
  browser = await launch();
  helper = await startHelper();
  token = await helper.pair();
});
let shared;
after(async () => {
  if (shared) await shared.close();
  await browser.close();
  await helper.stop();
});

const RECORD = {
  arch: 'x86_64', blocker: null, disk: null, download: null, error: null, got: null,
  image: true, made: false, phase: 'off', port: 47021, seconds: null, start: 'connected',
};

// A desktop paired through its stored token. With `records`, a stand-in route answers
// GET /v1/isolated with them in turn (the last one repeats) and POSTs with
// `answer(body)`; every request to the route is kept in s.isoRequests (POST bodies, null
// for GET).
async function desk({ records, answer } = {}) {
  const s = await openDesk(browser, { helper, storage: { booted: true, bootEveryStart: false, helperToken: token } });
  s.isoRequests = [];
  if (records) {
    let i = 0;
    await s.page.route('**/v1/isolated', (route) => {
      const req = route.request();
      const body = req.postData() ? JSON.parse(req.postData()) : null;
      s.isoRequests.push(body);
      const [status, json] = body ? answer(body) : [200, records[Math.min(i++, records.length - 1)]];
      route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(json) });
    });
  } else {
    s.page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/v1/isolated') s.isoRequests.push(r.postData() ? JSON.parse(r.postData()) : null);
    });
  }
  await until(s, () => OS.helper.paired && OS.host.real, undefined, { what: 'pairing' });
  return s;
}

// Mounts a fresh panel and waits for its first drawing (or its failure).
async function mount(s) {
  await s.evaluate(() => {
    window.__panel = OS.isolated.panel();
    document.body.appendChild(window.__panel);
  });
  await until(s, () => window.__panel.querySelector('.iso-modes, .err'), undefined, { what: 'the panel to draw' });
}

const look = (s) => s.evaluate(() => {
  const p = window.__panel;
  const q = (sel) => p.querySelector(sel);
  return {
    intro: q(':scope > p.set-note') && q(':scope > p.set-note').textContent,
    cards: [...p.querySelectorAll('.iso-mode')].map((c) => ({
      mode: c.dataset.mode, on: c.classList.contains('is-on'), name: c.querySelector('b.iso-name').textContent,
    })),
    state: q('.iso-state') && q('.iso-state').textContent,
    stateClass: q('.iso-state') && [...q('.iso-state').classList].filter((c) => c.startsWith('is-')),
    buttons: [...p.querySelectorAll('.iso-btns button')].map((b) => [b.textContent, b.classList.contains('is-primary'), b.disabled]),
    bar: q('.md-bar > div') && q('.md-bar > div').style.width,
    small: q('.iso-small') && q('.iso-small').textContent,
    pick: q('.iso-pick') && [...p.querySelectorAll('.iso-pick button')].map((b) => [b.textContent, b.getAttribute('aria-checked'), b.classList.contains('is-on')]),
    error: q('p.set-note.err') && q('p.set-note.err').textContent,
  };
});

async function sharedDesk() {
  if (!shared) shared = await desk();
  return shared;
}

test("the helper's own record: blocked on Linux, two cards, no buttons, no choice, no polling", async () => {
  const s = await sharedDesk();
  await mount(s);
  assert.deepEqual(await look(s), {
    intro: 'Two ways to work, in the same app. Switch any time.',
    cards: [{ mode: 'con', on: true, name: 'Connected' }, { mode: 'iso', on: false, name: 'Isolated' }],
    state: 'Isolated is coming to Linux. For now it runs on Macs with Apple silicon.',
    stateClass: ['is-off'],
    buttons: [],
    bar: null,
    small: null,
    pick: null,
    error: null,
  });
  const asked = s.isoRequests.length;
  await s.clock.runFor(60000);
  assert.equal(s.isoRequests.length, asked, 'no poll');
});

test('words: Spanish texts, placeholders filled once, unknown keys as themselves', async () => {
  const s = await sharedDesk();
  const words = await s.evaluate(() => {
    const out = {};
    out.en = [OS.isolated.t('modes'), OS.isolated.t('getting', { got: 1, all: 2 }), OS.isolated.t('nope')];
    OS.set('lang', 'es');
    out.es = [OS.isolated.t('modes'), OS.isolated.t('readyIn', { s: 12.5 }), OS.isolated.t('conText'), OS.isolated.t('nope')];
    out.once = OS.isolated.t('failed', { e: '{e} $& x' });
    OS.set('lang', 'en');
    return out;
  });
  assert.deepEqual(words.en, ['Modes', 'Getting the Isolated system: 1 of 2 MB…', 'nope']);
  assert.deepEqual(words.es, [
    'Modos',
    'En marcha, en su propia ventana (arrancó en 12.5 s).',
    'Este escritorio, en este ordenador: tus archivos, tu terminal, tus apps. Lo que tienes abierto ahora.',
    'nope',
  ]);
  assert.equal(words.once, 'No arrancó: {e} $& x');

  await s.evaluate(() => OS.set('lang', 'es'));
  try {
    await mount(s);
    const got = await look(s);
    assert.equal(got.intro, 'Dos formas de trabajar, en la misma app. Cambia cuando quieras.');
    assert.deepEqual(got.cards.map((c) => c.name), ['Conectado', 'Aislado']);
    assert.equal(got.state, 'Aislado llegará a Linux. Por ahora funciona en Macs con Apple silicon.');
  } finally {
    await s.evaluate(() => { window.__panel.remove(); OS.set('lang', 'en'); });
  }
});

test('inside and available follow the helper host', async () => {
  const s = await sharedDesk();
  const seen = await s.evaluate(() => {
    const info = OS.helper.info;
    const out = [[OS.isolated.inside(), OS.isolated.available()]];
    OS.helper.info = { ...info, isolated: true };
    out.push([OS.isolated.inside(), OS.isolated.available()]);
    OS.helper.info = null;
    out.push([OS.isolated.inside(), OS.isolated.available()]);
    OS.helper.info = info;
    return out;
  });
  assert.deepEqual(seen, [[false, true], [true, false], [false, true]]);
  const file = await browser.openFile({});
  try {
    assert.deepEqual(await file.evaluate(() => [OS.isolated.inside(), OS.isolated.available()]), [false, false]);
  } finally {
    await file.close();
  }
});

// States a record without a blocker can carry, one panel each.
test('the state line, buttons, bar and disk line for each phase', async () => {
  const cases = [
    [{ blocker: 'no-hypervisor' }, { state: "This computer's hypervisor is off or missing, so Isolated can't run here.", stateClass: ['is-off'], buttons: [], pick: false }],
    [{ blocker: 'moon-later' }, { state: 'moon-later', stateClass: ['is-off'], buttons: [], pick: false }],
    [{}, { state: 'Off.', stateClass: [], buttons: [['Open Isolated', true, false]], pick: true }],
    [{ disk: 2345678901, made: true }, { state: 'Off.', small: "Its disk: 2.3 GB, in the app's settings folder. Your files there stay when you shut it down." }],
    [{ image: false }, { state: 'Not on this computer yet. The first time you open it, it comes from corvane.example, checked before use.', buttons: [['Get it and open', true, false]] }],
    [{ image: false, download: { size: 812500000, unpacked: 2e9, version: '1' } }, {
      state: 'Not on this computer yet. The first time you open it, it comes from corvane.example: 813 MB, checked before use.',
      buttons: [['Get it and open (813 MB)', true, false]],
    }],
    [{ phase: 'getting' }, { state: 'Getting the Isolated system: 0 of … MB…', bar: null, buttons: [['Open Isolated', true, true]] }],
    [{ phase: 'getting', image: false, got: { got: 250000000, total: 800000000 } }, { state: 'Getting the Isolated system: 250 of 800 MB…', bar: '31%', buttons: [['Get it and open', true, true]] }],
    [{ phase: 'starting' }, { state: 'Starting…', buttons: [['Open Isolated', true, true], ['Shut it down', false, false]] }],
    [{ phase: 'ready', seconds: 0 }, { state: 'Running, in its own window.', stateClass: ['is-ready'], buttons: [['Show its window', true, false], ['Shut it down', false, false]] }],
    [{ phase: 'ready', seconds: null }, { state: 'Running, in its own window.' }],
    [{ phase: 'ready', seconds: 12.5 }, { state: 'Running, in its own window (started in 12.5 s).' }],
    [{ phase: 'failed', error: 'no disk' }, { state: "It didn't start: no disk", stateClass: ['is-off'], buttons: [['Open Isolated', true, false]] }],
    [{ phase: 'failed' }, { state: "It didn't start: " }],
  ];
  const s = await desk({ records: [RECORD], answer: () => [200, RECORD] });
  try {
    for (const [change, want] of cases) {
      await s.page.unroute('**/v1/isolated');
      await s.page.route('**/v1/isolated', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ...RECORD, ...change }) }));
      await mount(s);
      const got = await look(s);
      const what = JSON.stringify(change);
      for (const key of ['state', 'stateClass', 'buttons', 'bar', 'small']) {
        if (key in want) assert.deepEqual(got[key], want[key], `${what}: ${key}`);
      }
      if ('pick' in want) assert.equal(got.pick !== null, want.pick, `${what}: pick`);
      assert.equal(got.cards[1].on, change.phase === 'ready', `${what}: the Isolated card`);
      assert.equal(got.cards[0].on, true);
      await s.evaluate(() => window.__panel.remove());
    }
  } finally {
    await s.close();
  }
});

test('polls every 700 ms while busy, every 4 s while running, and stops once out of the page', async () => {
  const busy = { ...RECORD, phase: 'starting' };
  const ready = { ...RECORD, phase: 'ready', seconds: 3 };
  const s = await desk({ records: [busy, busy, ready, ready, RECORD], answer: () => [200, RECORD] });
  try {
    await mount(s);
    const count = () => s.isoRequests.length;
    // Runs the page's clock on, then waits (in real time) for the request count, and
    // for the panel to draw that reply. A poll's reply is drawn afresh (a new state line,
    // and with it the next poll's timer) before the clock moves on: the same words as
    // before would not tell a drawn reply from one still on its way.
    const step = async (ms, n, state) => {
      const polls = n > count();
      await s.evaluate(() => { window.__panel.querySelector('.iso-state').dataset.old = '1'; });
      await s.clock.runFor(ms);
      await waitUntil(() => count() === n);
      await until(s, ([text, fresh]) => {
        const line = window.__panel.querySelector('.iso-state');
        return line.textContent.startsWith(text) && (!fresh || !line.dataset.old);
      }, [state, polls]);
    };
    assert.equal(count(), 1);
    await step(699, 1, 'Starting');
    await step(1, 2, 'Starting');
    await step(700, 3, 'Running');
    await step(3999, 3, 'Running');
    await step(1, 4, 'Running');
    // Out of the page: the next poll finds it gone and stops for good.
    await s.evaluate(() => window.__panel.remove());
    await s.clock.runFor(4000);
    await s.clock.runFor(60000);
    assert.equal(count(), 4);
  } finally {
    await s.close();
  }
});

test('actions post their body and redraw from the reply; a refusal shows its words, then the reloaded record', async () => {
  const s = await desk({
    records: [RECORD],
    answer: (body) => (body.action === 'start' ? [409, { error: 'linux-later' }] : [200, { ...RECORD, start: body.start === 'isolated' ? 'isolated' : 'connected' }]),
  });
  s.expectRefusals(409);
  try {
    await mount(s);
    assert.deepEqual((await look(s)).pick, [['Connected', 'true', true], ['Isolated', 'false', false]]);
    await s.evaluate(() => window.__panel.querySelectorAll('.iso-pick button')[1].click());
    await until(s, () => window.__panel.querySelectorAll('.iso-pick button')[1].getAttribute('aria-checked') === 'true');
    assert.deepEqual(s.isoRequests.at(-1), { action: 'prefs', start: 'isolated' });
    assert.deepEqual(await s.evaluate(() => window.__panel.querySelector('.iso-pick').getAttribute('aria-label')), 'When the app starts, open');

    // The route answers the reload only after the test has seen the refusal's words.
    let release;
    const held = new Promise((r) => { release = r; });
    await s.page.unroute('**/v1/isolated');
    await s.page.route('**/v1/isolated', async (route) => {
      const body = route.request().postData();
      s.isoRequests.push(body ? JSON.parse(body) : null);
      if (body) return route.fulfill({ status: 409, contentType: 'application/json', body: '{"error":"linux-later"}' });
      await held;
      route.fulfill({ contentType: 'application/json', body: JSON.stringify(RECORD) });
    });
    await s.evaluate(() => window.__panel.querySelector('.iso-btns .is-primary').click());
    await until(s, () => window.__panel.querySelector('p.set-note.err'));
    assert.equal((await look(s)).error, 'linux-later');
    assert.deepEqual(s.isoRequests.slice(-2), [{ action: 'start' }, null]);
    release();
    await until(s, () => window.__panel.querySelector('.iso-modes'));
    assert.equal((await look(s)).error, null);
  } finally {
    await s.close();
  }
});

test("a refused load shows the reply's words; a reply that is not JSON its parse error", async () => {
  const s = await desk({ records: [RECORD], answer: () => [200, RECORD] });
  s.expectRefusals(404, 502);
  try {
    await s.page.unroute('**/v1/isolated');
    await s.page.route('**/v1/isolated', (route) => route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"this is the Isolated desktop"}' }));
    await mount(s);
    assert.equal((await look(s)).error, 'this is the Isolated desktop');
    await s.page.unroute('**/v1/isolated');
    await s.page.route('**/v1/isolated', (route) => route.fulfill({ status: 502, contentType: 'text/plain', body: 'bad gateway' }));
    await mount(s);
    assert.match((await look(s)).error, /JSON/);
  } finally {
    await s.close();
  }
});
