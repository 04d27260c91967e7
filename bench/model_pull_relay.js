'use strict';
// What the helper adds to a relayed stream: a long model download (LINES progress lines)
// through /v1/models/pull against the same stream read straight from the fake runtime,
// by the same client in the same run. Prints the first-line latency added and the share
// of the direct line rate the relay keeps.
const { startHelper } = require('../tests/lib/helper');
const { startModelRuntime, pullLines } = require('../tests/peers/model-runtime');
const { compare, report } = require('./lib/stream');

const LINES = Number(process.env.LINES || 50000);
const ROUNDS = Number(process.env.ROUNDS || 5);

(async () => {
  const rt = await startModelRuntime();
  const lines = pullLines(1e12, LINES).map((l) => JSON.stringify(l));
  const helper = await startHelper({ env: { QUOR_OLLAMA: rt.url } });
  await helper.pair();
  try {
    const result = await compare({
      rt, rtPath: '/api/pull', lines, rounds: ROUNDS,
      direct: [rt.port, '/api/pull', { model: 'qwen3:4b', stream: true }],
      relayed: [helper.port, '/v1/models/pull', { name: 'qwen3:4b' }, { Authorization: `Bearer ${helper.token}` }],
    });
    report(`pull of ${lines.length} lines, median of ${ROUNDS} rounds (fake runtime direct vs through /v1/models/pull)`, 'line', result);
  } finally {
    await helper.stop();
    await rt.close();
  }
})();
