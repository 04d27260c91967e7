'use strict';
// The owner's web tools against the real helper: tools.json read whole or not at all,
// the filter on ids and addresses, start commands, and windows (a fake quor-wrap).
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHelper, tempDir, waitUntil } = require('../lib/helper');
const { besideFakeWrap, reaped } = require('../lib/fakes');

const configOf = (helper) => path.join(helper.home, '.config', 'quor-helper');
function writeTools(helper, value) {
  fs.mkdirSync(configOf(helper), { recursive: true });
  fs.writeFileSync(path.join(configOf(helper), 'tools.json'), typeof value === 'string' || Buffer.isBuffer(value) ? value : JSON.stringify(value));
}
const tool = (id, extra = {}) => ({ id, title: `Tool ${id}`, url: 'https://example.com/', ...extra });

describe('tools without a window program', () => {
  let helper;
  let bare;
  before(async () => {
    bare = besideFakeWrap({ window: false });
    helper = await startHelper({ binary: bare.binary });
    await helper.pair();
  });
  after(async () => {
    await helper.stop();
    bare.cleanup();
  });
  const list = () => helper.request('GET', '/v1/tools');
  const open = (id) => helper.request('POST', '/v1/tools/open', { json: { id } });

  test('no file: an empty list called Tools, every open 404, and 401 without a token', async () => {
    assert.equal((await list()).text, '{"group":"Tools","tools":[]}');
    assert.deepEqual((await open('x')).json, { error: 'no such tool' });
    assert.equal((await open('x')).status, 404);
    for (const res of [await helper.request('GET', '/v1/tools', { token: null }),
      await helper.request('POST', '/v1/tools/open', { token: null, json: { id: 'x' } })]) {
      assert.equal(res.status, 401);
      assert.deepEqual(res.json, { error: 'not paired' });
    }
  });

  test('a file not of its form empties the whole list', async () => {
    const good = tool('good');
    const cases = [
      ['second tool without a title', { tools: [good, { id: 'b', url: 'https://b.example/' }] }],
      ['a title that is a number', { tools: [good, { ...tool('b'), title: 7 }] }],
      ['a start word that is not text', { tools: [{ ...good, start: ['run', 1] }] }],
      ['start that is not a list', { tools: [{ ...good, start: 'run' }] }],
      ['a group that is null', { group: null, tools: [good] }],
      ['tools that is an object', { tools: { good } }],
      ['not an object', [good]],
      ['an id given twice', '{"tools":[{"id":"good","id":"other","title":"T","url":"https://e.example/"}]}'],
      ['a group given twice', '{"group":"A","group":"B","tools":[{"id":"good","title":"T","url":"https://e.example/"}]}'],
      ['not JSON', '{"tools":['],
      ['not UTF-8', Buffer.from('{"group":"caf\xe9","tools":[{"id":"good","title":"T","url":"https://e.example/"}]}', 'latin1')],
    ];
    for (const [what, value] of cases) {
      writeTools(helper, value);
      assert.equal((await list()).text, '{"group":"Tools","tools":[]}', what);
    }
    // Unknown keys, even repeated ones, are ignored.
    writeTools(helper, '{"extra":1,"extra":2,"tools":[{"id":"good","title":"T","url":"https://e.example/","x":1,"x":2}]}');
    assert.equal((await list()).json.tools.length, 1);
  });

  test('a FIFO in the place of tools.json does not hold the request', async () => {
    fs.mkdirSync(configOf(helper), { recursive: true });
    const file = path.join(configOf(helper), 'tools.json');
    fs.rmSync(file, { force: true });
    execFileSync('mkfifo', [file]);
    try {
      assert.equal((await list()).text, '{"group":"Tools","tools":[]}');
    } finally {
      fs.rmSync(file);
    }
  });

  test('tools with a bad id or address are left out; the rest keep their order and fields', async () => {
    writeTools(helper, {
      group: ' My  tools ',
      tools: [
        tool('Loop-1', { url: 'http://127.0.0.1:8080/', note: 'local', start: ['true'] }),
        tool('loop2', { url: 'http://127.0.0.1:8080/app?x=1' }),
        tool('bare', { url: 'https://example.com' }),
        tool('same', { title: 'First' }),
        tool('same', { title: 'Second' }),
        tool('no-slash', { url: 'http://127.0.0.1:8080' }),
        tool('name', { url: 'http://localhost:8080/' }),
        tool('plain', { url: 'http://example.com/' }),
        tool('caps', { url: 'HTTPS://example.com/' }),
        tool('with space'),
        tool(''),
        tool('caf\u00e9'),
        tool('dot.ted'),
      ],
    });
    const res = await list();
    assert.equal(res.json.group, ' My  tools ');
    assert.deepEqual(res.json.tools.map((t) => [t.id, t.title]),
      [['Loop-1', 'Tool Loop-1'], ['loop2', 'Tool loop2'], ['bare', 'Tool bare'], ['same', 'First'], ['same', 'Second']]);
    assert.equal(JSON.stringify(res.json.tools[0]),
      '{"id":"Loop-1","note":"local","starts":true,"title":"Tool Loop-1","url":"http://127.0.0.1:8080/"}');
    assert.equal(res.json.tools[1].starts, false);
    assert.equal(res.json.tools[1].note, '');
    assert.deepEqual((await open('dot.ted')).json, { error: 'no such tool' });
    assert.deepEqual((await open('loop-1')).json, { error: 'no such tool' });
    writeTools(helper, { group: '', tools: [tool('a')] });
    assert.equal((await list()).json.group, 'Tools');
  });

  test('start commands: how each failure is worded, and arguments passed as they are', async () => {
    const dir = tempDir();
    const record = path.join(dir, 'args');
    const script = path.join(dir, 'record');
    fs.writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > ${record}\nread line && exit 9\nexit 0\n`, { mode: 0o755 });
    writeTools(helper, {
      tools: [
        tool('ok', { start: [script, 'a b', '$HOME;`id`', '*'] }),
        tool('fails', { start: ['sh', '-c', 'exit 3'] }),
        tool('killed', { start: ['sh', '-c', 'kill -9 $$'] }),
        tool('missing', { start: ['quor-no-such-program'] }),
      ],
    });
    // The command ran once, without a shell, with its input closed (read fails at once).
    assert.deepEqual((await open('ok')).json, { url: 'https://example.com/', window: false });
    assert.equal(fs.readFileSync(record, 'utf8'), 'a b\n$HOME;`id`\n*\n');
    const failures = [
      ['fails', 'its start command ended with exit status: 3'],
      ['killed', 'its start command ended with signal: 9 (SIGKILL)'],
      ['missing', "couldn't start it: No such file or directory (os error 2)"],
    ];
    for (const [id, words] of failures) {
      const res = await open(id);
      assert.equal(res.status, 502, id);
      assert.deepEqual(res.json, { error: words });
    }
    assert.doesNotMatch(helper.stdout, /Opened the tool/);
  });
});

describe('tools with a window program beside the helper', () => {
  let helper;
  let wrap;
  before(async () => {
    wrap = besideFakeWrap();
    helper = await startHelper({ binary: wrap.binary });
    await helper.pair();
  });
  after(async () => {
    await helper.stop();
    wrap.cleanup();
  });

  test('every open starts a new window with the tool, runs its start command again, and is reaped', async () => {
    const dir = tempDir();
    const count = path.join(dir, 'count');
    writeTools(helper, {
      group: 'Lab',
      tools: [tool('lab-1', { title: 'Lab "one" <b>', url: 'http://127.0.0.1:9/x', start: ['sh', '-c', `echo run >> ${count}`] })],
    });
    for (let i = 0; i < 2; i++) {
      const res = await helper.request('POST', '/v1/tools/open', { json: { id: 'lab-1' } });
      assert.equal(res.text, '{"window":true}');
    }
    assert.equal(fs.readFileSync(count, 'utf8'), 'run\nrun\n');
    await waitUntil(() => wrap.starts().length === 2);
    for (const start of wrap.starts())
      assert.deepEqual(start.args, ['open', 'lab-1', configOf(helper), 'Lab "one" <b>', 'http://127.0.0.1:9/x']);
    await helper.waitFor(/Opened the tool lab-1\.\n[^]*Opened the tool lab-1\.\n/);
    // Closing a window: the helper collects it, no zombie stays behind.
    const [first] = wrap.starts();
    wrap.close(first.pid);
    await waitUntil(() => reaped(first.pid));
  });
});
