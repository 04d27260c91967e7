'use strict';
// The Isolated mode over HTTP: the status record, the three actions and their refusals
// in order, the preference file's exact bytes, and the guest's vsock link lines (the
// links are only bound and listened on here, never connected to).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHelper } = require('../lib/helper');

const OFF = {
  arch: 'x86_64', blocker: 'linux-later', disk: null, download: null, error: null, got: null,
  image: false, made: false, phase: 'off', port: 47021, seconds: null, start: 'connected',
};

let helper;
let prefs;
before(async () => {
  helper = await startHelper();
  await helper.pair();
  prefs = path.join(helper.home, '.config', 'quor-helper', 'isolated', 'prefs.json');
});
after(() => helper.stop());

const act = (json) => helper.request('POST', '/v1/isolated', { json });

test('the status record of a computer without a guest, keys in byte order', async () => {
  const res = await helper.request('GET', '/v1/isolated');
  assert.equal(res.status, 200);
  assert.equal(res.text, JSON.stringify(OFF));
});

test('the start preference: exact bytes on disk, anything but "isolated" saves "connected"', async () => {
  const cases = [
    [{ action: 'prefs', start: 'isolated' }, 'isolated'],
    [{ action: 'prefs' }, 'connected'],
    [{ action: 'prefs', start: 'isolated' }, 'isolated'],
    [{ action: 'prefs', start: 'Isolated' }, 'connected'],
    [{ action: 'prefs', start: null }, 'connected'],
    [['prefs', 'isolated'], 'isolated'],
    [{ action: 'prefs', start: '' }, 'connected'],
  ];
  for (const [body, mode] of cases) {
    const res = await act(body);
    assert.equal(res.status, 200, JSON.stringify(body));
    assert.deepEqual(res.json, { ...OFF, start: mode });
    assert.equal(fs.readFileSync(prefs, 'utf8'), `{"start":"${mode}"}`);
  }
  fs.writeFileSync(prefs, 'not json');
  assert.equal((await helper.request('GET', '/v1/isolated')).json.start, 'connected');
  fs.writeFileSync(prefs, '{"start":true}');
  assert.equal((await helper.request('GET', '/v1/isolated')).json.start, 'connected');
});

test('start is refused with linux-later, stop answers the record, other actions are unknown', async () => {
  const start = await act({ action: 'start' });
  assert.equal(start.status, 409);
  assert.equal(start.text, '{"error":"linux-later"}');
  const stop = await act({ action: 'stop', extra: 1 });
  assert.equal(stop.status, 200);
  assert.equal(stop.json.phase, 'off');
  for (const action of ['Start', 'open', '']) {
    const res = await act({ action });
    assert.equal(res.status, 400, action);
    assert.equal(res.text, '{"error":"unknown action"}');
  }
});

test('bodies that do not fit are refused before the handler; a failed save is 500', async () => {
  for (const body of [{}, { action: 1 }, { action: 'prefs', start: 5 }, [], ['prefs', 'isolated', 'more']]) {
    const res = await act(body);
    assert.equal(res.status, 422, JSON.stringify(body));
    assert.match(res.headers['content-type'], /^text\/plain/);
  }
  const folder = path.dirname(prefs);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.writeFileSync(folder, 'a file where the folder should be');
  try {
    const res = await act({ action: 'prefs', start: 'isolated' });
    assert.equal(res.status, 500);
    assert.equal(res.text, `{"error":"couldn't save"}`);
  } finally {
    fs.rmSync(folder);
  }
});

test('disk and image follow the guest folder on disk', async () => {
  const own = path.dirname(prefs);
  const guest = path.join(own, 'guest');
  fs.mkdirSync(guest, { recursive: true });
  fs.writeFileSync(path.join(guest, 'disk.img'), Buffer.alloc(4096));
  fs.writeFileSync(path.join(guest, 'vmlinuz'), 'k');
  let s = (await helper.request('GET', '/v1/isolated')).json;
  assert.deepEqual([s.made, s.disk, s.image], [true, 4096, false]);
  fs.writeFileSync(path.join(guest, 'initrd.img'), 'i');
  s = (await helper.request('GET', '/v1/isolated')).json;
  assert.equal(s.image, true);
  fs.rmSync(guest, { recursive: true });
});

// A vsock port nobody else on this machine is likely to hold.
const vsockPort = () => 40000000 + Math.floor(Math.random() * 1000000);

test('inside the guest: the routes are refused after the pairing check, and the bridge listens', async () => {
  const port = vsockPort();
  const guest = await startHelper({ env: { QUOR_VSOCK_PORT: String(port) } });
  try {
    await guest.waitFor(new RegExp(`^Isolated: answering on vsock port ${port}$`, 'm'));
    assert.equal((await guest.request('GET', '/v1/isolated')).status, 401);
    assert.equal((await guest.request('POST', '/v1/isolated', { json: { action: 'start' } })).status, 401);
    await guest.pair();
    for (const res of [await guest.request('GET', '/v1/isolated'), await guest.request('POST', '/v1/isolated', { json: { action: 'prefs' } })]) {
      assert.equal(res.status, 404);
      assert.equal(res.text, '{"error":"this is the Isolated desktop"}');
    }
    assert.equal(fs.existsSync(path.join(guest.home, '.config', 'quor-helper', 'isolated')), false);

    // A second guest on the same vsock port cannot listen, says so, and serves all the same.
    const second = await startHelper({ env: { QUOR_VSOCK_PORT: String(port) } });
    try {
      await second.waitFor(new RegExp(`^vsock: can't listen on port ${port} \\(.+\\)$`, 'm'), { stream: 'stderr' });
      assert.equal((await second.request('GET', '/v1/hello')).status, 200);
    } finally {
      await second.stop();
    }
  } finally {
    await guest.stop();
  }
});

test('guest link variables that are not numbers start nothing and print nothing', async () => {
  const h = await startHelper({ env: { QUOR_VSOCK_PORT: 'word', QUOR_HOST_MODELS: '70000' } });
  try {
    assert.equal((await h.request('GET', '/v1/hello')).json.isolated, true);
    assert.doesNotMatch(h.stdout + h.stderr, /vsock|models link|Isolated:/);
  } finally {
    await h.stop();
  }
});

test('the models link listens on its loopback port, or says the port is busy', async () => {
  // A free port, found and let go; nothing connects to it (that would reach for the host).
  const free = await new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
  const h = await startHelper({ env: { QUOR_HOST_MODELS: String(free) } });
  try {
    await h.waitFor(new RegExp(`^Isolated: models on the computer through 127\\.0\\.0\\.1:${free}$`, 'm'));
    const busy = await startHelper({ env: { QUOR_HOST_MODELS: String(free) } });
    try {
      await busy.waitFor(new RegExp(`^models link: port ${free} busy$`, 'm'), { stream: 'stderr' });
      assert.doesNotMatch(busy.stdout, /models on the computer/);
    } finally {
      await busy.stop();
    }
  } finally {
    await h.stop();
  }
});
