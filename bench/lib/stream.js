'use strict';
// Timing of streamed answers for the benchmarks: one client, the same for a peer read
// directly and for the helper's relay of it.
const http = require('node:http');

// POSTs and reads the answer line by line: ms to the first line, lines per second after it.
function timeStream(port, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const started = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path, agent: false,
      headers: { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data), ...headers } });
    req.on('error', reject);
    req.on('response', (res) => {
      let first;
      let lines = 0;
      res.on('data', (chunk) => {
        for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, i + 1)) {
          if (first === undefined) first = process.hrtime.bigint();
          lines++;
        }
      });
      res.on('end', () => {
        const end = process.hrtime.bigint();
        resolve({ firstMs: Number(first - started) / 1e6, rate: (lines - 1) / (Number(end - first) / 1e9), lines });
      });
    });
    req.end(data);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

module.exports = { timeStream, median };
