'use strict';
// The window manager in a real browser: placement, stacking and focus, drags and
// resizes with the mouse and by touch, snapping, rolling up, maximise and minimise
// round trips, closing, and an app that fails while opening. Every timed step runs on
// Playwright's clock. The viewport is 1280 by 800, so the work area is x 0, y 32,
// 1280 wide and 676 high (800 less the 32 px menu bar and the 92 px dock).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');

const AREA = { x: 0, y: 32, w: 1280, h: 676 };

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// Fixture apps and a log of the bus events and controller calls.
function fixtures() {
  // Style transitions run on the wall clock, not on the test's: without them a window
  // is drawn where its record says at once, so the pointer finds its buttons.
  document.head.appendChild(OS.h('style', { text: '*, *::before, *::after { transition: none !important; }' }));
  window.log = [];
  const note = (entry) => window.log.push(entry);
  OS.on('windows', () => note('windows'));
  OS.on('focus', (w) => note('focus ' + (w ? w.id : null)));
  const controller = (win) => ({
    close: () => note('close ' + win.id),
    resize: () => note('resize ' + win.id),
    refresh: () => note('refresh ' + win.id),
  });
  OS.registerApp({
    id: 'pad',
    title: { en: 'Pad', es: 'Bloc' },
    size: { w: 500, h: 300, minW: 320, minH: 200 },
    open(win) {
      win.body.appendChild(OS.h('input.field', { type: 'text' }));
      return controller(win);
    },
  });
  OS.registerApp({ id: 'solo', title: 'Solo', single: true, open: () => null });
  OS.registerApp({ id: 'big', title: 'Big', size: { w: 5000, h: 5000 }, open: () => null });
  OS.registerApp({
    id: 'boom',
    title: 'Boom',
    open(win) {
      win.body.appendChild(OS.h('p', 'half built'));
      throw new Error('no disk');
    },
  });
  // Plain views of the records, for comparing from the test.
  window.rect = (w) => ({ x: w.x, y: w.y, w: w.w, h: w.h });
  window.view = (w) => ({
    id: w.id,
    state: w.state,
    shaded: w.shaded,
    rect: window.rect(w),
    transform: w.el.style.transform,
    width: w.el.style.width,
    height: w.el.style.height,
    classes: [...w.el.classList].filter((c) => c !== 'win').sort(),
  });
  window.byId = (id) => OS.wm.list().find((w) => w.id === id);
}

function withDesk(fn, opts = {}) {
  return browser.withFile(async (s) => {
    await s.stopClock();
    await s.evaluate(fixtures);
    return fn(s);
  }, { clock: { time: 0 }, hash: 'boot=0', ...opts });
}

const open = (s, app, rect) => s.evaluate(([a, r]) => OS.wm.open(a, r ? { rect: r } : undefined).id, [app, rect]);
const view = (s, id) => s.evaluate((i) => window.view(window.byId(i)), id);
const takeLog = (s) => s.evaluate(() => window.log.splice(0));
const call = (s, fn, id, ...args) => s.evaluate(([f, i, a]) => OS.wm[f](window.byId(i), ...a), [fn, id, args]);

// The centre of the first element matching a selector inside a window.
async function centre(s, id, selector) {
  return s.evaluate(([i, sel]) => {
    const r = window.byId(i).el.querySelector(sel).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, [id, selector]);
}

async function drag(s, from, dx, dy, steps = 4) {
  await s.page.mouse.move(from.x, from.y);
  await s.page.mouse.down();
  await s.page.mouse.move(from.x + dx, from.y + dy, { steps });
  await s.page.mouse.up();
}

test('windows open in a cascade, cut to the work area, with the bar and handles in place', () => withDesk(async (s) => {
  const ids = [];
  for (let i = 0; i < 8; i++) ids.push(await open(s, 'pad'));
  const rects = [];
  for (const id of ids) rects.push((await view(s, id)).rect);
  for (let n = 0; n < 7; n++) assert.deepEqual(rects[n], { x: 96 + n * 28, y: 68 + n * 26, w: 500, h: 300 });
  assert.deepEqual(rects[7], rects[0], 'the eighth window lands where the first did');
  assert.deepEqual(ids, ['w1', 'w2', 'w3', 'w4', 'w5', 'w6', 'w7', 'w8']);

  const first = await s.evaluate(() => {
    const w = window.byId('w1');
    return {
      attrs: ['role', 'data-app', 'tabindex', 'aria-label'].map((n) => w.el.getAttribute(n)),
      bar: [...w.bar.children].map((c) => c.className),
      buttons: [w.btnMin, w.btnMax, w.btnClose].map((b) => [b.className, b.title, b.getAttribute('aria-label'), b.children.length]),
      edges: [...w.el.querySelectorAll('.win-rz')].map((h) => h.className + ' ' + h.dataset.edge),
      inLayer: w.el.parentNode === document.getElementById('wins'),
      body: w.body.className,
    };
  });
  assert.deepEqual(first.attrs, ['dialog', 'pad', '-1', 'Pad']);
  assert.deepEqual(first.bar, ['win-ic', 'win-title', 'win-btns']);
  assert.deepEqual(first.buttons, [
    ['win-btn win-min', 'Minimize', 'Minimize', 1],
    ['win-btn win-max', 'Maximize', 'Maximize', 1],
    ['win-btn win-close', 'Close', 'Close', 1],
  ]);
  assert.deepEqual(first.edges, ['win-rz rz-n n', 'win-rz rz-s s', 'win-rz rz-e e', 'win-rz rz-w w',
    'win-rz rz-ne ne', 'win-rz rz-nw nw', 'win-rz rz-se se', 'win-rz rz-sw sw']);
  assert.ok(first.inLayer);
  assert.equal(first.body, 'win-body');

  // Sizes from the app are cut to the area less 40 px; a given rectangle by keep-inside.
  const big = await view(s, await open(s, 'big'));
  assert.deepEqual([big.rect.w, big.rect.h], [AREA.w - 40, AREA.h - 40]);
  const huge = await view(s, await open(s, 'big', { x: -50, y: 0, w: 3000, h: 3000 }));
  assert.deepEqual(huge.rect, AREA);
  assert.equal(huge.transform, 'translate(0px, 32px)');
  assert.deepEqual([huge.width, huge.height], ['1280px', '676px']);

  assert.equal(await s.evaluate(() => OS.wm.open('nothing-here')), null);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 10);
}));

test('a new window fades in over two frames and takes the front', () => withDesk(async (s) => {
  const a = await open(s, 'pad');
  assert.ok((await view(s, a)).classes.includes('is-opening'));
  await s.clock.runFor(40);
  const v = await view(s, a);
  assert.deepEqual(v.classes, ['is-active']);
  assert.deepEqual(await takeLog(s), ['focus w1', 'windows']);
}));

test('focus and stacking: a press brings a window forward, the front one stays as it is', () => withDesk(async (s) => {
  const a = await open(s, 'pad', { x: 100, y: 100 });
  const b = await open(s, 'pad', { x: 400, y: 200 });
  await takeLog(s);
  const z = () => s.evaluate(() => OS.wm.list().map((w) => [w.id, w.z, w.el.classList.contains('is-active')]));
  assert.deepEqual(await z(), [[a, 11, false], [b, 12, true]]);

  // A click on the part of the back window that shows.
  await s.page.mouse.click(150, 200);
  assert.deepEqual(await z(), [[a, 13, true], [b, 12, false]]);
  assert.equal(await s.evaluate(() => OS.wm.active().id), a);
  assert.deepEqual(await takeLog(s), ['focus w1']);

  // The front window again: no new stacking number.
  await s.page.mouse.click(150, 200);
  assert.deepEqual(await z(), [[a, 13, true], [b, 12, false]]);

  // A press on a title-bar button of the back window focuses it before the button acts.
  const max = await centre(s, b, '.win-max');
  await s.page.mouse.click(max.x, max.y);
  assert.deepEqual(await z(), [[a, 13, false], [b, 14, true]]);
  assert.equal((await view(s, b)).state, 'max');

  // The single-window app: a second open gives back the same window, restored and in front.
  const solo = await open(s, 'solo', { x: 10, y: 40 });
  await call(s, 'minimize', solo);
  await takeLog(s);
  const again = await open(s, 'solo', { x: 600, y: 400 });
  assert.equal(again, solo);
  const v = await view(s, solo);
  assert.equal(v.state, 'normal');
  assert.deepEqual([v.rect.x, v.rect.y], [10, 40], 'the options of the second open are ignored');
  assert.equal(await s.evaluate(() => OS.wm.active().id), solo);
  assert.equal(await s.evaluate(() => OS.wm.byApp('solo').length), 1);
}));

test('minimise and restore: the next window takes the front; the last one leaves none', () => withDesk(async (s) => {
  const a = await open(s, 'pad');
  const b = await open(s, 'pad');
  await s.clock.runFor(40);
  await takeLog(s);
  await call(s, 'minimize', b);
  assert.deepEqual(await takeLog(s), ['windows', 'focus w1']);
  assert.deepEqual((await view(s, b)).classes, ['is-min']);
  assert.equal(await s.evaluate(() => OS.wm.active().id), a);

  await call(s, 'minimize', a);
  assert.deepEqual(await takeLog(s), ['windows', 'focus null']);
  assert.equal(await s.evaluate(() => OS.wm.active()), null);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.win.is-active').length), 0);
  await call(s, 'minimize', a);
  assert.deepEqual(await takeLog(s), [], 'minimising twice does nothing');

  // Minimised while maximised comes back maximised; a restore that is not quiet then
  // takes it back to its own rectangle.
  await call(s, 'restore', a);
  await call(s, 'toggleMax', a);
  await call(s, 'minimize', a);
  await call(s, 'restore', a);
  assert.equal((await view(s, a)).state, 'max');
  await call(s, 'restore', a, true);
  assert.equal((await view(s, a)).state, 'max', 'a quiet restore leaves it maximised');
  await call(s, 'restore', a);
  const v = await view(s, a);
  assert.equal(v.state, 'normal');
  assert.deepEqual(v.rect, { x: 96, y: 68, w: 500, h: 300 });
}));

test('dragging the title bar moves the window inside the work area', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  await takeLog(s);
  await drag(s, { x: 300, y: 118 }, 100, 50);
  let v = await view(s, id);
  assert.deepEqual(v.rect, { x: 300, y: 150, w: 500, h: 300 });
  assert.equal(v.transform, 'translate(300px, 150px)');
  assert.deepEqual(await takeLog(s), ['focus w1', 'windows']);
  assert.equal(await s.evaluate(() => document.body.classList.contains('is-dragging')), false);

  // Past every side: held at the edges of the area.
  await drag(s, { x: 400, y: 168 }, -2000, -2000);
  assert.deepEqual((await view(s, id)).rect, { x: 0, y: 32, w: 500, h: 300 });
  await drag(s, { x: 100, y: 50 }, 3000, 3000);
  assert.deepEqual((await view(s, id)).rect, { x: 780, y: 408, w: 500, h: 300 });

  // A press that hardly moves is no drag and announces nothing.
  await takeLog(s);
  await drag(s, { x: 900, y: 426 }, 1, 1, 1);
  assert.deepEqual((await view(s, id)).rect, { x: 780, y: 408, w: 500, h: 300 });
  assert.deepEqual(await takeLog(s), ['focus w1']);

  // Rolled up, it may go down to 40 px above the dock.
  await call(s, 'shade', id);
  await drag(s, { x: 900, y: 426 }, 0, 1000);
  assert.deepEqual((await view(s, id)).rect, { x: 780, y: AREA.y + AREA.h - 40, w: 500, h: 300 });
}));

test('dragging a maximised window: 2 px stays, 3 px restores its size under the pointer', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  await call(s, 'toggleMax', id);
  await s.clock.runFor(250);
  assert.deepEqual((await view(s, id)).rect, AREA);
  await takeLog(s);

  await s.page.mouse.move(640, 50);
  await s.page.mouse.down();
  await s.page.mouse.move(642, 50);
  assert.equal((await view(s, id)).state, 'max');
  await s.page.mouse.move(643, 50);
  let v = await view(s, id);
  // The grabbed point was half-way along the bar; it stays half-way along the smaller bar.
  assert.equal(v.state, 'normal');
  assert.deepEqual(v.rect, { x: 393, y: 32, w: 500, h: 300 });
  assert.ok(!v.classes.includes('is-max'));
  assert.equal(await s.evaluate(() => document.body.classList.contains('is-dragging')), true);
  await s.page.mouse.move(663, 150);
  await s.page.mouse.up();
  v = await view(s, id);
  assert.deepEqual(v.rect, { x: 413, y: 132, w: 500, h: 300 });
  assert.equal(await s.evaluate((i) => window.byId(i).btnMax.title, id), 'Maximize');
  assert.deepEqual(await takeLog(s), ['focus w1', 'windows']);
}));

test('a touch drag moves the window like the mouse does', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  const cdp = await s.page.context().newCDPSession(s.page);
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  await touch('touchStart', 300, 118);
  await touch('touchMove', 330, 130);
  await touch('touchMove', 360, 158);
  await touch('touchEnd');
  assert.deepEqual((await view(s, id)).rect, { x: 260, y: 140, w: 500, h: 300 });

  // And a touch on a corner handle resizes.
  const se = await centre(s, id, '.rz-se');
  await touch('touchStart', se.x, se.y);
  await touch('touchMove', se.x + 20, se.y + 10);
  await touch('touchMove', se.x + 40, se.y + 30);
  await touch('touchEnd');
  assert.deepEqual((await view(s, id)).rect, { x: 260, y: 140, w: 540, h: 330 });
}));

test('resizing from each of the eight handles', () => withDesk(async (s) => {
  // Pad's least size is 320 by 200; every case starts from x 300, y 200, 500 by 300.
  const start = { x: 300, y: 200, w: 500, h: 300 };
  const cases = [
    ['e', 50, 0, { x: 300, y: 200, w: 550, h: 300 }],
    ['s', 0, 40, { x: 300, y: 200, w: 500, h: 340 }],
    ['w', -30, 0, { x: 270, y: 200, w: 530, h: 300 }],
    ['n', 0, -20, { x: 300, y: 180, w: 500, h: 320 }],
    ['ne', 40, -10, { x: 300, y: 190, w: 540, h: 310 }],
    ['nw', 10, 10, { x: 310, y: 210, w: 490, h: 290 }],
    ['se', -400, -400, { x: 300, y: 200, w: 320, h: 200 }],
    ['sw', -400, 500, { x: 0, y: 200, w: 800, h: 508 }],
    // West towards the east stops at the least width, and the east side stays put.
    ['w', 400, 0, { x: 480, y: 200, w: 320, h: 300 }],
    ['n', 0, 400, { x: 300, y: 300, w: 500, h: 200 }],
    // East and north stop at the area's sides.
    ['e', 2000, 0, { x: 300, y: 200, w: 980, h: 300 }],
    ['n', 0, -500, { x: 300, y: 32, w: 500, h: 468 }],
  ];
  for (const [edge, dx, dy, want] of cases) {
    const id = await open(s, 'pad', start);
    await takeLog(s);
    await drag(s, await centre(s, id, '.rz-' + edge), dx, dy);
    const v = await view(s, id);
    assert.deepEqual(v.rect, want, `${edge} by ${dx}, ${dy}`);
    assert.equal(v.width, want.w + 'px');
    assert.equal(v.height, want.h + 'px');
    const log = await takeLog(s);
    assert.ok(log.filter((e) => e === 'resize ' + id).length >= 1, 'the controller hears each step');
    assert.equal(log[log.length - 1], 'windows');
    assert.equal(await s.evaluate(() => document.body.classList.contains('is-resizing')), false);
    await call(s, 'close', id);
    await s.clock.runFor(200);
  }
}));

test('resizing a snapped window makes it normal; maximised and rolled-up windows refuse', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 300, y: 200 });
  await call(s, 'snap', id, 'left');
  await drag(s, await centre(s, id, '.rz-e'), -100, 0);
  let v = await view(s, id);
  assert.equal(v.state, 'normal');
  assert.deepEqual(v.rect, { x: 0, y: 32, w: 540, h: 676 });

  await call(s, 'shade', id);
  const hidden = await s.evaluate((i) => [...window.byId(i).el.querySelectorAll('.win-rz')].every((h) => getComputedStyle(h).display === 'none'), id);
  assert.ok(hidden, 'no handles while rolled up');
  await call(s, 'shade', id);
  await call(s, 'toggleMax', id);
  const handles = await s.evaluate((i) => [...window.byId(i).el.querySelectorAll('.win-rz')].map((h) => getComputedStyle(h).display), id);
  assert.ok(handles.every((d) => d === 'none'), 'no handles while maximised');
}));

test('snapping with Alt+[ and Alt+], and back with the maximise button', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  await takeLog(s);
  await s.page.keyboard.press('Alt+BracketLeft');
  let v = await view(s, id);
  assert.equal(v.state, 'snap');
  assert.deepEqual(v.rect, { x: 0, y: 32, w: 640, h: 676 });
  assert.ok(v.classes.includes('is-moving'));
  assert.deepEqual(await takeLog(s), ['focus w1', 'windows']);
  await s.clock.runFor(199);
  assert.ok((await view(s, id)).classes.includes('is-moving'));
  await s.clock.runFor(1);
  assert.ok(!(await view(s, id)).classes.includes('is-moving'));

  await s.page.keyboard.press('Alt+BracketRight');
  assert.deepEqual((await view(s, id)).rect, { x: 640, y: 32, w: 640, h: 676 });
  // The button reads Maximize on a snapped window and takes it back to before the snap.
  assert.equal(await s.evaluate((i) => window.byId(i).btnMax.title, id), 'Maximize');
  const max = await centre(s, id, '.win-max');
  await s.page.mouse.click(max.x, max.y);
  v = await view(s, id);
  assert.equal(v.state, 'normal');
  assert.deepEqual(v.rect, { x: 200, y: 100, w: 500, h: 300 });

  // Maximised, then snapped: the rectangle from before the maximise is kept.
  await call(s, 'toggleMax', id);
  await call(s, 'snap', id, 'right');
  await call(s, 'toggleMax', id);
  assert.deepEqual((await view(s, id)).rect, { x: 200, y: 100, w: 500, h: 300 });

  // Nothing to snap: only minimised windows.
  await call(s, 'minimize', id);
  await takeLog(s);
  await s.page.keyboard.press('Alt+BracketLeft');
  assert.equal((await view(s, id)).state, 'min');
  assert.deepEqual(await takeLog(s), []);
}));

test('rolling up with a double click on the bar, and what clears it', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  await s.page.mouse.dblclick(300, 118);
  let v = await view(s, id);
  assert.equal(v.shaded, true);
  assert.ok(v.classes.includes('is-shaded'));
  assert.equal(v.height, '', 'as tall as its title bar');
  assert.equal(await s.evaluate((i) => getComputedStyle(window.byId(i).body).display, id), 'none');
  const tall = await s.evaluate((i) => window.byId(i).el.getBoundingClientRect().height, id);
  assert.ok(tall < 40, `rolled up height ${tall}`);

  await s.page.mouse.dblclick(300, 118);
  v = await view(s, id);
  assert.equal(v.shaded, false);
  assert.equal(v.height, '300px');

  // A double click on a button is no roll-up.
  const min = await centre(s, id, '.win-close');
  await s.page.mouse.dblclick(min.x, min.y);
  assert.equal((await view(s, id)).shaded, false);
  await s.clock.runFor(200);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);

  // Snapped windows roll up; maximising unrolls; maximised windows do not roll up.
  const b = await open(s, 'pad', { x: 200, y: 100 });
  await call(s, 'snap', b, 'left');
  await call(s, 'shade', b);
  assert.equal((await view(s, b)).shaded, true);
  await call(s, 'toggleMax', b);
  v = await view(s, b);
  assert.equal(v.shaded, false);
  assert.ok(!v.classes.includes('is-shaded'));
  assert.equal(v.state, 'normal', 'the maximise toggle takes a snapped window back');
  await call(s, 'toggleMax', b);
  await call(s, 'shade', b);
  assert.equal((await view(s, b)).shaded, false);
}));

test('maximise round trip with the button and its label', () => withDesk(async (s) => {
  const id = await open(s, 'pad', { x: 200, y: 100 });
  await takeLog(s);
  const max = await centre(s, id, '.win-max');
  await s.page.mouse.click(max.x, max.y);
  let v = await view(s, id);
  assert.equal(v.state, 'max');
  assert.deepEqual(v.rect, AREA);
  assert.ok(v.classes.includes('is-max'));
  assert.equal(await s.evaluate((i) => window.byId(i).btnMax.getAttribute('aria-label'), id), 'Restore');
  assert.equal(await s.evaluate(() => document.body.contains(document.querySelector('.win-bar'))), true);
  // The click reaches the button, not the bar: no roll-up, no drag.
  assert.deepEqual(await takeLog(s), ['focus w1', 'windows']);

  const back = await centre(s, id, '.win-max');
  await s.page.mouse.click(back.x, back.y);
  v = await view(s, id);
  assert.equal(v.state, 'normal');
  assert.deepEqual(v.rect, { x: 200, y: 100, w: 500, h: 300 });
  assert.equal(await s.evaluate((i) => window.byId(i).btnMax.title, id), 'Maximize');

  // The words follow the language, with the app's title.
  await s.evaluate(() => OS.set('lang', 'es'));
  const words = await s.evaluate((i) => {
    const w = window.byId(i);
    return [w.titleEl.textContent, w.btnMin.title, w.btnMax.title, w.btnClose.title];
  }, id);
  assert.deepEqual(words, ['Bloc', 'Minimizar', 'Maximizar', 'Cerrar']);
  assert.ok((await takeLog(s)).includes('refresh ' + id));
}));

test('closing: the controller hears it once, the window goes after 140 ms and the next one takes the front', () => withDesk(async (s) => {
  const a = await open(s, 'pad');
  const b = await open(s, 'pad');
  await takeLog(s);
  await s.evaluate((i) => { const w = window.byId(i); OS.wm.close(w); OS.wm.close(w); }, b);
  assert.ok((await view(s, b)).classes.includes('is-closing'));
  await s.clock.runFor(139);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 2);
  await s.clock.runFor(1);
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.id)), [a]);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.win').length), 1);
  assert.deepEqual(await takeLog(s), ['close w2', 'focus w1', 'windows']);

  // A controller whose close throws does not keep its window.
  await s.evaluate((i) => { window.byId(i).ctl.close = () => { throw new Error('busy'); }; }, a);
  await call(s, 'close', a);
  await s.clock.runFor(140);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);
}));

test('with animations off a closing window goes at once; closeAll closes every window', () => withDesk(async (s) => {
  for (let i = 0; i < 3; i++) await open(s, 'pad');
  await s.evaluate(() => OS.wm.closeAll());
  await s.clock.runFor(0);
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);
  assert.equal(await s.evaluate(() => document.documentElement.classList.contains('no-motion')), true);
}, { storage: { motion: false } }));

test('an app whose open fails leaves no window behind, and the failure reaches the caller', () => withDesk(async (s) => {
  const a = await open(s, 'pad');
  await takeLog(s);
  const got = await s.evaluate(() => {
    try {
      OS.wm.open('boom');
      return 'no error';
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(got, 'no disk');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.id)), [a]);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.win').length), 1);
  assert.equal(await s.evaluate(() => document.body.textContent.includes('half built')), false);
  assert.deepEqual(await takeLog(s), ['windows']);
  assert.equal(await s.evaluate(() => OS.wm.active().id), a);
  // The failed window's id is not handed out again.
  assert.equal(await open(s, 'pad'), 'w3');
}));

test('window titles are text, never markup', () => withDesk(async (s) => {
  const id = await open(s, 'pad');
  await takeLog(s);
  const title = '<img src=x onerror="window.hacked=1">Re: <b>hi</b>';
  const got = await s.evaluate(([i, t]) => {
    const w = window.byId(i);
    OS.wm.setTitle(w, t);
    return { text: w.titleEl.textContent, kids: w.titleEl.children.length, label: w.el.getAttribute('aria-label') };
  }, [id, title]);
  assert.deepEqual(got, { text: title, kids: 0, label: title });
  assert.deepEqual(await takeLog(s), ['windows']);
  assert.equal(await s.evaluate(() => window.hacked), undefined);
}));

test('a viewport resize refits maximised, snapped and other windows', () => withDesk(async (s) => {
  const max = await open(s, 'pad', { x: 100, y: 100 });
  const right = await open(s, 'pad', { x: 100, y: 100 });
  const plain = await open(s, 'pad', { x: 780, y: 400 });
  const hidden = await open(s, 'pad', { x: 780, y: 400 });
  await call(s, 'toggleMax', max);
  await call(s, 'snap', right, 'right');
  await call(s, 'minimize', hidden);
  await takeLog(s);
  await s.page.setViewportSize({ width: 1000, height: 700 });
  await s.page.waitForFunction((i) => window.byId(i).w === 1000, max);
  const area = { x: 0, y: 32, w: 1000, h: 700 - 32 - 92 };
  assert.deepEqual((await view(s, max)).rect, area);
  assert.deepEqual((await view(s, right)).rect, { x: 500, y: 32, w: 500, h: area.h });
  assert.deepEqual((await view(s, plain)).rect, { x: 500, y: 308, w: 500, h: 300 });
  assert.deepEqual((await view(s, hidden)).rect, { x: 500, y: 308, w: 500, h: 300 });
  const log = await takeLog(s);
  for (const id of [max, right, plain, hidden]) assert.ok(log.includes('resize ' + id), id);
}));

test('on a phone-sized screen a window starts maximised and restores to its own size at the top left', () => withDesk(async (s) => {
  const id = await open(s, 'pad');
  const area = { x: 0, y: 32, w: 700, h: 800 - 32 - 84 };
  let v = await view(s, id);
  assert.equal(v.state, 'max');
  assert.deepEqual(v.rect, area);
  await call(s, 'toggleMax', id);
  v = await view(s, id);
  assert.deepEqual(v.rect, { x: 0, y: 32, w: 500, h: 300 });
  // With a rectangle it opens as asked.
  assert.equal((await view(s, await open(s, 'pad', { x: 10, y: 50 }))).state, 'normal');
}, { viewport: { width: 700, height: 800 } }));
