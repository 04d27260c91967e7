'use strict';
// Desktop icons and the system widget on the browser-only build: the icons' columns,
// dragging on the 8 px grid inside the desktop, tidying up; the widget's figures, its
// hide button, and its stored offset kept inside the screen; the line chart.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk, until } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const places = (s) => s.evaluate(() => Object.fromEntries([...document.querySelectorAll('.desk-icon')].map((i) => [i.dataset.app, i.style.transform])));
const place = async (s, app) => (await places(s))[app];

async function dragIcon(s, app, dx, dy, { release = true } = {}) {
  const at = await s.evaluate((a) => {
    const r = document.querySelector(`.desk-icon[data-app="${a}"] .tile`).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, app);
  await s.page.mouse.move(at.x, at.y);
  await s.page.mouse.down();
  await s.page.mouse.move(at.x + dx, at.y + dy, { steps: 3 });
  if (release) await s.page.mouse.up();
}

test('one icon per visible app in columns 104 px apart; stored places win', () => withDesk(browser, { storage: { icons: { files: { x: 400, y: 16 }, mail: 'junk' } } }, async (s) => {
  const got = await places(s);
  assert.deepEqual(Object.keys(got), ['terminal', 'files', 'workbench', 'settings', 'monitor', 'assistant', 'mail', 'models', 'chat', 'audit']);
  assert.equal(got.terminal, 'translate(20px, 20px)');
  assert.equal(got.files, 'translate(400px, 16px)');
  assert.equal(got.workbench, 'translate(20px, 228px)');
  // Six fit in the 676 px layer; the seventh starts the next column.
  assert.equal(got.mail, 'translate(124px, 20px)');
  assert.equal(await s.evaluate(() => document.querySelector('.desk-icon[data-app="monitor"] .desk-label').textContent), 'System Monitor');
}));

test('dragging: 3 px moves nothing, a drop lands on the 8 px grid, the desktop edges hold', () => withDesk(browser, {}, async (s) => {
  await dragIcon(s, 'terminal', 2, 1);
  assert.equal(await place(s, 'terminal'), 'translate(20px, 20px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('icons', null)), null);
  assert.equal(await s.evaluate(() => document.querySelector('.desk-icon.is-sel').dataset.app), 'terminal');

  await dragIcon(s, 'terminal', 103, 51);
  assert.equal(await place(s, 'terminal'), 'translate(120px, 72px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('icons')), { terminal: { x: 120, y: 72 } });

  // The layer is 1280 by 676: icons stop 96 px from its right and bottom sides.
  await dragIcon(s, 'files', 3000, 3000, { release: false });
  assert.equal(await place(s, 'files'), 'translate(1184px, 580px)');
  await s.page.mouse.up();
  assert.equal(await place(s, 'files'), 'translate(1184px, 576px)', 'on the grid and still inside');
  await dragIcon(s, 'files', -3000, -3000);
  assert.equal(await place(s, 'files'), 'translate(0px, 0px)');
  assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.desk-icon.is-sel')].map((i) => i.dataset.app)), ['files']);

  // Tidy up puts every icon back in its column.
  await s.page.mouse.click(640, 400, { button: 'right' });
  await s.page.click('.menu-item:has-text("Tidy up icons")');
  assert.equal(await place(s, 'terminal'), 'translate(20px, 20px)');
  assert.equal(await place(s, 'files'), 'translate(20px, 124px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('icons')), {});
}));

// Each icon under another in its column, with its gap in px to the one above.
function iconGaps() {
  const columns = {};
  for (const icon of document.querySelectorAll('.desk-icon')) {
    const box = icon.getBoundingClientRect();
    (columns[box.left] = columns[box.left] || []).push([icon.dataset.app, box]);
  }
  const gaps = [];
  for (const column of Object.values(columns)) {
    column.sort((a, b) => a[1].top - b[1].top);
    for (let k = 1; k < column.length; k++) gaps.push([column[k][0], Math.round(column[k][1].top - column[k - 1][1].bottom)]);
  }
  return gaps;
}

test('a label of two lines pushes the icons below it down: every icon stands 8 px under the one above', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => document.fonts.ready);
  assert.equal(await s.evaluate(() => document.querySelector('.desk-icon[data-app="monitor"]').offsetHeight > 100), true, 'System Monitor takes two lines');
  // The icons are placed again as the labels take their heights from the fonts.
  let gaps = await s.evaluate(iconGaps);
  for (let i = 0; i < 50 && gaps.some(([, gap]) => gap !== 8); i++) {
    await new Promise((r) => setTimeout(r, 20));
    gaps = await s.evaluate(iconGaps);
  }
  assert.deepEqual(gaps.filter(([, gap]) => gap !== 8), []);
}));

test('an icon stored beyond a smaller screen shows inside it, and a drag moves it from there', () => withDesk(browser, { storage: { icons: { files: { x: 3000, y: 2000 } } } }, async (s) => {
  // The layer is 1280 by 676: as far in as a drag may take an icon.
  assert.equal(await place(s, 'files'), 'translate(1184px, 580px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('icons')), { files: { x: 3000, y: 2000 } }, 'kept for a bigger screen');
  await dragIcon(s, 'files', -200, -100);
  assert.equal(await place(s, 'files'), 'translate(984px, 480px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('icons')), { files: { x: 984, y: 480 } });
}));

test('a double click or Enter on an icon opens its app', () => withDesk(browser, {}, async (s) => {
  await s.page.dblclick('.desk-icon[data-app="files"]');
  await s.page.focus('.desk-icon[data-app="chat"]');
  await s.page.keyboard.press('Enter');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['files', 'chat']);
}));

const widget = (s) => s.evaluate(() => {
  const w = document.getElementById('widget');
  return {
    hidden: w.hidden,
    real: w.classList.contains('is-real'),
    badge: w.querySelector('.wg-demo').textContent,
    cpu: w.querySelector('.wg-stat b').textContent,
    threat: w.querySelector('.wg-tv').textContent,
    commits: [...w.querySelectorAll('.wg-commits li')].map((li) => li.textContent),
    transform: w.style.transform,
  };
});

test('the widget on the sample host: demo badge, three commits, figures at every tick; its button hides it', () => withDesk(browser, {}, async (s) => {
  const first = await widget(s);
  assert.equal(first.hidden, false);
  assert.equal(first.real, false);
  assert.equal(first.badge, 'demo data');
  assert.deepEqual(first.commits, [
    'c41e9a2 shell: windows snap to halves with Alt+[ and Alt+]',
    '9b07d1f console: the same commands in Terminal and the drop-down',
    '5e2a8c0 themes: Sunset Circuit, Phosphor, Bone and Gloss',
  ]);
  assert.equal(await s.evaluate(() => document.querySelector('.wg-head').textContent), 'Recent commits · ~/bench/corvane-os');
  const stats = await s.evaluate(() => OS.host.stats());
  assert.equal(first.cpu, Math.round(stats.cpu) + '%');
  assert.equal(first.threat, stats.threat + ' / 100');
  await s.clock.runFor(1000);
  const next = await s.evaluate(() => OS.host.stats());
  assert.equal((await widget(s)).cpu, Math.round(next.cpu) + '%');

  await s.page.click('.wg-hide');
  assert.equal((await widget(s)).hidden, true);
  assert.equal(await s.evaluate(() => OS.store.get('widget')), false);
  await s.page.click('.bar-menu[data-menu="view"]');
  await s.page.click('.menu-item:has-text("System widget")');
  assert.equal((await widget(s)).hidden, false);
}));

test('the widget is dragged by its header, and a stored offset is kept inside a smaller screen', () => withDesk(browser, {}, async (s) => {
  const head = await s.evaluate(() => {
    const r = document.querySelector('.wg-bar strong').getBoundingClientRect();
    return { x: r.left + 5, y: r.top + 5 };
  });
  await s.page.mouse.move(head.x, head.y);
  await s.page.mouse.down();
  await s.page.mouse.move(head.x - 300, head.y + 100, { steps: 3 });
  await s.page.mouse.up();
  assert.equal((await widget(s)).transform, 'translate(-300px, 100px)');
  assert.deepEqual(await s.evaluate(() => OS.store.get('widgetPos')), { x: -300, y: 100 });

  // Far beyond the top left: held at the left side and just under the menu bar.
  await s.evaluate(() => { OS.store.set('widgetPos', { x: -5000, y: -5000 }); OS.shell.placeWidget(); });
  assert.equal((await widget(s)).transform, 'translate(-972px, -20px)');

  // Stored on a wide screen, then the screen shrinks: back inside, above the dock.
  await s.evaluate(() => { OS.store.set('widgetPos', { x: 10, y: 300 }); OS.shell.placeWidget(); });
  assert.equal((await widget(s)).transform, 'translate(10px, 300px)');
  await s.page.setViewportSize({ width: 900, height: 600 });
  // The resize event reaches the page a moment after the viewport changes.
  await until(s, () => innerHeight === 600, undefined, { what: 'the smaller viewport' });
  await until(s, () => document.getElementById('widget').style.transform !== 'translate(10px, 300px)', undefined,
    { what: 'the widget placed again' });
  const h = await s.evaluate(() => document.getElementById('widget').offsetHeight);
  assert.equal((await widget(s)).transform, `translate(10px, ${Math.max(0, 600 - 92 - 52 - h)}px)`);
}));

test('OS.spark draws lines from 0 to 100, skips empty and one-value series, and adds guides on request', () => withDesk(browser, {}, async (s) => {
  const got = await s.evaluate(() => {
    const c = OS.h('canvas', { width: 100, height: 40 });
    document.body.appendChild(c);
    c.style.cssText = 'position:fixed;left:0;top:0;width:100px;height:40px';
    const ink = () => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
      return n;
    };
    OS.spark(c, [[], [50]]);
    const blank = ink();
    OS.spark(c, [[], [], [0, 100]]);
    const line = ink();
    OS.spark(c, [], { grid: true });
    const rows = [];
    const d = c.getContext('2d').getImageData(0, 0, 100, 40).data;
    for (let y = 0; y < 40; y++) if (d[(y * 100 + 50) * 4 + 3]) rows.push(y);
    return { blank, line, rows };
  });
  assert.equal(got.blank, 0);
  assert.ok(got.line > 100, 'the third series draws');
  assert.deepEqual(got.rows, [10, 20, 30]);
}));
