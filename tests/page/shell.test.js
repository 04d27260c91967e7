'use strict';
// The desktop shell on the browser-only build with the stand-in apps: the dock's order,
// pins, clicks, magnification and previews; menus, their placement and keys; the
// right-click rules; the menu bar's pill; and actions whose app is not here.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const DEFAULT_DOCK = ['terminal', 'files', 'workbench', 'settings', 'monitor', 'assistant', 'mail', 'chat'];

const dock = (s) => s.evaluate(() => [...document.querySelectorAll('.dock-item')].map((b) => b.dataset.app));
const menuItems = (s) => s.evaluate(() => [...document.querySelectorAll('.menu > *')].map((n) => {
  if (n.classList.contains('menu-sep')) return '-';
  if (n.classList.contains('menu-head')) return '# ' + n.textContent;
  return (n.querySelector('.menu-check').textContent ? '✓ ' : '') + n.querySelector('.menu-label').textContent + (n.disabled ? ' (off)' : '');
}));
const open = (s, id) => s.evaluate((i) => OS.wm.open(i).id, id);

test('the dock: pinned apps in registration order, then the apps of open windows, never a hidden one', () => withDesk(browser, {}, async (s) => {
  assert.deepEqual(await dock(s), DEFAULT_DOCK);
  await open(s, 'models');
  await open(s, 'about');
  await open(s, 'mail-compose');
  await open(s, 'audit');
  assert.deepEqual(await dock(s), [...DEFAULT_DOCK, 'models', 'audit']);
  assert.deepEqual(await s.evaluate(() => document.querySelector('.dock-item[data-app="audit"]').classList.contains('is-front')), true);
  assert.deepEqual(await s.evaluate(() => document.querySelectorAll('.dock-dot').length), 2);
}));

test('pins: a pinned app takes its registration place, an unpinned one stays while its window is open', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => OS.setPinned(OS.app('models'), true));
  assert.deepEqual(await dock(s), ['terminal', 'files', 'workbench', 'settings', 'monitor', 'assistant', 'mail', 'models', 'chat']);
  assert.deepEqual(await s.evaluate(() => OS.store.get('dockPins')), [...DEFAULT_DOCK, 'models']);

  await s.evaluate(() => OS.setPinned(OS.app('terminal'), false));
  assert.equal((await dock(s)).includes('terminal'), false);
  await open(s, 'terminal');
  assert.deepEqual((await dock(s)).slice(-1), ['terminal']);

  // Through the app menu, as a person does it.
  await s.page.click('.dock-item[data-app="files"]', { button: 'right' });
  assert.deepEqual(await menuItems(s), ['Open', '-', 'Remove from Dock']);
  await s.page.click('.menu-item:has-text("Remove from Dock")');
  assert.equal((await dock(s)).includes('files'), false);
}));

test('after the first pin change an app hidden at that moment no longer counts as pinned', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    OS.app('mail').hidden = true;
    OS.setPinned(OS.app('models'), true);
    OS.app('mail').hidden = false;
    OS.shell.render();
  });
  assert.deepEqual(await dock(s), ['terminal', 'files', 'workbench', 'settings', 'monitor', 'assistant', 'models', 'chat']);
  assert.equal(await s.evaluate(() => OS.isPinned(OS.app('mail'))), false);
}));

test('clicking the front app minimises all its windows; again brings them back in their old order', () => withDesk(browser, {}, async (s) => {
  const a = await open(s, 'files');
  const b = await open(s, 'files');
  const t = await open(s, 'terminal');
  await s.evaluate(([x]) => OS.wm.focus(OS.wm.list().find((w) => w.id === x)), [b]);
  const order = () => s.evaluate(() => OS.wm.list().filter((w) => w.state !== 'min').sort((p, q) => p.z - q.z).map((w) => w.id));
  assert.deepEqual(await order(), [a, t, b]);
  await s.page.click('.dock-item[data-app="files"]');
  assert.deepEqual(await s.evaluate(() => OS.wm.byApp('files').map((w) => w.state)), ['min', 'min']);
  assert.equal(await s.evaluate(() => document.querySelector('.dock-item[data-app="files"] .dock-dot').classList.contains('is-min')), true);
  await s.page.click('.dock-item[data-app="files"]');
  assert.deepEqual(await order(), [t, a, b]);
  assert.equal(await s.evaluate(() => OS.wm.active().id), b);
  // An app without windows opens one; a front app with a minimised window comes forward.
  await s.page.click('.dock-item[data-app="monitor"]');
  assert.equal(await s.evaluate(() => OS.wm.active().app.id), 'monitor');
}));

test('the dock magnifies under the pointer while motion is on, and not without it', async () => {
  for (const motion of [true, false]) {
    await withDesk(browser, { storage: { motion } }, async (s) => {
      const item = await s.evaluate(() => {
        const r = document.querySelector('.dock-item[data-app="settings"]').getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      await s.page.mouse.move(item.x, item.y);
      const got = await s.evaluate(() => ({
        here: document.querySelector('.dock-item[data-app="settings"]').style.transform,
        next: document.querySelector('.dock-item[data-app="monitor"]').style.transform,
        far: document.querySelector('.dock-item[data-app="chat"]').style.transform,
      }));
      if (motion) {
        assert.match(got.here, /^translateY\(-9\.2\d*px\) scale\(1\.42\)$/);
        assert.match(got.next, /scale\(1\.22\d*\)$/, 'a neighbour 56 px away grows less');
        assert.match(got.far, /^translateY\(0px\) scale\(1\)$|^$/);
        await s.page.mouse.move(item.x, 10);
        assert.equal(await s.evaluate(() => document.querySelector('.dock-item[data-app="settings"]').style.transform), '');
        // The launch button keeps its own hover rule: magnified, its plate would reach into
        // the launcher above it.
        await s.page.hover('.dock-launch');
        assert.deepEqual(await s.evaluate(() => ({
          launch: document.querySelector('.dock-launch').style.transform,
          first: /scale\(1\.\d+\)$/.test(document.querySelector('.dock-item').style.transform),
        })), { launch: '', first: true });
      } else {
        assert.deepEqual(got, { here: '', next: '', far: '' });
      }
    });
  }
});

test('previews copy at most three windows without ids or radio group names; the real radio stays checked', () => withDesk(browser, {}, async (s) => {
  for (let i = 0; i < 4; i++) await open(s, 'files');
  await s.evaluate(() => {
    const w = OS.wm.byApp('files')[0];
    w.body.appendChild(OS.h('input#pick-a', { type: 'radio', name: 'pick', value: 'a', checked: true }));
    w.body.appendChild(OS.h('input#pick-b', { type: 'radio', name: 'pick', value: 'b' }));
    const c = OS.h('canvas#pic', { width: 4, height: 4 });
    c.getContext('2d').fillStyle = '#f00';
    c.getContext('2d').fillRect(0, 0, 4, 4);
    w.body.appendChild(c);
    OS.wm.minimize(OS.wm.byApp('files')[1]);
  });
  await s.page.hover('.dock-item[data-app="files"]');
  const got = await s.evaluate(() => {
    const peeks = [...document.querySelectorAll('.dock-item[data-app="files"] .peek')];
    const copy = peeks[0].querySelector('.win');
    return {
      count: peeks.length,
      faded: peeks.map((p) => p.classList.contains('is-min')),
      sizes: peeks.map((p) => [p.style.width, p.style.height]),
      ids: peeks.reduce((n, p) => n + p.querySelectorAll('[id]').length + (p.firstChild.id ? 1 : 0), 0),
      names: [...copy.querySelectorAll('input')].map((i) => i.getAttribute('name')),
      copyChecked: copy.querySelector('input').checked,
      realChecked: document.getElementById('pick-a').checked,
      classes: [...copy.classList].sort(),
      hidden: copy.getAttribute('aria-hidden'),
      red: [...copy.querySelector('canvas').getContext('2d').getImageData(0, 0, 1, 1).data],
      byId: document.getElementById('pick-a').closest('.peek') === null,
      // Set as the window itself is, not in the tip's mono, centred, one-line text.
      look: ['fontFamily', 'fontSize', 'textAlign', 'whiteSpace'].map((k) => getComputedStyle(copy.querySelector('.win-body'))[k] === getComputedStyle(OS.wm.byApp('files')[0].body)[k]),
    };
  });
  assert.equal(got.count, 3);
  assert.deepEqual(got.faded, [false, true, false]);
  assert.deepEqual(got.sizes, [['168px', '110px'], ['168px', '110px'], ['168px', '110px']]);
  assert.equal(got.ids, 0);
  assert.deepEqual(got.names, [null, null]);
  assert.equal(got.copyChecked, true);
  assert.equal(got.realChecked, true);
  assert.deepEqual(got.classes, ['win']);
  assert.equal(got.hidden, 'true');
  assert.deepEqual(got.red, [255, 0, 0, 255]);
  assert.equal(got.byId, true);
  assert.deepEqual(got.look, [true, true, true, true]);
}));

test('menus: a second click closes, another button replaces, Escape and arrows act on the open one', () => withDesk(browser, {}, async (s) => {
  const openOwner = () => s.evaluate(() => [...document.querySelectorAll('.is-open')].map((b) => b.dataset.menu || b.className));
  await s.page.click('.bar-menu[data-menu="file"]');
  assert.deepEqual(await openOwner(), ['file']);
  await s.page.click('.bar-menu[data-menu="file"]');
  assert.equal(await s.evaluate(() => document.querySelectorAll('.menu').length), 0);
  await s.page.click('.bar-menu[data-menu="file"]');
  await s.page.click('.bar-menu[data-menu="window"]');
  assert.deepEqual(await openOwner(), ['window']);
  // No window: the five actions are off and the list says so.
  assert.deepEqual(await menuItems(s), ['Minimize (off)', 'Maximize (off)', 'Snap left (off)', 'Snap right (off)', 'Roll up (off)', '-', 'No open windows (off)']);
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await s.evaluate(() => document.activeElement.className), 'bar-menu is-open', 'no enabled item: the focus stays');
  await s.page.keyboard.press('Escape');
  assert.equal(await s.evaluate(() => document.querySelectorAll('.menu').length), 0);
  assert.equal(await s.evaluate(() => document.activeElement.dataset.menu), 'window');

  await s.page.click('.bar-menu[data-menu="view"]');
  const focused = () => s.evaluate(() => document.activeElement.querySelector('.menu-label').textContent);
  assert.equal(await focused(), 'Corvane');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'Console', 'up from the first wraps to the last');
  await s.page.keyboard.press('ArrowDown');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Sunset Circuit');
  await s.page.keyboard.press('Enter');
  assert.equal(await s.evaluate(() => [OS.state.theme, document.documentElement.dataset.theme, document.querySelectorAll('.menu').length].join()), 'sunset,sunset,0');
  // A press outside closes a menu.
  await s.page.click('.bar-menu[data-menu="edit"]');
  await s.page.mouse.click(600, 400);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.menu').length), 0);
}));

test('a menu stays 6 px inside the screen at its edges', () => withDesk(browser, {}, async (s) => {
  const box = () => s.evaluate(() => {
    const r = document.querySelector('.menu').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: r.width, h: r.height };
  });
  await s.page.mouse.click(1275, 790, { button: 'right' });
  let r = await box();
  assert.equal(r.right, 1280 - 6);
  assert.equal(r.bottom, 800 - 6);
  await s.page.mouse.click(300, 200, { button: 'right' });
  r = await box();
  assert.deepEqual([r.left, r.top], [300, 200], 'at the pointer when it fits');
  // The theme menu lines up with its button's right side, 4 px under it.
  await s.page.click('.bar-theme');
  const theme = await s.evaluate(() => document.querySelector('.bar-theme').getBoundingClientRect().toJSON());
  r = await box();
  assert.equal(r.right, theme.right);
  assert.equal(r.top, theme.bottom + 4);
  // The skull menu at the left edge is kept 6 px in.
  await s.evaluate(() => { document.querySelector('.bar-skull').style.marginLeft = '-40px'; });
  await s.page.click('.bar-skull', { position: { x: 42, y: 10 } });
  r = await box();
  assert.equal(r.left, 6);
}));

test('right-click: the browser keeps text fields and selections; windows give none; the desktop its menu', () => withDesk(browser, {}, async (s) => {
  const id = await open(s, 'files');
  await s.evaluate((i) => {
    const w = OS.wm.list().find((x) => x.id === i);
    w.body.appendChild(OS.h('input.field', { type: 'text' }));
    w.body.appendChild(OS.h('p.words', 'some words here'));
  }, id);
  const rightClick = async (selector) => {
    // Kept from before the shell sees it; read once the dispatch is over.
    await s.evaluate(() => window.addEventListener('contextmenu', (e) => { window.lastMenu = e; }, { once: true, capture: true }));
    await s.page.click(selector, { button: 'right' });
    return s.evaluate(() => ({ prevented: window.lastMenu.defaultPrevented, menu: document.querySelectorAll('.menu').length }));
  };
  assert.deepEqual(await rightClick('.win .field'), { prevented: false, menu: 0 });
  assert.deepEqual(await rightClick('.win .words'), { prevented: true, menu: 0 });
  await s.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('.win .words'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  assert.deepEqual(await rightClick('.win .words'), { prevented: false, menu: 0 });
  await s.evaluate(() => getSelection().removeAllRanges());

  assert.deepEqual(await rightClick('.win-title'), { prevented: true, menu: 1 });
  assert.deepEqual(await menuItems(s), ['Minimize', 'Maximize', 'Snap left', 'Snap right', 'Roll up', '-', 'Close']);
  await s.page.click('.menu-item:has-text("Close")');
  await s.clock.runFor(200);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);

  assert.deepEqual(await rightClick('.desk-icons'), { prevented: true, menu: 1 });
  assert.deepEqual(await menuItems(s), [
    'New terminal', 'Open Files', 'Apps and commands', '-', '# Theme',
    '✓ Corvane', 'Sunset Circuit', 'Phosphor', 'Bone', 'Gloss', '✓ System widget', 'Tidy up icons', '-', 'Settings…', 'About Corvane OS',
  ]);
  assert.deepEqual(await rightClick('.dock-launch'), { prevented: true, menu: 1 });
  assert.deepEqual(await menuItems(s), ['Apps and commands']);
  assert.deepEqual(await rightClick('.bar-clock'), { prevented: true, menu: 0 });

  await open(s, 'settings');
  await rightClick('.desk-icon[data-app="settings"]');
  assert.deepEqual(await menuItems(s), ['Show', 'Minimize', 'Close', '-', 'Remove from Dock']);
  await s.evaluate(() => OS.wm.open('files') && OS.wm.open('files'));
  await rightClick('.dock-item[data-app="files"]');
  assert.deepEqual(await menuItems(s), ['New window', 'Minimize', 'Close all windows', '-', 'Remove from Dock']);
}));

test('the pill, theme and language buttons and the front app name follow the desktop', () => withDesk(browser, {}, async (s) => {
  const bar = () => s.evaluate(() => ({
    app: document.querySelector('.bar-app').textContent,
    pill: document.querySelector('.bar-pill-text').textContent,
    title: document.querySelector('.bar-pill').title,
    theme: document.querySelector('.bar-theme-name').textContent,
    langs: [...document.querySelectorAll('.bar-lang button')].map((b) => b.textContent + (b.getAttribute('aria-pressed') === 'true' ? '*' : '')),
  }));
  assert.deepEqual(await bar(), {
    app: 'Desktop', pill: 'demo fleet · 6 hosts · ok', title: 'Fleet monitor (demo data)', theme: 'Corvane', langs: ['EN*', 'ES'],
  });
  await open(s, 'monitor');
  await s.page.click('.bar-lang button[data-lang="es"]');
  await s.evaluate(() => OS.set('theme', 'phosphor'));
  assert.deepEqual(await bar(), {
    app: 'Monitor del sistema', pill: 'flota demo · 6 hosts · ok', title: 'Monitor de la flota (datos de muestra)', theme: 'Fósforo', langs: ['EN', 'ES*'],
  });
  assert.equal(await s.evaluate(() => document.documentElement.lang), 'es');
  // The pill opens System Monitor.
  await s.evaluate(() => OS.wm.closeAll());
  await s.clock.runFor(200);
  await s.page.click('.bar-pill');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['monitor']);
}));

test('an action whose app is not here says so and opens nothing', () => withDesk(browser, { apps: { only: ['settings'] } }, async (s) => {
  await s.page.click('.bar-menu[data-menu="file"]');
  await s.page.click('.menu-item:has-text("New terminal")');
  await s.page.keyboard.press('Control+Alt+KeyT');
  const notes = await s.evaluate(() => [...document.querySelectorAll('.shell-note')].map((n) => n.textContent));
  assert.deepEqual(notes, ['no app called “terminal”. Try: apps', 'no app called “terminal”. Try: apps']);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);
  await s.clock.runFor(4000);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.shell-note').length), 0);
  // The one that is here opens from the skull menu.
  await s.page.click('.bar-skull');
  await s.page.click('.menu-item:has-text("Settings…")');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['settings']);
}));
