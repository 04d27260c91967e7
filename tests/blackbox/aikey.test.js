'use strict';
// The hosted-model key: kept in a real GNOME Keyring when one answers, in an owner-only
// ai.json when none does; the page sees only its last four characters.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../lib/helper');
const { startKeyring } = require('../peers/keyring');

const ITEM = { kind: 'anthropic-api-key' };
const key = (length, fill = 'a') => 'sk-ant-' + fill.repeat(length - 7);

async function paired(t, env = {}) {
  const helper = await startHelper({ env });
  t.after(() => helper.stop());
  await helper.pair();
  helper.keyFile = path.join(helper.home, '.config', 'quor-helper', 'ai.json');
  return helper;
}

const setKey = (helper, value) => helper.request('POST', '/v1/ai/key', { json: { key: value } });
const getKey = async (helper) => (await helper.request('GET', '/v1/ai/key')).json;

test('with a keyring the key lives there, is shown by its end only, and clears', async (t) => {
  const keyring = await startKeyring();
  t.after(() => keyring.stop());
  const helper = await paired(t, keyring.env);
  assert.deepEqual(await getKey(helper), { set: false });

  const secret = key(60, 'x') + 'Wxyz';
  let res = await setKey(helper, `  ${secret}\n`);
  assert.deepEqual([res.status, res.json], [200, { set: true }]);
  assert.equal(await keyring.lookup(ITEM), secret, 'stored trimmed, in the keyring');
  assert.equal(fs.existsSync(helper.keyFile), false, 'no copy in a file');
  res = await helper.request('GET', '/v1/ai/key');
  assert.equal(res.text, '{"ends":"Wxyz","set":true}');

  res = await setKey(helper, ' \t\n');
  assert.deepEqual([res.status, res.json], [200, { set: false }]);
  assert.equal(await keyring.lookup(ITEM), undefined);
  assert.deepEqual(await getKey(helper), { set: false });
  assert.doesNotMatch(helper.stdout + helper.stderr, /sk-ant-/, 'the key never reaches the output');
});

test('a key an earlier installation left in ai.json keeps working, and moves to the keyring at the next change', async (t) => {
  const keyring = await startKeyring();
  t.after(() => keyring.stop());
  const helper = await paired(t, keyring.env);
  fs.writeFileSync(helper.keyFile, JSON.stringify({ anthropic_key: 'old-key-abc' }), { mode: 0o600 });
  assert.deepEqual(await getKey(helper), { ends: '-abc', set: true });
  await setKey(helper, key(40));
  assert.equal(await keyring.lookup(ITEM), key(40));
  assert.equal(fs.readFileSync(helper.keyFile, 'utf8'), '{"anthropic_key":""}');
  assert.deepEqual(await getKey(helper), { ends: 'aaaa', set: true });
});

test('without a keyring the key goes to an owner-only ai.json', async (t) => {
  const helper = await paired(t);
  assert.deepEqual((await setKey(helper, key(50, 'b'))).json, { set: true });
  assert.equal(fs.statSync(helper.keyFile).mode & 0o777, 0o600);
  assert.equal(fs.readFileSync(helper.keyFile, 'utf8'), `{"anthropic_key":"${key(50, 'b')}"}`);
  assert.deepEqual(await getKey(helper), { ends: 'bbbb', set: true });
  assert.deepEqual((await setKey(helper, '')).json, { set: false });
  assert.equal(fs.readFileSync(helper.keyFile, 'utf8'), '{"anthropic_key":""}');
  assert.deepEqual(await getKey(helper), { set: false });

  // Saves at the same moment each use a temporary file of their own: one whole key wins.
  const keys = [...'cdefghij'].map((c) => key(45, c));
  const answers = await Promise.all(keys.map((k) => setKey(helper, k)));
  assert.ok(answers.every((r) => r.status === 200));
  assert.ok(keys.includes(JSON.parse(fs.readFileSync(helper.keyFile, 'utf8')).anthropic_key));
  assert.deepEqual(fs.readdirSync(path.dirname(helper.keyFile)).filter((n) => n.includes('tmp')), []);
});

test('keys are checked for their length, prefix and letters', async (t) => {
  const helper = await paired(t);
  const refusal = { error: "that doesn't look like an Anthropic API key (sk-ant-\u2026)" };
  await setKey(helper, key(40, 'k'));
  for (const bad of [key(39), key(301), 'sk-ant' + 'a'.repeat(40), 'sk_ant-' + 'a'.repeat(40), key(39) + '+', key(39) + '.', key(39) + 'é', key(20) + ' ' + 'a'.repeat(20)]) {
    const res = await setKey(helper, bad);
    assert.deepEqual([res.status, res.json], [400, refusal], bad);
  }
  assert.deepEqual(await getKey(helper), { ends: 'kkkk', set: true }, 'a refused key changes nothing');
  for (const good of [key(40), key(300), key(41, 'Z') + '-_9']) assert.deepEqual((await setKey(helper, good)).json, { set: true }, good);
  // The framework refuses a body without a key before the pairing check.
  assert.equal((await helper.request('POST', '/v1/ai/key', { json: { other: 1 }, token: 'nope' })).status, 422);
  assert.equal((await helper.request('POST', '/v1/ai/key', { json: { key: key(40) }, token: 'nope' })).status, 401);
});

test('an ai.json that holds no usable key means no key', async (t) => {
  const helper = await paired(t);
  for (const text of ['{"anthropic_key":""}', '["sk-ant-x"]', 'not json', '{"anthropic_key":42}']) {
    fs.writeFileSync(helper.keyFile, text);
    assert.deepEqual(await getKey(helper), { set: false }, text);
  }
  // A key placed by hand is used as it is, however short.
  fs.writeFileSync(helper.keyFile, '{"anthropic_key":"a€b"}');
  assert.deepEqual(await getKey(helper), { ends: 'a€b', set: true });
});

test('a keyring that goes away while the helper runs leaves it running on its file', async (t) => {
  const keyring = await startKeyring();
  const helper = await paired(t, keyring.env);
  await setKey(helper, key(40));
  await keyring.stop();
  assert.deepEqual(await getKey(helper), { set: false });
  assert.deepEqual((await setKey(helper, key(40, 'q'))).json, { set: true });
  assert.deepEqual(await getKey(helper), { ends: 'qqqq', set: true });
  assert.equal(helper.proc.exitCode, null);
});
