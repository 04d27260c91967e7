'use strict';
// Workbench against the real helper and on the sample host: one tab per file whatever
// the form of its path, closing and the discard question, saving, the tree, the terminal
// panel in the tree's root, and the AI panel (model choice, where-line, the cut of a
// long file, Stop, Insert) over a stand-in of the page's model access.
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDesk, withDesk, until, pairedRig, HOLD_PAIRING } = require('../lib/desk');
const { standInApps } = require('../lib/apps');
const { withHelper } = require('../lib/helper');

const rig = pairedRig(async () => {
  const home = rig.helper.home;
  fs.mkdirSync(path.join(home, 'src'));
  fs.mkdirSync(path.join(home, 'proj'));
  fs.writeFileSync(path.join(home, 'src', 'a.js'), 'let a = 1;\n');
  fs.writeFileSync(path.join(home, 'src', 'b.py'), 'def b():\n    pass\n');
  fs.writeFileSync(path.join(home, 'src', 'c.md'), '# C\n');
  fs.writeFileSync(path.join(home, 'proj', 'big.js'), 'x'.repeat(30000));
});

async function desk(fn, { real = ['terminal', 'workbench'], init = '' } = {}) {
  const s = await openDesk(rig.browser, { helper: rig.helper, hash: 'boot=0', apps: false, init: standInApps({ real }) + init, storage: { helperToken: rig.token, booted: true, setupDone: true } });
  try {
    return await fn(s);
  } finally {
    await s.close();
  }
}

const open = (s) => s.evaluate(() => OS.wm.open('workbench', { rect: { x: 40, y: 40, w: 1100, h: 640 } }).id);
const openFile = (s, p) => s.evaluate((p) => OS.wm.byApp('workbench')[0].ctl.openFile(p), p);
const look = (s) => s.evaluate(() => ({
  tabs: [...document.querySelectorAll('.wb-tab')].map((t) => (t.classList.contains('is-on') ? '*' : '') + t.querySelector('.wb-tab-name').textContent),
  text: document.querySelector('.ed-ta') ? document.querySelector('.ed-ta').value : null,
  note: document.querySelector('.wb-note').textContent,
  lang: document.querySelector('.wb-lang').textContent,
  state: document.querySelector('.wb-state').textContent,
}));

test('tabs: one per file whatever its path, the discard question, closing, saving', () => desk(async (s) => {
  await open(s);
  await openFile(s, '~/src/a.js');
  await openFile(s, path.join(rig.helper.home, 'src', 'a.js'));
  await openFile(s, ' src/a.js ');
  await openFile(s, '~/src/b.py');
  await openFile(s, '~/src/c.md');
  assert.deepEqual(await look(s), { tabs: ['a.js', 'b.py', '*c.md'], text: '# C\n', note: '', lang: 'Markdown', state: 'Saved' });

  await s.page.keyboard.press('End');
  await s.page.keyboard.type('more');
  assert.deepEqual((await look(s)).tabs, ['a.js', 'b.py', '*c.md●']);
  assert.equal((await look(s)).state, 'Modified');
  // Declined: the tab and its changes stay.
  const dialogs = [];
  let answer = false;
  s.page.on('dialog', (d) => {
    dialogs.push(d.message());
    return answer ? d.accept() : d.dismiss();
  });
  await s.page.click('.wb-tab.is-on .wb-tab-x');
  assert.deepEqual(dialogs, ['c.md has changes that aren’t saved. Close it anyway?']);
  assert.equal((await look(s)).text, '# Cmore\n');
  answer = true;
  await s.page.keyboard.press('Control+w');
  assert.deepEqual(await look(s), { tabs: ['a.js', '*b.py'], text: 'def b():\n    pass\n', note: '', lang: 'Python', state: 'Saved' });
  assert.equal(fs.readFileSync(path.join(rig.helper.home, 'src', 'c.md'), 'utf8'), '# C\n', 'discarded, not written');

  await s.page.keyboard.press('Control+End');
  await s.page.keyboard.type('# end');
  await s.page.keyboard.press('Control+s');
  await until(s, () => document.querySelector('.wb-state').textContent === 'Saved', undefined, { what: 'Saved' })
    .catch(async (e) => { e.message += JSON.stringify(await look(s)); throw e; });
  assert.equal(fs.readFileSync(path.join(rig.helper.home, 'src', 'b.py'), 'utf8'), 'def b():\n    pass\n# end');
  assert.deepEqual((await look(s)).tabs, ['a.js', '*b.py']);

  s.expectRefusals(403);
  await openFile(s, '~/src/none.txt');
  assert.deepEqual(await look(s), { tabs: ['a.js', '*b.py'], text: 'def b():\n    pass\n# end', note: 'none.txt: outside home', lang: 'Python', state: 'Saved' });
}));

test('the tree opens folders in place and files in tabs, and marks the open file', () => desk(async (s) => {
  await open(s);
  const rows = () => s.evaluate(() => [...document.querySelectorAll('.wb-row')].map((r) => (r.classList.contains('is-current') ? '*' : '') + r.dataset.path));
  await until(s, () => document.querySelectorAll('.wb-row').length >= 2, undefined, { what: 'the tree' });
  assert.deepEqual(await rows(), ['~/proj', '~/src'], 'hidden entries (.config) left out');
  await s.page.click('.wb-row[data-path="~/src"]');
  await until(s, () => document.querySelectorAll('.wb-row').length === 5, undefined, { what: 'the folder' });
  await s.page.click('.wb-row[data-path="~/src/b.py"]');
  await until(s, () => document.querySelectorAll('.wb-tab').length === 1, undefined, { what: 'the tab' });
  assert.deepEqual(await rows(), ['~/proj', '~/src', '~/src/a.js', '*~/src/b.py', '~/src/c.md']);
  assert.equal(await s.evaluate(() => document.querySelector('.wb-row[data-path="~/src/b.py"]').style.paddingLeft), '24px');
  await s.page.click('.wb-row[data-path="~/src"]');
  assert.equal(await s.evaluate(() => document.querySelector('.wb-kids').hidden), true);
}));

test('the terminal panel starts in the tree\'s root; Ctrl+J hides it, from inside it too', () => desk(async (s) => {
  await open(s);
  await s.page.fill('.wb-root', '  proj ');
  await s.page.press('.wb-root', 'Enter');
  assert.equal(await s.evaluate(() => document.querySelector('.wb-root').value), 'proj');
  await until(s, () => document.querySelector('.wb-row[data-path="~/proj/big.js"]'), undefined, { what: 'the new root' });
  await s.page.click('.wb-term-btn');
  await s.clock.runFor(40);
  assert.equal(await s.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')), true);
  await s.evaluate(() => {
    const panel = OS.wm.byApp('workbench')[0].el.querySelector('.wb-term');
    window.panelTerm = panel;
  });
  await s.page.keyboard.type('pwd > ~/wb-pwd.txt\n');
  const file = path.join(rig.helper.home, 'wb-pwd.txt');
  for (const deadline = Date.now() + 20000; !(fs.existsSync(file) && fs.readFileSync(file, 'utf8').endsWith('\n')) && Date.now() < deadline;) {
    await s.clock.runFor(20);
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.equal(fs.readFileSync(file, 'utf8'), path.join(rig.helper.home, 'proj') + '\n');
  await s.page.keyboard.press('Control+j');
  assert.equal(await s.evaluate(() => window.panelTerm.hidden), true);
  await s.page.keyboard.press('Control+j');
  await s.clock.runFor(40);
  assert.deepEqual(await s.evaluate(() => [window.panelTerm.hidden, window.panelTerm.querySelectorAll('.xterm-box').length]), [false, 1], 'the same terminal');
}));

test('the sample host: demo files read-only, no terminal, no AI panel', () => withDesk(rig.browser, { apps: { real: ['workbench'] } }, async (s) => {
  await open(s);
  await openFile(s, '/home/cor/notes.md');
  await openFile(s, '~/notes.md');
  const got = await s.evaluate(() => ({
    tabs: document.querySelectorAll('.wb-tab').length,
    readOnly: document.querySelector('.ed-ta').readOnly,
    buttons: [...document.querySelectorAll('.wb-status button')].map((b) => [b.textContent, b.disabled, b.title]),
    note: document.querySelector('.wb-note').textContent,
  }));
  assert.deepEqual(got, {
    tabs: 1,
    readOnly: true,
    // Unpaired: no models to ask.
    buttons: [['AI', true, ''], ['Terminal', true, ''], ['Save', true, '']],
    note: 'Demo files, read-only. Run the helper to edit your own.',
  });
  await s.page.keyboard.press('Control+i');
  assert.equal(await s.evaluate(() => document.querySelector('.wb-ai').hidden), true);
}));

test('a demo file left open when the page pairs is never saved over the real file of that name', () => withHelper({}, async (helper) => {
  fs.writeFileSync(path.join(helper.home, 'notes.md'), 'my own notes\n');
  const s = await openDesk(rig.browser, { helper, hash: 'boot=0', apps: false, init: standInApps({ real: ['workbench'] }), storage: { booted: true, setupDone: true } });
  try {
    await open(s);
    await openFile(s, '~/notes.md');
    assert.match((await look(s)).text, /^- W0: the shell/, 'the demo file');
    await s.evaluate((code) => OS.helper.pair(code), await helper.code());
    await until(s, () => OS.helper.paired && document.querySelector('.wb-note').textContent === '', undefined, { what: 'paired' });

    // Its tab still shows the demo text: it cannot be saved, by the button or the keys.
    assert.deepEqual(await s.evaluate(() => [document.querySelector('.wb-save').disabled, document.querySelector('.ed-ta').readOnly]), [true, true]);
    await s.evaluate(() => document.querySelector('.wb-save').click());
    await s.page.click('.ed-ta');
    await s.page.keyboard.press('Control+s');
    // A request made after them: any save would have gone out before it.
    await s.evaluate(() => fetch('/v1/hello').then((r) => r.text()));
    assert.deepEqual(s.requests.filter((u) => u.endsWith('/v1/fs/write')), [], 'nothing was written');
    assert.equal(fs.readFileSync(path.join(helper.home, 'notes.md'), 'utf8'), 'my own notes\n');

    // Opened again, it is the real file, and saving works as ever.
    await openFile(s, '~/notes.md');
    assert.deepEqual((await look(s)).tabs, ['*notes.md']);
    assert.equal((await look(s)).text, 'my own notes\n');
    await s.page.click('.ed-ta');
    await s.page.keyboard.press('Control+End');
    await s.page.keyboard.type('more');
    await s.page.keyboard.press('Control+s');
    await until(s, () => document.querySelector('.wb-state').textContent === 'Saved', undefined, { what: 'Saved' });
    assert.equal(fs.readFileSync(path.join(helper.home, 'notes.md'), 'utf8'), 'my own notes\nmore');
  } finally {
    await s.close();
  }
}));

test('a file the address asks for while it still pairs the page opens from the real home once paired', () => withHelper({}, async (helper) => {
  fs.writeFileSync(path.join(helper.home, 'todo.txt'), 'real todo\n');
  const hash = `boot=0&open=workbench&edit=~/todo.txt&pair=${await helper.code()}`;
  const s = await openDesk(rig.browser, { helper, hash, apps: false, init: standInApps({ real: ['workbench'] }) + HOLD_PAIRING, storage: { booted: true, setupDone: true } });
  try {
    assert.deepEqual((await look(s)).tabs, [], 'nothing opened from the demo files meanwhile');
    await s.evaluate(() => window.letPair());
    await until(s, () => document.querySelector('.wb-tab'), undefined, { what: 'the tab' });
    const l = await look(s);
    assert.deepEqual([l.tabs, l.text, l.note], [['*todo.txt'], 'real todo\n', '']);
    assert.equal(await s.evaluate(() => document.querySelector('.wb-save').disabled), false);
  } finally {
    await s.close();
  }
}));

// A stand-in for the page's model access, speaking its documented calls; the test feeds
// the answer stream by hand through window.aiStream.
const FAKE_AI = `(() => {
  window.aiCalls = [];
  window.aiModels = [];
  const install = () => {
    OS.ai = {
      ready: () => true,
      model: () => OS.store.get('aiModel', ''),
      setModel: (id) => OS.store.set('aiModel', id),
      models: () => Promise.resolve({ local: true, models: window.aiModels }),
      chat(model, messages, onText) {
        window.aiCalls.push({ model, messages });
        let all = '';
        let fail;
        const done = new Promise((resolve, reject) => {
          fail = reject;
          window.aiStream = {
            piece(t) { all += t; onText(all, t); },
            end() { resolve(all); },
          };
        });
        return { done, stop() { const e = new Error('aborted'); e.name = 'AbortError'; fail(e); } };
      },
    };
  };
  document.addEventListener('DOMContentLoaded', install);
})();`;

test('the AI panel: model choice, where-line, the cut of a long file, Insert and Stop', () => desk(async (s) => {
  await s.evaluate(() => {
    window.aiModels = [
      { id: 'small:2b', name: 'small:2b', provider: 'local', size: 2e9 },
      { id: 'big-coder:7b', name: 'big-coder:7b', provider: 'local', size: 5e9, params: '7B' },
      { id: 'claude:sonnet', name: 'Claude Sonnet', provider: 'claude' },
    ];
  });
  await open(s);
  await openFile(s, '~/proj/big.js');
  await s.page.keyboard.press('Control+i');
  await until(s, () => document.querySelectorAll('.wb-model option').length === 3, undefined, { what: 'the models' });
  const panel = () => s.evaluate(() => ({
    picked: document.querySelector('.wb-model').value,
    stored: OS.store.get('aiModel', ''),
    groups: [...document.querySelectorAll('.wb-model optgroup')].map((g) => [g.label, [...g.children].map((o) => o.textContent)]),
    where: [document.querySelector('.wb-where').textContent, document.querySelector('.wb-where').classList.contains('is-online')],
    log: [...document.querySelectorAll('.wb-log > *')].map((m) => m.className + ': ' + m.textContent),
    send: document.querySelector('.wb-send').textContent,
  }));
  let p = await panel();
  assert.equal(p.picked, 'big-coder:7b', 'the smallest model that says code');
  assert.equal(p.stored, 'big-coder:7b', 'and it is the one questions go to');
  assert.deepEqual(p.groups, [['On this machine', ['small:2b', 'big-coder:7b · 7B']], ['Claude, online (your key)', ['Claude Sonnet']]]);
  assert.deepEqual(p.where, ['Local model, on this machine', false]);
  assert.deepEqual(p.log, ['wb-ai-hint: Ask about your code. It runs on this machine: nothing leaves it.']);
  assert.equal(await s.evaluate(() => document.querySelector('.wb-include').textContent), 'Include big.js (or the selection)');

  // The whole file selected: 30,000 characters go as the first 24,000 and the cut mark.
  await s.evaluate(() => document.querySelector('.ed-ta').select());
  await s.page.fill('.wb-q', 'What is it?');
  await s.page.press('.wb-q', 'Enter');
  const call = await s.evaluate(() => window.aiCalls[0]);
  assert.equal(call.model, 'big-coder:7b');
  assert.deepEqual(call.messages.map((m) => m.role), ['system', 'user']);
  assert.match(call.messages[0].content, /^You are the coding assistant inside Corvane OS Workbench/);
  assert.equal(call.messages[1].content, 'What is it?\n\nSelected code from ~/proj/big.js (JavaScript):\n```js\n' + 'x'.repeat(24000) + '\n…(cut)\n```');
  p = await panel();
  assert.deepEqual(p.log.slice(-2), ['wb-msg is-user: What is it?', 'wb-msg is-ai: Thinking… the first answer takes a few seconds while the model loads.']);
  assert.equal(p.send, 'Stop');
  assert.equal(await s.evaluate(() => document.querySelector('.wb-q').value), '');

  await s.evaluate(() => { window.aiStream.piece('Use **this** and `y`:\n```js\nlet y = <b>2</b>;\n```'); window.aiStream.end(); });
  await until(s, () => document.querySelector('.wb-send').textContent === 'Send', undefined, { what: 'the end of the answer' });
  const answer = await s.evaluate(() => {
    const m = document.querySelector('.wb-msg.is-ai');
    return { prose: m.querySelector('p').innerHTML, code: m.querySelector('.wb-code-pre code').innerHTML };
  });
  assert.deepEqual(answer, {
    prose: 'Use <strong>this</strong> and <code>y</code>:',
    code: '<i class="t-k">let</i> y <i class="t-o">=</i> <i class="t-o">&lt;</i>b<i class="t-o">&gt;</i><i class="t-n">2</i><i class="t-o">&lt;</i><i class="t-o">/</i>b<i class="t-o">&gt;</i><i class="t-o">;</i>',
  });
  await s.evaluate(() => document.querySelector('.ed-ta').setSelectionRange(0, 0));
  await s.page.click('.wb-insert');
  assert.equal(await s.evaluate(() => document.querySelector('.ed-ta').value.slice(0, 20)), 'let y = <b>2</b>;xxx');
  assert.deepEqual((await look(s)).tabs, ['*big.js●']);

  // Stop keeps what came.
  await s.evaluate(() => { OS.wm.byApp('workbench')[0].ctl.ask('And then?', false); });
  await s.evaluate(() => window.aiStream.piece('Half an'));
  await s.page.click('.wb-send');
  await until(s, () => document.querySelector('.wb-send').textContent === 'Send', undefined, { what: 'stopped' });
  const chat = await s.evaluate(() => OS.wm.byApp('workbench')[0].ctl.chat().map((m) => [m.role, m.content.slice(0, 12), m.error || '']));
  assert.deepEqual(chat, [['user', 'What is it?\n', ''], ['assistant', 'Use **this**', ''], ['user', 'And then?', ''], ['assistant', 'Half an', '']]);
  assert.equal((await s.evaluate(() => window.aiCalls[1].messages.length)), 4, 'system, the first exchange, the new question');

  // Claude: the where-line says the conversation leaves the machine.
  await s.page.selectOption('.wb-model', 'claude:sonnet');
  p = await panel();
  assert.deepEqual([p.stored, p.where], ['claude:sonnet', ['Claude, online: this conversation and any code you attach go to Anthropic.', true]]);
  await s.page.focus('.wb-q');
  await s.page.keyboard.press('Control+i');
  assert.equal(await s.evaluate(() => document.querySelector('.wb-ai').hidden), true);
}, { init: FAKE_AI }));
