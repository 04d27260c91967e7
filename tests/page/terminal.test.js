'use strict';
// The Terminal against the real helper and the user's real shell: keys in and the screen
// read back, a resize reaching `stty size`, the end of the shell, the window shown a
// frame before its emulator with the keys typed meanwhile kept, keys typed before the
// socket opens, the change of folder (quotes in the name, or a control character that
// keeps the shell at home), lines from the page's address waiting for the person's yes;
// and the sample Terminal of the browser-only build.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, withDesk, until, textInView, accessibleName, pairedRig, HOLD_PAIRING } = require('../lib/desk');
const { withHelper } = require('../lib/helper');
const { standInApps } = require('../lib/apps');

const rig = pairedRig();

// Every emulator the page makes, as window.terms, to look at its size and colours.
const RECORD_TERMINALS = `(() => {
  let T;
  window.terms = [];
  Object.defineProperty(window, 'Terminal', {
    configurable: true,
    get: () => T,
    set(v) { T = class extends v { constructor(...a) { super(...a); window.terms.push(this); } }; },
  });
})();`;

const TICK = 20;

async function desk(hash, fn, opts = {}) {
  const init = standInApps({ real: ['terminal'] }) + RECORD_TERMINALS;
  const s = await openDesk(rig.browser, { helper: rig.helper, hash: 'boot=0&' + hash, apps: false, init, storage: { helperToken: rig.token, booted: true, setupDone: true }, ...opts });
  try {
    return await fn(s);
  } finally {
    await s.close();
  }
}

// The Terminal window's screen, as its controller reads it.
const screen = (s, n = 30) => s.evaluate((n) => OS.wm.byApp('terminal')[0].ctl.read(n), n);
async function shows(s, pattern, what = String(pattern)) {
  try {
    await until(s, ([source, flags]) => new RegExp(source, flags).test(OS.wm.byApp('terminal')[0].ctl.read(30)),
      [pattern.source, pattern.flags], { tick: TICK, what });
  } catch (e) {
    e.message += '; the screen was:\n' + await screen(s);
    throw e;
  }
}
// The screen as read has no trailing blanks: the prompt's space is gone.
const PROMPT = /[#$]$/;

// Waits for a file in the test's home to hold what check wants, moving the page's clock
// on meanwhile (keys typed early go out on a timer).
async function fileSays(s, name, check) {
  const file = path.join(rig.helper.home, name);
  const deadline = Date.now() + 20000;
  for (;;) {
    await s.clock.runFor(TICK);
    if (fs.existsSync(file) && check(fs.readFileSync(file, 'utf8'))) return fs.readFileSync(file, 'utf8');
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${name}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const type = (s, text) => s.evaluate((text) => OS.wm.byApp('terminal')[0].ctl.type(text), text);

test('the real shell: keys in, the screen back, a resize reaching stty, its end', () => desk('open=terminal', async (s) => {
  await shows(s, PROMPT, 'the prompt');
  assert.equal(await s.evaluate(() => document.querySelector('.win[data-app="terminal"] .win-body').classList.contains('is-flush')), true);
  await type(s, "echo he''llo\r");
  await shows(s, /^hello$/m);
  assert.match(await screen(s, 3), /^[#$] echo he''llo\nhello\n[#$]$/);

  // Bigger window, bigger terminal: the shell hears of it.
  await s.evaluate(() => OS.wm.toggleMax(OS.wm.byApp('terminal')[0]));
  const size = await until(s, () => {
    const t = window.terms[0];
    return t.cols > 100 && `${t.rows} ${t.cols}`;
  }, undefined, { tick: TICK, what: 'the emulator refitted' });
  await type(s, 'stty size\r');
  await shows(s, new RegExp(`^${size}$`, 'm'), 'stty size ' + size);

  // Paired: Explain is offered.
  assert.deepEqual(await s.evaluate(() => {
    const b = document.querySelector('.term-explain');
    return [b.disabled, b.title, b.textContent];
  }), [false, 'Explain the last error on screen, with a model on this machine', 'Explain']);

  // A theme switch recolours at once; the light theme gets a dark box of its own.
  assert.equal(await s.evaluate(() => window.terms[0].options.theme.background), '#00000000');
  await s.evaluate(() => OS.set('theme', 'bone'));
  assert.deepEqual(await s.evaluate(() => [window.terms[0].options.theme.background, window.terms[0].options.theme.foreground]), ['#0B0F0D', '#E9EDE8']);

  await type(s, 'exit\r');
  await shows(s, /\[the shell ended; close this window or open a new terminal\]\n+\[lost the helper\]$/, 'the ended and lost lines');
}));

// A terminal of its own in a box on the page, as window.t, started in ~/folder, with
// keys typed at once (as the desk module does when it opens a Terminal and types).
function mountIn(s, folder, keys) {
  return s.evaluate(([folder, keys]) => {
    const box = document.body.appendChild(OS.h('div', { style: { position: 'fixed', left: '0', top: '0', width: '1000px', height: '300px' } }));
    window.t = OS.mountTerminal(box, '~/' + folder);
    for (const k of keys) window.t.type(k);
  }, [folder, keys]);
}

test('keys typed before the socket opens follow the change of folder, quotes and all', () => desk('', async (s) => {
  const folder = "my 'odd' dir";
  fs.mkdirSync(path.join(rig.helper.home, folder));
  await mountIn(s, folder, ['pwd > ~/where.txt\r', 'echo second >> ~/where.txt\r']);
  await s.evaluate(() => window.t.run('echo third >> ~/where.txt'));
  const said = await fileSays(s, 'where.txt', (text) => text.split('\n').length === 4);
  assert.equal(said, `${path.join(rig.helper.home, folder)}\nsecond\nthird\n`);
  await s.evaluate(() => window.t.close());
  assert.equal(await s.evaluate(() => document.querySelectorAll('.xterm-box').length), 0);
}));

test('the Terminal window shows before its emulator is built, a frame later; keys typed between reach the shell', () => desk('', async (s) => {
  await s.page.click('.dock-item[data-app="terminal"]');
  const state = () => s.evaluate(() => ({
    windows: OS.wm.byApp('terminal').length,
    emulators: window.terms.length,
    focus: document.activeElement.className,
  }));
  assert.deepEqual(await state(), { windows: 1, emulators: 0, focus: 'xterm-box' });
  await s.page.keyboard.type('echo "early bird" > ~/early.txt');
  await s.page.keyboard.press('Enter');
  await s.clock.runFor(TICK);
  assert.deepEqual(await state(), { windows: 1, emulators: 1, focus: 'xterm-helper-textarea' });
  await s.page.keyboard.type('echo late >> ~/early.txt');
  await s.page.keyboard.press('Enter');
  assert.equal(await fileSays(s, 'early.txt', (text) => text.endsWith('late\n')), 'early bird\nlate\n');
}));

test('a ticket refused before the emulator is built: the lost line once it is, and no page error', () => desk('', async (s) => {
  await s.evaluate(() => { OS.host.ptyTicket = () => Promise.reject(new Error('no ticket')); });
  await s.page.click('.dock-item[data-app="terminal"]');
  assert.equal(await s.evaluate(() => [window.terms.length, OS.wm.byApp('terminal')[0].ctl.alive()].join()), '0,false');
  await shows(s, /\[lost the helper\] no ticket$/, 'the lost line');
}));

test('a folder whose name holds a control character gets no cd line: the shell stays home', () => desk('', async (s) => {
  const folder = 'bad\x15name';
  fs.mkdirSync(path.join(rig.helper.home, folder));
  await mountIn(s, folder, ['pwd > ~/stayed.txt\r']);
  await until(s, () => window.t.read(10).includes('the shell stays in your home folder'), undefined, { tick: TICK, what: 'the note' });
  assert.equal(await fileSays(s, 'stayed.txt', (text) => text.endsWith('\n')), rig.helper.home + '\n');
  await s.evaluate(() => window.t.close());
}));

test('a line from the address is typed only after the person says Run', () => {
  const lines = ['touch ~/ran-one', 'touch ~/ran-two', 'touch ~/ran-three\x15rm x'];
  const hash = 'open=terminal&run=' + encodeURIComponent(lines.join(';'));
  return desk(hash, async (s) => {
    const bar = () => s.evaluate(() => {
      const b = document.querySelector('.term-ask');
      return b && [b.querySelector('.term-ask-q').textContent, b.querySelector('.term-ask-line').textContent, [...b.querySelectorAll('button')].map((x) => x.textContent)];
    });
    await shows(s, PROMPT, 'the prompt');
    assert.deepEqual(await bar(), ['The page’s address asks to run this line in your shell. Run it?', 'touch ~/ran-one', ['Run', 'Don’t run']]);
    // The shell has been up a while and nothing arrived.
    await type(s, 'echo waited\r');
    await shows(s, /^waited$/m);
    assert.equal(fs.existsSync(path.join(rig.helper.home, 'ran-one')), false);

    await s.clock.runFor(400);
    assert.equal(await s.evaluate(() => document.querySelector('.term-ask-run').disabled), false, 'armed after a moment');
    await s.page.click('.term-ask-run');
    await fileSays(s, 'ran-one', () => true);
    // The next line's Run is not armed at once: a double click does not run it unread.
    assert.equal(await s.evaluate(() => document.querySelector('.term-ask-run').disabled), true);
    assert.deepEqual((await bar()).slice(1), ['touch ~/ran-two', ['Run', 'Don’t run']]);
    await s.page.click('.term-ask-skip');
    // A control character could end the line and start another: shown, never typed.
    assert.deepEqual(await bar(), [
      'The page’s address asks to run this line, but it holds control characters: it will not be typed.',
      'touch ~/ran-three\\x15rm x', ['Don’t run'],
    ]);
    await s.page.click('.term-ask-skip');
    assert.equal(await bar(), null);
    await type(s, 'echo done\r');
    await shows(s, /^done$/m);
    assert.deepEqual(['ran-one', 'ran-two', 'ran-three'].map((f) => fs.existsSync(path.join(rig.helper.home, f))), [true, false, false]);
  });
});

test('a line from the address shows its length, and blank runs and invisible characters as marks; Run waits until all of it was in view, and the keyboard can bring it there', () => {
  const long = 'echo hi' + '       \u2800'.repeat(300) + '&& touch ~/PWNED';
  const lines = ['echo hi' + ' '.repeat(4000) + '&& touch ~/PWNED', 'echo safe \u202Edegnahc\u200b', long];
  return desk('open=terminal&run=' + encodeURIComponent(lines.join(';')), async (s) => {
    const bar = () => until(s, () => {
      const b = document.querySelector('.term-ask');
      return b && [b.querySelector('.term-ask-line').textContent, b.querySelector('.term-ask-size').textContent];
    }, undefined, { what: 'the bar' });
    assert.deepEqual(await bar(), ['echo hi4,000 spaces&& touch ~/PWNED', '4,023 characters, 1 line']);
    assert.equal(await textInView(s, '.term-ask-line', '&& touch ~/PWNED'), true);
    await s.page.click('.term-ask-skip');
    assert.deepEqual(await bar(), ['echo safe U+202EdegnahcU+200B', '19 characters, 1 line']);
    await s.page.click('.term-ask-skip');
    assert.equal((await bar())[1], '2,423 characters, 1 line');
    await s.clock.runFor(400);
    const run = () => s.evaluate(() => [document.querySelector('.term-ask-run').disabled, document.querySelector('.term-ask .rv-wait').textContent]);
    assert.deepEqual(await run(), [true, 'The button wakes once the whole text has been in view: scroll it to the end.']);
    // By keyboard alone: from Skip back to the line (Run still sleeps), and to its end.
    await s.page.keyboard.press('Shift+Tab');
    assert.deepEqual(await s.evaluate(() => [document.activeElement.className, document.activeElement.tabIndex]), ['term-ask-line rv-text', 0],
      'the line takes the focus from Tab in every engine, not only in those where a box that scrolls takes it on its own');
    assert.equal(await accessibleName(s, '.term-ask-line'), 'The whole text to approve', 'a stop of its own says what it is');
    await s.page.keyboard.press('End');
    await until(s, () => !document.querySelector('.term-ask-run').disabled, undefined, { what: 'Run, once the end was in view' });
    assert.equal(await textInView(s, '.term-ask-line', '&& touch ~/PWNED'), true);
    await s.page.click('.term-ask-skip');
  });
});

test('a Terminal opened while the address still pairs the page becomes the real shell; its lines wait for Run there', () => withHelper({ env: { SHELL: '/bin/sh' } }, async (helper) => {
  const hash = `boot=0&open=terminal&run=${encodeURIComponent('touch ~/ran-after-pairing')}&pair=${await helper.code()}`;
  const s = await openDesk(rig.browser, { helper, hash, apps: false, init: standInApps({ real: ['terminal'] }) + HOLD_PAIRING, storage: { booted: true, setupDone: true } });
  try {
    const kind = () => s.evaluate(() => {
      const w = OS.wm.byApp('terminal');
      return w.length === 1 && [!!w[0].body.querySelector('.term'), !!w[0].body.querySelector('.xterm-box'), typeof w[0].ctl.type];
    });
    assert.deepEqual(await kind(), [true, false, 'undefined'], 'the sample while the pairing is on its way');
    assert.equal(await s.evaluate(() => document.querySelectorAll('.term-out p.cmd').length), 0, 'the line is not run as a desktop command');

    await s.evaluate(() => window.letPair());
    await until(s, () => OS.helper.paired && OS.wm.byApp('terminal')[0].body.querySelector('.xterm-box'), undefined, { what: 'the real shell' });
    assert.deepEqual(await kind(), [false, true, 'function']);
    await shows(s, PROMPT, 'the prompt');
    assert.equal(await s.evaluate(() => document.querySelector('.term-ask-line').textContent), 'touch ~/ran-after-pairing');
    assert.equal(fs.existsSync(path.join(helper.home, 'ran-after-pairing')), false);
    await s.clock.runFor(400);
    await s.page.click('.term-ask-run');
    await until(s, () => !document.querySelector('.term-ask'), undefined, { what: 'the bar gone' });
    const file = path.join(helper.home, 'ran-after-pairing');
    for (const deadline = Date.now() + 20000; !fs.existsSync(file);) {
      if (Date.now() > deadline) throw new Error('the line never ran in the shell');
      await s.clock.runFor(TICK);
      await new Promise((r) => setTimeout(r, 20));
    }
    // The window's own controller is the real one: the desk module types into it, and closing it ends the shell.
    await type(s, 'echo typed-in\r');
    await shows(s, /^typed-in$/m);
    await s.evaluate(() => OS.wm.close(OS.wm.byApp('terminal')[0]));
    assert.equal(await s.evaluate(() => document.querySelectorAll('.xterm-box').length), 0);
  } finally {
    await s.close();
  }
}));

test('when the address fails to pair, the Terminal stays the sample and runs the lines it was handed', () => withHelper({}, async (helper) => {
  const hash = `boot=0&open=terminal&run=${encodeURIComponent('echo still here')}&pair=${await helper.code()}`;
  const s = await openDesk(rig.browser, { helper, hash, apps: false, init: standInApps({ real: ['terminal'] }) + HOLD_PAIRING, storage: { booted: true, setupDone: true } });
  try {
    await s.evaluate(() => window.failPair());
    const log = () => s.evaluate(() => [...document.querySelectorAll('.term-out p')].slice(1).map((p) => p.textContent));
    await until(s, () => document.querySelectorAll('.term-out p').length === 3, undefined, { what: 'the line run in the sample' });
    assert.deepEqual(await log(), ['cor@vane:~# echo still here', 'still here']);
    assert.equal(await s.evaluate(() => typeof OS.wm.byApp('terminal')[0].ctl.type), 'undefined');
  } finally {
    await s.close();
  }
}));

test('the sample Terminal runs the desktop commands: history, Ctrl+L, run, exit', () => withDesk(rig.browser, { apps: { real: ['terminal'] } }, async (s) => {
  const win = await s.evaluate(() => OS.wm.open('terminal').id);
  await s.clock.runFor(30);
  const log = () => s.evaluate(() => [...document.querySelectorAll('.term-out p')].map((p) => [p.className, p.textContent]));
  assert.equal(await s.evaluate(() => document.activeElement.className), 'term-in');
  assert.match((await log())[0][1], /^Corvane OS \d+\.\d+\.\d+ · Type help for the commands\.$/);
  await s.page.keyboard.type('echo one');
  await s.page.keyboard.press('Enter');
  await s.evaluate((id) => OS.wm.list().find((w) => w.id === id).ctl.run('echo two'), win);
  assert.deepEqual((await log()).slice(1), [['cmd', 'cor@vane:~# echo one'], ['out', 'one'], ['cmd', 'cor@vane:~# echo two'], ['out', 'two']]);
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await s.evaluate(() => document.activeElement.value), 'echo one', 'up stops at the first line');
  await s.page.keyboard.press('ArrowDown');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await s.evaluate(() => document.activeElement.value), '', 'down past the last gives an empty line');
  await s.page.keyboard.press('Control+l');
  assert.deepEqual(await log(), []);
  await s.page.keyboard.type('exit');
  await s.page.keyboard.press('Enter');
  await s.clock.runFor(200);
  assert.deepEqual(await s.evaluate(() => OS.wm.list().length), 0);
}));

// A stand-in for the page's model access and its answer panel, speaking their documented
// calls: the answer is fixed, and the panel's options are kept to press "Type it" by hand.
const FAKE_AI = `document.addEventListener('DOMContentLoaded', () => {
  OS.ai = {
    ready: () => true,
    quick(system, question, onText) {
      window.asked = { system, question };
      onText('Looks', 'Looks');
      return Promise.resolve('Looks like a typo.');
    },
  };
  OS.aiPanel = (parent, opts) => {
    window.panelOpts = opts;
    const el = parent.appendChild(OS.h('div.aip'));
    return { el, text(t) { el.textContent = t; }, error(m) { el.textContent = 'error: ' + m; }, done(t) { el.textContent = t; } };
  };
});`;

test('Explain sends the screen to a model; its command is typed without Enter, never with a control character', () => desk('', async (s) => {
  await s.evaluate(() => OS.wm.open('terminal'));
  await shows(s, PROMPT, 'the prompt');
  await type(s, 'pyhton3 --version\r');
  await shows(s, /not found/);
  await s.page.click('.term-explain');
  const asked = await s.evaluate(() => window.asked);
  assert.match(asked.system, /^You read the last lines of a terminal \(bash on Linux\) and explain/);
  assert.match(asked.question, /^```\n[\s\S]*pyhton3 --version\n[\s\S]*not found[\s\S]*\n```$/);
  await until(s, () => document.querySelector('.aip').textContent === 'Looks like a typo.' && !document.querySelector('.term-explain').disabled,
    undefined, { what: 'the answer' });
  assert.equal(await s.evaluate(() => document.querySelector('.term-explain').title), 'Explain the last error on screen, with a model on this machine');

  await s.evaluate(() => window.panelOpts.onType('echo typed'));
  await shows(s, /[#$] echo typed$/, 'the command at the prompt, not run');
  await s.evaluate(() => window.panelOpts.onType('ls\x15echo oops'));
  await shows(s, /\[the suggested command holds a control character; it was not typed\]/);
  assert.doesNotMatch(await screen(s), /oops/);
}, { init: standInApps({ real: ['terminal'] }) + RECORD_TERMINALS + FAKE_AI }));
