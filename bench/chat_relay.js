'use strict';
// The chat relay's cost: a long streamed answer (PIECES pieces) from the fake model
// runtime through /v1/ai/chat against the same answer read straight from the runtime,
// same client, same run: first-piece latency added and the share of the direct piece
// rate kept. Then /v1/chats listing 500 saved chats, against reading and parsing the
// same 500 files in this process.
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');
const { startModelRuntime, chatLines } = require('../tests/peers/model-runtime');
const { compare, median, report } = require('./lib/stream');

const PIECES = Number(process.env.PIECES || 20000);
const ROUNDS = Number(process.env.ROUNDS || 5);

async function relay(helper, rt) {
  const words = Array.from({ length: PIECES }, (_, i) => `word${i} `);
  const messages = [{ content: 'talk', role: 'user' }];  // as the relay writes them: keys in order
  const result = await compare({
    rt, rtPath: '/api/chat', lines: chatLines(words, { model: 'qwen3:4b' }).map((l) => JSON.stringify(l)), rounds: ROUNDS,
    direct: [rt.port, '/api/chat', { messages, model: 'qwen3:4b', options: { temperature: 0.2 }, stream: true }],
    relayed: [helper.port, '/v1/ai/chat', { model: 'ollama:qwen3:4b', messages }, { Authorization: `Bearer ${helper.token}` }],
  });
  report(`chat answer of ${PIECES} pieces, median of ${ROUNDS} rounds (fake runtime direct vs through /v1/ai/chat)`, 'piece', result);
}

async function listing(helper) {
  const message = { role: 'user', content: 'a question of some length, asked once and answered at length. '.repeat(40) };
  for (let i = 0; i < 500; i++) {
    const res = await helper.request('POST', '/v1/chats/save', { json: {
      id: `chat${String(i).padStart(8, '0')}`, title: `Chat ${i}`, model: 'ollama:qwen3:4b',
      messages: Array.from({ length: 20 }, (_, j) => ({ ...message, role: j % 2 ? 'assistant' : 'user' })),
    } });
    if (res.status !== 200) throw new Error(`save ${i}: ${res.status} ${res.text}`);
  }
  const folder = path.join(helper.home, '.config', 'quor-helper', 'chats');
  const helperMs = [];
  const directMs = [];
  for (let i = 0; i < ROUNDS; i++) {
    let t = process.hrtime.bigint();
    const res = await helper.request('GET', '/v1/chats');
    helperMs.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (res.json.chats.length !== 500) throw new Error('the list is not whole');
    t = process.hrtime.bigint();
    const entries = fs.readdirSync(folder).map((name) => JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8')))
      .map((d) => ({ count: d.messages.length, id: d.id, model: d.model, title: d.title, updated: d.updated }))
      .sort((a, b) => b.updated - a.updated);
    JSON.stringify({ chats: entries });
    directMs.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const h = median(helperMs);
  const d = median(directMs);
  console.log(`/v1/chats with 500 chats of ${Math.round(fs.statSync(path.join(folder, 'chat00000000.json')).size / 1024)} KB, median of ${ROUNDS}`);
  console.log(`  helper ${h.toFixed(1)} ms (request included), reading and parsing in Node ${d.toFixed(1)} ms, ratio ${(h / d).toFixed(2)}`);
}

(async () => {
  const rt = await startModelRuntime({ models: [{ name: 'qwen3:4b' }] });
  const helper = await startHelper({ env: { QUOR_OLLAMA: rt.url } });
  await helper.pair();
  try {
    await relay(helper, rt);
    await listing(helper);
  } finally {
    await helper.stop();
    await rt.close();
  }
})();
