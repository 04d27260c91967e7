'use strict';
// The native desktop window against Chromium, on one private Xvfb display in one run:
//   - time from starting quor-helper to its desktop window showing the drawn page, against
//     time from starting Chromium (fresh profile, an app window) to the same page drawn;
//   - memory once the page has settled: the helper with its WebKit processes, against all
//     of Chromium's processes (proportional set size, so shared pages count once).
// "Visible and loaded" is the later of a mapped window titled "Corvane OS" and the helper's
// "Paired a browser." line, which the page's scripts cause once the document has loaded.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, tempDir } = require('../tests/lib/helper');
const { startDisplay } = require('../tests/lib/xvfb');

const ROUNDS = Number(process.env.ROUNDS || 3);
const SETTLE_MS = 3000;
const CHROMIUM = process.env.QUOR_CHROMIUM || '/usr/bin/chromium';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A process and everything it started, by parent links in /proc.
function tree(root) {
  const parents = new Map();
  for (const n of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${n}/stat`, 'utf8');
      parents.set(Number(n), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parents) if (ppid === out[i]) out.push(pid);
  return out;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch { /* gone meanwhile */ }
  }
  return total;
}

async function untilShown(x, helper, started) {
  for (;;) {
    if (/^Paired a browser\.$/m.test(helper.stdout) && (await x.windows('Corvane OS')).length) return performance.now() - started;
    if (performance.now() - started > 60000) throw new Error('no window after 60 s');
    await sleep(10);
  }
}

async function helperRound(x) {
  const started = performance.now();
  const helper = await startHelper({ args: [], env: x.env, wait: false });
  try {
    const ms = await untilShown(x, helper, started);
    await sleep(SETTLE_MS);
    await x.screenshot('bench-window.png');
    const pids = tree(helper.proc.pid);
    return { ms, kib: pssKiB(pids), own: pssKiB([helper.proc.pid]), processes: pids.length };
  } finally {
    await helper.stop();
    await sleep(500);
  }
}

// Chromium on the page of a browser-mode helper (the same document), paired by its address.
async function chromiumRound(x) {
  const server = await startHelper({ args: ['--no-open'] });
  const url = `${server.url}/#pair=${await server.code()}`;
  const profile = tempDir('quor-bench-chromium-');
  const started = performance.now();
  const proc = spawn(CHROMIUM, [
    '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', `--user-data-dir=${profile}`, '--window-position=0,0', '--window-size=1152,704', `--app=${url}`,
  ], { env: x.programEnv({ HOME: profile }), stdio: 'ignore' });
  try {
    const ms = await untilShown(x, server, started);
    await sleep(SETTLE_MS);
    await x.screenshot('bench-chromium.png');
    return { ms, kib: pssKiB(tree(proc.pid)), processes: tree(proc.pid).length };
  } finally {
    for (const pid of tree(proc.pid).reverse()) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    await server.stop();
    await sleep(500);
  }
}

(async () => {
  const x = await startDisplay();
  try {
    const helper = [];
    const chromium = [];
    for (let r = 0; r < ROUNDS; r++) {
      helper.push(await helperRound(x));
      chromium.push(await chromiumRound(x));
    }
    const h = { ms: median(helper.map((r) => r.ms)), mib: median(helper.map((r) => r.kib)) / 1024, own: median(helper.map((r) => r.own)) / 1024 };
    const c = { ms: median(chromium.map((r) => r.ms)), mib: median(chromium.map((r) => r.kib)) / 1024 };
    console.log(`desktop window against Chromium on Xvfb, median of ${ROUNDS}:`);
    console.log(`  quor-helper start to its window shown, paired:  ${h.ms.toFixed(0)} ms, ${h.mib.toFixed(0)} MiB in ${helper[0].processes} processes`);
    console.log(`    of which the helper itself (server and window): ${h.own.toFixed(0)} MiB`);
    console.log(`  Chromium start to the same page shown, paired:  ${c.ms.toFixed(0)} ms, ${c.mib.toFixed(0)} MiB in ${chromium[0].processes} processes`);
    console.log(`  ratio of time (window / Chromium):   ${(h.ms / c.ms).toFixed(2)}`);
    console.log(`  ratio of memory (window / Chromium): ${(h.mib / c.mib).toFixed(2)}`);
  } finally {
    x.stop();
  }
})();
