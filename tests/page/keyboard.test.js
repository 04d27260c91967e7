'use strict';
// The keyboard on the desktop's real apps: a window opened or brought forward in any way
// takes the focus, and closing it gives the focus back; Tab goes round the desktop, stays
// inside an open console or launcher and never rests on what cannot be seen; a menu gives
// the focus back to where it was opened; the Terminal and the editor keep Tab, and Escape
// then Tab leaves them; a window that fills itself after it opens keeps its focus. On the
// browser-only build, and paired with a helper whose shell is sh.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, withDesk, until, pairedRig } = require('../lib/desk');

const rig = pairedRig((r) => fs.writeFileSync(path.join(r.helper.home, 'kb.txt'), 'one\ntwo\n'));

// The focus moves into a window once its first frame is painted; the page's clock is
// stopped, so this runs that frame.
const painted = (s) => s.clock.runFor(20);

// Where the focus is: the app of the window holding it, or the element itself.
const focusAt = (s) => s.evaluate(() => {
  const a = document.activeElement;
  const win = a.closest('.win');
  if (win) return 'window ' + win.dataset.app;
  return a.className.split(' ')[0] + (a.dataset.app ? ' ' + a.dataset.app : '');
});

const press = async (s, ...keys) => {
  for (const key of keys) await s.page.keyboard.press(key);
};

// A desktop paired with the rig's helper, its real apps, once the pairing is settled.
async function withPaired(opts, fn) {
  const s = await openDesk(rig.browser, {
    helper: rig.helper, apps: false, storage: { helperToken: rig.token, booted: true, setupDone: true }, ...opts,
  });
  try {
    await until(s, () => OS.helper.ready.then(() => OS.host.real), undefined, { what: 'the pairing' });
    return await fn(s);
  } finally {
    await s.close();
  }
}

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
    await press(s, 'Enter');
  }],
  ['the console', 'assistant', null, async (s) => {
    await press(s, 'Control+Backquote');
    await s.clock.runFor(50);
    await s.page.keyboard.type('assistant');
    await press(s, 'Enter');
  }],
];

for (const [how, app, back, open] of OPENERS) {
  test(`a window opened from ${how} takes the keyboard; Tab goes through it; closing gives the focus back`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    await open(s);
    assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), [app]);
    await painted(s);
    assert.equal(await focusAt(s), 'window ' + app);
    for (let i = 0; i < 2; i++) {
      await press(s, 'Tab');
      assert.equal(await focusAt(s), 'window ' + app, `Tab ${i + 1}`);
    }
    await s.clock.runFor(50);
    await s.page.click(`.win[data-app="${app}"] .win-close`);
    await painted(s);
    if (back) assert.equal(await focusAt(s), back);
    else assert.notEqual(await focusAt(s), 'window ' + app);
  }));
}

test('a key pressed before the new window is painted goes to that window', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.page.focus('.desk-icon[data-app="files"]');
  await press(s, 'Enter', 'Tab');
  assert.equal(await focusAt(s), 'window files');
}));

test('when what opened a window cannot take the focus back, the window behind it does, on the control it last had', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.page.click('.dock-item[data-app="files"]');
  await painted(s);
  await s.page.focus('.win[data-app="files"] .fl-toggle');
  await OPENERS.find(([how]) => how === 'the console')[3](s);
  await painted(s);
  assert.equal(await focusAt(s), 'window assistant');
  await s.clock.runFor(300);
  // The console that opened it has slid away.
  await s.page.click('.win[data-app="assistant"] .win-close');
  await painted(s);
  assert.equal(await focusAt(s), 'window files');
  assert.equal(await s.evaluate(() => document.activeElement.matches('.fl-toggle')), true, 'the control it last had');
  await s.page.click('.win[data-app="files"] .win-close');
  await painted(s);
  assert.equal(await focusAt(s), 'dock-item files');
}));

// Whether the focused control shows its whole ring: it matches :focus-visible, draws an
// outline, and no box of the desktop around it clips the outline off (the screen's own
// edge aside).
const ringShown = (s) => s.evaluate(() => {
  const el = document.activeElement;
  const css = getComputedStyle(el);
  if (!el.matches(':focus-visible') || css.outlineStyle === 'none') return false;
  const grow = parseFloat(css.outlineOffset) + parseFloat(css.outlineWidth);
  const r = el.getBoundingClientRect();
  for (let p = el.parentElement; p && p.id !== 'os'; p = p.parentElement) {
    const o = getComputedStyle(p);
    if (o.overflowX === 'visible' && o.overflowY === 'visible') continue;
    const c = p.getBoundingClientRect();
    if (r.left - grow < c.left || r.top - grow < c.top || r.right + grow > c.right || r.bottom + grow > c.bottom) return false;
  }
  return true;
});

test('Tab goes round the desktop: past the last control to the first, Shift+Tab back, with a ring each time', () => withDesk(rig.browser, { apps: false }, async (s) => {
  const at = () => s.evaluate(() => ({
    at: document.activeElement.className.split(' ')[0] + ' ' + document.activeElement.dataset.app,
    onPage: document.hasFocus(),
  }));
  await s.page.focus('.dock-item[data-app="chat"]');
  await press(s, 'Tab');
  assert.deepEqual(await at(), { at: 'desk-icon terminal', onPage: true });
  assert.equal(await ringShown(s), true);
  await press(s, 'Shift+Tab');
  assert.deepEqual(await at(), { at: 'dock-item chat', onPage: true });
  assert.equal(await ringShown(s), true);
}));

test('every control of the menu bar and the dock shows its whole focus ring, the language buttons too', () => withDesk(rig.browser, { apps: false }, async (s) => {
  // From the control before the bar, by keyboard, so each ring is one a key brought.
  await s.page.focus('.wg-hide');
  await press(s, 'Tab');
  const seen = [];
  for (let i = 0; i < 30; i++) {
    const name = await s.evaluate(() => {
      const a = document.activeElement;
      return a.closest('.bar, .dock') ? (a.className.split(' ')[0] || 'button') + (a.dataset.lang || a.dataset.app ? ' ' + (a.dataset.lang || a.dataset.app) : '') : null;
    });
    if (!name) break;
    seen.push(name);
    assert.equal(await ringShown(s), true, name);
    await press(s, 'Tab');
  }
  assert.ok(seen.includes('button en') && seen.includes('button es') && seen.includes('dock-item chat'), seen.join(', '));
}));

// Ways of moving to another window by keyboard, with Files behind Settings: how, and
// the window that should then hold the keyboard, on the control it last had (Files'
// second, Settings' first).
const SWITCHES = [
  ["the Window menu's list of windows", 'files', async (s) => {
    await s.page.focus('.bar-menu[data-menu="window"]');
    await press(s, 'Enter', 'ArrowUp', 'ArrowUp', 'Enter');
  }],
  ["the Window menu's Minimize", 'files', async (s) => {
    await s.page.focus('.bar-menu[data-menu="window"]');
    await press(s, 'Enter', 'Enter');
  }],
  ["the front window's own minimise button", 'files', async (s) => {
    await s.page.focus('.win[data-app="settings"] .win-min');
    await press(s, 'Enter');
  }],
  ['Enter on the dock item of a window behind', 'files', async (s) => {
    await s.page.focus('.dock-item[data-app="files"]');
    await press(s, 'Enter');
  }],
  ['Enter on the dock item of a minimised window', 'settings', async (s) => {
    await s.evaluate(() => OS.wm.minimize(OS.wm.byApp('settings')[0]));
    await s.page.focus('.dock-item[data-app="settings"]');
    await press(s, 'Enter');
  }],
];

for (const [how, app, go] of SWITCHES) {
  test(`${how} puts the keyboard in the window it brings to the front`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    await s.evaluate(() => { OS.wm.open('files'); });
    await painted(s);
    await s.page.focus('.win[data-app="files"] .fl-toggle');
    await s.evaluate(() => { OS.wm.open('settings'); });
    await painted(s);
    await s.evaluate(() => { window.had = { files: document.querySelector('.win[data-app="files"] .fl-toggle'), settings: document.activeElement }; });
    await go(s);
    await painted(s);
    assert.deepEqual([await focusAt(s), await s.evaluate(() => OS.wm.active().app.id)], ['window ' + app, app]);
    assert.equal(await s.evaluate((a) => document.activeElement === window.had[a], app), true, 'the control it last had');
  }));
}

test('Enter on the dock item of the only window minimises it and leaves the keyboard on that item', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.evaluate(() => { OS.wm.open('files'); });
  await painted(s);
  await s.page.focus('.dock-item[data-app="files"]');
  await press(s, 'Enter');
  await painted(s);
  assert.deepEqual([await focusAt(s), await s.evaluate(() => OS.wm.byApp('files')[0].state)], ['dock-item files', 'min']);
  await press(s, 'Enter');
  await painted(s);
  assert.equal(await focusAt(s), 'window files');
}));

test("the only window minimised with its own button gives the keyboard back to what opened it", () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.page.focus('.dock-item[data-app="files"]');
  await press(s, 'Enter');
  await painted(s);
  await s.page.focus('.win[data-app="files"] .win-min');
  await press(s, 'Enter');
  await painted(s);
  assert.deepEqual([await focusAt(s), await s.evaluate(() => OS.wm.byApp('files')[0].state)], ['dock-item files', 'min']);
}));

for (const control of ['.desk-icon[data-app="files"]', '.dock-item[data-app="files"]']) {
  test(`the desktop drawn anew (the helper's news) leaves the keyboard on ${control}`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    await s.page.focus(control);
    await s.evaluate(() => OS.shell.render());
    assert.equal(await s.evaluate((sel) => document.activeElement.matches(sel), control), true, await focusAt(s));
  }));
}

test('a menu opened with the menu key on a desktop icon gives the keyboard back to the icon, on Escape and after its item', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.page.focus('.desk-icon[data-app="files"]');
  await press(s, 'Shift+F10', 'Escape');
  assert.equal(await focusAt(s), 'desk-icon files');
  // The last item: Remove from Dock.
  await press(s, 'Shift+F10', 'ArrowUp', 'Enter');
  assert.equal(await s.evaluate(() => OS.isPinned(OS.app('files'))), false);
  assert.equal(await focusAt(s), 'desk-icon files');
}));

test('the focus entering a window behind others brings that window to the front', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.evaluate(() => { OS.wm.open('files'); OS.wm.open('settings'); });
  await painted(s);
  assert.equal(await focusAt(s), 'window settings');
  for (let i = 0; i < 40 && await focusAt(s) !== 'window files'; i++) await press(s, 'Shift+Tab');
  assert.deepEqual([await focusAt(s), await s.evaluate(() => OS.wm.active().app.id)], ['window files', 'files']);
}));

test("desktop icons and the widget's button under a window are no Tab stops while it covers them", () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.evaluate(() => OS.wm.toggleMax(OS.wm.open('settings')));
  await painted(s);
  await s.page.focus('.dock-item[data-app="chat"]');
  await press(s, 'Tab');
  assert.equal(await focusAt(s), 'window settings');
  // Nor is the widget's button, under it at the top right.
  await s.evaluate(() => OS.focus.stops(OS.wm.active().el).pop().focus());
  await press(s, 'Tab');
  assert.equal(await focusAt(s), 'bar-skull');
  await s.evaluate(() => OS.wm.toggleMax(OS.wm.active()));
  await s.page.focus('.dock-item[data-app="chat"]');
  await press(s, 'Tab');
  assert.equal(await focusAt(s), 'desk-icon terminal');
}));

// Panels over the desktop: where the focus should stay while one is open, where Escape
// gives it back, whether its buttons draw focus rings, and how to open it by keyboard.
const PANELS = [
  ['the console', '#console', 'dock-item files', false, async (s) => {
    await s.page.focus('.dock-item[data-app="files"]');
    await press(s, 'Control+Backquote');
    await s.clock.runFor(50);
  }],
  ['the launcher', '#launcher', 'dock-launch', true, async (s) => {
    await s.page.focus('.dock-launch');
    await press(s, 'Enter');
    await s.clock.runFor(20);
  }],
];

for (const [name, panel, back, rings, open] of PANELS) {
  test(`Tab and Shift+Tab stay inside ${name} while it is open; Escape closes it and gives the focus back`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    await open(s);
    const inside = () => s.evaluate((sel) => document.querySelector(sel).contains(document.activeElement), panel);
    assert.equal(await inside(), true);
    for (const key of ['Shift+Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']) {
      await press(s, key);
      assert.equal(await inside(), true, `after ${key}`);
      // Its buttons' rings (its fields show the focus by their border).
      if (rings && await s.evaluate(() => document.activeElement.tagName === 'BUTTON')) {
        assert.equal(await ringShown(s), true, `the ring after ${key}: ${await focusAt(s)}`);
      }
    }
    await press(s, 'Escape');
    assert.equal(await focusAt(s), back);
  }));
}

// Choices made in a menu or with a button of the bar, each by keyboard: what to focus,
// the keys, the setting that changes, and the control that keeps the focus afterwards.
const CHOICES = [
  ['a theme from the theme menu', '.bar-theme', ['Enter', 'ArrowDown', 'Enter'], 'theme', '.bar-theme'],
  ['a theme from the View menu', '.bar-menu[data-menu="view"]', ['Enter', 'ArrowDown', 'Enter'], 'theme', '.bar-menu[data-menu="view"]'],
  ['a language button', '.bar-lang [data-lang="es"]', ['Enter'], 'lang', '.bar-lang [data-lang="es"]'],
];

for (const [what, start, keys, setting, keeps] of CHOICES) {
  test(`choosing ${what} by keyboard leaves the focus there`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    const before = await s.evaluate((k) => OS.state[k], setting);
    await s.page.focus(start);
    await press(s, ...keys);
    assert.notEqual(await s.evaluate((k) => OS.state[k], setting), before);
    assert.equal(await s.evaluate((sel) => document.activeElement.matches(sel), keeps), true, await focusAt(s));
  }));
}

test('the About window says how to leave the Terminal and the editor, in both languages', () => withDesk(rig.browser, { apps: false }, async (s) => {
  await s.evaluate(() => OS.wm.open('about'));
  const says = () => s.evaluate(() => document.querySelector('.about-keys').textContent);
  assert.equal(await says(), 'The Terminal and the code editor keep Tab for themselves: press Esc, then Tab (or Shift+Tab), to move on.');
  await s.evaluate(() => OS.set('lang', 'es'));
  assert.equal(await says(), 'La Terminal y el editor de código se quedan el Tab: pulsa Esc y luego Tab (o Mayús+Tab) para seguir.');
}));

// Controls that keep Tab for themselves, on the paired desktop: how to put the focus in
// one, and the element it is inside while it has the focus.
const KEEPERS = [
  ['the Terminal', '.win[data-app="terminal"] .xterm-box', (s) => s.evaluate(() => { OS.wm.open('terminal'); })],
  ["Workbench's editor", '.win[data-app="workbench"] .ed', async (s) => {
    await s.evaluate(() => { OS.wm.open('workbench').ctl.openFile('~/kb.txt'); });
    await until(s, () => document.querySelector('.ed-ta') && !document.querySelector('.ed-ta').readOnly, undefined, { what: 'the editor' });
  }],
  ["Workbench's terminal panel", '.win[data-app="workbench"] .wb-term', (s) => s.evaluate(() => { OS.wm.open('workbench').ctl.toggleTerm(); })],
];

for (const [name, box, enter] of KEEPERS) {
  test(`${name} keeps Tab; Escape then Tab or Shift+Tab moves on, and only right after Escape`, () => withPaired({}, async (s) => {
    await enter(s);
    const inside = () => s.evaluate((sel) => !!document.activeElement.closest(sel), box);
    await until(s, (sel) => !!document.activeElement.closest(sel), box, { tick: 20, what: `the focus in ${name}` });
    await press(s, 'Tab', 'Shift+Tab', 'Escape', 'x', 'Tab');
    assert.equal(await inside(), true, 'Tab is kept, also after Escape and another key');
    await press(s, 'Escape');
    await s.evaluate(() => { const at = document.activeElement; at.blur(); at.focus(); });
    await press(s, 'Tab');
    assert.equal(await inside(), true, 'and after Escape, the focus away and back');
    await press(s, 'Escape', 'Tab');
    assert.equal(await inside(), false, 'Escape then Tab');
    assert.equal(await s.evaluate(() => OS.focus.stops(document.body).includes(document.activeElement)), true, await focusAt(s));
    await press(s, 'Shift+Tab');
    assert.equal(await inside(), true, 'and Shift+Tab comes back');
    await press(s, 'Escape', 'Shift+Tab');
    assert.equal(await inside(), false, 'Escape then Shift+Tab');
  }));
}

test('lines from the address wait with the keyboard on their bar, within one Tab; after the last the shell has it', () => withPaired({ hash: 'boot=0&open=terminal&run=' + encodeURIComponent('echo one;echo two') }, async (s) => {
  const inBar = () => s.evaluate(() => !!document.activeElement.closest('.term-ask'));
  const line = () => s.evaluate(() => document.querySelector('.term-ask-line') && document.querySelector('.term-ask-line').textContent);
  await until(s, () => document.querySelector('.term-ask') && document.querySelector('.xterm-screen'), undefined, { tick: 20, what: 'the bar' });
  await s.clock.runFor(500);
  if (!await inBar()) await press(s, 'Tab');
  assert.deepEqual([await inBar(), await line()], [true, 'echo one']);
  // Enter on Don't run: the next line's bar has the keyboard.
  await press(s, 'Enter');
  assert.deepEqual([await inBar(), await line()], [true, 'echo two']);
  await press(s, 'Enter');
  assert.deepEqual([await line(), await s.evaluate(() => !!document.activeElement.closest('.xterm-box'))], [null, true]);
}));

test('Escape in the Terminal still reaches the shell', () => withPaired({}, async (s) => {
  await s.evaluate(() => { OS.wm.open('terminal'); });
  await until(s, () => document.activeElement.closest('.xterm-box') && /[$#]$/.test(OS.wm.byApp('terminal')[0].ctl.read(1)), undefined, { tick: 20, what: 'the prompt' });
  await s.page.keyboard.type("printf %s '");
  await press(s, 'Escape');
  await s.page.keyboard.type("' | od -An -c");
  await press(s, 'Enter');
  await until(s, () => /^\s*033\s*$/m.test(OS.wm.byApp('terminal')[0].ctl.read(5)), undefined, { tick: 20, what: 'the shell printing the Escape it got (033)' });
}));

// A line from the address while another window is in front, choosing a language in the
// menu bar by keyboard: the bar is drawn again in the new words, behind, untouched.
test('a line from the address waiting behind another window keeps its bar there when a language is chosen', () => withPaired({ hash: 'boot=0&open=terminal&run=' + encodeURIComponent('echo one') }, async (s) => {
  await until(s, () => document.querySelector('.term-ask') && document.querySelector('.xterm-screen'), undefined, { tick: 20, what: 'the bar' });
  await s.evaluate(() => { OS.wm.open('files'); });
  await painted(s);
  await s.page.focus('.bar-lang [data-lang="es"]');
  await press(s, 'Enter');
  assert.equal(await s.evaluate(() => document.querySelector('.term-ask-skip').textContent), 'No ejecutar');
  assert.deepEqual(await s.evaluate(() => [document.activeElement.matches('.bar-lang [data-lang="es"]'), OS.wm.active().app.id]), [true, 'files'], await focusAt(s));
}));

// Controls of Settings that redraw its pane when used by keyboard: the pane to show, the
// control, and the key.
const REDRAWS = [
  ['a theme card', 'appearance', '.theme-card[data-theme="bone"]', 'Enter'],
  ['a switch', 'desktop', '.set-toggle input', 'Space'],
];

for (const [what, pane, control, key] of REDRAWS) {
  test(`Settings drawn anew after ${what} is used keeps the focus on it`, () => withDesk(rig.browser, { apps: false }, async (s) => {
    await s.evaluate(([p, sel]) => { OS.wm.open('settings').ctl.show(p); window.used = document.querySelector(sel); }, [pane, control]);
    await s.page.focus(control);
    await press(s, key);
    assert.equal(await s.evaluate(() => window.used.isConnected), false, 'drawn anew');
    assert.equal(await s.evaluate((sel) => document.activeElement.matches(sel), control), true, await focusAt(s));
  }));
}

// Holds the Our apps window's own request for its list until the test calls
// window.letProducts(); the desktop's own requests (that show the app) go through.
const HOLD_PRODUCTS = `(() => {
  const fetch = window.fetch;
  window.fetch = function (url, opts) {
    if (!window.holdProducts || String(url) !== '/v1/products') return fetch.apply(this, arguments);
    window.holdProducts = false;
    return new Promise((resolve) => { window.letProducts = () => resolve(fetch.call(window, url, opts)); });
  };
})();`;

test('Our apps keeps its focus when its list arrives and is drawn again', () => withPaired({ init: HOLD_PRODUCTS }, async (s) => {
  await until(s, () => !OS.app('products').hidden, undefined, { what: 'Our apps' });
  await s.evaluate(() => { window.holdProducts = true; });
  await s.page.click('.dock-launch');
  await s.clock.runFor(20);
  await s.page.click('.launch-app:has-text("Our apps")');
  await painted(s);
  const held = await s.evaluate(() => document.activeElement.dataset.product);
  assert.ok(held, await focusAt(s));
  await s.evaluate(() => { window.drawn = document.querySelector('.win[data-app="products"] .tl-row'); window.letProducts(); });
  await until(s, () => !window.drawn.isConnected, undefined, { what: 'the list drawn again' });
  assert.equal(await s.evaluate(() => document.activeElement.closest('.win[data-app="products"]') && document.activeElement.dataset.product), held);
}));

test("a button put to sleep while its request runs (Audit's Check again) leaves the keyboard in its window", () => withPaired({}, async (s) => {
  const again = '.win[data-app="audit"] .au-acts .is-primary';
  await s.evaluate(() => { OS.wm.open('audit'); });
  await until(s, (sel) => !document.querySelector(sel).disabled && document.querySelector('.au-sum'), again, { what: 'the first check' });
  await s.page.focus(again);
  await press(s, 'Enter');
  await until(s, (sel) => !document.querySelector(sel).disabled, again, { what: 'the check made again' });
  assert.equal(await focusAt(s), 'window audit');
}));
