'use strict';
// The keyboard on the desktop's real apps (browser-only build): a window opened from the
// launcher, the dock, a desktop icon or the console takes the focus, Tab goes through it
// first, and closing it gives the focus back to what opened it.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// Where the focus is: the app of the window holding it, or the element itself.
const focusAt = (s) => s.evaluate(() => {
  const a = document.activeElement;
  const win = a.closest('.win');
  if (win) return 'window ' + win.dataset.app;
  return a.className.split(' ')[0] + (a.dataset.app ? ' ' + a.dataset.app : '');
});

// Each way of opening: how, the app it opens, where the focus goes back to on closing.
const OPENERS = [
  ['the launcher', 'settings', 'dock-launch', async (s) => {
    await s.page.click('.dock-launch');
    await s.clock.runFor(20);
    await s.page.click('.launch-app:has-text("Settings")');
  }],
  ['the dock', 'files', 'dock-item files', (s) => s.page.click('.dock-item[data-app="files"]')],
  ['a double click on an icon', 'workbench', 'desk-icon workbench', (s) => s.page.dblclick('.desk-icon[data-app="workbench"] .tile')],
  ['Enter on an icon', 'monitor', 'desk-icon monitor', async (s) => {
    await s.page.focus('.desk-icon[data-app="monitor"]');
    await s.page.keyboard.press('Enter');
  }],
  ['the console', 'assistant', null, async (s) => {
    await s.page.keyboard.press('Control+Backquote');
    await s.clock.runFor(50);
    await s.page.keyboard.type('assistant');
    await s.page.keyboard.press('Enter');
  }],
];

for (const [how, app, back, open] of OPENERS) {
  test(`a window opened from ${how} takes the keyboard; Tab goes through it; closing gives the focus back`, () => withDesk(browser, { apps: false }, async (s) => {
    await open(s);
    assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), [app]);
    assert.equal(await focusAt(s), 'window ' + app);
    for (let i = 0; i < 2; i++) {
      await s.page.keyboard.press('Tab');
      assert.equal(await focusAt(s), 'window ' + app, `Tab ${i + 1}`);
    }
    await s.clock.runFor(50);
    await s.page.click(`.win[data-app="${app}"] .win-close`);
    if (back) assert.equal(await focusAt(s), back);
    else assert.notEqual(await focusAt(s), 'window ' + app);
  }));
}

test('when what opened a window cannot take the focus back, the window behind it does', () => withDesk(browser, { apps: false }, async (s) => {
  await s.page.click('.dock-item[data-app="files"]');
  await OPENERS.find(([how]) => how === 'the console')[3](s);
  assert.equal(await focusAt(s), 'window assistant');
  await s.clock.runFor(300);
  // The console that opened it has slid away.
  await s.page.click('.win[data-app="assistant"] .win-close');
  assert.equal(await focusAt(s), 'window files');
  await s.page.click('.win[data-app="files"] .win-close');
  assert.equal(await focusAt(s), 'dock-item files');
}));

test('Tab goes round the desktop: past the last control to the first, Shift+Tab back, with a ring each time', () => withDesk(browser, { apps: false }, async (s) => {
  const ring = () => s.evaluate(() => ({
    at: document.activeElement.className.split(' ')[0] + ' ' + document.activeElement.dataset.app,
    ring: document.activeElement.matches(':focus-visible') && getComputedStyle(document.activeElement).outlineStyle !== 'none',
    onPage: document.hasFocus(),
  }));
  await s.page.focus('.dock-item[data-app="chat"]');
  await s.page.keyboard.press('Tab');
  assert.deepEqual(await ring(), { at: 'desk-icon terminal', ring: true, onPage: true });
  await s.page.keyboard.press('Shift+Tab');
  assert.deepEqual(await ring(), { at: 'dock-item chat', ring: true, onPage: true });
}));
