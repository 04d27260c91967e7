'use strict';
// Local models: the list with its catalogue, downloads streamed line by line, removal,
// against the fake model runtime as the user's own runtime.
require('../lib/netns').privateNetwork(__filename);
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHelper } = require('../lib/helper');
const { streamPost } = require('../lib/ndjson');
const { startModelRuntime, pullLines } = require('../peers/model-runtime');

// A paired helper whose user runtime is the fake; both stop with the test.
async function setUp(t, { models = [], env = {} } = {}) {
  const rt = await startModelRuntime({ models });
  const helper = await startHelper({ env: { QUOR_OLLAMA_THEIRS: rt.url, ...env } });
  t.after(async () => { await helper.stop(); await rt.close(); });
  await helper.pair();
  return { rt, helper };
}

// The memory fit of a model of `size` bytes on a machine of `total`: running, it needs a
// fifth more than its size, and "fits" also leaves a quarter of memory and 1.5 GB free.
function fitOf(size, total) {
  if (0.75 * total >= 1.2 * size + 1.5e9) return 'fits';
  if (0.9 * total >= 1.2 * size) return 'tight';
  return 'too big';
}

const CATALOG = ['qwen3:4b', 'qwen2.5:7b', 'qwen2.5:1.5b', 'qwen2.5-coder:7b', 'qwen2.5-coder:1.5b', 'qwen3:8b',
  'mistral:7b', 'phi4-mini:3.8b', 'gemma3:4b', 'llama3.2:3b'];

test('with no runtime anywhere the list still answers, with the reason and the whole catalogue', async (t) => {
  const helper = await startHelper();
  t.after(() => helper.stop());
  assert.equal((await helper.request('GET', '/v1/models')).status, 401);
  await helper.pair();
  const res = await helper.request('GET', '/v1/models');
  assert.equal(res.status, 200);
  const { runtime, installed, catalog, machine } = res.json;
  assert.deepEqual(Object.keys(res.json), ['catalog', 'installed', 'machine', 'runtime']);
  assert.equal(runtime.kind, 'none');
  assert.equal(runtime.name, 'Ollama');
  assert.equal(runtime.ok, false);
  assert.match(runtime.why, /connect|refused/i);
  assert.equal('version' in runtime, false);
  assert.deepEqual(installed, []);
  assert.deepEqual(catalog.map((c) => c.name), CATALOG);
  assert.ok(catalog.every((c) => c.installed === false && c.commercial === true));
  assert.ok(machine.ramTotal > 0 && machine.ramFree > 0);
  // Byte counts are floating-point numbers: whole ones carry ".0", 4.1 GB its binary product.
  assert.match(res.text, /"ramTotal":\d+\.0[,}]/);
  assert.match(res.text, /"name":"mistral:7b","size":4099999999\.9999995,/);
  assert.deepEqual(catalog[0], {
    caps: ['tools', 'thinking'], commercial: true, fit: fitOf(2.5e9, machine.ramTotal), installed: false, licence: 'Apache-2.0',
    name: 'qwen3:4b', size: 2500000000, use: { en: 'Assistant and chat, thinks before answering', es: 'Asistente y chat, piensa antes de responder' },
  });
});

test('installed models come with details, licence, memory fit and what is loaded', async (t) => {
  const { rt, helper } = await setUp(t, {
    models: [
      { name: 'qwen3:4b', size: 2500000000, license: '\n\n  \nApache License\nVersion 2.0', capabilities: ['completion', 'tools', 'thinking'], loaded: true },
      { name: 'qwen3:latest', size: 5200000000, license: 'LLAMA 3.2 COMMUNITY LICENSE AGREEMENT\nmore', capabilities: ['completion'] },
      { name: 'nomic-embed-text:latest', size: 274000000, license: 'x'.repeat(100) + '\nmore', capabilities: ['embedding'] },
      { name: 'Embedder:1b', size: 1e9, license: 'Research license, non-commercial use only, not an Apache License' },
      { name: 'broken:1b', size: 3e9 },
    ],
  });
  rt.answer('/api/show', (req, fake) => (req.json.model === 'broken:1b' ? { status: 500, text: 'boom' } : fake.standard(req)));
  const res = await helper.request('GET', '/v1/models');
  assert.equal(res.status, 200);
  const { runtime, installed, catalog, machine } = res.json;
  assert.deepEqual(runtime, { kind: 'yours', name: 'Ollama', ok: true, version: '0.9.9-fake' });
  const byName = Object.fromEntries(installed.map((m) => [m.name, m]));
  assert.deepEqual(installed.map((m) => m.name), ['qwen3:4b', 'qwen3:latest', 'nomic-embed-text:latest', 'Embedder:1b', 'broken:1b']);
  assert.deepEqual(byName['qwen3:4b'], {
    caps: ['completion', 'tools', 'thinking'], commercial: true, embedding: false, family: 'qwen2', fit: fitOf(2500000000, machine.ramTotal),
    licence: 'Apache-2.0', loaded: true, name: 'qwen3:4b', params: '1.5B', quant: 'Q4_K_M', size: 2500000000,
  });
  assert.deepEqual([byName['qwen3:latest'].licence, byName['qwen3:latest'].commercial, byName['qwen3:latest'].loaded], ['LLAMA 3.2 COMMUNITY LICENSE AGREEMENT', true, false]);
  assert.deepEqual([byName['nomic-embed-text:latest'].licence, byName['nomic-embed-text:latest'].commercial, byName['nomic-embed-text:latest'].embedding], ['x'.repeat(60), null, true]);
  assert.deepEqual([byName['Embedder:1b'].licence, byName['Embedder:1b'].commercial, byName['Embedder:1b'].embedding], ['Research license, non-commercial use only, not an Apache Lic', false, false]);
  assert.deepEqual([byName['broken:1b'].caps, byName['broken:1b'].licence, byName['broken:1b'].commercial], [[], 'not stated', null]);
  // An installed qwen3:latest does not make the catalogue's qwen3:8b installed; qwen3:4b does.
  assert.deepEqual(catalog.filter((c) => c.installed).map((c) => c.name), ['qwen3:4b']);
  // The runtime is asked in order: probe, version, tags, loaded models, then each model's details.
  const asked = rt.requests.map((r) => `${r.method} ${r.path}${r.json ? ' ' + JSON.stringify(r.json) : ''}`);
  assert.deepEqual(asked.filter((a) => !a.startsWith('GET /api/version')).slice(0, 3), ['GET /api/tags', 'GET /api/ps', 'POST /api/show {"model":"qwen3:4b"}']);
  assert.equal(asked.filter((a) => a.startsWith('POST /api/show')).length, 5);
});

test('a failing runtime degrades the list instead of failing it', async (t) => {
  const { rt, helper } = await setUp(t, { models: [{ name: 'qwen3:4b', loaded: true }] });
  // Loaded models unreadable: nothing is marked loaded, the rest stands.
  rt.answer('/api/ps', { status: 500, text: 'no' });
  let res = await helper.request('GET', '/v1/models');
  assert.equal(res.json.runtime.ok, true);
  assert.equal(res.json.installed[0].loaded, false);
  // Tag list unreadable: the runtime is reported not ok with the reader's words.
  rt.answer('/api/tags', { text: 'not json' });
  res = await helper.request('GET', '/v1/models');
  assert.equal(res.status, 200);
  assert.equal(res.json.runtime.ok, false);
  assert.match(res.json.runtime.why, /parse error/);
  assert.deepEqual(res.json.installed, []);
  assert.ok(res.json.catalog.every((c) => !c.installed));
});

test('a download relays the runtime\'s progress line by line and ends with done', async (t) => {
  const { rt, helper } = await setUp(t);
  const lines = [{ status: 'pulling manifest' }, ...pullLines(4000000000, 3).slice(1)];
  rt.answer('/api/pull', { lines, split: true, gapMs: 5 });
  const res = await streamPost(helper, '/v1/models/pull', { name: 'qwen3:4b' });
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/x-ndjson');
  await res.ended;
  const expected = lines.map((l) => ({ completed: l.completed ?? null, status: l.status, total: l.total ?? null }));
  assert.deepEqual(res.lines, [...expected, { done: true }]);
  assert.ok(res.text.startsWith('{"completed":null,"status":"pulling manifest","total":null}\n'));
  assert.deepEqual(rt.requestsTo('/api/pull').map((r) => r.json), [{ model: 'qwen3:4b', stream: true }]);
  await helper.waitFor(/Got model qwen3:4b\./);
});

test('a download ends with one error line when the runtime refuses, breaks off or cannot be reached', async (t) => {
  const { rt, helper } = await setUp(t);
  const cases = [
    // The runtime's own error, sent with an error status, ends the stream as it stands.
    { plan: null, name: 'no-such:model', last: { error: 'pull model manifest: file does not exist' }, before: 0 },
    // Progress, then the body ends (or the connection drops) before "success".
    { plan: { lines: pullLines().slice(0, 3) }, name: 'qwen3:4b', last: { error: 'the download stopped before it finished' }, before: 3 },
    { plan: { lines: pullLines().slice(0, 2), then: 'cut' }, name: 'qwen3:4b', last: { error: 'the download stopped before it finished' }, before: 2 },
  ];
  for (const c of cases) {
    if (c.plan) rt.answer('/api/pull', c.plan); else rt.clear('/api/pull');
    const res = await streamPost(helper, '/v1/models/pull', { name: c.name });
    await res.ended;
    assert.equal(res.status, 200);
    assert.equal(res.lines.length, c.before + 1, JSON.stringify(res.lines));
    assert.deepEqual(res.lines.at(-1), c.last);
  }
  await rt.close();
  const res = await streamPost(helper, '/v1/models/pull', { name: 'qwen3:4b' });
  await res.ended;
  assert.equal(res.lines.length, 1);
  assert.match(res.lines[0].error, /^the runtime didn't answer: .*(connect|refused)/i);
  assert.doesNotMatch(helper.stdout, /Got model/);
});

test('model names are checked before anything reaches the runtime', async (t) => {
  const { rt, helper } = await setUp(t, { models: [{ name: 'qwen3:4b' }] });
  for (const name of ['qwen3:', ':4b', 'a/b/c:1', '-x', 'x..y', 'has space', 'qwén', '', 'a'.repeat(101)]) {
    for (const route of ['/v1/models/pull', '/v1/models/remove']) {
      const res = await helper.request('POST', route, { json: { name } });
      assert.deepEqual([res.status, res.json], [400, { error: 'bad model name' }], `${route} ${name}`);
    }
  }
  assert.equal(rt.requests.length, 0);
  // A missing name is the framework's refusal; an unpaired caller with a good body gets 401.
  assert.equal((await helper.request('POST', '/v1/models/pull', { json: {} })).status, 422);
  assert.equal((await helper.request('POST', '/v1/models/remove', { json: { name: 'qwen3:4b' }, token: 'nope' })).status, 401);
});

test('removal answers by the runtime\'s status', async (t) => {
  const { rt, helper } = await setUp(t, { models: [{ name: 'qwen3:4b' }, { name: 'library/qwen2.5:7b' }] });
  let res = await helper.request('POST', '/v1/models/remove', { json: { name: 'library/qwen2.5:7b' } });
  assert.deepEqual([res.status, res.json], [200, { removed: true }]);
  assert.deepEqual(rt.requestsTo('/api/delete').map((r) => [r.method, r.json]), [['DELETE', { model: 'library/qwen2.5:7b' }]]);
  await helper.waitFor(/Removed model library\/qwen2\.5:7b\./);
  res = await helper.request('POST', '/v1/models/remove', { json: { name: 'library/qwen2.5:7b' } });
  assert.deepEqual([res.status, res.json], [404, { error: 'no such model' }]);
  for (const status of [500, 201]) {
    rt.answer('/api/delete', { status, json: {} });
    res = await helper.request('POST', '/v1/models/remove', { json: { name: 'qwen3:4b' } });
    assert.deepEqual([res.status, res.json], [502, { error: `the runtime answered ${status}` }]);
  }
  await rt.close();
  res = await helper.request('POST', '/v1/models/remove', { json: { name: 'qwen3:4b' } });
  assert.equal(res.status, 502);
  assert.match(res.json.error, /connect|refused/i);
});

test('a page that leaves mid-download stops the relay and its connection to the runtime', async (t) => {
  const { rt, helper } = await setUp(t);
  rt.answer('/api/pull', { lines: pullLines().slice(0, 3), then: 'stall' });
  const res = await streamPost(helper, '/v1/models/pull', { name: 'qwen3:4b' });
  await res.waitLines(3);
  const left = Date.now();
  res.abort();
  const [pull] = rt.requestsTo('/api/pull');
  const deadline = Date.now() + 15000;
  while (!pull.closedEarly && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.ok(pull.closedEarly, 'the relay closed its connection to the runtime');
  assert.ok(pull.closedEarly - left < 10000, `closed ${pull.closedEarly - left} ms after the page left`);
  assert.doesNotMatch(helper.stdout, /Got model/);
});

test('a page that leaves while the relay waits on a full queue frees it at once', async (t) => {
  const { rt, helper } = await setUp(t);
  rt.answer('/api/pull', { lines: pullLines(1e9, 20000), then: 'stall' });
  const res = await streamPost(helper, '/v1/models/pull', { name: 'qwen3:4b' });
  await res.waitLines(1);
  res.abort();
  const [pull] = await rt.waitForRequests('/api/pull');
  const deadline = Date.now() + 15000;
  while (!pull.closedEarly && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.ok(pull.closedEarly, 'the relay closed its connection to the runtime');
});
