'use strict';
// Terminal output for the benchmarks: `cat` of a file to a client that only counts the
// bytes, with the CPU time the serving process spent on it.
const fs = require('node:fs');
const WebSocket = require('ws');
const { ticket } = require('../../tests/lib/terminal');

// User and system time of a process so far, in seconds (its children not counted).
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Drives one terminal over an open WebSocket: settles it (raw output, no echo), then times
// the cat. `input` frames keys for the server, `output` takes the terminal bytes out of a
// binary message.
async function timeCat(ws, pid, file, size, input, output) {
  let ready;
  const settled = new Promise((r) => { ready = r; });
  let start;
  let got = 0;
  let finished;
  const done = new Promise((r) => { finished = r; });
  ws.on('message', (data, binary) => {
    if (!binary) return;
    const bytes = output(data);
    if (start === undefined) {
      if (bytes.includes('READY')) ready();
      return;
    }
    got += bytes.length;
    if (got >= size) finished(size / ((performance.now() - start) / 1000));
  });
  ws.send(input('stty -opost -echo; printf "%s\\n" "REA""DY"\n'));
  await settled;
  await new Promise((r) => setTimeout(r, 100));
  const cpu0 = cpuSeconds(pid);
  start = performance.now();
  ws.send(input(`cat ${file}\n`));
  const rate = await done;
  const cpu = cpuSeconds(pid) - cpu0;
  ws.terminate();
  return { rate, cpu };
}

// Through the helper's terminal WebSocket.
async function catThroughHelper(helper, file, size) {
  const t = await ticket(helper);
  const ws = new WebSocket(`ws://127.0.0.1:${helper.port}/v1/pty?ticket=${t}`, { headers: { Origin: helper.origin } });
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  return timeCat(ws, helper.proc.pid, file, size, (d) => JSON.stringify({ t: 'in', d }), (data) => data);
}

module.exports = { cpuSeconds, timeCat, catThroughHelper };
