'use strict';
// One picture of the whole desktop per theme, for a person to look at: written to
// tests/artifacts/ (not kept in git) and never compared with anything.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

const OUT = path.join(__dirname, '..', 'artifacts');
const THEMES = ['corvane', 'sunset', 'phosphor', 'bone', 'gloss'];

let browser;
before(async () => {
  browser = await launch();
  fs.mkdirSync(OUT, { recursive: true });
});
after(() => browser.close());

for (const theme of THEMES) {
  test(`the desktop in ${theme}`, () => withDesk(browser, { hash: `boot=0&theme=${theme}&open=monitor,terminal,settings&shot=1&menu=view` }, async (s) => {
    // Let the fonts settle and the menu's focus ring show as a keyboard user sees it.
    await s.evaluate(() => document.fonts.ready);
    await s.page.screenshot({ path: path.join(OUT, `desktop-${theme}.png`) });
  }));
}
