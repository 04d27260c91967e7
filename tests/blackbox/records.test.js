'use strict';
// Request records in their array form: the fields in their declared order, in place of the
// object, on real routes; the same reply as the object form, and the same clear refusals.
require('../lib/netns').privateNetwork(__filename);
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../lib/helper');
const { startModelRuntime, chatLines, pullLines } = require('../peers/model-runtime');

const RECORD = 'Failed to deserialize the JSON body into the target type: ';

async function setUp(t) {
  const rt = await startModelRuntime({ models: [{ name: 'qwen3:4b' }] });
  const helper = await startHelper({ env: { QUOR_OLLAMA_THEIRS: rt.url } });
  t.after(async () => { await helper.stop(); await rt.close(); });
  return { rt, helper };
}

const post = (helper, route, json, opts = {}) => helper.request('POST', route, { json, ...opts });

test('pairing takes the code as a one-element array; misfits are refused and cost no try', async (t) => {
  const { helper } = await setUp(t);
  const code = await helper.code();
  // Four misfits and two wrong codes: were the misfits tries, the code would be burned.
  for (const body of [[], [code, code], [8], [null], ['WRONGCOD'], { code: 'WRONGCOD' }]) {
    const res = await post(helper, '/v1/pair', body);
    if (!Array.isArray(body) || (body.length === 1 && typeof body[0] === 'string')) {
      assert.deepEqual([res.status, res.json], [403, { error: 'wrong code' }], JSON.stringify(body));
    } else {
      assert.equal(res.status, 422, JSON.stringify(body));
      assert.ok(res.text.startsWith(RECORD), res.text);
    }
  }
  const paired = await post(helper, '/v1/pair', [` ${code.toLowerCase()} `]);
  assert.equal(paired.status, 200, paired.text);
  helper.token = paired.json.token;
  assert.equal((await helper.request('GET', '/v1/whoami')).status, 200);
});

test('each route answers the array form as it answers the object form', async (t) => {
  const { rt, helper } = await setUp(t);
  await helper.pair();
  rt.answer('/api/pull', { lines: pullLines(3000, 2) });
  rt.answer('/api/chat', { lines: chatLines(['Hel', 'lo']) });
  // What each request left behind, taken away so that the next one starts afresh: the
  // runtime's requests, and a file the route wrote.
  const sent = () => rt.requests.splice(0).filter((r) => r.path !== '/api/version').map((r) => [r.method, r.path, r.body]);
  const taken = (file) => {
    const text = fs.readFileSync(file, 'utf8').replace(/"updated":\d+/, '');
    fs.rmSync(file);
    return text;
  };
  const cases = [
    // [route, object form, array form, the file it writes]
    ['/v1/models/pull', { name: 'qwen3:4b' }, ['qwen3:4b']],
    ['/v1/models/remove', { name: 'gone:1b' }, ['gone:1b']],
    ['/v1/models/remove', { name: 'bad..name' }, ['bad..name']],
    ['/v1/ai/chat', { model: 'ollama:qwen3:4b', messages: [{ role: 'user', content: 'hi' }, { role: 'assistant', content: 'yo' }] },
      ['ollama:qwen3:4b', [['user', 'hi'], ['assistant', 'yo']]]],
    ['/v1/ai/chat', { model: 'nope', messages: [{ role: 'user', content: 'hi' }] }, ['nope', [{ role: 'user', content: 'hi' }]]],
    ['/v1/chats/save', { id: 'records1', title: 'T', model: 'm', messages: [{ role: 'user', content: 'hi' }] },
      ['records1', 'T', 'm', [['user', 'hi']]], path.join(helper.home, '.config', 'quor-helper', 'chats', 'records1.json')],
    ['/v1/chats/save', { id: 'BAD', title: 'T', model: 'm', messages: [] }, ['BAD', 'T', 'm', []]],
    ['/v1/fs/write', { path: '~/note.txt', text: 'one\n' }, ['~/note.txt', 'one\n'], path.join(helper.home, 'note.txt')],
    ['/v1/fs/write', { path: '/etc/x', text: '' }, ['/etc/x', '']],
    ['/v1/isolated', { action: 'prefs', start: 'isolated' }, ['prefs', 'isolated'], path.join(helper.home, '.config', 'quor-helper', 'isolated', 'prefs.json')],
  ];
  for (const [route, object, array, file] of cases) {
    const what = `${route} ${JSON.stringify(array)}`;
    const after = () => [sent(), file ? taken(file) : null];
    sent();
    const fromObject = await post(helper, route, object);
    const objectAfter = after();
    const fromArray = await post(helper, route, array);
    assert.notEqual(fromArray.status, 422, `${what}: ${fromArray.text}`);
    assert.deepEqual([fromArray.status, fromArray.text.replace(/"updated":\d+/, '')],
      [fromObject.status, fromObject.text.replace(/"updated":\d+/, '')], what);
    assert.deepEqual(after(), objectAfter, what);
  }
});

test('arrays that do not fit the record are refused before the pairing check, with the reason', async (t) => {
  const { helper } = await setUp(t);
  const cases = [
    ['/v1/models/pull', [], 'invalid length 0, expected struct Name with 1 element'],
    ['/v1/models/pull', ['qwen3:4b', 'more'], 'invalid length 2, expected struct Name with 1 element'],
    ['/v1/fs/write', ['~/a'], 'invalid length 1, expected struct WriteBody with 2 elements'],
    ['/v1/fs/write', [1, 'x'], 'path: invalid type: integer, expected a string'],
    ['/v1/ai/chat', ['ollama:qwen3:4b', [['user']]], 'messages[0]: invalid length 1, expected struct ChatMsg with 2 elements'],
    ['/v1/chats/save', ['records1', 'T', 'm', 'hi'], 'messages: invalid type: string, expected a sequence'],
    // Flags are given whole: null for one left alone, never left off.
    ['/v1/mail/flag', ['a', 'INBOX', 1, true], 'invalid length 4, expected struct FlagBody with 5 elements'],
    ['/v1/mail/send', ['a', 'b@example.com'], 'invalid length 2, expected struct SendBody with 6 elements'],
  ];
  for (const [route, body, why] of cases) {
    const res = await post(helper, route, body, { token: 'not-paired' });
    assert.equal(res.status, 422, `${route} ${JSON.stringify(body)}`);
    assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal(res.text, RECORD + why);
  }
  // The same records, whole, reach the pairing check.
  for (const [route, body] of [['/v1/mail/flag', ['a', 'INBOX', 1, true, null]], ['/v1/mail/send', ['a', 'b', null, 's', 't']]]) {
    assert.deepEqual((await post(helper, route, body, { token: 'not-paired' })).json, { error: 'not paired' }, route);
  }
});
