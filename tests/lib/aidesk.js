'use strict';
// A desktop paired with a helper whose local model runtime and hosted model API are the
// fakes of tests/peers, for the page tests of the model apps. Run such tests in a network
// of their own (tests/lib/netns.js): the helper probes the runtime's fixed ports.
const { startHelper } = require('./helper');
const { openDesk, until } = require('./desk');
const { startModelRuntime } = require('../peers/model-runtime');
const { startHostedApi } = require('../peers/hosted-api');

// Options: models (the runtime's), key (store the fake API's key), env (the helper's),
// apps, storage and hash (the page's). fn gets { s, rt, api, helper }.
async function withAiDesk(browser, { models = [], key = false, env = {}, apps, storage = {}, hash = 'boot=0' } = {}, fn) {
  const rt = await startModelRuntime({ models });
  const api = await startHostedApi();
  const helper = await startHelper({ env: { QUOR_OLLAMA_THEIRS: rt.url, QUOR_ANTHROPIC_API: api.url, ...env } });
  try {
    const token = await helper.pair();
    if (key) {
      const res = await helper.request('POST', '/v1/ai/key', { json: { key: api.key } });
      if (res.status !== 200) throw new Error(`storing the key: ${res.status} ${res.text}`);
    }
    const s = await openDesk(browser, {
      helper, hash, apps, storage: { booted: true, bootEveryStart: false, setupDone: true, helperToken: token, ...storage },
    });
    try {
      await until(s, () => OS.helper.ready.then(() => OS.helper.paired), undefined, { what: 'pairing' });
      return await fn({ s, rt, api, helper });
    } finally {
      await s.close();
    }
  } finally {
    await helper.stop();
    await rt.close();
    await api.close();
  }
}

module.exports = { withAiDesk };
