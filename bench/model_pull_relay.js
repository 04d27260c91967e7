'use strict';
// What the helper adds to a relayed stream: a long model download (LINES progress lines)
// through /v1/models/pull against the same stream read straight from the fake runtime,
// by the same client in the same run. Prints the first-line latency added and the share
// of the direct line rate the relay keeps.
const { startHelper } = require('../tests/lib/helper');
const { startModelRuntime, pullLines } = require('../tests/peers/model-runtime');
const { timeStream, median } = require('./lib/stream');

const LINES = Number(process.env.LINES || 50000);
const ROUNDS = Number(process.env.ROUNDS || 5);

(async () => {
  const rt = await startModelRuntime();
  const lines = pullLines(1e12, LINES).map((l) => JSON.stringify(l));
  rt.answer('/api/pull', { lines });
  const helper = await startHelper({ env: { QUOR_OLLAMA: rt.url } });
  await helper.pair();
  const direct = [];
  const relayed = [];
  for (let i = 0; i < ROUNDS; i++) {
    direct.push(await timeStream(rt.port, '/api/pull', { model: 'qwen3:4b', stream: true }));
    relayed.push(await timeStream(helper.port, '/v1/models/pull', { name: 'qwen3:4b' }, { Authorization: `Bearer ${helper.token}` }));
  }
  await helper.stop();
  await rt.close();
  const d = { first: median(direct.map((r) => r.firstMs)), rate: median(direct.map((r) => r.rate)) };
  const r = { first: median(relayed.map((x) => x.firstMs)), rate: median(relayed.map((x) => x.rate)) };
  console.log(`pull of ${lines.length} lines, median of ${ROUNDS} rounds (fake runtime direct vs through the helper)`);
  console.log(`  first line: direct ${d.first.toFixed(2)} ms, relayed ${r.first.toFixed(2)} ms, added ${(r.first - d.first).toFixed(2)} ms (aim: under 1 ms)`);
  console.log(`  lines/s:    direct ${Math.round(d.rate)}, relayed ${Math.round(r.rate)}, ratio ${(r.rate / d.rate).toFixed(2)} (aim: at least 0.90)`);
})();
