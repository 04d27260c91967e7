'use strict';
// Workbench's AI panel with the page's real model access, the real helper and the fake
// model runtime: the coding model chosen and kept, the question sent with its file, the
// answer streamed in and coloured, and its code inserted and saved.
require('../lib/netns').privateNetwork(__filename);
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { until } = require('../lib/desk');
const { withAiDesk } = require('../lib/aidesk');
const { chatLines } = require('../peers/model-runtime');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const MODELS = [{ name: 'tiny:1b', size: 1e9 }, { name: 'qwen2.5-coder:7b', size: 5e9 }];

test('Fix: the coding model gets the file, the answer is coloured, Insert and Save write it', () => withAiDesk(browser, { models: MODELS, apps: { real: ['workbench'] } }, async ({ s, rt, helper }) => {
  fs.writeFileSync(path.join(helper.home, 'add.py'), 'def add(a, b):\n    return a - b\n');
  rt.answer('/api/chat', { lines: chatLines(['The sign is wrong:\n', '```python\ndef add(a, b):\n    return a + b\n```\n']) });
  await s.evaluate(() => OS.wm.open('workbench'));
  await s.evaluate(() => OS.wm.byApp('workbench')[0].ctl.openFile('~/add.py'));
  await until(s, () => !document.querySelector('.wb-ai-btn').disabled, undefined, { what: 'the AI button' });
  await s.page.keyboard.press('Control+i');
  await until(s, () => document.querySelectorAll('.wb-model option').length === 2, undefined, { what: 'the models' });
  assert.deepEqual(await s.evaluate(() => [document.querySelector('.wb-model').value, OS.ai.model(), document.querySelector('.wb-where').textContent]),
    ['ollama:qwen2.5-coder:7b', 'ollama:qwen2.5-coder:7b', 'Local model, on this machine']);

  await s.page.click('.wb-quick:has-text("Fix")');
  await until(s, () => document.querySelector('.wb-code-pre') && document.querySelector('.wb-send').textContent === 'Send', undefined, { what: 'the answer' });
  const [chat] = rt.requestsTo('/api/chat');
  assert.equal(chat.json.model, 'qwen2.5-coder:7b');
  assert.deepEqual(chat.json.messages.map((m) => m.role), ['system', 'user']);
  assert.match(chat.json.messages[0].content, /^You are the coding assistant inside Corvane OS Workbench, our IDE\./);
  assert.equal(chat.json.messages[1].content,
    'Find bugs in this code and give the fixed version.\n\nFile ~/add.py (Python):\n```py\ndef add(a, b):\n    return a - b\n\n```');
  const shown = await s.evaluate(() => ({
    log: [...document.querySelectorAll('.wb-msg')].map((m) => m.className),
    user: document.querySelector('.wb-msg.is-user').textContent,
    prose: document.querySelector('.wb-msg.is-ai p').textContent,
    code: document.querySelector('.wb-code-pre code').innerHTML,
  }));
  assert.deepEqual(shown, {
    log: ['wb-msg is-user', 'wb-msg is-ai'],
    user: 'Fix',
    prose: 'The sign is wrong:',
    code: '<i class="t-k">def</i> <i class="t-f">add</i><i class="t-o">(</i>a<i class="t-o">,</i> b<i class="t-o">)</i><i class="t-o">:</i>\n    <i class="t-k">return</i> a <i class="t-o">+</i> b',
  });

  await s.evaluate(() => { const ta = document.querySelector('.ed-ta'); ta.select(); });
  await s.page.click('.wb-insert');
  await s.page.keyboard.press('Control+s');
  await until(s, () => document.querySelector('.wb-state').textContent === 'Saved', undefined, { what: 'Saved' });
  assert.equal(fs.readFileSync(path.join(helper.home, 'add.py'), 'utf8'), 'def add(a, b):\n    return a + b');
}));
