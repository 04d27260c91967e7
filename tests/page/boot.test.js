'use strict';
// The boot screen, reboot and power off, on Playwright's clock: the line times with and
// without motion, skipping by key, when a start shows the boot screen, and the stage the
// first line names in each build. Runs in a network of its own, so the Isolated desktop's
// fixed port 47021 is this file's alone.
require('../lib/netns').privateNetwork(__filename);
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, VERSION } = require('../lib/helper');
const { openDesk, withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const state = (s) => s.evaluate(() => ({
  lines: [...document.querySelectorAll('.boot-log p')].map((p) => p.textContent),
  booting: document.documentElement.classList.contains('is-booting'),
  screens: document.querySelectorAll('.boot').length,
  done: window.bootsDone,
}));

// Starts a boot with a follow-up that counts its calls.
const startBoot = (s) => s.evaluate(() => {
  window.bootsDone = 0;
  OS.boot(() => { window.bootsDone += 1; });
});

// Runs the clock to each time (ms after the boot began) and checks the lines shown just
// before it and at it.
async function stepThrough(s, times) {
  let now = 0;
  for (const [i, at] of times.entries()) {
    await s.clock.runFor(at - 1 - now);
    assert.equal((await state(s)).lines.length, i, `before ${at} ms`);
    await s.clock.runFor(1);
    assert.equal((await state(s)).lines.length, i + 1, `at ${at} ms`);
    now = at;
  }
  return now;
}

test('with motion the twelve lines come at their times and the boot ends at 2700 ms', () => withDesk(browser, {}, async (s) => {
  await startBoot(s);
  assert.equal((await state(s)).booting, true);
  assert.equal(await s.evaluate(() => document.activeElement.className), 'boot-skip');
  const now = await stepThrough(s, [120, 270, 420, 570, 760, 950, 1140, 1330, 1520, 1710, 1900, 2050]);
  const lines = (await state(s)).lines;
  assert.equal(lines[0], `CORVANE OS ${VERSION} // web preview`);
  assert.equal(lines[1], 'Corvane OS web build, by the Corvane team');
  assert.equal(lines[2], '');
  assert.match(lines[3], /^Browser reports (\d+|\?) cores, (\d+ MB|unknown) memory \.\.\. OK$/);
  assert.deepEqual(lines.slice(4), [
    'Loading fonts: Big Shoulders, Geist Mono, Instrument Sans ... OK',
    'Loading themes (5) ... OK',
    'Registering apps (16) ... OK',
    'Mounting host adapter: sample data ... OK',
    'Local model ... web: none',
    'Network ... not needed',
    '',
    'Starting desktop',
  ]);
  assert.equal(await s.evaluate(() => document.querySelector('.boot-bar i').style.transform), 'scaleX(1)');

  await s.clock.runFor(2699 - now);
  assert.deepEqual(await state(s), { lines, booting: true, screens: 1, done: 0 });
  await s.clock.runFor(1);
  const ended = await state(s);
  assert.equal(ended.booting, false);
  assert.equal(ended.done, 1);
  assert.equal(await s.evaluate(() => document.querySelector('.boot').classList.contains('is-done')), true);
  await s.clock.runFor(419);
  assert.equal((await state(s)).screens, 1, 'the screen fades out first');
  await s.clock.runFor(1);
  assert.equal((await state(s)).screens, 0);
}));

test('without motion the lines come in 40 ms steps and the boot ends at 900 ms', () => withDesk(browser, { storage: { motion: false } }, async (s) => {
  await startBoot(s);
  // Lines 1 to 4 at 120 ms, then 40 ms after each line with a result.
  const seen = [];
  let now = 0;
  for (const at of [119, 120, 159, 160, 199, 200, 359, 360, 399, 400]) {
    await s.clock.runFor(at - now);
    now = at;
    seen.push((await state(s)).lines.length);
  }
  assert.deepEqual(seen, [0, 4, 4, 5, 5, 6, 9, 10, 10, 12]);
  await s.clock.runFor(499);
  assert.equal((await state(s)).booting, true);
  await s.clock.runFor(1);
  const ended = await state(s);
  assert.equal(ended.booting, false);
  assert.equal(ended.done, 1);
  assert.equal(ended.screens, 0, 'removed at once without motion');
}));

test('Escape, Enter or Space ends the boot at once, runs the follow-up once and goes no further', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    window.desktopKeys = [];
    document.addEventListener('keydown', (e) => window.desktopKeys.push(e.key));
  });
  for (const key of ['Escape', 'Enter', 'Space']) {
    await startBoot(s);
    await s.clock.runFor(300);
    await s.page.keyboard.press(key);
    const st = await state(s);
    assert.equal(st.booting, false, key);
    assert.equal(st.done, 1, key);
    await s.page.keyboard.press(key);
    await s.clock.runFor(3000);
    assert.equal((await state(s)).done, 1, `${key}: once`);
    assert.equal((await state(s)).screens, 0);
  }
  // Only the second presses, after the boot, reached the desktop.
  assert.deepEqual(await s.evaluate(() => window.desktopKeys), ['Escape', 'Enter', ' ']);
}));

test('a first visit boots, a later one does not unless asked; boot=0 skips and still stores booted', async () => {
  const cases = [
    { storage: {}, hash: '', boots: true },
    { storage: { booted: true, bootEveryStart: false }, hash: '', boots: false },
    { storage: { booted: true }, hash: '', boots: true },
    { storage: {}, hash: 'boot=0', boots: false },
    { storage: { booted: true, bootEveryStart: false }, hash: 'boot=1', boots: true },
    { storage: { booted: true, bootEveryStart: false }, hash: 'boot=', boots: false },
  ];
  for (const c of cases) {
    await withDesk(browser, { storage: c.storage, hash: c.hash }, async (s) => {
      const got = await s.evaluate(() => ({
        boots: document.querySelectorAll('.boot').length === 1,
        booted: OS.store.get('booted', false),
      }));
      assert.deepEqual(got, { boots: c.boots, booted: true }, JSON.stringify(c));
    });
  }
});

test('the after-boot steps wait for the boot screen', () => withDesk(browser, { hash: 'open=terminal' }, async (s) => {
  assert.equal(await s.evaluate(() => OS.wm.list().length), 0);
  await s.clock.runFor(3000);
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['terminal']);
}));

test('power off: a key wakes only after 400 ms, a click at once, and one boot screen follows', () => withDesk(browser, {}, async (s) => {
  const off = () => s.evaluate(() => ({
    off: document.querySelectorAll('.off').length,
    boots: document.querySelectorAll('.boot').length,
    focused: document.activeElement.className,
  }));
  await s.evaluate(() => OS.shutdown());
  assert.deepEqual(await off(s), { off: 1, boots: 0, focused: 'off' });
  assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.off p')].map((p) => p.textContent)),
    ['Corvane OS is off', 'Press any key or click to start']);
  await s.clock.runFor(399);
  await s.page.keyboard.press('a');
  assert.equal((await off(s)).off, 1, 'the key that chose power off does not wake it');
  await s.clock.runFor(1);
  await s.page.keyboard.press('Enter');
  let st = await off(s);
  assert.equal(st.off, 0);
  assert.equal(st.boots, 1);
  assert.equal(await s.evaluate(() => document.documentElement.classList.contains('is-booting')), true, 'the waking Enter did not skip the boot');
  await s.clock.runFor(3000);

  await s.evaluate(() => OS.shutdown());
  await s.clock.runFor(100);
  await s.page.click('.off');
  await s.clock.runFor(500);
  await s.page.keyboard.press('x');
  st = await off(s);
  assert.equal(st.off, 0);
  assert.equal(st.boots, 1, 'a key after waking brings no second boot screen');
}));

test('reboot closes windows, menu, launcher and console, then boots 160 ms later', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    OS.wm.open('terminal');
    OS.wm.open('files');
    OS.console.open();
    document.querySelector('.bar-menu[data-menu="view"]').click();
  });
  await s.clock.runFor(50);
  await s.evaluate(() => OS.reboot());
  const now = await s.evaluate(() => ({
    menu: document.querySelectorAll('.menu').length,
    console: OS.console.isOpen(),
    boots: document.querySelectorAll('.boot').length,
  }));
  assert.deepEqual(now, { menu: 0, console: false, boots: 0 });
  await s.clock.runFor(159);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.boot').length), 0);
  await s.clock.runFor(1);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.boot').length), 1);
  await s.clock.runFor(3200);
  assert.deepEqual(await s.evaluate(() => [OS.wm.list().length, document.querySelectorAll('.boot').length]), [0, 0]);
}));

test('the helper build names itself in the boot lines, and the Isolated desktop its stage', async () => {
  const plain = await startHelper();
  try {
    await withDesk(browser, { helper: plain }, async (s) => {
      await startBoot(s);
      await s.clock.runFor(2700);
      const lines = await s.evaluate(() => [...document.querySelectorAll('.boot-log p')].map((p) => p.textContent));
      assert.equal(lines[0], `CORVANE OS ${VERSION} // app`);
      assert.equal(lines[1], 'Corvane OS with the helper app, by the Corvane team');
      assert.deepEqual(lines.slice(7, 10), [
        'Mounting host adapter: the helper on this machine ... OK',
        'Local model ... on this computer',
        'Network ... not needed',
      ]);
    });
  } finally {
    await plain.stop();
  }
  // The Isolated desktop's page is served on its own fixed port.
  const iso = await startHelper({ env: { QUOR_HELPER_PORT: '47021' } });
  try {
    await withDesk(browser, { helper: iso }, async (s) => {
      await startBoot(s);
      await s.clock.runFor(2600);
      const lines = await s.evaluate(() => [...document.querySelectorAll('.boot-log p')].map((p) => p.textContent));
      assert.equal(lines[0], `CORVANE OS ${VERSION} // isolated`);
      assert.deepEqual(lines.slice(7, 10), [
        'Mounting host adapter: Isolated, our own Linux ... OK',
        'Local model ... on the computer, prompts only',
        'Network ... none: walled off',
      ]);
    });
  } finally {
    await iso.stop();
  }
});
