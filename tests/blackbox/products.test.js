'use strict';
// The maker's products against the real helper: which are found, the Plumfold probe (a
// loopback server), opens as app, window (a fake quor-wrap), link or address, and the
// Isolated guest.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startHelper, tempDir, waitUntil } = require('../lib/helper');
const { besideFakeWrap, reaped } = require('../lib/fakes');

const DOWNLOADS = 'https://corvane.example/downloads/';
const MUSIC = 'https://music.corvane.example/';

// A loopback server; handler(req, res). Answers its base address and the paths it was asked.
async function server(handler) {
  const asked = [];
  const srv = http.createServer((req, res) => { asked.push(req.url); handler(req, res); });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${srv.address().port}`, asked, close: () => { srv.closeAllConnections(); srv.close(); } };
}
const answering = (body, status = 200) => (req, res) => { res.writeHead(status); res.end(body); };

// A port where nothing listens.
async function closedPort() {
  const s = await server(() => {});
  s.close();
  return s.url;
}

// The helper without quor-wrap beside it, unless a test brings its own.
let bare;
before(() => { bare = besideFakeWrap({ window: false }); });
after(() => bare.cleanup());

async function helperWith({ env = {}, files = {}, binary = bare.binary } = {}) {
  const home = path.join(tempDir(), 'home');
  for (const [name, { text = '#!/bin/sh\nexit 0\n', mode = 0o755, dir = false }] of Object.entries(files)) {
    const file = path.join(home, name);
    fs.mkdirSync(dir ? file : path.dirname(file), { recursive: true });
    if (!dir) fs.writeFileSync(file, text, { mode });
  }
  const helper = await startHelper({ home, binary, env: { QUOR_PLUMFOLD: await closedPort(), ...env } });
  await helper.pair();
  return helper;
}

const summary = (res) => res.json.products.map((p) => `${p.id}:${p.state}`);
const open = (helper, id) => helper.request('POST', '/v1/products/open', { json: { id } });

describe('products', { concurrency: true }, () => {
  test('nothing on the machine: four rows, each missing one with where to get it, and 401 without a token', async () => {
    const helper = await helperWith();
    try {
      const res = await helper.request('GET', '/v1/products');
      assert.equal(res.text, JSON.stringify({ products: [
        { get: `${DOWNLOADS}#vexhold`, id: 'vexhold', role: 'protection', state: 'missing', title: 'Vexhold' },
        { get: `${DOWNLOADS}#dunmarrow`, id: 'dunmarrow', role: 'games', state: 'missing', title: 'Dunmarrow' },
        { get: `${DOWNLOADS}#plumfold`, id: 'plumfold', role: 'media', state: 'missing', title: 'Plumfold' },
        { get: MUSIC, id: 'cor-music', role: 'music', state: 'web', title: 'Cor Music' },
      ] }));
      for (const res401 of [await helper.request('GET', '/v1/products', { token: null }),
        await helper.request('POST', '/v1/products/open', { token: null, json: { id: 'vexhold' } })]) {
        assert.equal(res401.status, 401);
        assert.deepEqual(res401.json, { error: 'not paired' });
      }
      // Opening a missing app or a window without quor-wrap goes to the browser.
      assert.deepEqual((await open(helper, 'vexhold')).json, { opened: 'link', url: `${DOWNLOADS}#vexhold` });
      assert.deepEqual((await open(helper, 'plumfold')).json, { opened: 'link', url: `${DOWNLOADS}#plumfold` });
      assert.deepEqual((await open(helper, 'cor-music')).json, { opened: 'link' });
      for (const id of ['marlock', 'Vexhold', 'nope']) assert.deepEqual((await open(helper, id)).json, { error: 'no such product' });
      await waitUntil(() => helper.opener.opened().length === 3);
      assert.deepEqual(helper.opener.opened().sort(), [`${DOWNLOADS}#plumfold`, `${DOWNLOADS}#vexhold`, MUSIC]);
    } finally {
      await helper.stop();
    }
  });

  test('installed apps are found as regular files by their exact names, and started as themselves', async () => {
    const marker = path.join(tempDir(), 'started');
    const helper = await helperWith({ files: {
      '.local/bin/Vexhold': { text: `#!/bin/sh\necho "$#" > ${marker}\n` },
      '.local/bin/dunmarrow': { dir: true },
      '.config/quor-helper/products/vexhold/dunmarrow': {},
    } });
    try {
      assert.deepEqual(summary(await helper.request('GET', '/v1/products')),
        ['vexhold:installed', 'dunmarrow:missing', 'plumfold:missing', 'cor-music:web']);
      const row = (await helper.request('GET', '/v1/products')).json.products[0];
      assert.deepEqual(row, { id: 'vexhold', role: 'protection', state: 'installed', title: 'Vexhold', version: null });
      assert.equal((await open(helper, 'vexhold')).text, '{"opened":"app"}');
      await waitUntil(() => fs.existsSync(marker));
      assert.equal(fs.readFileSync(marker, 'utf8'), '0\n');
      await helper.waitFor(/Opened vexhold\.\n/);
    } finally {
      await helper.stop();
    }
  });

  test('an app that cannot be started says why', async () => {
    const helper = await helperWith({ files: { '.config/quor-helper/products/dunmarrow/dunmarrow': { mode: 0o644 } } });
    try {
      const res = await open(helper, 'dunmarrow');
      assert.equal(res.status, 502);
      assert.deepEqual(res.json, { error: "couldn't open it: Permission denied (os error 13)" });
    } finally {
      await helper.stop();
    }
  });

  test('QUOR_PRODUCTS, when absolute, is the only folder searched and opens start no window or browser', async () => {
    const folder = tempDir();
    const marker = path.join(folder, 'ran');
    fs.writeFileSync(path.join(folder, 'dunmarrow'), `#!/bin/sh\ntouch ${marker}\n`, { mode: 0o755 });
    const plum = await server(answering('<title>Plumfold</title>'));
    const helper = await helperWith({
      env: { QUOR_PRODUCTS: folder, QUOR_PLUMFOLD: plum.url },
      files: { '.local/bin/Vexhold': {} },
    });
    try {
      assert.deepEqual(summary(await helper.request('GET', '/v1/products')),
        ['vexhold:missing', 'dunmarrow:installed', 'plumfold:running', 'cor-music:web']);
      assert.deepEqual((await open(helper, 'dunmarrow')).json, { opened: 'app' });
      await waitUntil(() => fs.existsSync(marker));
      assert.deepEqual((await open(helper, 'plumfold')).json, { opened: 'window', url: `${plum.url}/` });
      assert.deepEqual((await open(helper, 'cor-music')).json, { opened: 'window', url: MUSIC });
      assert.deepEqual((await open(helper, 'vexhold')).json, { opened: 'link', url: `${DOWNLOADS}#vexhold` });
      assert.deepEqual(helper.opener.opened(), []);
    } finally {
      await helper.stop();
      plum.close();
    }
    // A relative folder would depend on where the helper was started: it is not used.
    const relative = await helperWith({ env: { QUOR_PRODUCTS: 'bin' }, files: { '.local/bin/Vexhold': {} } });
    try {
      assert.equal(summary(await relative.request('GET', '/v1/products'))[0], 'vexhold:installed');
    } finally {
      await relative.stop();
    }
  });

  test('the MARLOCK row follows the tools list', async () => {
    const cases = [
      [{ group: 'MaRlOcK', tools: [1] }, true],
      [{ group: 'marlock', tools: [{ id: 'x', title: 'x', url: 'https://x.example/' }] }, true],
      [{ group: 'MARLOCK', tools: [] }, false],
      [{ group: 'MARLOCK ', tools: [1] }, false],
      [{ group: 'Tools', tools: [1] }, false],
      [{ tools: [1] }, false],
    ];
    for (const [list, shown] of cases) {
      const helper = await helperWith({ files: { '.config/quor-helper/tools.json': { text: JSON.stringify(list) } } });
      try {
        const ids = summary(await helper.request('GET', '/v1/products'));
        assert.deepEqual(ids.slice(0, 3), shown
          ? ['vexhold:missing', 'dunmarrow:missing', 'marlock:tools']
          : ['vexhold:missing', 'dunmarrow:missing', 'plumfold:missing'], JSON.stringify(list));
        if (shown) assert.deepEqual((await helper.request('GET', '/v1/products')).json.products[2],
          { id: 'marlock', role: 'server', state: 'tools', title: 'MARLOCK' });
      } finally {
        await helper.stop();
      }
    }
  });

  test('the Plumfold probe: any status, the word within the first 16 KiB in its own case, within 600 ms', async () => {
    const cases = [
      ['a 404 that names it', answering('Plumfold is here', 404), 'running'],
      ['the word past 16 KiB', answering(`${'x'.repeat(16384)}Plumfold`), 'missing'],
      ['the word in another case', answering('plumfold'), 'missing'],
      ['too slow', (req, res) => setTimeout(() => res.end('Plumfold'), 3000), 'missing'],
    ];
    for (const [what, handler, want] of cases) {
      const plum = await server(handler);
      // Trailing slashes are dropped: the probe asks for "/" exactly.
      const helper = await helperWith({ env: { QUOR_PLUMFOLD: `${plum.url}//` } });
      try {
        assert.equal(summary(await helper.request('GET', '/v1/products'))[2], `plumfold:${want}`, what);
        assert.deepEqual(plum.asked, ['/'], what);
      } finally {
        await helper.stop();
        plum.close();
      }
    }
  });

  test('a Plumfold address that could lead off this machine is not used', async () => {
    const plum = await server(answering('Plumfold'));
    const port = new URL(plum.url).port;
    const helper = await helperWith({ env: { QUOR_PLUMFOLD: `http://127.0.0.1:${port}@localhost:${port}` } });
    try {
      await helper.request('GET', '/v1/products');
      assert.deepEqual(plum.asked, []);
    } finally {
      await helper.stop();
      plum.close();
    }
  });

  test('inside the Isolated guest there are no products', async () => {
    const helper = await helperWith({ env: { QUOR_VSOCK_PORT: '' } });
    try {
      assert.equal((await helper.request('GET', '/v1/products')).text, '{"products":[]}');
      for (const id of ['cor-music', 'nope']) {
        const res = await open(helper, id);
        assert.equal(res.status, 404);
        assert.deepEqual(res.json, { error: 'not inside Isolated' });
      }
    } finally {
      await helper.stop();
    }
  });

  test('a product window opens once while it shows, and again after it is closed', async () => {
    const wrap = besideFakeWrap();
    const plum = await server(answering('Plumfold'));
    const helper = await helperWith({ binary: wrap.binary, env: { QUOR_PLUMFOLD: `${plum.url}/` } });
    try {
      assert.equal((await open(helper, 'cor-music')).text, '{"opened":"window"}');
      assert.equal((await open(helper, 'cor-music')).text, '{"already":true,"opened":"window"}');
      assert.equal((await open(helper, 'plumfold')).text, '{"opened":"window"}');
      await waitUntil(() => wrap.starts().length === 2);
      const config = path.join(helper.home, '.config', 'quor-helper');
      assert.deepEqual(wrap.starts().map((s) => s.args), [
        ['open', 'cor-music', config, 'Cor Music', MUSIC],
        ['open', 'plumfold', config, 'Plumfold', `${plum.url}/`],
      ]);
      await helper.waitFor(/Opened cor-music in its own window\.\n/);
      const [music] = wrap.starts();
      wrap.close(music.pid);
      await waitUntil(() => reaped(music.pid));
      assert.equal((await open(helper, 'cor-music')).text, '{"opened":"window"}');
      await waitUntil(() => wrap.starts().length === 3);
      assert.deepEqual(helper.opener.opened(), []);
    } finally {
      await helper.stop();
      plum.close();
      wrap.cleanup();
    }
  });
});
