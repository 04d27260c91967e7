'use strict';
// The start-up script's address keys, one visit at a time, on the browser-only build
// with the stand-in apps. The viewport is 1280 by 800: the work area starts at 32 and
// is 676 high.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const visit = (hash, fn, opts = {}) => withDesk(browser, { hash: 'boot=0&' + hash, ...opts }, fn);
const windows = (s) => s.evaluate(() => OS.wm.list().map((w) => ({ app: w.app.id, id: w.id, x: w.x, y: w.y, w: w.w, h: w.h })));
const calls = (s) => s.evaluate(() => window.appCalls);

test('theme, lang, widget, blur and motion hold for this visit and are not stored', async () => {
  await visit('theme=sunset&lang=es&widget=0&blur=0&motion=0', async (s) => {
    const got = await s.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      lang: document.documentElement.lang,
      classes: [...document.documentElement.classList].sort(),
      widget: document.getElementById('widget').hidden,
      app: document.querySelector('.bar-app').textContent,
      stored: [OS.store.get('theme', null), OS.store.get('lang', null), OS.store.get('widget', null)],
    }));
    assert.deepEqual(got, {
      theme: 'sunset', lang: 'es', classes: ['no-blur', 'no-motion'], widget: true, app: 'Escritorio', stored: ['bone', null, null],
    });
  }, { storage: { theme: 'bone' } });

  // Values that name nothing leave the stored settings; an empty value is no key at all.
  await visit('theme=nope&lang=fr&widget=&blur=1&motion', async (s) => {
    const got = await s.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      lang: OS.state.lang,
      widget: OS.state.widget,
      blur: OS.state.blur,
      motion: OS.state.motion,
    }));
    assert.deepEqual(got, { theme: 'bone', lang: 'es', widget: false, blur: true, motion: true });
  }, { storage: { theme: 'bone', lang: 'es', widget: false, blur: false, motion: false } });
});

test('open opens each app in order, shot gives the screenshot rectangles, unknown ids open nothing', async () => {
  await visit('open=workbench,nope,settings,monitor,terminal,files&shot=1', async (s) => {
    const W = 1280;
    const H = 676;
    const top = 32;
    assert.deepEqual((await windows(s)).map(({ app, x, y, w, h }) => ({ app, x, y, w, h })), [
      { app: 'workbench', x: Math.round(0.08 * W), y: top + 18, w: Math.min(1100, 0.8 * W), h: Math.min(680, H - 40) },
      { app: 'settings', x: Math.round(0.1 * W), y: top + 22, w: Math.min(760, 0.52 * W), h: Math.min(520, 0.66 * H) },
      { app: 'monitor', x: Math.round(0.47 * W), y: top + Math.round(0.22 * H), w: Math.min(680, 0.46 * W), h: Math.min(540, 0.74 * H) },
      { app: 'terminal', x: Math.round(0.16 * W), y: top + Math.round(0.38 * H), w: Math.min(600, 0.42 * W), h: Math.min(420, 0.56 * H) },
      // No rectangle of its own: the window manager's cascade, the fifth window.
      { app: 'files', x: 96 + 4 * 28, y: top + 36 + 4 * 26, w: 640, h: 420 },
    ]);
  });
  await visit('open=terminal,terminal', async (s) => {
    assert.deepEqual((await windows(s)).map((w) => [w.app, w.x, w.y]), [['terminal', 96, 68], ['terminal', 124, 94]]);
  });
});

test('pane, edit and run reach the windows that open opened, and only those', async () => {
  await visit('open=terminal,settings,workbench&pane=about&edit=~/a.txt,~/b%20c.txt&run=ls -la;pwd', async (s) => {
    const [term, settings, bench] = (await windows(s)).map((w) => w.id);
    assert.deepEqual(await calls(s), [
      ['settings', settings, 'show', 'about'],
      ['workbench', bench, 'openFile', '~/a.txt'],
      ['workbench', bench, 'openFile', '~/b c.txt'],
      ['terminal', term, 'run', 'ls -la'],
      ['terminal', term, 'run', 'pwd'],
    ]);
  });
  // Without open there is no Workbench or Terminal to take them.
  await visit('pane=about&edit=~/a.txt&run=ls', async (s) => {
    assert.deepEqual(await calls(s), []);
    assert.deepEqual(await windows(s), []);
  });
});

test('console opens the console and enters each line as if typed', async () => {
  await visit('console=echo hello there;theme bone', async (s) => {
    const got = await s.evaluate(() => ({
      open: OS.console.isOpen(),
      lines: [...document.querySelectorAll('.con-out p')].map((p) => p.textContent),
      theme: OS.state.theme,
    }));
    assert.equal(got.open, true);
    assert.deepEqual(got.lines.slice(1), ['cor@vane:~# echo hello there', 'hello there', 'cor@vane:~# theme bone', 'theme: Bone']);
    assert.equal(got.theme, 'bone');
  });
});

test('focus brings the first window of an app to the front', async () => {
  await visit('open=files,terminal,files&focus=files', async (s) => {
    const [first] = (await windows(s)).map((w) => w.id);
    assert.equal(await s.evaluate(() => OS.wm.active().id), first);
    assert.equal(await s.evaluate(() => document.querySelector('.bar-app').textContent), 'Files');
  });
});

test('launcher opens the launcher for any value, menu opens the named menu', async () => {
  for (const hash of ['launcher=0', 'launcher']) {
    await visit(hash, async (s) => {
      await s.clock.runFor(20);
      const got = await s.evaluate(() => ({
        hidden: document.getElementById('launcher').hidden,
        open: document.getElementById('launcher').classList.contains('is-open'),
        expanded: document.querySelector('.dock-launch').getAttribute('aria-expanded'),
        focus: document.activeElement.className,
      }));
      assert.deepEqual(got, { hidden: false, open: true, expanded: 'true', focus: 'launch-search' }, hash);
    });
  }
  for (const [menu, owner, first] of [['view', '.bar-menu[data-menu="view"]', 'Corvane'], ['skull', '.bar-skull', 'About Corvane OS'], ['nope', null, null]]) {
    await visit('menu=' + menu, async (s) => {
      const got = await s.evaluate((sel) => ({
        menus: document.querySelectorAll('.menu').length,
        owner: sel ? document.querySelector(sel).classList.contains('is-open') : null,
        first: document.querySelector('.menu .menu-label') && document.querySelector('.menu .menu-label').textContent,
      }), owner);
      assert.deepEqual(got, { menus: owner ? 1 : 0, owner: owner ? true : null, first }, menu);
    });
  }
});

test('a broken percent escape keeps its raw text and the desktop still starts', async () => {
  await visit('open=workbench&edit=~/x%ZZ.txt,~/y.txt&lang=es&the%ZZkey=1', async (s) => {
    const bench = (await windows(s))[0].id;
    assert.deepEqual(await calls(s), [
      ['workbench', bench, 'openFile', '~/x%ZZ.txt'],
      ['workbench', bench, 'openFile', '~/y.txt'],
    ]);
    assert.equal(await s.evaluate(() => OS.state.lang), 'es');
    assert.equal(await s.evaluate(() => document.querySelectorAll('#bar, #dock, #desk').length), 3);
  });
});
