'use strict';
// The Models app against the real helper and the fake model runtime: the lists with
// their chips and words in both languages, choosing the model each app uses, a download
// with a live bar that outlives its window, failures, and removal.
require('../lib/netns').privateNetwork(__filename);
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk, until, expectRefusals, shownWindows } = require('../lib/desk');
const { withAiDesk } = require('../lib/aidesk');
const { waitUntil } = require('../lib/helper');
const { pullLines } = require('../peers/model-runtime');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const APPS = { real: ['models'] };
const MODELS = [
  { name: 'qwen3:4b', size: 999000000, params: '4B', capabilities: ['completion', 'tools', 'thinking', 'odd'], license: 'Apache License', loaded: true },
  { name: 'gemma3:4b', size: 1e9, params: '4.3B', capabilities: ['completion', 'vision'], license: 'Research license, non-commercial' },
  { name: 'nomic-embed-text', capabilities: ['embedding'] },
];

// What the window shows, row by row.
const look = (s) => s.evaluate(() => {
  const w = OS.wm.byApp('models')[0];
  const rows = (sel) => [...w.body.querySelectorAll('.md-row')].filter((r) => r.matches(sel)).map((r) => ({
    name: r.querySelector('.md-name').textContent,
    tags: [...r.querySelectorAll('.md-tag')].map((t) => t.textContent + (t.classList.contains('is-live') ? '*' : '')),
    meta: [...r.querySelectorAll('p.md-meta')].map((m) => m.textContent),
    fit: r.querySelector('.md-fit').className,
    lic: [r.querySelector('.md-lic').className, r.querySelector('.md-lic').title],
    buttons: [...r.querySelectorAll('.md-acts .btn')].map((b) => b.textContent + (b.disabled ? ' (off)' : '') + (b.title ? ` [${b.title}]` : '')),
  }));
  const all = rows('*');
  const split = all.findIndex((r) => !r.buttons.some((b) => b.startsWith('Use') || b.startsWith('Usar')));
  return {
    top: [...w.body.querySelectorAll('.md-top > span')].map((e) => e.textContent),
    heads: [...w.body.querySelectorAll('.md-h')].map((e) => e.textContent),
    notes: [...w.body.querySelectorAll('.md-note')].map((e) => e.className + ': ' + e.textContent),
    installed: all.slice(0, split),
    catalog: all.slice(split),
  };
});

const open = async (s) => {
  await s.evaluate(() => OS.wm.open('models'));
  await until(s, () => document.querySelector('.md-row') || document.querySelector('.md-note'), undefined, { what: 'the lists' });
};

test('without the helper it only says it needs one, and asks nothing', () => withDesk(browser, { apps: APPS }, async (s) => {
  await s.evaluate(() => OS.wm.open('models'));
  const text = await s.evaluate(() => OS.wm.byApp('models')[0].body.innerHTML);
  assert.equal(text, '<div class="md"><p class="md-note">Models works with the Corvane OS app on your computer (the helper).</p></div>');
  assert.deepEqual(s.requests.filter((u) => u.includes('/v1/')), []);
}));

test('the lists show each model\'s facts, chips and buttons, in both languages', async () => {
  await withAiDesk(browser, { models: MODELS, apps: APPS, storage: { assistantModel: 'ollama:qwen3:4b' } }, async ({ s }) => {
    await open(s);
    let got = await look(s);
    assert.match(got.top[0], /^Runtime Ollama 0\.9\.9-fake · yours$/);
    assert.match(got.top[1], /^Memory \d+\.\d GB · \d+\.\d GB free$/);
    assert.deepEqual(got.heads, ['On this machine', 'Get more']);
    assert.deepEqual(got.notes, []);
    assert.deepEqual(got.installed, [
      {
        name: 'qwen3:4bAssistantin memory', tags: ['Assistant', 'in memory*'],
        meta: ['4B · 999 MB · tools · thinks · odd fits', 'Apache-2.0 · commercial use allowed'],
        fit: 'md-fit is-fits', lic: ['md-lic is-ok', 'commercial use allowed'],
        buttons: ['Use for Assistant', 'Use for Workbench', 'Remove'],
      },
      {
        name: 'gemma3:4b', tags: [],
        meta: ['4.3B · 1.0 GB · pictures fits', 'Research license, non-commercial · not for commercial use'],
        fit: 'md-fit is-fits', lic: ['md-lic is-bad', 'not for commercial use'],
        buttons: ['Use for Assistant (off) [(the Assistant needs a model with tools)]', 'Use for Workbench', 'Remove'],
      },
    ]);
    assert.equal(got.catalog.length, 10);
    assert.deepEqual(got.catalog[0].meta, ['Assistant and chat, thinks before answering · ~2.5 GB · tools · thinks fits', 'Apache-2.0 · commercial use allowed']);
    assert.deepEqual(got.catalog.map((c) => c.buttons[0]).filter((b) => b !== 'Get'), ['On this machine (off)', 'On this machine (off)']);

    await s.evaluate(() => OS.set('lang', 'es'));
    await until(s, () => document.querySelector('.md-h').textContent === 'En esta máquina', undefined, { what: 'Spanish' });
    got = await look(s);
    assert.match(got.top[0], /^Motor Ollama 0\.9\.9-fake · el tuyo$/);
    assert.deepEqual(got.heads, ['En esta máquina', 'Conseguir más']);
    assert.deepEqual(got.installed[0].meta, ['4B · 999 MB · herramientas · piensa · odd cabe', 'Apache-2.0 · uso comercial permitido']);
    assert.deepEqual(got.installed[1].buttons[0], 'Usar en Asistente (off) [(el Asistente necesita un modelo con herramientas)]');
    assert.deepEqual(got.catalog[1].meta[0], 'Asistente y chat, firme con herramientas · ~4.7 GB · herramientas cabe');
  });
});

test('choosing a model for Workbench stores it, tells the other apps, and marks its row', async () => {
  await withAiDesk(browser, { models: MODELS, apps: APPS }, async ({ s }) => {
    await open(s);
    await s.evaluate(() => { window.hosts = 0; OS.on('host', () => { window.hosts += 1; }); });
    await s.page.click('.md-row:has-text("gemma3:4b") .btn:has-text("Use for Workbench")');
    await until(s, () => document.querySelector('.md-tag') && [...document.querySelectorAll('.md-tag')].some((t) => t.textContent === 'Workbench'), undefined, { what: 'the tag' });
    assert.deepEqual(await s.evaluate(() => [OS.store.get('aiModel'), OS.ai.model(), window.hosts]), ['ollama:gemma3:4b', 'ollama:gemma3:4b', 1]);
    assert.deepEqual((await look(s)).installed[1].tags, ['Workbench']);
  });
});

test('a download moves its bar with the runtime\'s figures and carries on when the window closes', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  await withAiDesk(browser, { apps: APPS }, async ({ s, rt, helper }) => {
    rt.answer('/api/pull', { lines: pullLines(4e9, 4), hold: { after: 3, until: held }, after: () => rt.setModels([{ name: 'qwen3:4b' }]) });
    await open(s);
    const asked = [];
    s.page.on('dialog', (d) => { asked.push(d.message()); d.accept(); });
    await s.page.click('.md-row:has-text("qwen3:4b") .btn');
    assert.deepEqual(asked, ['Download qwen3:4b (about 2.5 GB)? It comes from the Ollama library on the internet.']);
    const row = () => s.evaluate(() => {
      const r = [...document.querySelectorAll('.md-row')].find((e) => e.querySelector('.md-bar') && e.querySelector('.md-name').textContent === 'qwen3:4b');
      return { bar: r.querySelector('.md-bar').hidden ? 'hidden' : r.querySelector('.md-bar i').style.width, status: r.querySelector('span.md-meta').textContent, button: r.querySelector('.btn').textContent };
    });
    await until(s, () => document.querySelector('.md-bar i').style.width === '25%', undefined, { what: 'a quarter' });
    assert.deepEqual(await row(), { bar: '25%', status: 'pulling 5eed · 1.0 GB / 4.0 GB', button: 'Getting…' });
    // A redraw meanwhile keeps the button busy and the bar where it was.
    await s.evaluate(() => { document.querySelector('.md-bar').classList.add('was-drawn'); });
    await s.page.click('.md-top .btn');
    await until(s, () => !document.querySelector('.md-bar.was-drawn'), undefined, { what: 'the redraw' });
    assert.deepEqual(await row(), { bar: '25%', status: 'pulling 5eed · 1.0 GB / 4.0 GB', button: 'Getting…' });

    await s.evaluate(() => OS.wm.close(OS.wm.byApp('models')[0]));
    release();
    await helper.waitFor(/Got model qwen3:4b\./);
    await open(s);
    // The closed window stays on the page while the paused clock holds its removal, and it
    // is the one looked at: it redraws once the page has read the download's end, which
    // comes a moment after the helper says it has the model.
    await until(s, () => [...OS.wm.byApp('models')[0].body.querySelectorAll('.md-row .btn')].some((b) => b.textContent === 'On this machine'), undefined, { what: 'the model on this machine' });
    assert.deepEqual((await look(s)).installed.map((m) => m.name), ['qwen3:4b']);
    assert.equal((await row()).button, 'On this machine');
  });
});

test('a failed download says why and can be tried again; removal asks first and reports a failure', async () => {
  await withAiDesk(browser, { models: [{ name: 'qwen3:4b' }], apps: APPS }, async ({ s, rt }) => {
    await open(s);
    const dialogs = [];
    let answer = true;
    s.page.on('dialog', (d) => { dialogs.push(`${d.type()}: ${d.message()}`); if (answer) d.accept(); else d.dismiss(); });
    rt.answer('/api/pull', { lines: [{ status: 'pulling manifest' }, { error: 'pull model manifest: file does not exist' }] });
    await s.page.click('.md-row:has-text("mistral:7b") .btn');
    await until(s, () => document.querySelector('span.md-meta.err'), undefined, { what: 'the failure' });
    assert.deepEqual(await s.evaluate(() => {
      const r = document.querySelector('span.md-meta.err').closest('.md-row');
      return [r.querySelector('span.md-meta').textContent, r.querySelector('.btn').textContent, r.querySelector('.btn').disabled];
    }), ['pull model manifest: file does not exist', 'Get', false]);

    // A download that fails after the window was drawn again says so in the row on screen.
    let release;
    rt.answer('/api/pull', { lines: [...pullLines(4e9, 4).slice(0, 3), { error: 'disk full' }], hold: { after: 3, until: new Promise((r) => { release = r; }) } });
    await s.page.click('.md-row:has-text("qwen3:8b") .btn');
    await until(s, () => /pulling/.test((document.querySelector('.md-bar:not([hidden]) + span.md-meta') || {}).textContent), undefined, { what: 'progress' });
    await s.page.click('.md-top .btn');
    await until(s, () => !document.querySelector('span.md-meta.err'), undefined, { what: 'the redraw' });
    release();
    await until(s, () => document.querySelector('span.md-meta.err'), undefined, { what: 'the failure after a redraw' });
    assert.deepEqual(await s.evaluate(() => {
      const r = document.querySelector('span.md-meta.err').closest('.md-row');
      return [r.querySelector('.md-name').textContent, r.querySelector('span.md-meta').textContent, r.querySelector('.btn').textContent, r.querySelector('.btn').disabled];
    }), ['qwen3:8b', 'disk full', 'Get', false]);

    answer = false;
    await s.page.click('.md-row:has-text("qwen3:4b") .btn:has-text("Remove")');
    assert.equal(rt.requestsTo('/api/delete').length, 0, 'not confirmed: nothing removed');
    answer = true;
    expectRefusals(s, 502);
    rt.answer('/api/delete', { status: 500, json: {} }, { once: true });
    await s.page.click('.md-row:has-text("qwen3:4b") .btn:has-text("Remove")');
    await waitUntil(() => dialogs.includes('alert: the runtime answered 500'));
    await s.page.click('.md-row:has-text("qwen3:4b") .btn:has-text("Remove")');
    await until(s, () => document.querySelector('.md-note'), undefined, { what: 'the row gone' });
    assert.equal(dialogs.filter((d) => d === 'confirm: Remove qwen3:4b from this machine? You can get it again later.').length, 3);
    assert.deepEqual((await look(s)).notes, ['md-note: No models yet: get one below.']);
  });
});

test('a runtime that is not there: a dash, the warning, and nothing to get', async () => {
  await withAiDesk(browser, { apps: APPS }, async ({ s, rt }) => {
    await rt.close();
    await open(s);
    const got = await look(s);
    assert.equal(got.top[0], 'Runtime —');
    assert.deepEqual(got.notes, ['md-note is-warn: The model runtime did not start. Reopen Models; if it still fails, quit Corvane OS and open it again.']);
    assert.deepEqual(got.installed, []);
    assert.ok(got.catalog.every((c) => c.buttons[0] === 'Get (off)'));
  });
});

test('a picture of Models for a person to look at', async () => {
  await withAiDesk(browser, { models: MODELS, apps: APPS, hash: 'boot=0&shot=1', storage: { assistantModel: 'ollama:qwen3:4b' } }, async ({ s }) => {
    await open(s);
    await s.clock.runFor(500); // the window's opening animation
    assert.deepEqual(await shownWindows(s), ['models']);
    await s.evaluate(() => document.fonts.ready);
    const dir = path.join(__dirname, '..', 'artifacts');
    fs.mkdirSync(dir, { recursive: true });
    await s.page.screenshot({ path: path.join(dir, 'models.png') });
  });
});
