'use strict';
// One picture each of the Terminal, Files and Workbench on a real helper, for a person to
// look at: written to tests/artifacts/ (not kept in git) and never compared with anything,
// each with its window open and in view.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, until, pairedRig, shownWindows } = require('../lib/desk');
const { standInApps } = require('../lib/apps');

const OUT = path.join(__dirname, '..', 'artifacts');
const SOURCE = `// Sums the sizes of the files in a folder.
import { readdir, stat } from 'node:fs/promises';

export async function folderSize(dir) {
  let total = 0;
  for (const name of await readdir(dir)) {
    const info = await stat(\`\${dir}/\${name}\`);
    if (info.isFile()) total += info.size; // folders are skipped
  }
  return total;
}
`;

const rig = pairedRig(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  const home = rig.helper.home;
  for (const dir of ['Documents', 'Projects/sizer/src', 'Music']) fs.mkdirSync(path.join(home, dir), { recursive: true });
  fs.writeFileSync(path.join(home, 'Projects/sizer/src/size.js'), SOURCE);
  fs.writeFileSync(path.join(home, 'Projects/sizer/README.md'), '# sizer\n\nSums folder sizes.\n');
  fs.writeFileSync(path.join(home, 'Projects/sizer/package.json'), '{ "name": "sizer", "version": "1.0.0" }\n');
  fs.writeFileSync(path.join(home, 'notes.md'), '- call the printer people\n');
  fs.writeFileSync(path.join(home, 'Documents/plan.txt'), 'x'.repeat(5321));
});

async function shoot(app, hash, name, prepare) {
  const s = await openDesk(rig.browser, {
    helper: rig.helper,
    hash: 'boot=0&shot=1&' + hash,
    apps: false,
    init: standInApps({ real: ['terminal', 'files', 'workbench'] }),
    storage: { helperToken: rig.token, booted: true, widget: false },
  });
  try {
    await prepare(s);
    await s.evaluate(() => document.fonts.ready);
    await s.clock.runFor(200);
    assert.deepEqual(await shownWindows(s), [app]);
    await s.page.screenshot({ path: path.join(OUT, name) });
  } finally {
    await s.close();
  }
}

const settle = async (s, fn, what) => until(s, fn, undefined, { tick: 20, what });

test('the Terminal', () => shoot('terminal', 'open=terminal', 'app-terminal.png', async (s) => {
  await settle(s, () => /[#$]$/.test(OS.wm.byApp('terminal')[0].ctl.read(5)), 'the prompt');
  await s.evaluate(() => OS.wm.byApp('terminal')[0].ctl.type("cd Projects/sizer && ls -l && printf '\\033[32mready\\033[0m\\n'\r"));
  await settle(s, () => /ready\n[#$]$/.test(OS.wm.byApp('terminal')[0].ctl.read(20)), 'the listing');
}));

test('Files', () => shoot('files', 'open=files', 'app-files.png', async (s) => {
  await settle(s, () => document.querySelectorAll('.fl-row').length === 4, 'the listing');
}));

test('Workbench', () => shoot('workbench', 'open=workbench&edit=~/Projects/sizer/src/size.js,~/Projects/sizer/README.md', 'app-workbench.png', async (s) => {
  await settle(s, () => document.querySelectorAll('.wb-tab').length === 2 && document.querySelector('.wb-row[data-path="~/Projects"]'), 'the tabs');
  await s.page.click('.wb-row[data-path="~/Projects"]');
  await settle(s, () => document.querySelector('.wb-row[data-path="~/Projects/sizer"]'), 'the folder');
  await s.page.click('.wb-row[data-path="~/Projects/sizer"]');
  await settle(s, () => document.querySelector('.wb-row[data-path="~/Projects/sizer/src"]'), 'the folder');
  await s.page.click('.wb-row[data-path="~/Projects/sizer/src"]');
  await s.page.click('.wb-tab-name:has-text("size.js")');
  await s.evaluate(() => OS.wm.byApp('workbench')[0].ctl.toggleTerm());
  await settle(s, () => /[#$]/.test(document.querySelector('.wb-term .xterm-rows').textContent), 'the panel prompt')
    .catch(async (e) => { e.message += JSON.stringify(await s.evaluate(() => document.querySelector('.wb-term').outerHTML.slice(0, 3000))); throw e; });
}));
