'use strict';
// tools/call read_file through /mcp, for a 4 KB and a 1 MB file, side by side with the
// reference MCP filesystem server (@modelcontextprotocol/server-filesystem, over stdio, the
// one transport it offers) reading the same files; both driven by the official SDK client.
// Prints median latency of calls one after another, calls per second with 8 in flight, and
// the helper's figures as ratios to the reference (aim: latency at most half). Then the CPU
// each server spends per call (from /proc/PID/stat, all threads), for a 4 KB read and for a
// listing of a folder of 1,000 files (the reference's list_directory, which reads no sizes;
// its list_directory_with_sizes takes over ten times as long); aim: at most the reference's.
const fs = require('node:fs');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { startHelper, ROOT } = require('../tests/lib/helper');
const { makeKey, sdkClient } = require('../tests/lib/mcp');

const CALLS = Number(process.env.CALLS || 400);
const IN_FLIGHT = 8;
const REFERENCE = path.join(ROOT, 'node_modules', '@modelcontextprotocol', 'server-filesystem', 'dist', 'index.js');

const CPU_CALLS = Number(process.env.CPU_CALLS || 1000);
const CPU_ROUNDS = 5;
const TICKS_PER_SECOND = 100;  // USER_HZ: /proc reports CPU time in these

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// CPU time a process has used so far, in milliseconds: user and system, all its threads.
function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');  // from the state on
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SECOND;  // utime, stime
}

// The CPU per call, in milliseconds, of each of two servers, over calls made one after
// another: rounds that take turns between the two, so that both see the same machine, and
// the median round of each.
async function cpuPerCall(a, b) {
  const ok = (r) => { if (r.isError) throw new Error(`call failed: ${JSON.stringify(r).slice(0, 200)}`); };
  for (const [, call] of [a, b]) for (let i = 0; i < 50; i++) ok(await call());  // warm up
  const rounds = [[], []];
  for (let round = 0; round < CPU_ROUNDS; round++) {
    for (const [k, [pid, call]] of [a, b].entries()) {
      const before = cpuMs(pid);
      for (let i = 0; i < CPU_CALLS; i++) ok(await call());
      rounds[k].push((cpuMs(pid) - before) / CPU_CALLS);
    }
  }
  return rounds.map(median);
}

async function measure(call, expectLength) {
  const check = (r) => {
    if (r.isError || r.content[0].text.length < expectLength) throw new Error(`read failed: ${JSON.stringify(r).slice(0, 200)}`);
  };
  for (let i = 0; i < 20; i++) check(await call());  // warm up
  const times = [];
  const n = expectLength > 100000 ? Math.max(40, CALLS / 8) : CALLS;
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    check(await call());
    times.push(performance.now() - t);
  }
  let left = n;
  const t = performance.now();
  await Promise.all(Array.from({ length: IN_FLIGHT }, async () => {
    while (left-- > 0) check(await call());
  }));
  return { latency: median(times), perSecond: (n / (performance.now() - t)) * 1000 };
}

async function measurePing(ping) {
  for (let i = 0; i < 20; i++) await ping();
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const t = performance.now();
    await ping();
    times.push(performance.now() - t);
  }
  return median(times);
}

(async () => {
  const helper = await startHelper();
  let ours;
  let theirs;
  try {
    await helper.pair();
    const home = fs.realpathSync(helper.home);
    const files = { '4 KB': ['small.txt', 4096], '1 MB': ['large.txt', 1048576] };
    for (const [name, size] of Object.values(files)) fs.writeFileSync(path.join(home, name), 'abcdefghij\n'.repeat(size / 11 + 1).slice(0, size));
    const many = path.join(home, 'many');
    fs.mkdirSync(many);
    for (let i = 0; i < 1000; i++) fs.writeFileSync(path.join(many, `file-${String(i).padStart(4, '0')}.txt`), 'x'.repeat(i % 100));

    ours = await sdkClient(helper, await makeKey(helper));
    theirs = new Client({ name: 'corvane-bench', version: '1.0.0' });
    await theirs.connect(new StdioClientTransport({ command: process.execPath, args: [REFERENCE, home], stderr: 'ignore' }));

    // The floor each transport sets under any tool: the SDK's ping, answered at once.
    const pingOurs = await measurePing(() => ours.ping());
    const pingTheirs = await measurePing(() => theirs.ping());
    console.log(`ping through the SDK client (median): helper over HTTP ${pingOurs.toFixed(3)} ms, reference over stdio ${pingTheirs.toFixed(3)} ms`);
    console.log(`tools/call read_file, ${CALLS} calls one after another (median), then ${IN_FLIGHT} in flight:`);
    for (const [label, [name, size]] of Object.entries(files)) {
      const a = await measure(() => ours.callTool({ name: 'read_file', arguments: { path: `~/${name}` } }), size);
      const b = await measure(() => theirs.callTool({ name: 'read_text_file', arguments: { path: path.join(home, name) } }), size);
      console.log(`  ${label}: helper ${a.latency.toFixed(3)} ms, ${a.perSecond.toFixed(0)}/s;` +
        ` reference ${b.latency.toFixed(3)} ms, ${b.perSecond.toFixed(0)}/s`);
      console.log(`    ratio (helper / reference): latency ${(a.latency / b.latency).toFixed(2)}, calls per second ${(a.perSecond / b.perSecond).toFixed(2)}`);
    }

    const ourPid = helper.proc.pid;
    const theirPid = theirs.transport.pid;
    console.log(`server CPU per call (user + system, all threads), median of ${CPU_ROUNDS} rounds of ${CPU_CALLS} calls one after another:`);
    const [smallOurs, smallTheirs] = await cpuPerCall(
      [ourPid, () => ours.callTool({ name: 'read_file', arguments: { path: '~/small.txt' } })],
      [theirPid, () => theirs.callTool({ name: 'read_text_file', arguments: { path: path.join(home, 'small.txt') } })]);
    console.log(`  read_file 4 KB: helper ${smallOurs.toFixed(3)} ms, reference ${smallTheirs.toFixed(3)} ms; ratio ${(smallOurs / smallTheirs).toFixed(2)}`);
    const [listOurs, listTheirs] = await cpuPerCall(
      [ourPid, () => ours.callTool({ name: 'list_files', arguments: { path: '~/many' } })],
      [theirPid, () => theirs.callTool({ name: 'list_directory', arguments: { path: many } })]);
    console.log(`  listing of 1,000 files: helper ${listOurs.toFixed(3)} ms, reference ${listTheirs.toFixed(3)} ms; ratio ${(listOurs / listTheirs).toFixed(2)}`);
  } finally {
    if (ours) await ours.close().catch(() => {});
    if (theirs) await theirs.close().catch(() => {});
    await helper.stop();
  }
})();
