'use strict';
// How fast quor-helper starts and how little it holds when idle, against a minimal C++
// program (one line to standard output) built here, in the same run:
//   - time from exec to the first line on standard output: `--version`, and browser mode
//     with `--no-open` (its banner), each against the minimal program's line;
//   - resident memory one second after start: the idle browser-mode helper against the
//     minimal program kept waiting for as long;
//   - which window libraries the idle helper has mapped (none are wanted).
// Aims: browser mode's banner within 20 ms, idle RSS under 16 MB.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BINARY, helperEnv, tempDir } = require('../tests/lib/helper');

const ROUNDS = Number(process.env.ROUNDS || 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The reference: prints one line, then, given "wait", sleeps until killed.
function buildMinimal() {
  const dir = tempDir('quor-bench-startup-');
  const source = path.join(dir, 'minimal.cpp');
  fs.writeFileSync(source, '#include <iostream>\n#include <unistd.h>\n#include <cstring>\n' +
    'int main(int argc, char** argv) {\n  std::cout << "minimal" << std::endl;\n' +
    '  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) for (;;) pause();\n}\n');
  const program = path.join(dir, 'minimal');
  execFileSync('g++', ['-std=c++20', '-O2', '-o', program, source]);
  return program;
}

// Starts the program and answers { ms, proc } once its first line has come, ms counted
// from just before the exec.
function firstLine(program, args, env) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const proc = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    proc.stdout.on('data', (d) => {
      if (out.includes('\n')) return;
      out += d;
      if (out.includes('\n')) resolve({ ms: performance.now() - started, proc });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => { if (!out.includes('\n')) reject(new Error(`${program} ${args.join(' ')} exited ${code} before a line`)); });
  });
}

function stopped(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => { proc.on('exit', resolve); proc.kill('SIGKILL'); });
}

// Runs to the first line `ROUNDS` times; answers the median in ms.
async function timeToLine(program, args, env) {
  const times = [];
  for (let r = 0; r < ROUNDS; r++) {
    const { ms, proc } = await firstLine(program, args, env);
    times.push(ms);
    await stopped(proc);
  }
  return median(times);
}

function status(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { rss: kib('VmRSS') / 1024, peak: kib('VmHWM') / 1024 };
}

// Resident memory one second after the first line, and the window libraries mapped then.
async function idle(program, args, env) {
  const { proc } = await firstLine(program, args, env);
  try {
    await sleep(1000);
    const maps = fs.readFileSync(`/proc/${proc.pid}/maps`, 'utf8');
    const windowLibs = [...new Set(maps.match(/lib(?:gtk-3|webkit2gtk-4\.1|javascriptcoregtk-4\.1)[^/\s]*/g) || [])];
    return { ...status(proc.pid), windowLibs };
  } finally {
    await stopped(proc);
  }
}

(async () => {
  const minimal = buildMinimal();
  const home = tempDir();
  const env = helperEnv(home);
  // Warm the page cache for both programs before timing.
  await timeToLine(BINARY, ['--version'], env);
  await timeToLine(minimal, [], env);

  const ref = await timeToLine(minimal, [], env);
  const version = await timeToLine(BINARY, ['--version'], env);
  const browser = await timeToLine(BINARY, ['--no-open'], env);
  const refIdle = await idle(minimal, ['wait'], env);
  const helperIdle = await idle(BINARY, ['--no-open'], env);

  console.log(`start-up, exec to the first line on standard output, median of ${ROUNDS}:`);
  console.log(`  minimal C++ program:               ${ref.toFixed(1)} ms`);
  console.log(`  quor-helper --version:             ${version.toFixed(1)} ms  (ratio ${(version / ref).toFixed(2)})`);
  console.log(`  quor-helper --no-open (banner):    ${browser.toFixed(1)} ms  (ratio ${(browser / ref).toFixed(2)}; aim 20 ms)`);
  console.log('resident memory one second after start:');
  console.log(`  minimal C++ program:               ${refIdle.rss.toFixed(1)} MiB`);
  console.log(`  quor-helper --no-open, idle:       ${helperIdle.rss.toFixed(1)} MiB, peak ${helperIdle.peak.toFixed(1)} MiB` +
    `  (ratio ${(helperIdle.rss / refIdle.rss).toFixed(2)}; aim 16 MB)`);
  console.log(`  window libraries mapped when idle: ${helperIdle.windowLibs.join(', ') || 'none'}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
