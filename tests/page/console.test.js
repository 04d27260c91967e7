'use strict';
// The drop-down console on the sample host, driven from the keyboard: the lines it
// prints for each command, its keys and history, and the global backquote shortcut.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withoutApps } = require('../lib/apps');
const { VERSION } = require('../lib/helper');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const PROMPT = 'cor@vane:~#';

function fixtures() {
  // Style transitions run on the wall clock, not on the test's.
  document.head.appendChild(OS.h('style', { text: '*, *::before, *::after { transition: none !important; }' }));
  OS.registerApp({
    id: 'pad',
    title: { en: 'Pad', es: 'Bloc' },
    open(win) {
      win.body.appendChild(OS.h('input.field', { type: 'text' }));
      win.body.appendChild(OS.h('button.plain', { type: 'button' }, 'ok'));
    },
  });
  OS.registerApp({ id: 'terminal', title: 'Terminal', aliases: ['term'], open: () => null });
}

function withConsole(fn, opts = {}) {
  return browser.withFile(async (s) => {
    await s.stopClock();
    await s.evaluate(fixtures);
    return fn(s);
  }, { clock: { time: 0 }, hash: 'boot=0', init: withoutApps(), ...opts });
}

const isOpen = (s) => s.evaluate(() => OS.console.isOpen());
const lines = (s) => s.evaluate(() => [...document.querySelectorAll('.con-out p')].map((p) => [p.className, p.textContent]));

async function openConsole(s) {
  await s.page.keyboard.press('Backquote');
  await s.clock.runFor(50);
  assert.equal(await isOpen(s), true);
}

// Types a line into the console and answers what it printed after the echoed prompt line.
async function enter(s, line) {
  const before = (await lines(s)).length;
  await s.page.fill('.con-in', line);
  await s.page.keyboard.press('Enter');
  const added = (await lines(s)).slice(before);
  assert.deepEqual(added[0], ['cmd', `${PROMPT} ${line}`], 'the typed line comes first');
  return added.slice(1);
}

const HELP = [
  ['help', 'list the commands'],
  ['clear', 'clear the screen'],
  ['ask', 'ask a question: a short answer from the model on this machine'],
  ['ls', 'list a folder: ls /srv, ls ~/bench'],
  ['cat', 'show a file'],
  ['open', 'open an app: open settings'],
  ['apps', 'list the apps'],
  ['theme', 'switch theme: theme sunset'],
  ['lang', 'switch language: lang es'],
  ['systemctl', 'service status: systemctl status marlock'],
  ['git', 'recent commits: git log'],
  ['whoami', 'who you are'],
  ['date', 'the date and time'],
  ['uname', 'the system'],
  ['echo', 'print words'],
  ['history', 'commands typed here'],
  ['neofetch', 'this machine at a glance'],
  ['reboot', 'restart the desktop'],
];

const DEMO = ['dim', '(sample data: the web version has no access to this machine)'];
const FLEET = 'edge-1.corvane.test, edge-2.corvane.test, cast.corvane.test, gate.corvane.test, forge.corvane.test, vault.corvane.test';

// Lines and what they print on the sample host, in order (the history depends on it).
function table({ threat, cpu, ram, platform }) {
  const out = (text) => ['out', text];
  return [
    ['history', [out('1   history')]],
    ['help', [['accent', 'Commands:'], ...HELP.map(([n, d]) => out('  ' + n.padEnd(12) + d))]],
    ['ls', [out('bench/   Desktop/   Downloads/   notes.md')]],
    ['ls /srv', [out('www/   models/   backups/   README.md')]],
    ['ls /srv/models', [out('local-coder.gguf  (not installed in the web version)')]],
    ['ls /home/cor/bench/', [out('corvane-os/   dunmarrow/   vexhold/   cor-music/   README.md')]],
    ['ls ~/Desktop', []],
    ['ls ~/notes.md', [out('notes.md')]],
    ['ls ~/bench/corvane-os', [['err', '~/bench/corvane-os: no such file or folder']]],
    ['dir /home', [out('cor/')]],
    ['cat ~/notes.md', [out('- W0: the shell, the console, three apps, five themes.'), out('- Next: you pick the look.')]],
    ['cat /srv/README.md', [
      out('# /srv on the sample host'),
      out('Everything here is made up. The web version of Corvane OS cannot see your files;'),
      out('the local helper (W2) and the native distro will show the real ones.'),
    ]],
    ['cat ~/bench', [['err', '~/bench: is a folder']]],
    ['cat', [['err', 'cat: ?: no such file or folder']]],
    ['cat bench/README.md', [['err', 'bench/README.md: no such file or folder']]],
    ['theme', [
      ['accent', '* corvane      Corvane'],
      out('  sunset       Sunset Circuit'),
      out('  phosphor     Phosphor'),
      out('  bone         Bone'),
      out('  gloss        Gloss'),
    ]],
    ['theme BONE', [['ok', 'theme: Bone']]],
    ['theme list', [
      out('  corvane      Corvane'),
      out('  sunset       Sunset Circuit'),
      out('  phosphor     Phosphor'),
      ['accent', '* bone         Bone'],
      out('  gloss        Gloss'),
    ]],
    ['theme vapor', [['err', 'no theme “vapor”. Themes: corvane, sunset, phosphor, bone, gloss']]],
    ['lang', [['ok', 'idioma: Español']]],
    ['frob', [['err', 'frob: comando no encontrado. Escribe help.']]],
    ['lang EN', [['ok', 'language: English']]],
    ['echo "two  blanks" \'single\' "open', [out('two  blanks single "open')]],
    ['echo it\'s "" fine', [out('it\'s  fine')]],
    ['ECHO loud', [out('loud')]],
    ['whoami', [out('cor')]],
    ['uname', [out('Corvane OS')]],
    ['uname -a', [out(`Corvane OS ${VERSION} (W3) vane web ${platform}`)]],
    ['git log', [
      out('c41e9a2  shell: windows snap to halves with Alt+[ and Alt+]'),
      out('9b07d1f  console: the same commands in Terminal and the drop-down'),
      out('5e2a8c0  themes: Sunset Circuit, Phosphor, Bone and Gloss'),
      out('1f6b3d4  monitor: demo hosts and a 60-second history'),
      out('77ad019  build: one offline file, fonts inside'),
      DEMO,
    ]],
    ['git status', [['err', 'git: try git log']]],
    ['systemctl status marlock', [
      ['accent', '● marlock.service - MARLOCK front server'],
      out('     Loaded: loaded (/etc/systemd/system/marlock.service; enabled)'),
      ['ok', '     Active: active (running) for 0 min'],
      out(`      Hosts: 6 (${FLEET})`),
      out(`    Threats: score ${threat} / 100, inspect → score → ban → log`),
      DEMO,
    ]],
    ['systemctl nginx.service', [
      ['accent', '● nginx.service - nginx'],
      out('     Loaded: loaded (/etc/systemd/system/nginx.service; enabled)'),
      ['ok', '     Active: active (running) for 0 min'],
      DEMO,
    ]],
    ['neofetch', [
      ['accent', '   ########     cor@vane'],
      out(' ############   ----------------'),
      out(`##############  OS: Corvane OS ${VERSION} (W3)`),
      out('##############  Host: web, sample data'),
      out('#>   ####    #  Theme: Bone'),
      out('# >  ####    #  Shell: cvsh'),
      out(`#  > ####    #  CPU: ${cpu}%   Memory: ${ram}%`),
      out('# >  ####    #  Uptime: 0 min'),
      out('#>   ####____#  '),
      out('######  ######  '),
      out(' #####  #####   '),
      out('  ##########    '),
      out('  # # ## # #    '),
      out('  # # ## # #    '),
      out('  #        #    '),
    ]],
    ['apps', [out('  pad       Pad'), out('  terminal  Terminal')]],
    ['open', [['err', 'no app called “?”. Try: apps']]],
    ['open note pad', [['err', 'no app called “note pad”. Try: apps']]],
    ['ask', [out('ask <question>   for example: ask how do I list hidden files')]],
    ['ask what\'s "up"?', [['dim', 'ask needs the Corvane OS app on your computer (the helper) and a local model.']]],
    ['exit', [['err', 'exit: command not found. Type help.']]],
    ['terminal now', [['err', 'terminal: command not found. Type help.']]],
    ['   ', []],
  ];
}

test('each console line prints exactly its output on the sample host', () => withConsole(async (s) => {
  const facts = await s.evaluate(() => {
    const st = OS.host.stats();
    return { threat: st.threat, cpu: Math.round(st.cpu), ram: Math.round(st.ram), platform: navigator.platform };
  });
  await openConsole(s);
  assert.deepEqual(await lines(s), [['dim', 'Corvane OS console. Type help. Esc or Ctrl+` closes it.']]);
  for (const [line, want] of table(facts)) {
    assert.deepEqual(await enter(s, line), want, line);
  }
  assert.equal(await s.evaluate(() => OS.state.theme), 'bone');
  assert.equal(await s.evaluate(() => localStorage.getItem('quor.lang')), '"en"');
  // The blank line is not kept.
  assert.equal(await s.evaluate(() => document.querySelector('.con-in').value), '');
  const hist = await enter(s, 'history');
  assert.equal(hist.length, table(facts).length);
  assert.deepEqual(hist[hist.length - 1], ['out', `${table(facts).length}`.padEnd(4) + 'history']);

  await s.page.fill('.con-in', 'clear');
  await s.page.keyboard.press('Enter');
  assert.deepEqual(await lines(s), []);
}));

test('an app named alone opens and closes the console; open names it in full', () => withConsole(async (s) => {
  await openConsole(s);
  assert.deepEqual(await enter(s, 'terminal'), [['ok', 'opening Terminal']]);
  assert.equal(await isOpen(s), false);
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['terminal']);
  await openConsole(s);
  assert.deepEqual(await enter(s, 'open  Pad'), [['ok', 'opening Pad']]);
  assert.equal(await isOpen(s), false);
  assert.deepEqual(await s.evaluate(() => OS.wm.list().map((w) => w.app.id)), ['terminal', 'pad']);
}));

test('reboot confirms, then restarts the desktop 300 ms later', () => withConsole(async (s) => {
  await s.evaluate(() => { window.reboots = 0; OS.reboot = () => { window.reboots++; }; });
  await openConsole(s);
  assert.deepEqual(await enter(s, 'reboot'), [['ok', 'rebooting…']]);
  await s.clock.runFor(299);
  assert.equal(await s.evaluate(() => window.reboots), 0);
  await s.clock.runFor(1);
  assert.equal(await s.evaluate(() => window.reboots), 1);
}));

test('history keys: up walks back to the first line, down past the last gives an empty line', () => withConsole(async (s) => {
  await openConsole(s);
  await enter(s, 'echo one');
  await enter(s, 'echo two');
  const value = () => s.evaluate(() => document.querySelector('.con-in').value);
  const seen = [];
  for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown']) {
    await s.page.keyboard.press(key);
    seen.push(await value());
  }
  assert.deepEqual(seen, ['echo two', 'echo one', 'echo one', 'echo two', '', '']);
  // The caret stays where the line put it (at its end).
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await s.evaluate(() => document.querySelector('.con-in').selectionStart), 'echo two'.length);
}));

test('opening and closing: greeting once, focus to the input, slide out, focus back', () => withConsole(async (s) => {
  await s.evaluate(() => OS.wm.open('pad'));
  await s.page.click('.win .field');
  await s.page.keyboard.press('Control+Backquote');
  const state = () => s.evaluate(() => {
    const c = document.getElementById('console');
    return { hidden: c.hidden, open: c.classList.contains('is-open'), focus: document.activeElement.className, label: c.getAttribute('aria-label') };
  });
  assert.deepEqual(await state(), { hidden: false, open: false, focus: 'field', label: 'Console' });
  await s.clock.runFor(20);
  assert.equal((await state()).open, true, 'slides in on the next frame');
  await s.clock.runFor(20);
  assert.equal((await state()).focus, 'con-in', 'the input takes the focus 40 ms after opening');

  await s.page.keyboard.press('Escape');
  assert.deepEqual(await state(), { hidden: false, open: false, focus: 'field', label: 'Console' });
  await s.clock.runFor(219);
  assert.equal((await state()).hidden, false);
  await s.clock.runFor(1);
  assert.equal((await state()).hidden, true);

  // Opened again within the slide-out, it stays; the greeting is printed only once.
  await s.evaluate(() => { OS.console.open(); OS.console.close(); OS.console.open(); });
  await s.clock.runFor(300);
  assert.deepEqual(await state(), { hidden: false, open: true, focus: 'con-in', label: 'Console' });
  assert.equal((await lines(s)).filter(([c]) => c === 'dim').length, 1);

  // The label follows the language at the next opening.
  await s.evaluate(() => { OS.console.close(); OS.set('lang', 'es'); OS.console.toggle(); });
  assert.equal((await state()).label, 'Consola');
}));

test('the backquote key toggles the console, but types in text fields unless Ctrl is held', () => withConsole(async (s) => {
  // On the desktop: toggles, and types nothing anywhere.
  await openConsole(s);
  // In the console's own input it types, "~" included.
  await s.page.keyboard.type('echo `x` ls ~/bench');
  assert.equal(await s.evaluate(() => document.querySelector('.con-in').value), 'echo `x` ls ~/bench');
  assert.equal(await isOpen(s), true);
  await s.page.fill('.con-in', '');
  await s.page.keyboard.type('ls ~/bench');
  await s.page.keyboard.press('Enter');
  assert.deepEqual((await lines(s)).pop(), ['out', 'corvane-os/   dunmarrow/   vexhold/   cor-music/   README.md']);
  // Ctrl+` closes it from its own input.
  await s.page.keyboard.press('Control+Backquote');
  assert.equal(await isOpen(s), false);
  await s.clock.runFor(300);

  // In a window's text field the key types and the console stays shut.
  await s.evaluate(() => OS.wm.open('pad'));
  await s.page.click('.win .field');
  await s.page.keyboard.press('Backquote');
  assert.equal(await s.evaluate(() => document.querySelector('.win .field').value), '`');
  assert.equal(await isOpen(s), false);
  await s.page.keyboard.press('Control+Backquote');
  assert.equal(await isOpen(s), true);
  assert.equal(await s.evaluate(() => document.querySelector('.win .field').value), '`');
  await s.clock.runFor(50);
  await s.page.keyboard.press('Escape');
  assert.equal(await isOpen(s), false);
  assert.equal(await s.evaluate(() => document.activeElement.className), 'field');

  // On a button it toggles; with Alt it does not; during the boot screen it never does.
  await s.page.focus('.win .plain');
  await s.page.keyboard.press('Backquote');
  assert.equal(await isOpen(s), true);
  await s.page.keyboard.press('Backquote');
  assert.equal(await isOpen(s), false);
  await s.page.keyboard.press('Alt+Backquote');
  assert.equal(await isOpen(s), false);
  await s.evaluate(() => document.documentElement.classList.add('is-booting'));
  await s.page.keyboard.press('Backquote');
  await s.page.keyboard.press('Control+Backquote');
  assert.equal(await isOpen(s), false);
}));
