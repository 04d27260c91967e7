'use strict';
// Files against the real helper (a small home folder of its own) and on the sample host:
// browsing, hidden entries, names as text, only the newest listing counting, editing and
// saving, the 1 MB banner, the row menus, and a Terminal opened in a folder.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, withDesk, until, pairedRig } = require('../lib/desk');
const { standInApps } = require('../lib/apps');

const MARKUP_NAME = '<img src=x onerror=window.hit=1>.txt';
const QUOTED = "it's here";
const CONTROL = 'bad\x15dir';

const rig = pairedRig(async () => {
  const home = rig.helper.home;
  for (const dir of ['docs', '.cfg', 'slow', QUOTED, CONTROL]) fs.mkdirSync(path.join(home, dir));
  fs.writeFileSync(path.join(home, 'docs', 'a.txt'), 'hello\n');
  fs.writeFileSync(path.join(home, '.hidden'), 'x');
  fs.writeFileSync(path.join(home, MARKUP_NAME), 'y');
  fs.writeFileSync(path.join(home, 'big.txt'), Buffer.alloc(1048577, 97));
  fs.writeFileSync(path.join(home, 'notes.md'), '- one\n');
});

async function desk(fn, { real = ['files'], hash = 'boot=0', storage = {} } = {}) {
  const s = await openDesk(rig.browser, { helper: rig.helper, hash, apps: false, init: standInApps({ real }), storage: { helperToken: rig.token, booted: true, setupDone: true, ...storage } });
  try {
    return await fn(s);
  } finally {
    await s.close();
  }
}

const openFiles = (s) => s.evaluate(() => OS.wm.open('files').id);
const look = (s) => s.evaluate(() => {
  const w = document.querySelector('.win[data-app="files"]');
  return {
    path: w.querySelector('.fl-bar .fl-path').textContent,
    banner: w.querySelector('.fl-banner').textContent,
    rows: [...w.querySelectorAll('.fl-row')].map((r) => [...r.children].slice(1).map((c) => c.textContent)),
    note: (w.querySelector('.fl-note') || {}).textContent || null,
    toggle: w.querySelector('.fl-toggle').textContent,
  };
});
const listed = (s, where) => until(s, (p) => {
  const w = document.querySelector('.win[data-app="files"]');
  return w && w.querySelector('.fl-bar .fl-path').textContent === p && !w.querySelector('.fl-list').hidden &&
    (w.querySelector('.fl-row') || (w.querySelector('.fl-note') && w.querySelector('.fl-note').textContent !== 'Loading…'));
}, where, { what: 'the listing of ' + where });
// The row of a name, found by its text in the page (names may hold what selectors cannot).
async function row(s, name) {
  const at = await s.evaluate((n) => [...document.querySelectorAll('.win[data-app="files"] .fl-row .fl-name')].findIndex((e) => e.textContent === n), name);
  assert.ok(at >= 0, `no row ${name}`);
  return s.page.locator('.win[data-app="files"] .fl-row').nth(at);
}
const names = (l) => l.rows.map((r) => r[0]);

test('browsing the real home: folders first without a size, hidden entries on request, names as text', () => desk(async (s) => {
  await openFiles(s);
  await listed(s, '~');
  let l = await look(s);
  assert.equal(l.banner, 'Your home folder on this machine, through the helper.');
  assert.deepEqual(names(l), ['bad\x15dir', 'docs', QUOTED, 'slow', MARKUP_NAME, 'big.txt', 'notes.md']);
  assert.deepEqual(l.rows.map((r) => r[1]), ['', '', '', '', '1 B', '1.0 MB', '6 B']);
  assert.ok(l.rows.every((r) => /^[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{2}:\d{2} [AP]M$/.test(r[2])), 'every row has its time');
  assert.equal(await s.evaluate(() => document.querySelectorAll('.fl-list img').length + (window.hit || 0)), 0, 'the name stayed text');
  assert.equal(l.toggle, 'Show hidden');

  await s.page.click('.fl-toggle');
  await listed(s, '~');
  l = await look(s);
  assert.equal(names(l)[0], '.cfg', 'hidden folders first among the folders');
  assert.ok(names(l).includes('.hidden'));
  assert.equal(l.toggle, 'Hide hidden');
  // The list's own menu flips them back.
  const free = await s.page.locator('.fl-list').boundingBox();
  await s.page.click('.fl-list', { button: 'right', position: { x: 300, y: free.height - 6 } });
  const item = s.page.locator('.menu-item', { hasText: 'Show hidden files' });
  assert.equal(await item.getAttribute('aria-checked'), 'true');
  await item.click();
  await listed(s, '~');
  assert.equal(names(await look(s)).includes('.hidden'), false);

  // Up from home stays home; into a folder and up again.
  await s.page.click('.fl-up');
  await listed(s, '~');
  await (await row(s, 'docs')).dblclick();
  await listed(s, '~/docs');
  assert.deepEqual((await look(s)).rows.map((r) => r.slice(0, 2)), [['a.txt', '6 B']]);
  await s.page.click('.fl-up');
  await listed(s, '~');
  s.expectRefusals(403);
  await s.evaluate(() => OS.wm.byApp('files')[0].ctl.go('~/nowhere'));
  await until(s, () => document.querySelector('.fl-note.is-bad'), undefined, { what: 'the error note' });
  assert.equal((await look(s)).note, 'outside home');
}));

test('only the newest listing counts, whichever answer comes back first', () => desk(async (s) => {
  let release;
  const held = new Promise((r) => { release = r; });
  await s.page.route((url) => url.pathname === '/v1/fs/list' && url.searchParams.get('path') === '~/slow', async (route) => {
    await held;
    await route.continue();
  });
  await openFiles(s);
  await listed(s, '~');
  await s.evaluate(() => {
    const ctl = OS.wm.byApp('files')[0].ctl;
    ctl.go('~/slow');
    ctl.go('~/docs');
  });
  await listed(s, '~/docs');
  const answered = s.page.waitForResponse((res) => new URL(res.url()).searchParams.get('path') === '~/slow');
  release();
  await answered;
  await new Promise((r) => setTimeout(r, 100));
  const l = await look(s);
  assert.equal(l.path, '~/docs');
  assert.deepEqual(names(l), ['a.txt']);
}));

test('editing and saving a file; a file over 1 MB says so and leaves the list', () => desk(async (s) => {
  await openFiles(s);
  await listed(s, '~');
  await (await row(s, 'docs')).dblclick();
  await listed(s, '~/docs');
  await (await row(s, 'a.txt')).dblclick();
  await until(s, () => document.querySelector('.fl-text'), undefined, { what: 'the editor view' });
  await s.clock.runFor(30);
  const view = () => s.evaluate(() => ({
    text: document.querySelector('.fl-text').value,
    focus: document.activeElement.className,
    path: document.querySelector('.fl-edbar .fl-path').textContent,
    buttons: [...document.querySelectorAll('.fl-edbar button')].map((b) => [b.textContent, b.disabled]),
    status: document.querySelector('.fl-status').textContent,
  }));
  assert.deepEqual(await view(), {
    text: 'hello\n', focus: 'fl-text', path: '~/docs/a.txt',
    buttons: [['Back', false], ['Summarize', false], ['Save', false]], status: '',
  });
  assert.equal(await s.evaluate(() => document.querySelector('.fl-sum').title), 'A short summary of this file, from a model on this machine');
  await s.page.keyboard.press('End');
  await s.page.keyboard.type('world');
  await s.page.keyboard.press('Control+s');
  await until(s, () => document.querySelector('.fl-status').textContent === 'Saved', undefined, { what: 'Saved' });
  assert.equal(fs.readFileSync(path.join(rig.helper.home, 'docs', 'a.txt'), 'utf8'), 'hello\nworld');

  await s.page.click('.fl-back');
  await listed(s, '~/docs');
  await s.page.click('.fl-up');
  await listed(s, '~');
  s.expectRefusals(413);
  await (await row(s, 'big.txt')).dblclick();
  await until(s, () => document.querySelector('.fl-banner.is-bad'), undefined, { what: 'the banner' });
  const l = await look(s);
  assert.equal(l.banner, '~/big.txt: larger than 1 MB');
  assert.ok(l.rows.length > 0, 'the list stays');

  // News of the helper's data (a model key set in Settings, a model chosen in Models)
  // keeps the open file and what was typed into it.
  await (await row(s, 'notes.md')).dblclick();
  await until(s, () => document.querySelector('.fl-text'), undefined, { what: 'the editor view' });
  await s.page.click('.fl-text');
  await s.page.keyboard.press('Control+End');
  await s.page.keyboard.type('- two, not saved yet');
  await s.evaluate(() => OS.emit('host', OS.host));
  assert.deepEqual(await s.evaluate(() => [document.querySelector('.fl-editor').hidden, document.querySelector('.fl-text').value]),
    [false, '- one\n- two, not saved yet']);

  // Another host (the page paired anew, or unpaired) drops the editor and lists home anew.
  await s.evaluate(() => {
    OS.host = Object.assign({}, OS.host);
    OS.emit('host', OS.host);
  });
  await listed(s, '~');
  assert.deepEqual(await s.evaluate(() => [document.querySelector('.fl-editor').hidden, document.querySelector('.fl-banner').textContent]),
    [true, 'Your home folder on this machine, through the helper.']);
}));

test('the row menu: a Terminal in the folder, quotes and all, Workbench for a file, never a control character typed', () => desk(async (s) => {
  await openFiles(s);
  await listed(s, '~');
  const menuPick = async (name, label) => {
    await s.evaluate(() => OS.wm.focus(OS.wm.byApp('files')[0]));
    await (await row(s, name)).click({ button: 'right' });
    assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.menu-item')].map((m) => m.textContent)).then((l) => l[0]), 'Open');
    await s.page.click(`.menu-item:has-text("${label}")`);
  };
  const wrote = async (name) => {
    const file = path.join(rig.helper.home, name);
    for (const deadline = Date.now() + 20000; !(fs.existsSync(file) && fs.readFileSync(file, 'utf8').endsWith('\n')) && Date.now() < deadline;) {
      await s.clock.runFor(20);
      await new Promise((r) => setTimeout(r, 20));
    }
    return fs.readFileSync(file, 'utf8');
  };

  await menuPick(QUOTED, 'Open Terminal here');
  // The cd is typed from 600 ms on; what is typed after it runs in the folder.
  await s.clock.runFor(650);
  await s.evaluate(() => OS.wm.byApp('terminal')[0].ctl.type('pwd > ~/pwd-1.txt\r'));
  assert.equal(await wrote('pwd-1.txt'), path.join(rig.helper.home, QUOTED) + '\n');

  await menuPick(CONTROL, 'Open Terminal here');
  assert.equal(await s.evaluate(() => document.querySelector('.fl-banner').textContent),
    '~/bad?dir: the name holds a control character, so the Terminal stays in your home folder.');
  await s.clock.runFor(3200);
  await s.evaluate(() => OS.wm.byApp('terminal')[1].ctl.type('pwd > ~/pwd-2.txt\r'));
  assert.equal(await wrote('pwd-2.txt'), rig.helper.home + '\n');

  await menuPick('notes.md', 'Open in Workbench');
  assert.deepEqual(await s.evaluate(() => window.appCalls.map(([app, , call, arg]) => [app, call, arg])), [['workbench', 'openFile', '~/notes.md']]);
}, { real: ['terminal', 'files'] }));

test('the sample host: demo folders by name only, read-only files', () => withDesk(rig.browser, { apps: { real: ['files'] } }, async (s) => {
  await openFiles(s);
  await listed(s, '~');
  const l = await look(s);
  assert.equal(l.banner, 'Demo folders. Run the helper to see your real files.');
  assert.equal(await s.evaluate(() => document.querySelector('.fl-banner').classList.contains('is-demo')), true);
  assert.deepEqual(l.rows, [['bench', '', ''], ['Desktop', '', ''], ['Downloads', '', ''], ['notes.md', '', '']]);
  await (await row(s, 'Desktop')).dblclick();
  await listed(s, '~/Desktop');
  assert.equal((await look(s)).note, 'Nothing here.');
  await s.evaluate(() => OS.wm.byApp('files')[0].ctl.go('/nope'));
  await listed(s, '/nope');
  assert.equal((await look(s)).note, '/nope: no such file or folder');
  await s.evaluate(() => OS.wm.byApp('files')[0].ctl.go('~'));
  await listed(s, '~');
  await (await row(s, 'notes.md')).dblclick();
  await until(s, () => document.querySelector('.fl-text'), undefined, { what: 'the editor view' });
  assert.equal(await s.evaluate(() => document.querySelector('.fl-save').disabled), true);
  // The launcher's folder rows: a new window listing home is at once sent elsewhere.
  await s.evaluate(() => { const w = OS.wm.open('files'); w.ctl.go('~/bench'); });
  await until(s, () => OS.wm.byApp('files')[1].el.querySelector('.fl-row'), undefined, { what: 'the second window' });
  assert.equal(await s.evaluate(() => OS.wm.byApp('files')[1].el.querySelector('.fl-bar .fl-path').textContent), '~/bench');
}));

test('Summarize sends the path, a blank line and at most the first 12,000 characters', () => desk(async (s) => {
  fs.writeFileSync(path.join(rig.helper.home, 'docs', 'long.txt'), 'a'.repeat(12000) + 'b'.repeat(500));
  await s.evaluate(() => {
    OS.ai = {
      ready: () => true,
      quick(system, question, onText) {
        window.asked = { system, question };
        onText('One', 'One');
        return Promise.resolve('- one point');
      },
    };
    OS.aiPanel = (parent, opts) => {
      const el = parent.appendChild(OS.h('div.aip', { text: opts.title }));
      return { el, text(t) { el.textContent = t; }, error(m) { el.textContent = m; }, done(t) { el.textContent = t; } };
    };
  });
  await openFiles(s);
  await s.evaluate(() => OS.wm.byApp('files')[0].ctl.go('~/docs'));
  await listed(s, '~/docs');
  await (await row(s, 'long.txt')).dblclick();
  await until(s, () => document.querySelector('.fl-text') && !document.querySelector('.fl-sum').disabled, undefined, { what: 'the editor view' });
  await s.page.click('.fl-sum');
  const asked = await s.evaluate(() => window.asked);
  assert.equal(asked.system, 'Summarize the file you are given in three to five short bullet points: what it is and what matters in it. Plain words.');
  assert.equal(asked.question, '~/docs/long.txt\n\n' + 'a'.repeat(12000));
  await until(s, () => document.querySelector('.fl-ai .aip').textContent === '- one point' && !document.querySelector('.fl-sum').disabled, undefined, { what: 'the answer' });
  // The panel sits above the text.
  assert.equal(await s.evaluate(() => document.querySelector('.fl-ai').nextElementSibling.className), 'fl-text');
}));
