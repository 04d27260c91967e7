'use strict';
// Terminal output throughput: `cat` of a large file through the helper's WebSocket to a
// client that only counts bytes, side by side in the same run with the same `cat` read
// straight from a pseudo-terminal (Python's pty module, reading as fast as it can) and
// through ttyd, a terminal server written in C, with the same kind of client. Rounds
// alternate between the three; CPU time per MiB is the steadier figure on a busy machine.
//
// ttyd is built on first use into build/peers by ../shared/peers/build-ttyd.sh beside
// this checkout (scripts/install.sh installs what it needs). Without it the ttyd column
// is left out. Settings: SIZE_MIB (192), ROUNDS (5), TTYD (a ttyd to use instead).
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const WebSocket = require('ws');
const { startHelper, ROOT } = require('../tests/lib/helper');
const { timeCat, catThroughHelper } = require('./lib/pty');

const SIZE = Number(process.env.SIZE_MIB || 192) * 1048576;
const ROUNDS = Number(process.env.ROUNDS || 5);
const MiB = SIZE / 1048576;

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
  return { rate: Number(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }).trim()) };
}

// ttyd's protocol: subprotocol "tty", a first text message with the size, then input as
// "0" and the keys, output as binary messages whose first byte is "0".
async function throughTtyd(ttyd, file) {
  const ws = new WebSocket(`ws://127.0.0.1:${ttyd.port}/ws`, ['tty']);
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  ws.send(JSON.stringify({ AuthToken: '', columns: 100, rows: 30 }));
  return timeCat(ws, ttyd.proc.pid, file, SIZE, (d) => `0${d}`, (data) => (data[0] === 0x30 ? data.subarray(1) : Buffer.alloc(0)));
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ttyd from TTYD, build/peers, or built there now; nothing when it cannot be had.
function findTtyd() {
  if (process.env.TTYD) return process.env.TTYD;
  const built = path.join(ROOT, 'build', 'peers', 'ttyd');
  if (fs.existsSync(built)) return built;
  // The peers' build scripts live in the shared folder beside this checkout.
  const script = path.join(ROOT, '..', 'shared', 'peers', 'build-ttyd.sh');
  if (!fs.existsSync(script)) {
    console.log(`ttyd: no build script at ${script} (set TTYD to a ttyd program); leaving it out`);
    return null;
  }
  try {
    console.log(`building ttyd with ${script} ...`);
    execFileSync('bash', [script, path.join(ROOT, 'build', 'peers')], { stdio: ['ignore', 'inherit', 'inherit'] });
    return built;
  } catch {
    console.log('ttyd: the build failed (scripts/install.sh installs libwebsockets-dev libjson-c-dev libuv1-dev); leaving it out');
    return null;
  }
}

async function startTtyd(program) {
  const port = await freePort();
  const proc = spawn(program, ['-i', 'lo', '-p', String(port), '-W', '/bin/sh'], { stdio: ['ignore', 'ignore', 'ignore'] });
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (up) return { proc, port };
    await new Promise((r) => setTimeout(r, 50));
  }
  proc.kill();
  throw new Error('ttyd did not start');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mbps = (x) => (x / 1e6).toFixed(1);
const perMiB = (cpu) => ((cpu * 1000) / MiB).toFixed(1);

(async () => {
  const program = findTtyd();
  const helper = await startHelper({ env: { SHELL: '/bin/sh' } });
  await helper.pair();
  const ttyd = program ? await startTtyd(program) : null;
  const file = path.join(helper.dir, 'big.bin');
  const block = Buffer.alloc(1048576);
  for (let i = 0; i < block.length; i++) block[i] = 32 + (i * 7) % 95;  // printable, no newlines
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < MiB; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
  const runs = { pty: [], helper: [], ttyd: [] };
  const peers = [['pty', () => straight(file)], ['helper', () => catThroughHelper(helper, file, SIZE)]];
  if (ttyd) peers.push(['ttyd', () => throughTtyd(ttyd, file)]);
  try {
    for (let r = 0; r < ROUNDS; r++) {
      // Each round starts with a different one, so that none always runs on a warm machine.
      for (let k = 0; k < peers.length; k++) {
        const [name, run] = peers[(r + k) % peers.length];
        runs[name].push(await run());
      }
    }
    console.log(`cat of ${MiB} MiB to a counting client, ${ROUNDS} alternating rounds (median; best in brackets):`);
    const row = (label, list) => {
      const rates = list.map((x) => x.rate);
      let line = `  ${label.padEnd(24)} ${mbps(median(rates)).padStart(6)} MB/s (${mbps(Math.max(...rates))})`;
      if (list[0].cpu !== undefined) {
        const cpus = list.map((x) => x.cpu);
        line += `   ${perMiB(median(cpus)).padStart(5)} ms CPU per MiB (${perMiB(Math.min(...cpus))})`;
      }
      console.log(line);
    };
    row('raw pseudo-terminal', runs.pty);
    row('quor-helper', runs.helper);
    if (ttyd) row('ttyd 1.7.7', runs.ttyd);
    const rate = (name) => median(runs[name].map((x) => x.rate));
    const cpu = (name) => median(runs[name].map((x) => x.cpu));
    console.log(`  throughput, helper / raw pseudo-terminal: ${(rate('helper') / rate('pty')).toFixed(2)}`);
    if (ttyd) {
      console.log(`  throughput, helper / ttyd: ${(rate('helper') / rate('ttyd')).toFixed(2)}`);
      console.log(`  CPU per MiB, helper / ttyd: ${(cpu('helper') / cpu('ttyd')).toFixed(2)}`);
    }
  } finally {
    if (ttyd) ttyd.proc.kill();
    await helper.stop();
  }
})();
