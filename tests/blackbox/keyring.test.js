'use strict';
// The secret store module against a real GNOME Keyring, a bus that leads nowhere and a
// bus that never answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startKeyring, startSilentBus, fixture, NO_STORE_ENV } = require('../peers/keyring');

test('a real keyring stores, replaces, finds and clears secrets by their attributes', async (t) => {
  const keyring = await startKeyring();
  t.after(() => keyring.stop());
  const env = keyring.env;
  const first = { kind: 'mail', account: 'a1' };
  const second = { kind: 'mail', account: 'a2' };

  assert.deepEqual(await fixture(env, ['lookup', 'kind=mail', 'account=a1']), { outcome: 'done', secret: undefined });
  assert.equal((await fixture(env, ['store', 'Mail password', 'kind=mail', 'account=a1'], 'pässwörd 1')).outcome, 'done');
  assert.equal((await fixture(env, ['store', 'Mail password', 'kind=mail', 'account=a2'], 'second')).outcome, 'done');
  assert.equal(await keyring.lookup(first), 'pässwörd 1');
  assert.equal(await keyring.lookup(second), 'second');

  // A second store under the same attributes replaces the item rather than adding one.
  await fixture(env, ['store', 'Mail password', 'kind=mail', 'account=a1'], 'changed');
  assert.equal(await keyring.lookup(first), 'changed');
  const items = execFileSync('dbus-send', ['--session', '--dest=org.freedesktop.secrets', '--print-reply',
    '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.SearchItems',
    'dict:string:string:kind,mail,account,a1'], { env: { ...process.env, ...env } }).toString();
  assert.equal((items.match(/object path "\/org\/freedesktop\/secrets\/collection\//g) || []).length, 1);

  assert.deepEqual(await fixture(env, ['clear', 'kind=mail', 'account=a1']), { outcome: 'done', secret: undefined });
  assert.equal(await keyring.lookup(first), undefined);
  assert.equal(await keyring.lookup(second), 'second', 'clearing one item leaves the others');
  assert.equal((await fixture(env, ['clear', 'kind=mail', 'account=a1'])).outcome, 'done', 'clearing nothing is no failure');
});

test('a locked keyring is a store that answers: nothing found, storing fails', async (t) => {
  const keyring = await startKeyring();
  t.after(() => keyring.stop());
  await keyring.store('Key', { kind: 'k' }, 'secret');
  execFileSync('dbus-send', ['--session', '--dest=org.freedesktop.secrets', '--print-reply', '/org/freedesktop/secrets',
    'org.freedesktop.Secret.Service.Lock', 'array:objpath:/org/freedesktop/secrets/collection/login'],
  { env: { ...process.env, ...keyring.env } });
  // No one can answer the unlock prompt here, so the store gives up on it.
  assert.deepEqual(await fixture(keyring.env, ['lookup', 'kind=k']), { outcome: 'done', secret: undefined });
  assert.equal((await fixture(keyring.env, ['store', 'Key', 'kind=k'], 'other')).outcome, 'failed');
});

test('without a bus every call says there is no store', async () => {
  for (const args of [['store', 'Key', 'kind=k'], ['lookup', 'kind=k'], ['clear', 'kind=k']])
    assert.deepEqual(await fixture(NO_STORE_ENV, args, 'secret'), { outcome: 'no store', secret: undefined }, args[0]);
});

test('a bus that never answers counts as no store once the time limit passes', { timeout: 30000 }, async (t) => {
  const bus = await startSilentBus();
  t.after(() => bus.stop());
  const results = await Promise.all([
    fixture(bus.env, ['lookup', 'kind=k']),
    fixture(bus.env, ['store', 'Key', 'kind=k'], 'secret'),
  ]);
  for (const r of results) assert.deepEqual(r, { outcome: 'no store', secret: undefined });
});
