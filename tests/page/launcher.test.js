'use strict';
// The launcher on the browser-only build with the stand-in apps: the rows a search
// gives, the selection and its keys, the run line, and opening and closing it.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

async function openLauncher(s) {
  await s.page.click('.dock-launch');
  await s.clock.runFor(20);
  assert.equal(await s.evaluate(() => document.activeElement.className), 'launch-search');
}

async function search(s, text) {
  await s.page.fill('.launch-search', text);
  return rows(s);
}

const rows = (s) => s.evaluate(() => [...document.querySelectorAll('.launch-grid > *')].map((b) => {
  if (b.classList.contains('launch-app')) return (b.classList.contains('is-sel') ? '> ' : '') + b.textContent;
  const label = b.querySelector('.launch-row-label').textContent;
  const kind = b.querySelector('.launch-row-kind').textContent;
  return (b.classList.contains('is-sel') ? '> ' : '') + kind + ': ' + label;
}));

const launcherState = (s) => s.evaluate(() => ({
  hidden: document.getElementById('launcher').hidden,
  open: document.getElementById('launcher').classList.contains('is-open'),
  expanded: document.querySelector('.dock-launch').getAttribute('aria-expanded'),
}));

test('with nothing typed the grid lists the visible apps; a search lists apps, actions, Ask and Run', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  assert.deepEqual(await rows(s), ['Terminal', 'Files', 'Workbench', 'Settings', 'System Monitor', 'Assistant', 'Mail', 'Models', 'Chat', 'Audit']);
  assert.equal(await s.evaluate(() => document.querySelector('.launch-head').textContent), 'Apps');

  assert.deepEqual(await search(s, 'term'), ['> App: Terminal', 'Action: New terminal', 'Chat: Ask: term', 'Run: term']);
  assert.equal(await s.evaluate(() => [document.querySelector('.launch-head').textContent, document.querySelector('.launch-grid').classList.contains('is-list')].join()), 'Results,true');

  // Every action matches: only the first five are listed.
  assert.deepEqual((await search(s, 'e')).filter((r) => r.includes('Action: ')), [
    'Action: New terminal', 'Action: Settings…', 'Action: Setup: language, look, AI, accounts', 'Action: System widget', 'Action: Console',
  ]);
  assert.deepEqual(await search(s, 'zzqx'), ['> Chat: Ask: zzqx', 'Run: zzqx']);
  // Hidden apps are not listed; Setup is reached through its action.
  assert.deepEqual(await search(s, 'setup'), ['> Action: Setup: language, look, AI, accounts', 'Chat: Ask: setup', 'Run: setup']);
  assert.deepEqual(await search(s, 'about'), ['> Chat: Ask: about', 'Run: about']);
  // Aliases and the other language's action.
  assert.deepEqual((await search(s, 'prefs')).slice(0, 1), ['> App: Settings']);
  assert.deepEqual((await search(s, 'españ')).slice(0, 1), ['> Action: Español']);
  assert.deepEqual((await search(s, 'theme: g')).slice(0, 1), ['> Action: Theme: Gloss']);
  // No home files on the sample host.
  assert.equal((await search(s, 'notes')).some((r) => r.startsWith('File') || r.startsWith('Folder')), false);
}));

test('without Chat there is no Ask row', () => withDesk(browser, { apps: { only: ['terminal', 'files'] } }, async (s) => {
  await openLauncher(s);
  assert.deepEqual(await search(s, 'fi'), ['> App: Files', 'Run: fi']);
}));

test('the arrows move the selection and stop at the ends; Enter clicks the selected entry', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  await s.page.keyboard.press('ArrowUp');
  assert.equal((await rows(s))[0], '> Terminal', 'from no selection up goes to the first');
  await s.page.keyboard.press('ArrowDown');
  assert.equal((await rows(s))[1], '> Files');
  await search(s, 'term');
  for (let i = 0; i < 5; i++) await s.page.keyboard.press('ArrowDown');
  assert.equal((await rows(s))[3], '> Run: term', 'stops at the last');
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('Enter');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['terminal'], 'New terminal ran');
  assert.equal((await launcherState(s)).open, false);
}));

test('Enter in an empty search opens the first app; a click on an app cell opens it', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  await s.page.keyboard.press('Enter');
  await openLauncher(s);
  await s.page.click('.launch-app:has-text("Mail")');
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['terminal', 'mail']);
}));

test('the Run row runs the words under the prompt and keeps the launcher open', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  await search(s, 'theme sunset');
  await s.page.click('.launch-row:has-text("Run")');
  const got = await s.evaluate(() => ({
    out: [...document.querySelectorAll('.launch-out span')].map((n) => n.className + ' ' + n.textContent),
    hidden: document.querySelector('.launch-out').hidden,
    prompt: document.querySelector('.launch-run').value,
    theme: OS.state.theme,
  }));
  assert.deepEqual(got, { out: ['ok theme: Sunset Circuit'], hidden: false, prompt: '', theme: 'sunset' });
  assert.equal((await launcherState(s)).open, true);

  // The prompt itself: Enter runs its line, clear empties and hides the output.
  await s.page.fill('.launch-run', 'echo "two  words"');
  await s.page.press('.launch-run', 'Enter');
  assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.launch-out span')].map((n) => n.textContent)), ['two  words']);
  await s.page.fill('.launch-run', 'clear');
  await s.page.press('.launch-run', 'Enter');
  assert.equal(await s.evaluate(() => document.querySelector('.launch-out').hidden), true);
}));

test('Ask hands the typed words to Chat; a theme action sets the theme', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  await search(s, "What's Up");
  await s.page.click('.launch-row:has-text("Ask:")');
  const chat = await s.evaluate(() => OS.wm.byApp('chat')[0].id);
  assert.deepEqual(await s.evaluate(() => window.appCalls), [['chat', chat, 'ask', "What's Up"]]);
  assert.equal(await s.evaluate(() => OS.wm.active().app.id), 'chat');
  await openLauncher(s);
  await search(s, 'bone');
  await s.page.keyboard.press('Enter');
  assert.equal(await s.evaluate(() => document.documentElement.dataset.theme), 'bone');
}));

test('opening and closing: the button, Ctrl+Space, Escape and a press outside', () => withDesk(browser, {}, async (s) => {
  await openLauncher(s);
  assert.deepEqual(await launcherState(s), { hidden: false, open: true, expanded: 'true' });
  await s.page.fill('.launch-search', 'mail');
  await s.page.keyboard.press('Escape');
  assert.deepEqual(await launcherState(s), { hidden: false, open: false, expanded: 'false' });
  assert.equal(await s.evaluate(() => document.activeElement.className), 'dock-launch');
  assert.equal(await s.evaluate(() => document.querySelector('.launch-search').value), '');
  await s.clock.runFor(159);
  assert.equal((await launcherState(s)).hidden, false);
  await s.clock.runFor(1);
  assert.equal((await launcherState(s)).hidden, true);

  await openLauncher(s);
  await s.page.click('.dock-launch');
  assert.equal((await launcherState(s)).open, false, 'the button closes what it opened');

  await s.page.keyboard.press('Control+Space');
  await s.clock.runFor(20);
  assert.equal((await launcherState(s)).open, true);
  await s.page.keyboard.press('Control+Space');
  assert.equal((await launcherState(s)).open, false);

  await openLauncher(s);
  await s.page.mouse.click(200, 300);
  assert.equal((await launcherState(s)).open, false);

  // Opening the launcher closes an open menu.
  await s.clock.runFor(200);
  await s.page.click('.bar-menu[data-menu="file"]');
  await s.page.keyboard.press('Control+Space');
  assert.equal(await s.evaluate(() => document.querySelectorAll('.menu').length), 0);
}));

test('the launcher speaks the current language and its power buttons reboot and shut down', () => withDesk(browser, { storage: { lang: 'es' } }, async (s) => {
  await openLauncher(s);
  const words = await s.evaluate(() => ({
    placeholder: document.querySelector('.launch-search').placeholder,
    heads: [...document.querySelectorAll('.launch-head')].map((n) => n.textContent),
    powers: [...document.querySelectorAll('.launch-power')].map((n) => n.textContent),
    label: document.getElementById('launcher').getAttribute('aria-label'),
  }));
  assert.deepEqual(words, {
    placeholder: 'Buscar apps', heads: ['Apps', 'Ejecutar un comando', 'Energía'], powers: ['Reiniciar', 'Apagar'], label: 'Apps y comandos',
  });
  assert.deepEqual((await search(s, 'engl')).slice(0, 1), ['> Acción: English']);
  await s.page.click('.launch-power:has-text("Apagar")');
  assert.equal(await s.evaluate(() => [document.querySelectorAll('.off').length, document.getElementById('launcher').classList.contains('is-open')].join()), '1,false');
}));
