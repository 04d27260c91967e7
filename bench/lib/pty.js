'use strict';
// Terminal output for the benchmarks: `cat` of a file through the helper's WebSocket to a
// client that only counts the bytes, with the helper's CPU time for it.
const fs = require('node:fs');
const WebSocket = require('ws');
const { ticket } = require('../../tests/lib/terminal');

// User and system time of a process so far, in seconds: a figure a busy machine disturbs less.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Bytes per second of `cat file` (size bytes), counted once the command is typed, and
// the helper's CPU seconds meanwhile.
async function catThroughWebSocket(helper, file, size) {
  const t = await ticket(helper);
  const ws = new WebSocket(`ws://127.0.0.1:${helper.port}/v1/pty?ticket=${t}`, { headers: { Origin: helper.origin } });
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  const send = (d) => ws.send(JSON.stringify({ t: 'in', d }));
  // Settle the terminal first: raw output, no echo, then a marker to wait for.
  let ready;
  const settled = new Promise((r) => { ready = r; });
  let start;
  let got = 0;
  let resolveDone;
  const done = new Promise((r) => { resolveDone = r; });
  ws.on('message', (data, binary) => {
    if (!binary) return;
    if (start === undefined) {
      if (data.includes('READY')) ready();
      return;
    }
    got += data.length;
    if (got >= size) resolveDone(size / ((performance.now() - start) / 1000));
  });
  send('stty -opost -echo; printf "%s\\n" "REA""DY"\n');
  await settled;
  await new Promise((r) => setTimeout(r, 100));
  const cpu0 = cpuSeconds(helper.proc.pid);
  start = performance.now();
  send(`cat ${file}\n`);
  const rate = await done;
  const cpu = cpuSeconds(helper.proc.pid) - cpu0;
  ws.terminate();
  return { rate, cpu };
}

module.exports = { catThroughWebSocket, cpuSeconds };
