'use strict';
// Pictures for a person to look at, written to tests/artifacts/ (not kept in git) and
// never compared with anything, each of the state it was asked for: the whole desktop
// per theme, and Settings, System Monitor and Setup on a desktop paired with the real
// helper, whose model runtime is the fake (on loopback in a network of its own).
require('../lib/netns').privateNetwork(__filename);
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper } = require('../lib/helper');
const { withDesk, until, shownWindows } = require('../lib/desk');
const { startModelRuntime } = require('../peers/model-runtime');

const OUT = path.join(__dirname, '..', 'artifacts');
const THEMES = ['corvane', 'sunset', 'phosphor', 'bone', 'gloss'];
const APPS = { real: ['settings', 'monitor', 'setup'] };

let browser;
before(async () => {
  browser = await launch();
  fs.mkdirSync(OUT, { recursive: true });
});
after(() => browser.close());

// Let the fonts settle, then take the picture.
async function shoot(s, name) {
  await s.evaluate(() => document.fonts.ready);
  await s.page.screenshot({ path: path.join(OUT, `${name}.png`) });
}

for (const theme of THEMES) {
  test(`the desktop in ${theme}`, () => withDesk(browser, { apps: APPS, hash: `boot=0&theme=${theme}&open=monitor,terminal,settings&shot=1&menu=view` }, async (s) => {
    const shown = await s.evaluate(() => ({ theme: document.documentElement.dataset.theme, menu: document.querySelectorAll('.menu').length }));
    assert.deepEqual({ ...shown, windows: await shownWindows(s) }, { theme, menu: 1, windows: ['monitor', 'terminal', 'settings'] });
    // The menu's focus ring shows as a keyboard user sees it.
    await shoot(s, `desktop-${theme}`);
  }));
}

test('Settings, System Monitor and Setup on a paired desktop', async () => {
  const rt = await startModelRuntime();
  const helper = await startHelper({ env: { QUOR_OLLAMA_THEIRS: rt.url } });
  try {
    const token = await helper.pair();
    const storage = { booted: true, bootEveryStart: false, helperToken: token };
    const paired = (s) => until(s, () => OS.helper.ready.then(() => OS.helper.paired && OS.helper.info), undefined, { what: 'pairing' });

    await withDesk(browser, { helper, apps: APPS, storage, hash: 'boot=0&shot=1&open=settings&pane=helper' }, async (s) => {
      await paired(s);
      await until(s, () => !document.querySelector('.set-main').textContent.includes('Loading'), undefined, { what: 'the key boxes' });
      assert.deepEqual(await shownWindows(s), ['settings']);
      await shoot(s, 'settings');
    });

    await withDesk(browser, { helper, apps: APPS, storage, hash: 'boot=0&shot=1&open=monitor' }, async (s) => {
      await paired(s);
      for (let i = 0; i < 5; i++) await s.clock.runFor(1000);
      await until(s, () => OS.host.stats().cpuHist.length >= 5, undefined, { what: 'some figures' });
      assert.deepEqual(await shownWindows(s), ['monitor']);
      await shoot(s, 'monitor');
    });

    await withDesk(browser, { helper, apps: APPS, storage, hash: 'boot=0&shot=1' }, async (s) => {
      await paired(s);
      await s.evaluate(() => OS.wm.open('setup'));
      for (let i = 0; i < 3; i++) await s.page.click('.su-foot .btn.is-primary');
      await until(s, () => document.querySelector('.su-ai .btn'), undefined, { what: 'the AI step' });
      // The window fades in over animation frames, which run on the page's clock.
      await s.clock.runFor(100);
      assert.deepEqual(await shownWindows(s), ['setup']);
      await shoot(s, 'setup');
    });
  } finally {
    await helper.stop();
    await rt.close();
  }
});
