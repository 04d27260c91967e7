'use strict';
// Everything in reach on the real desktop, paired with the helper, at a large and a small
// screen: every desktop icon wholly on screen and under the pointer (a new column when
// the next one would pass the bottom; a moved icon keeps its place), Mail's provider tabs
// inside the window at every width the window may take, and a name for every control of
// every window, as the browser gives it to assistive technology.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, until, pairedRig } = require('../lib/desk');

const rig = pairedRig();
const SCREENS = [{ width: 1440, height: 900 }, { width: 800, height: 600 }];

async function desk(viewport, fn, storage = {}) {
  const s = await openDesk(rig.browser, {
    helper: rig.helper, apps: false, viewport, storage: { helperToken: rig.token, booted: true, setupDone: true, ...storage },
  });
  try {
    await until(s, () => OS.host.real, undefined, { what: 'the helper host' });
    return await fn(s);
  } finally {
    await s.close();
  }
}

// Each icon's box against the icon layer's, and what the page finds at its tile's and its
// label's centre.
const iconsSeen = (s) => s.evaluate(() => {
  const layer = document.querySelector('.desk-icons').getBoundingClientRect();
  return [...document.querySelectorAll('.desk-icon')].map((icon) => {
    const r = icon.getBoundingClientRect();
    const hit = (el) => {
      const b = el.getBoundingClientRect();
      return icon.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
    };
    return {
      app: icon.dataset.app,
      inside: r.left >= layer.left && r.right <= layer.right && r.top >= layer.top && r.bottom <= layer.bottom,
      takesClicks: hit(icon.querySelector('.tile')) && hit(icon.querySelector('.desk-label')),
      at: icon.style.transform,
    };
  });
});

for (const viewport of SCREENS) {
  test(`every desktop icon is on screen and takes a double click at ${viewport.width}×${viewport.height}`, () => desk(viewport, async (s) => {
    const icons = await iconsSeen(s);
    assert.ok(icons.length >= 10, `${icons.length} icons`);
    assert.deepEqual(icons.filter((i) => !i.inside || !i.takesClicks), [], 'icons out of reach');
    const last = icons[icons.length - 1].app;
    await s.page.dblclick(`.desk-icon[data-app="${last}"] .tile`);
    assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), [last]);
  }));
}

test('icons fill a column and start the next beside it, again when the screen changes; a moved icon keeps its place', () => desk(SCREENS[1], async (s) => {
  const at = Object.fromEntries((await iconsSeen(s)).map((i) => [i.app, i.at]));
  // The icon layer is 476 px high: four icons 104 px apart from y 20 fit in it.
  assert.equal(at.terminal, 'translate(20px, 20px)');
  assert.equal(at.settings, 'translate(20px, 332px)');
  assert.equal(at.monitor, 'translate(124px, 20px)');
  assert.equal(at.files, 'translate(400px, 16px)');
  assert.equal(at.workbench, 'translate(20px, 228px)');
  assert.deepEqual((await iconsSeen(s)).filter((i) => !i.inside || !i.takesClicks), []);
  // A taller screen takes them back into longer columns.
  await s.page.setViewportSize(SCREENS[0]);
  await until(s, () => document.querySelector('.desk-icon[data-app="monitor"]').style.transform === 'translate(20px, 436px)',
    undefined, { what: 'the icons placed again' });
  assert.equal(await s.evaluate(() => document.querySelector('.desk-icon[data-app="files"]').style.transform), 'translate(400px, 16px)');
}, { icons: { files: { x: 400, y: 16 } } }));

// Every control shown in a window that the browser gives no name, by its markup. The
// names are the browser's own, as assistive technology reads them.
const CONTROLS = ['input', 'select', 'textarea', 'button', 'a[href]', '[role="button"]', '[tabindex]:not([tabindex="-1"])', '[contenteditable="true"]']
  .map((c) => '.win ' + c).join(', ');
async function unnamedControls(s) {
  const cdp = await s.context.newCDPSession(s.page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: CONTROLS });
    const unnamed = [];
    for (const nodeId of nodeIds) {
      const [node] = (await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })).nodes;
      if (!node || node.ignored || (node.name && String(node.name.value).trim())) continue;
      unnamed.push((await cdp.send('DOM.getOuterHTML', { nodeId })).outerHTML.slice(0, 100));
    }
    return { count: nodeIds.length, unnamed };
  } finally {
    await cdp.detach();
  }
}

test('every control of every window has a name', () => desk(SCREENS[0], async (s) => {
  // Each app that opens on its own, Mail's add-account form with its server fields shown,
  // and a new message; a message window needs a message to show.
  await s.evaluate(() => { for (const app of OS.apps(true)) if (app.id !== 'mail-message') OS.wm.open(app.id); });
  await until(s, () => document.querySelector('.win[data-app="mail"] .ml-prov[data-prov="other"]'), undefined, { what: "Mail's form" });
  await s.evaluate(() => document.querySelector('.win[data-app="mail"] .ml-prov[data-prov="other"]').click());
  await until(s, () => document.querySelector('.win[data-app="terminal"] .xterm-helper-textarea'), undefined, { what: 'the terminal', tick: 20 });
  await s.clock.runFor(500);
  const { count, unnamed } = await unnamedControls(s);
  assert.ok(count > 50, `${count} controls`);
  assert.deepEqual(unnamed, []);
}));

// Mail's provider tabs that stand outside the pane that shows them, or the window.
const tabsCut = (s) => s.evaluate(() => {
  const win = document.querySelector('.win[data-app="mail"]');
  const pane = win.querySelector('.ml-read');
  const p = pane.getBoundingClientRect();
  const w = win.getBoundingClientRect();
  const left = Math.max(p.left, w.left);
  const right = Math.min(p.left + pane.clientWidth, w.right);
  return [...win.querySelectorAll('.ml-prov')].filter((tab) => {
    const r = tab.getBoundingClientRect();
    return r.left < left || r.right > right;
  }).map((tab) => tab.textContent);
});

for (const viewport of SCREENS) {
  test(`Mail's provider tabs fit its add-account form at every window width at ${viewport.width}×${viewport.height}`, () => desk(viewport, async (s) => {
    await s.evaluate(() => OS.wm.open('mail'));
    await until(s, () => document.querySelectorAll('.win[data-app="mail"] .ml-prov').length === 4, undefined, { what: "Mail's form" });
    assert.deepEqual(await tabsCut(s), [], 'as it opens');
    // The narrowest the window may be: its right side dragged far to the left.
    const edge = await s.evaluate(() => {
      const r = document.querySelector('.win[data-app="mail"] .rz-e').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await s.page.mouse.move(edge.x, edge.y);
    await s.page.mouse.down();
    await s.page.mouse.move(edge.x - 2000, edge.y, { steps: 4 });
    await s.page.mouse.up();
    assert.equal(await s.evaluate(() => OS.wm.byApp('mail')[0].w), 620);
    assert.deepEqual(await tabsCut(s), [], 'at its least width');
    await s.evaluate(() => OS.wm.toggleMax(OS.wm.byApp('mail')[0]));
    assert.deepEqual(await tabsCut(s), [], 'maximised');
  }));
}
