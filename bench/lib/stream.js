'use strict';
// Timing of streamed answers for the benchmarks: one client, the same for a peer read
// directly and for the helper's relay of it.
const http = require('node:http');

// POSTs and reads the answer line by line: ms to the first line, lines per second after it,
// and lines per second over the whole answer from the request on (a relay that holds lines
// back and lets them go in a burst looks fast after its first line, not over the whole).
function timeStream(port, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const started = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path, agent: false,
      headers: { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data), ...headers } });
    req.on('error', reject);
    req.on('response', (res) => {
      let first;
      let last;
      let lines = 0;
      res.on('data', (chunk) => {
        for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, i + 1)) {
          last = process.hrtime.bigint();
          if (first === undefined) first = last;
          lines++;
        }
      });
      res.on('end', () => {
        const end = process.hrtime.bigint();
        resolve({ firstMs: Number(first - started) / 1e6, rate: (lines - 1) / (Number(end - first) / 1e9), whole: lines / (Number(end - started) / 1e9), spanMs: Number(last - first) / 1e6, lines });
      });
    });
    req.end(data);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// One answer (the fake runtime's lines on rtPath) read straight from the runtime and
// through the helper, alternately, by the same client: the line rate from the whole
// answer, and the first-line latency from an answer that waits after its first line, so
// the runtime's own writing does not blur it. direct and relayed are timeStream's
// arguments. Answers the medians.
async function compare({ rt, rtPath, lines, direct, relayed, rounds }) {
  const held = () => ({ lines: lines.slice(0, 2), hold: { after: 1, until: new Promise((r) => setTimeout(r, 20)) } });
  const seen = { direct: { first: [], rate: [], whole: [] }, relayed: { first: [], rate: [], whole: [] } };
  for (let i = 0; i < rounds; i++) {
    for (const [name, call] of [['direct', direct], ['relayed', relayed]]) {
      rt.answer(rtPath, held);
      seen[name].first.push((await timeStream(...call)).firstMs);
      rt.answer(rtPath, { lines });
      const t = await timeStream(...call);
      seen[name].rate.push(t.rate);
      seen[name].whole.push(t.whole);
    }
  }
  const sum = (s) => ({ first: median(s.first), rate: median(s.rate), whole: median(s.whole) });
  return { direct: sum(seen.direct), relayed: sum(seen.relayed) };
}

function report(what, unit, { direct: d, relayed: r }) {
  console.log(what);
  console.log(`  first ${unit}: direct ${d.first.toFixed(2)} ms, relayed ${r.first.toFixed(2)} ms, added ${(r.first - d.first).toFixed(2)} ms (aim: under 1 ms)`);
  console.log(`  ${unit}s/s: direct ${Math.round(d.rate)}, relayed ${Math.round(r.rate)}, ratio ${(r.rate / d.rate).toFixed(2)} (aim: at least 0.90)`);
  console.log(`  ${unit}s/s over the whole answer (request to last ${unit}): direct ${Math.round(d.whole)}, relayed ${Math.round(r.whole)}, ratio ${(r.whole / d.whole).toFixed(2)}`);
}

module.exports = { timeStream, median, compare, report };
