'use strict';
// The Assistant's own cost per step: a local run of 16 model calls whose every reply asks
// for read_file of a 4 KB file, timed between the fake runtime's reply going out and the
// next request arriving (reading the reply, the "tool" line, the read, the "result" line,
// the conversation written again and a new connection). The last step is timed to the
// run's "done" line instead. The peer is the same read_file called by an outside agent on
// /mcp (one request, a new connection each time, as the run's model calls make): each
// step's figure is printed beside it as a ratio. Median over ROUNDS runs.
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');
const { startModelRuntime, chatReply } = require('../tests/peers/model-runtime');
const { streamPost } = require('../tests/lib/ndjson');
const { makeKey, rpc } = require('../tests/lib/mcp');

const ROUNDS = Number(process.env.ROUNDS || 5);
const STEPS = 16;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (from, to) => Number(to - from) / 1e6;

// One run; answers the 16 step times in ms.
async function oneRun(helper, rt) {
  const sent = [];     // when each reply had gone out
  const arrived = [];  // when each request had come in whole
  rt.answer('/api/chat', () => {
    arrived.push(process.hrtime.bigint());
    return { ...chatReply({ toolCalls: [['read_file', { path: '~/notes.txt' }]] }), after: () => sent.push(process.hrtime.bigint()) };
  });
  const res = await streamPost(helper, '/v1/agent/chat', { model: 'ollama:qwen2.5:7b', messages: [{ role: 'user', content: 'read it again and again' }] });
  await res.ended;
  const done = res.times[res.lines.findIndex((l) => l.done === true)];
  if (arrived.length !== STEPS || !done) throw new Error(`the run went wrong: ${JSON.stringify(res.lines.slice(-3))}`);
  if (res.lines.some((l) => l.ok === false)) throw new Error('a read failed');
  return Array.from({ length: STEPS }, (_, i) => ms(sent[i], i + 1 < STEPS ? arrived[i + 1] : done));
}

async function mcpRead(helper, key) {
  const times = [];
  for (let i = 0; i < 2 * STEPS; i++) {
    const t = process.hrtime.bigint();
    const res = await rpc(helper, key, { jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'read_file', arguments: { path: '~/notes.txt' } } });
    times.push(ms(t, process.hrtime.bigint()));
    if (res.status !== 200 || res.json.result.isError) throw new Error(`read_file on /mcp: ${res.text}`);
  }
  return median(times);
}

(async () => {
  const rt = await startModelRuntime({ models: [{ name: 'qwen2.5:7b' }] });
  const helper = await startHelper({ env: { QUOR_OLLAMA: rt.url } });
  try {
    await helper.pair();
    fs.writeFileSync(path.join(helper.home, 'notes.txt'), 'a line of notes to read, again and again.\n'.repeat(98));
    const key = await makeKey(helper);
    await oneRun(helper, rt); // warm-up
    const runs = [];
    for (let r = 0; r < ROUNDS; r++) runs.push(await oneRun(helper, rt));
    const peer = await mcpRead(helper, key);
    console.log(`Assistant step overhead, local run of ${STEPS} read_file steps on a 4 KB file, median of ${ROUNDS} runs`);
    console.log(`  peer: the same read_file on /mcp by an outside client, ${peer.toFixed(2)} ms`);
    for (let i = 0; i < STEPS; i++) {
      const step = median(runs.map((run) => run[i]));
      const until = i + 1 < STEPS ? 'next model request' : 'the done line';
      console.log(`  step ${String(i + 1).padStart(2)}: ${step.toFixed(2)} ms to ${until} (ratio to the peer ${(step / peer).toFixed(2)})`);
    }
  } finally {
    await helper.stop();
    await rt.close();
  }
})();
