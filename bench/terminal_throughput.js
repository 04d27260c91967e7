'use strict';
// Terminal output throughput: `cat` of a large file through the helper's WebSocket to a
// client that only counts bytes, side by side with the same `cat` read straight from a
// pseudo-terminal (Python's pty module, reading as fast as it can) in the same run.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');
const { catThroughWebSocket } = require('./lib/pty');

const SIZE = Number(process.env.SIZE_MIB || 256) * 1048576;
const ROUNDS = Number(process.env.ROUNDS || 3);

function straight(file) {
  const script = `
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp('sh', ['sh', '-c', 'stty -opost -echo; printf "\\\\n"; exec cat "$0"', sys.argv[1]])
os.read(fd, 16)  # wait for the start
got, start = 0, time.monotonic()
while got < ${SIZE}:
    try:
        b = os.read(fd, 65536)
    except OSError:
        break
    if not b: break
    got += len(b)
print(got / (time.monotonic() - start))
os.waitpid(pid, 0)
`;
  return Number(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }).trim());
}

(async () => {
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  await helper.pair();
  const file = path.join(helper.dir, 'big.bin');
  const block = Buffer.alloc(1048576);
  for (let i = 0; i < block.length; i++) block[i] = 32 + (i * 7) % 95;  // printable, no newlines
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < SIZE / block.length; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
  try {
    let ws = 0;
    let pty = 0;
    let cpu = Infinity;
    for (let r = 0; r < ROUNDS; r++) {
      pty = Math.max(pty, straight(file));
      const run = await catThroughWebSocket(helper, file, SIZE);
      ws = Math.max(ws, run.rate);
      cpu = Math.min(cpu, run.cpu);
    }
    const mb = (x) => `${(x / 1048576).toFixed(0)} MiB/s`;
    console.log(`cat of ${SIZE / 1048576} MiB, best of ${ROUNDS}:`);
    console.log(`  straight from a pseudo-terminal: ${mb(pty)}`);
    console.log(`  through the helper's WebSocket:  ${mb(ws)}`);
    console.log(`  ratio (WebSocket / pseudo-terminal): ${(ws / pty).toFixed(2)}`);
    console.log(`  helper CPU time for the WebSocket run: ${cpu.toFixed(2)} s (${((cpu * 1000) / (SIZE / 1048576)).toFixed(1)} ms per MiB)`);
  } finally {
    await helper.stop();
  }
})();
