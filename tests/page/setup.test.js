'use strict';
// Setup: opening by itself once a desktop is paired (and not for screenshots, setup=0
// or once done), the six steps in both languages, the model it recommends, and a first
// model download on the fake runtime with a bar that outlives the window. The helper's
// model runtime is the fake, on loopback in a network of its own.
require('../lib/netns').privateNetwork(__filename);
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper } = require('../lib/helper');
const { withDesk, openDesk, until, expectRefusals } = require('../lib/desk');
const { startModelRuntime, pullLines } = require('../peers/model-runtime');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const APPS = { real: ['setup'] };
const NO_BOOT = { booted: true, bootEveryStart: false };

// What the Setup window shows.
const look = (s) => s.evaluate(() => {
  const w = OS.wm.byApp('setup')[0];
  if (!w) return null;
  const q = (sel) => w.body.querySelector(sel);
  const shown = (el) => !!el && !el.hidden;
  const foot = [...w.body.querySelectorAll('.su-foot .btn')].filter(shown).map((b) => b.textContent);
  return {
    title: w.el.querySelector('.win-title').textContent,
    head: q('.su-h').textContent,
    count: q('.su-count').textContent,
    dots: [...w.body.querySelectorAll('.su-dots i')].map((i) => (i.classList.contains('is-on') ? 'on' : i.classList.contains('is-done') ? 'done' : '-')).join(' '),
    foot,
    text: q('.su-body').textContent,
  };
});

const next = (s) => s.page.click('section.win[data-app="setup"] .su-foot .btn.is-primary');
const setupOpen = (s) => s.evaluate(() => OS.wm.byApp('setup').length);

// A helper whose model runtime is the fake; the test pairs once and hands each page the
// token, so every page starts paired.
async function withRig(fn, { models = [] } = {}) {
  const rt = await startModelRuntime({ models });
  const helper = await startHelper({ env: { QUOR_OLLAMA_THEIRS: rt.url } });
  try {
    const token = await helper.pair();
    return await fn({ rt, helper, token });
  } finally {
    await helper.stop();
    await rt.close();
  }
}

async function pagedDesk(helper, token, { hash = '', storage = {} } = {}) {
  const s = await openDesk(browser, { helper, hash, apps: APPS, storage: { ...NO_BOOT, helperToken: token, ...storage } });
  await until(s, () => OS.helper.ready.then(() => OS.helper.paired), undefined, { what: 'pairing' });
  return s;
}

test('Setup opens by itself 400 ms after pairing; not with shot or setup=0, not once done', async () => {
  const cases = [
    { hash: '', opens: true },
    { hash: 'theme=bone&setup=1', opens: true },
    { hash: 'shot=1', opens: false },
    { hash: 'theme=bone&shotx', opens: false },
    { hash: 'setup=0', opens: false },
    { hash: '', storage: { setupDone: true }, opens: false },
  ];
  for (const c of cases) {
    const helper = await startHelper();
    const s = await openDesk(browser, { helper, hash: c.hash, apps: APPS, storage: { ...NO_BOOT, ...c.storage } });
    try {
      // Paired once the page's clock stands still, so the 400 ms are the test's to run.
      await s.evaluate((code) => OS.helper.pair(code), await helper.code());
      await s.clock.runFor(399);
      assert.equal(await setupOpen(s), 0, JSON.stringify(c));
      await s.clock.runFor(1);
      assert.equal(await setupOpen(s), c.opens ? 1 : 0, JSON.stringify(c));
      if (!c.opens) continue;
      // Once per page: another "host" event does not open a second one after a close.
      await s.evaluate(() => { OS.wm.close(OS.wm.byApp('setup')[0]); OS.emit('host', OS.host); });
      await s.clock.runFor(1000);
      assert.equal(await setupOpen(s), 0);
      assert.equal(await s.evaluate(() => OS.store.get('setupDone', false)), false, 'closing is not finishing');
      // So a reload of the still-paired page brings it back.
      await s.page.reload();
      await until(s, () => window.OS && OS.helper.ready.then(() => OS.helper.paired), undefined, { what: 'pairing again' });
      await s.clock.runFor(400);
      assert.equal(await setupOpen(s), 1);
    } finally {
      await s.close();
      await helper.stop();
    }
  }
});

test('the six steps in both languages; Skip and Start finish, the close button does not', () => withDesk(browser, { apps: APPS }, async (s) => {
  // The browser-only build never opens it by itself.
  await s.clock.runFor(1000);
  assert.equal(await setupOpen(s), 0);
  await s.evaluate(() => OS.wm.open('setup'));
  let got = await look(s);
  assert.deepEqual({ ...got, text: undefined }, {
    title: 'Set up Corvane OS', head: 'Welcome to Corvane OS', count: 'Step 1 of 6', dots: 'on - - - - -', foot: ['Skip', 'Next'], text: undefined,
  });

  // Español redraws the step, the counter and the buttons at once.
  await s.page.click('.su-choice[data-lang="es"]');
  got = await look(s);
  assert.deepEqual([got.title, got.head, got.count, got.foot], ['Configura Corvane OS', 'Bienvenido a Corvane OS', 'Paso 1 de 6', ['Saltar', 'Siguiente']]);
  assert.equal(await s.evaluate(() => OS.state.lang), 'es');
  assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.su-choice')].map((b) => b.classList.contains('is-on'))), [false, true]);

  await next(s);
  got = await look(s);
  assert.deepEqual([got.head, got.count, got.dots, got.foot], ['Elige un estilo', 'Paso 2 de 6', 'done on - - - -', ['Saltar', 'Atrás', 'Siguiente']]);
  assert.equal(await s.evaluate(() => document.activeElement.textContent), 'Siguiente');
  await s.page.click('.su-look[data-theme="phosphor"]');
  assert.deepEqual(await s.evaluate(() => [OS.state.theme, document.querySelector('.su-look.is-on').dataset.theme, document.querySelector('.su-look[aria-pressed="true"]').dataset.theme]),
    ['phosphor', 'phosphor', 'phosphor']);

  await s.evaluate(() => OS.set('lang', 'en'));
  await next(s);
  got = await look(s);
  // Not paired, so no panel: the Connected mode in words.
  assert.deepEqual([got.count, got.head, got.text], ['Step 3 of 6', 'Modes',
    'ModesThis desktop, on this computer: your files, your terminal, your apps. What you have open now.']);
  assert.equal(await s.evaluate(() => document.querySelector('.su-body .iso')), null);
  // Inside the Isolated desktop: the Isolated mode in words.
  assert.deepEqual(await s.evaluate(() => {
    OS.helper.info = { isolated: true };
    OS.wm.byApp('setup')[0].ctl.refresh();
    const head = document.querySelector('.su-h').textContent;
    OS.helper.info = null;
    OS.wm.byApp('setup')[0].ctl.refresh();
    return [head, !!document.querySelector('.su-body .iso')];
  }), ['Isolated', false]);
  await next(s);
  got = await look(s);
  // Not paired: the AI step says the app is needed, and asks nothing of anyone.
  assert.equal(got.head, 'AI on this computer');
  assert.match(got.text, /AI needs the Corvane OS app on your computer\. In this browser copy it is a preview\.$/);

  await next(s);
  got = await look(s);
  assert.equal(got.head, 'Accounts (optional)');
  await s.page.click('.su-card:has-text("Use Claude too")');
  assert.deepEqual(await s.evaluate(() => window.appCalls.filter((c) => c[0] === 'settings').map((c) => c.slice(2))), [['show', 'helper']]);
  await s.evaluate(() => OS.wm.focus(OS.wm.byApp('setup')[0]));
  await s.page.click('.su-card:has-text("Add a mail account")');
  assert.equal(await s.evaluate(() => OS.wm.byApp('mail').length), 1);
  await s.evaluate(() => OS.wm.focus(OS.wm.byApp('setup')[0]));

  await next(s);
  got = await look(s);
  assert.deepEqual([got.head, got.count, got.dots, got.foot], ['Good to know', 'Step 6 of 6', 'done done done done done on', ['Back', 'Start']]);
  assert.deepEqual(await s.evaluate(() => {
    const a = document.querySelector('.su-link');
    return [[...document.querySelectorAll('.su-tips li')].map((li) => li.textContent)[2], a.textContent, a.href, a.target, a.rel];
  }), ['The ` key drops down the console. Type help.', 'Read the full guide →', 'https://corvane.example/downloads/corvane-os.php', '_blank', 'noopener noreferrer']);

  // Back moves, clamped; Start finishes.
  await s.page.click('section.win[data-app="setup"] .su-foot .btn:has-text("Back")');
  assert.equal((await look(s)).count, 'Step 5 of 6');
  await next(s);
  await next(s);
  await s.clock.runFor(200);
  assert.deepEqual(await s.evaluate(() => [OS.store.get('setupDone'), OS.wm.byApp('setup').length]), [true, 0]);

  // Skip finishes from any step; the close button does not.
  await s.evaluate(() => { OS.store.set('setupDone', false); OS.wm.open('setup'); });
  await s.page.click('section.win[data-app="setup"] .win-close');
  await s.clock.runFor(200);
  assert.equal(await s.evaluate(() => OS.store.get('setupDone')), false);
  await s.evaluate(() => OS.wm.open('setup'));
  await s.page.click('.su-skip');
  await s.clock.runFor(200);
  assert.deepEqual(await s.evaluate(() => [OS.store.get('setupDone'), OS.wm.byApp('setup').length]), [true, 0]);
}));

// Walks an open Setup window to the AI step.
async function toAiStep(s) {
  for (let i = 0; i < 2; i++) await next(s);
  // Paired on this machine's own desktop: the modes step holds the modes panel.
  assert.deepEqual(await s.evaluate(() => [document.querySelector('.su-h').textContent, document.querySelectorAll('.su-body > .iso').length]), ['Modes', 1]);
  await next(s);
  assert.equal((await look(s)).head, 'AI on this computer');
}

const aiText = (s) => s.evaluate(() => document.querySelector('.su-ai').textContent);

test('the AI step: ready with a usable model; otherwise the largest that fits and allows work, in GB or MB', () => withRig(async ({ helper, token }) => {
  const entry = (name, size, extra = {}) => ({ name, size, licence: 'Apache-2.0', commercial: true, fit: 'fits', caps: ['tools'], ...extra });
  const cases = [
    { what: 'a usable model is here', installed: [{ name: 'nomic-embed', embedding: true, commercial: true, caps: ['tools'] }, { name: 'mine:7b', commercial: null, caps: ['completion', 'tools'] }],
      catalog: [entry('big:1b', 4.7e9)], says: 'Ready: mine:7b is on this computer.' },
    { what: 'embedding, non-commercial and toolless models do not count', installed: [{ name: 'e', embedding: true, caps: ['tools'] }, { name: 'nc', commercial: false, caps: ['tools'] }, { name: 'chat', caps: ['completion'] }],
      catalog: [entry('small:1b', 9e8), entry('big:1b', 4.7e9), entry('huge:1b', 9e9, { fit: 'tight' }), entry('nc:1b', 8e9, { commercial: null }), entry('plain:1b', 7e9, { caps: ['completion'] })],
      says: /^Recommended for this computer: big:1b, about 4\.7 GB, Apache-2\.0, free to use for work\./ },
    { what: 'megabytes below a gigabyte', installed: [], catalog: [entry('small:1b', 9e8, { licence: '' })], says: /^Recommended for this computer: small:1b, about 900 MB, free to use for work\./ },
    { what: 'nothing suitable', installed: [], catalog: [entry('huge:1b', 9e9, { fit: 'too big' })], says: 'The model runtime did not answer. You can get a model later in Models.' },
    { what: 'the runtime is down', runtime: { ok: false, why: 'connection refused' }, installed: [], catalog: [entry('big:1b', 4.7e9)], says: 'The model runtime did not answer. You can get a model later in Models.' },
    { what: 'the list fails', status: 500, says: 'The model runtime did not answer. You can get a model later in Models.' },
  ];
  const s = await pagedDesk(helper, token, { hash: 'setup=0' });
  try {
    expectRefusals(s, 500);
    for (const c of cases) {
      await s.page.unroute('**/v1/models');
      await s.page.route('**/v1/models', (route) => route.fulfill(c.status
        ? { status: c.status, contentType: 'application/json', body: '{"error":"boom"}' }
        : { contentType: 'application/json', body: JSON.stringify({ catalog: c.catalog, installed: c.installed, machine: {}, runtime: c.runtime || { ok: true } }) }));
      await s.evaluate(() => { for (const w of OS.wm.byApp('setup')) OS.wm.close(w); });
      await s.clock.runFor(200);
      await s.evaluate(() => OS.wm.open('setup'));
      await toAiStep(s);
      const text = await until(s, () => !document.querySelector('.su-wait') && document.querySelector('.su-ai').textContent, undefined, { what: c.what });
      if (typeof c.says === 'string') assert.equal(text, c.says, c.what);
      else assert.match(text, c.says, c.what);
    }
  } finally {
    await s.close();
  }
}));

test('a first-time user is led through Setup to a first model download whose bar outlives the window', () => withRig(async ({ rt, helper, token }) => {
  const list = (await helper.request('GET', '/v1/models')).json;
  const pick = list.catalog.filter((c) => c.commercial === true && c.fit === 'fits' && c.caps.includes('tools')).sort((a, b) => b.size - a.size)[0];
  assert.ok(pick, 'some catalogue model fits this machine');
  let release;
  const held = new Promise((r) => { release = r; });
  const lines = pullLines(1000, 4);
  // Held after the manifest line and half the layer: the page shows 50 % meanwhile.
  rt.answer('/api/pull', (req, fake) => ({ ...fake.standard(req), lines, hold: { after: 4, until: held } }));

  const s = await pagedDesk(helper, token);
  try {
    await s.clock.runFor(400);
    const why = () => s.evaluate(() => JSON.stringify({
      paired: OS.helper.paired, real: !!(OS.host && OS.host.real), info: !!OS.helper.info, error: OS.helper.error,
      done: OS.store.get('setupDone', false), hash: location.hash, now: Date.now(),
    }));
    assert.equal(await setupOpen(s), 1, await why());
    await toAiStep(s);
    await until(s, () => document.querySelector('.su-ai .btn.is-primary'), undefined, { what: 'the offer' });
    const gb = (pick.size / 1e9).toFixed(1);
    assert.match(await aiText(s), new RegExp(`^Recommended for this computer: ${pick.name.replace(/[.]/g, '\\.')}, about ${gb.replace('.', '\\.')} GB, ${pick.licence}, free to use for work\\.`));
    assert.equal(await s.evaluate(() => document.querySelector('.su-ai .md-bar').hidden), true);

    await s.page.click('.su-ai .btn.is-primary');
    await until(s, () => document.querySelector('.su-ai .md-bar i').style.width === '50%', undefined, { what: 'half the download' });
    const during = () => s.evaluate(() => ({
      bar: !document.querySelector('.su-ai .md-bar').hidden && document.querySelector('.su-ai .md-bar i').style.width,
      disabled: document.querySelector('.su-ai .btn.is-primary').disabled,
      note: document.querySelector('.su-note').textContent,
    }));
    assert.deepEqual(await during(), { bar: '50%', disabled: true, note: 'Getting it… you can keep going, it carries on.' });
    assert.equal(rt.requestsTo('/api/pull')[0].json.model, pick.name);

    // Closing the window leaves the download running; coming back shows where it got to.
    await s.page.click('section.win[data-app="setup"] .win-close');
    await s.clock.runFor(200);
    await s.evaluate(() => OS.wm.open('setup'));
    await toAiStep(s);
    await until(s, () => document.querySelector('.su-ai .md-bar'), undefined, { what: 'the offer again' });
    assert.deepEqual(await during(), { bar: '50%', disabled: true, note: 'Getting it… you can keep going, it carries on.' });

    await s.evaluate(() => { window.hosts = 0; OS.on('host', () => { window.hosts += 1; }); });
    release();
    await until(s, () => /^Done: /.test(document.querySelector('.su-note').textContent), undefined, { what: 'the end of the download' });
    assert.equal(await s.evaluate(() => document.querySelector('.su-note').textContent), `Done: ${pick.name} is ready.`);
    assert.equal(await s.evaluate(() => [document.querySelector('.su-ai .md-bar i').style.width, window.hosts].join(' ')), '100% 1');

    // The model is on this computer now: the step says so, and Start finishes.
    await s.page.click('section.win[data-app="setup"] .su-foot .btn:has-text("Back")');
    await next(s);
    await until(s, () => /^Ready: /.test(document.querySelector('.su-ai').textContent), undefined, { what: 'the ready line' });
    assert.equal(await aiText(s), `Ready: ${pick.name} is on this computer.`);
    for (let i = 0; i < 3; i++) await next(s);
    await s.clock.runFor(200);
    assert.deepEqual(await s.evaluate(() => [OS.store.get('setupDone'), OS.wm.byApp('setup').length]), [true, 0]);
  } finally {
    release();
    await s.close();
  }
}));

test('a failed download shows the words it failed with and lets the button be pressed again', () => withRig(async ({ rt, helper, token }) => {
  rt.answer('/api/pull', { lines: [{ status: 'pulling manifest' }, { error: 'pull model manifest: file does not exist' }] });
  const s = await pagedDesk(helper, token, { hash: 'setup=0' });
  try {
    await s.evaluate(() => OS.wm.open('setup'));
    await toAiStep(s);
    await until(s, () => document.querySelector('.su-ai .btn.is-primary'), undefined, { what: 'the offer' });
    await s.page.click('.su-ai .btn.is-primary');
    await until(s, () => document.querySelector('.su-note').textContent.includes('manifest'), undefined, { what: 'the failure' });
    assert.deepEqual(await s.evaluate(() => [document.querySelector('.su-note').textContent, document.querySelector('.su-ai .btn.is-primary').disabled]),
      ['pull model manifest: file does not exist', false]);
  } finally {
    await s.close();
  }
}));
