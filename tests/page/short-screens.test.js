'use strict';
// Every control fits a short screen: the launcher with its search field and first row of
// apps inside the screen, Workbench's buttons inside their column with the AI panel open,
// Mail's server fields inside the reader pane. On the browser-only build, and paired with
// a helper for the apps that need one.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, withDesk, until, pairedRig } = require('../lib/desk');

const rig = pairedRig((r) => fs.writeFileSync(path.join(r.helper.home, 'long.js'), 'let a = 1;\n'.repeat(200)));

// The elements matching selector that are not wholly inside both the screen and their
// nearest ancestor matching pane (scrolled into that pane's view first, when it scrolls).
const outside = (s, selector, pane, scroll = false) => s.evaluate(([selector, pane, scroll]) => {
  const bad = [];
  for (const el of document.querySelectorAll(selector)) {
    if (scroll) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const p = el.closest(pane).getBoundingClientRect();
    const within = (b) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
    if (!within(p) || !within({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) {
      bad.push(`${el.className || el.tagName} at ${[r.left, r.top, r.right, r.bottom].map(Math.round)} in ${[p.left, p.top, p.right, p.bottom].map(Math.round)}`);
    }
  }
  return bad;
}, [selector, pane, scroll]);

for (const [width, height] of [[853, 480], [800, 600], [1024, 600]]) {
  test(`at ${width}×${height} Ctrl+Space opens the launcher inside the screen, its search field and first row of apps in sight`, () => withDesk(rig.browser, { apps: false, viewport: { width, height } }, async (s) => {
    await s.page.keyboard.press('Control+Space');
    await s.clock.runFor(20);
    assert.equal(await s.evaluate(() => document.activeElement.className), 'launch-search');
    assert.deepEqual(await outside(s, '#launcher', 'body'), []);
    assert.deepEqual(await outside(s, '.launch-search', '#launcher'), []);
    const firstRow = await s.evaluate(() => {
      const cells = [...document.querySelectorAll('.launch-app')];
      cells.filter((c) => c.offsetTop === cells[0].offsetTop).forEach((c) => c.classList.add('first-row'));
      return cells.length;
    });
    assert.ok(firstRow > 4);
    assert.deepEqual(await outside(s, '.launch-app.first-row', '.launch-grid'), []);
    // The rest of the grid is reached by scrolling it.
    assert.deepEqual(await outside(s, '.launch-app', '.launch-grid', true), []);
  }));
}

// The status bar at its fullest: a language, a caret far down, and the AI panel open.
async function workbenchWithAI(s) {
  await s.evaluate(() => { OS.wm.open('workbench').ctl.openFile('~/long.js'); });
  await until(s, () => document.querySelector('.wb-lang').textContent !== '', undefined, { what: 'the file' });
  await s.page.focus('.ed-ta');
  await s.page.keyboard.press('Control+End');
  await s.evaluate(() => OS.wm.byApp('workbench')[0].ctl.toggleAI());
}

async function mailForm(s) {
  await s.evaluate(() => { OS.wm.open('mail'); });
  await until(s, () => document.querySelector('.ml-form'), undefined, { what: 'the form' });
  await s.evaluate(() => [...document.querySelectorAll('.ml-prov')].find((b) => b.textContent === 'Other').click());
}

// Windows on a small screen, paired: what to open, the controls that must show, the pane
// they must show in, and whether that pane scrolls to them.
const PANES = [
  ['Workbench with a long file and its AI panel open', 800, 600, '.wb-status .btn', '.wb-main', false, workbenchWithAI],
  ['Workbench with a long file and its AI panel open', 1024, 768, '.wb-status .btn', '.wb-main', false, workbenchWithAI],
  ["Mail's add-account form for another provider", 800, 600, '.ml-grid .ml-in', '.ml-read', true, mailForm],
];

for (const [what, width, height, controls, pane, scroll, open] of PANES) {
  test(`at ${width}×${height}: ${what} keeps ${controls} inside ${pane}`, async () => {
    const s = await openDesk(rig.browser, {
      helper: rig.helper, apps: false, viewport: { width, height }, storage: { helperToken: rig.token, booted: true, setupDone: true },
    });
    try {
      await until(s, () => OS.helper.ready.then(() => OS.host.real), undefined, { what: 'the pairing' });
      await open(s);
      assert.ok(await s.evaluate((sel) => document.querySelectorAll(sel).length, controls) >= 3);
      assert.deepEqual(await outside(s, controls, pane, scroll), []);
    } finally {
      await s.close();
    }
  });
}
