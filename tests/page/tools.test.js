'use strict';
// The Tools and Our apps windows against the real helper: hidden until the helper lists
// something, the owner's names shown as text, opening tools (a start command, a fake
// window program, or the browser) and products (app, window, already open, link, Tools).
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, tempDir } = require('../lib/helper');
const { openDesk, withDesk, until } = require('../lib/desk');
const { besideFakeWrap } = require('../lib/fakes');

const APPS = { real: ['tools', 'products'] };
const STORAGE = { booted: true, bootEveryStart: false };

let browser;
let site;  // a loopback page for tools to point at: nothing leaves this machine
before(async () => {
  browser = await launch();
  site = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('tool page'); });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
});
after(async () => {
  await browser.close();
  site.close();
});
const siteUrl = () => `http://127.0.0.1:${site.address().port}/`;

// A paired desktop on a helper with the given tools.json, files in its home and quor-wrap
// beside it or not.
async function desk({ tools, files = {}, window = false, env = {} } = {}) {
  const beside = besideFakeWrap({ window });
  const home = path.join(tempDir(), 'home');
  const config = path.join(home, '.config', 'quor-helper');
  fs.mkdirSync(config, { recursive: true });
  if (tools) fs.writeFileSync(path.join(config, 'tools.json'), JSON.stringify(tools));
  for (const [name, { text = '#!/bin/sh\nexit 0\n', mode = 0o755 }] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(home, name)), { recursive: true });
    fs.writeFileSync(path.join(home, name), text, { mode });
  }
  const helper = await startHelper({ home, binary: beside.binary, env: { QUOR_PLUMFOLD: 'http://127.0.0.1:1', ...env } });
  const s = await openDesk(browser, { helper, apps: APPS, storage: STORAGE });
  await until(s, () => OS.helper.ready.then(() => true), undefined, { what: 'OS.helper.ready' });
  await s.evaluate((c) => OS.helper.pair(c), await helper.code());
  return {
    helper, s, beside,
    async close() {
      await s.close();
      await helper.stop();
      beside.cleanup();
    },
  };
}

const shown = (s) => s.evaluate(() => ({
  tools: !OS.app('tools').hidden,
  products: !OS.app('products').hidden,
  dock: [...document.querySelectorAll('.dock-item[data-app]')].map((e) => e.getAttribute('data-app')),
  icons: [...document.querySelectorAll('.desk-icon[data-app]')].map((e) => e.getAttribute('data-app')),
}));

const rows = (s, app) => s.evaluate((id) => [...OS.wm.byApp(id)[0].body.querySelectorAll('.tl-row')].map((r) => ({
  name: r.querySelector('.tl-name').textContent,
  meta: [...r.querySelectorAll('.tl-meta')].map((m) => m.textContent),
  button: r.querySelector('button').textContent,
  primary: r.querySelector('button').classList.contains('is-primary'),
  status: r.querySelector('.tl-status').textContent,
  statusErr: r.querySelector('.tl-status').classList.contains('err'),
  markup: r.querySelectorAll('.tl-main img, .tl-main b').length,
  state: r.getAttribute('data-state'),
})), app);

// Clicks the button of row i of the app's window and waits until its status settles.
async function press(s, app, i, { settle = true } = {}) {
  await s.evaluate(([id, n]) => OS.wm.byApp(id)[0].body.querySelectorAll('.tl-row button')[n].click(), [app, i]);
  if (settle) await until(s, ([id, n]) => !OS.wm.byApp(id)[0].body.querySelectorAll('.tl-row button')[n].disabled, [app, i], { what: 'the open' });
  return (await rows(s, app))[i];
}

test('the browser-only build shows neither app', () => withDesk(browser, { apps: APPS }, async (s) => {
  const got = await shown(s);
  assert.equal(got.tools, false);
  assert.equal(got.products, false);
  assert.ok(!got.dock.includes('tools') && !got.icons.includes('products'));
  assert.equal(s.requests.some((u) => /\/v1\/(tools|products)/.test(u)), false);
}));

test('paired without tools.json: Tools stays hidden, Our apps shows every product as text', async () => {
  const d = await desk();
  try {
    await until(d.s, () => !OS.app('products').hidden, undefined, { what: 'Our apps' });
    const got = await shown(d.s);
    assert.equal(got.tools, false);
    assert.ok(got.icons.includes('products'));
    await d.s.evaluate(() => OS.wm.open('products'));
    await until(d.s, () => OS.wm.byApp('products')[0].body.querySelectorAll('.tl-row').length === 4, undefined, { what: 'the rows' });
    assert.deepEqual((await rows(d.s, 'products')).map((r) => [r.name, r.meta[0], r.button, r.primary, r.state]), [
      ['Vexhold', 'Protection · not on this machine', 'Get it', false, 'missing'],
      ['Dunmarrow', 'Game maker · not on this machine', 'Get it', false, 'missing'],
      ['Plumfold', 'Films, shows and TV · not on this machine', 'Get it', false, 'missing'],
      ['Cor Music', 'Music and community · its own window · needs the Internet', 'Open', true, 'web'],
    ]);
    // A missing product goes to its download page in the browser (the fake opener).
    assert.equal((await press(d.s, 'products', 0)).status, 'Opened in your browser');
    // No window program beside the helper: said where the window would be.
    assert.equal((await press(d.s, 'products', 3)).status, 'No window of its own here: opened in your browser');
    assert.deepEqual(d.helper.opener.opened().sort(), ['https://corvane.example/downloads/#vexhold', 'https://music.corvane.example/']);
    // Spanish at once, through the window's refresh.
    await d.s.evaluate(() => OS.set('lang', 'es'));
    assert.equal((await rows(d.s, 'products'))[0].meta[0], 'Protección · no está en esta máquina');
  } finally {
    await d.close();
  }
});

test('the owner\'s tools: the group names the app, titles and notes as text, opens start, fail or go to the browser', async () => {
  const group = 'Lab <img src=x onerror=alert(1)>';
  const d = await desk({
    tools: {
      group,
      tools: [
        { id: 'slow', title: '<b>Slow</b> tool', url: siteUrl(), start: ['sleep', '0.3'], note: 'needs <b>care</b>' },
        { id: 'broken', title: 'Broken', url: 'https://example.com/x', start: ['sh', '-c', 'exit 3'] },
      ],
    },
  });
  try {
    await until(d.s, () => !OS.app('tools').hidden, undefined, { what: 'Tools' });
    const got = await shown(d.s);
    assert.ok(got.dock.includes('tools'));
    assert.deepEqual(await d.s.evaluate(() => OS.app('tools').title), { en: group, es: group });
    assert.equal(await d.s.evaluate(() => document.querySelector('.dock-item[data-app="tools"]').getAttribute('aria-label')), group);
    await d.s.evaluate(() => OS.wm.open('tools'));
    assert.equal(await d.s.evaluate(() => OS.wm.byApp('tools')[0].title), group);
    const list = await rows(d.s, 'tools');
    assert.deepEqual(list.map((r) => [r.name, r.meta, r.markup]), [
      ['<b>Slow</b> tool', [`127.0.0.1:${site.address().port}/ · starts on request`, 'needs <b>care</b>'], 0],
      ['Broken', ['example.com/x · starts on request'], 0],
    ]);

    // While the start command runs: disabled and "Starting…"; then the address opens in a
    // new tab, and the status says there was no window of its own.
    const popup = d.s.context.waitForEvent('page');
    const during = await press(d.s, 'tools', 0, { settle: false });
    assert.equal(during.status, 'Starting…');
    const tab = await popup;
    await tab.waitForLoadState();
    assert.equal(tab.url(), siteUrl());
    await tab.close();
    await until(d.s, () => !OS.wm.byApp('tools')[0].body.querySelector('.tl-row button').disabled, undefined, { what: 'the open' });
    assert.equal((await rows(d.s, 'tools'))[0].status, 'No window of its own here: opened in your browser');

    d.s.expectRefusals(502);
    const failed = await press(d.s, 'tools', 1);
    assert.equal(failed.status, 'its start command ended with exit status: 3');
    assert.equal(failed.statusErr, true);
  } finally {
    await d.close();
  }
});

test('with a window program: tools open in windows; products as app, window, already open, and MARLOCK opens Tools', async () => {
  const d = await desk({
    window: true,
    tools: { group: 'MARLOCK', tools: [{ id: 'mk', title: 'Marlock', url: siteUrl() }] },
    files: { '.local/bin/Vexhold': {}, '.config/quor-helper/products/dunmarrow/dunmarrow': { mode: 0o644 } },
  });
  try {
    await until(d.s, () => !OS.app('tools').hidden && !OS.app('products').hidden, undefined, { what: 'both apps' });
    await d.s.evaluate(() => OS.wm.open('tools'));
    assert.equal((await press(d.s, 'tools', 0)).status, 'Opened in its own window');

    await d.s.evaluate(() => OS.wm.open('products'));
    await until(d.s, () => OS.wm.byApp('products')[0].body.querySelectorAll('.tl-row').length === 5, undefined, { what: 'the rows' });
    const list = await rows(d.s, 'products');
    assert.deepEqual(list.map((r) => [r.name, r.meta[0], r.button]), [
      ['Vexhold', 'Protection · installed', 'Open'],
      ['Dunmarrow', 'Game maker · installed', 'Open'],
      ['MARLOCK', 'Development web server · on this machine’s tools list', 'Open Tools'],
      ['Plumfold', 'Films, shows and TV · not on this machine', 'Get it'],
      ['Cor Music', 'Music and community · its own window · needs the Internet', 'Open'],
    ]);
    assert.equal((await press(d.s, 'products', 0)).status, 'Opened');
    d.s.expectRefusals(502);
    const refused = await press(d.s, 'products', 1);
    assert.equal(refused.status, "couldn't open it: Permission denied (os error 13)");
    assert.equal(refused.statusErr, true);
    assert.equal((await press(d.s, 'products', 4)).status, 'Opened in its own window');
    assert.equal((await press(d.s, 'products', 4)).status, 'Already open');

    // MARLOCK brings the Tools window forward without asking the helper anything.
    const asked = d.s.requests.length;
    await d.s.evaluate(() => OS.wm.close(OS.wm.byApp('tools')[0]));
    await d.s.clock.runFor(200);
    await press(d.s, 'products', 2, { settle: false });
    assert.equal(await d.s.evaluate(() => OS.wm.byApp('tools').filter((w) => !w.closing).length), 1);
    assert.equal(d.s.requests.slice(asked).some((u) => u.includes('/v1/products/open')), false);

    assert.deepEqual(d.beside.starts().map((w) => w.args[1]), ['mk', 'cor-music']);
  } finally {
    await d.close();
  }
});
