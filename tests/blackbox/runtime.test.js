'use strict';
// Finding the model runtime: the user's own, a fixed stand-in, and the bundled one that
// the helper starts on first need and stops when it quits. Runs in a network of its own,
// so the fixed ports 11434 and 47035 are this file's alone.
require('../lib/netns').privateNetwork(__filename);
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, waitUntil } = require('../lib/helper');
const { startModelRuntime, remoteRuntime } = require('../peers/model-runtime');
const { bundledInstall } = require('../peers/bundled');

const BUNDLED = 'http://127.0.0.1:47035';
const STARTED = /Started the bundled model runtime on port 47035\./g;

const configDir = (helper) => path.join(helper.home, '.config', 'quor-helper');
const pidFile = (helper) => path.join(configDir(helper), 'runtime.pid');

// Whether a process still runs (a zombie waiting for its parent counts as ended).
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch { return false; }
}

// The fake runtime's own process, a child of the stand-in.
async function runtimeProcesses() {
  const info = await remoteRuntime(BUNDLED).info();
  return { standIn: info.ppid, fake: info.pid, info };
}

// Whether anything listens on the bundled runtime's port, from the kernel's table.
function bundledPortHeld() {
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').some((line) => {
    const fields = line.trim().split(/\s+/);
    return fields[1] === `0100007F:${(47035).toString(16).toUpperCase()}` && fields[3] === '0A';
  });
}

// Ends whatever bundled runtime still answers, so the next test starts from nothing. The
// fake's threads may hold its port a moment after it shows as ended.
async function endBundled() {
  try {
    const { standIn, fake } = await runtimeProcesses();
    for (const pid of [standIn, fake]) try { process.kill(pid, 'SIGKILL'); } catch {}
    await waitUntil(() => !running(fake) && !bundledPortHeld());
  } catch {}
}

async function startBundled(t, options = {}) {
  const install = bundledInstall(options);
  const helper = await startHelper({ binary: install.binary, env: { ...install.env, ...(options.env || {}) }, home: options.home });
  t.after(async () => { await helper.stop(); await endBundled(); });
  await helper.pair();
  return { install, helper };
}

test('the first requests start the bundled runtime once, with its log, pid file and environment', async (t) => {
  const { install, helper } = await startBundled(t);
  const lists = await Promise.all([1, 2, 3].map(() => helper.request('GET', '/v1/models')));
  for (const res of lists) assert.deepEqual([res.status, res.json.runtime.ok, res.json.runtime.kind], [200, true, 'bundled']);
  assert.equal(helper.stdout.match(STARTED).length, 1);

  const { standIn, info } = await runtimeProcesses();
  assert.equal(fs.readFileSync(pidFile(helper), 'utf8'), String(standIn));
  assert.equal(fs.readlinkSync(`/proc/${standIn}/exe`), install.program);
  assert.equal(fs.readFileSync(`/proc/${standIn}/stat`, 'utf8').split(') ')[1].split(' ')[2], String(standIn), 'it leads a process group of its own');
  assert.deepEqual(info.argv, ['serve']);
  assert.deepEqual(info.env, { OLLAMA_HOST: '127.0.0.1:47035', OLLAMA_MODELS: path.join(helper.home, '.ollama', 'models') });
  assert.ok(fs.statSync(info.env.OLLAMA_MODELS).isDirectory());

  // Its output goes to an owner-only log; it holds no descriptor of the helper's.
  const log = path.join(configDir(helper), 'runtime.log');
  assert.equal(fs.statSync(log).mode & 0o777, 0o600);
  assert.match(fs.readFileSync(log, 'utf8'), /stand-in runtime: serve\n/);
  const fds = fs.readdirSync(`/proc/${standIn}/fd`).sort();
  assert.deepEqual(fds, ['0', '1', '2']);
  assert.equal(fs.readlinkSync(`/proc/${standIn}/fd/0`), '/dev/null');
  assert.equal(fs.readlinkSync(`/proc/${standIn}/fd/1`), log);
  assert.equal(fs.readlinkSync(`/proc/${standIn}/fd/2`), log);
});

test('quitting stops the bundled runtime and everything it started', async (t) => {
  const { helper } = await startBundled(t);
  await helper.request('GET', '/v1/models');
  const { standIn, fake } = await runtimeProcesses();
  assert.ok(running(standIn) && running(fake));
  const res = await helper.request('POST', '/v1/quit');
  assert.equal(res.status, 200);
  assert.ok(!running(standIn), 'the runtime is gone when quit answers');
  await waitUntil(() => !running(fake));
  assert.equal(fs.existsSync(pidFile(helper)), false);
  assert.equal((await helper.exited).code, 0);
});

test('a runtime left behind by a killed helper is stopped by the next one through runtime.pid', async (t) => {
  const first = await startBundled(t);
  await first.helper.request('GET', '/v1/models');
  const { standIn, fake } = await runtimeProcesses();
  await first.helper.stop(); // killed: nothing stopped the runtime
  assert.ok(running(standIn));

  const next = await startHelper({ binary: first.install.binary, env: first.install.env, home: first.helper.home });
  t.after(async () => { await next.stop(); await endBundled(); });
  next.token = first.helper.token; // the same home: still paired
  await next.request('POST', '/v1/quit');
  await waitUntil(() => !running(standIn) && !running(fake));
  assert.equal(fs.existsSync(pidFile(next)), false);
});

test('runtime.pid naming anything but the bundled runtime signals nothing', async (t) => {
  // Something answers on the bundled port, so only the pid file's contents decide.
  const other = await startModelRuntime({ port: 47035 });
  t.after(() => other.close());
  const bystander = spawn('sleep', ['60'], { stdio: 'ignore' });
  t.after(() => bystander.kill('SIGKILL'));
  const install = bundledInstall();
  for (const contents of ['1', '0', 'text', '', '4294967296', 'SELF', String(bystander.pid), ` +${bystander.pid}\n`]) {
    const helper = await startHelper({ binary: install.binary, env: install.env });
    t.after(() => helper.stop()); // a failed check must not leave it running
    fs.mkdirSync(configDir(helper), { recursive: true });
    fs.writeFileSync(pidFile(helper), contents === 'SELF' ? String(helper.proc.pid) : contents);
    await helper.pair();
    assert.equal((await helper.request('POST', '/v1/quit')).status, 200, contents);
    assert.equal((await helper.exited).code, 0, `${contents}: the helper quit on its own`);
    assert.equal(fs.existsSync(pidFile(helper)), false, contents);
    assert.ok(running(bystander.pid), `${contents}: the bystander lives`);
  }
  assert.equal((await fetch(`${BUNDLED}/api/version`)).status, 200, 'a runtime it did not start keeps running');
});

test('a bundled runtime program that others may write is never started', async (t) => {
  const install = bundledInstall();
  // A copy of its own, open to everyone (the stand-in is a link to the build's file).
  fs.copyFileSync(install.program, `${install.program}.copy`);
  fs.renameSync(`${install.program}.copy`, install.program);
  fs.chmodSync(install.program, 0o777);
  const helper = await startHelper({ binary: install.binary, env: install.env });
  t.after(async () => { await helper.stop(); await endBundled(); });
  await helper.pair();
  const res = await helper.request('GET', '/v1/models');
  assert.deepEqual([res.json.runtime.ok, res.json.runtime.kind], [false, 'bundled-idle']);
  assert.match(helper.stderr, /^Couldn't start the bundled runtime: Permission denied \(os error 13\)$/m);
  assert.doesNotMatch(helper.stdout, STARTED);
});

test('a bundled runtime already answering is used as it is, and not stopped', async (t) => {
  const other = await startModelRuntime({ port: 47035, models: [{ name: 'qwen3:4b' }] });
  t.after(() => other.close());
  const { helper } = await startBundled(t);
  const res = await helper.request('GET', '/v1/models');
  assert.deepEqual([res.json.runtime.kind, res.json.installed.map((m) => m.name)], ['bundled', ['qwen3:4b']]);
  await helper.request('POST', '/v1/quit');
  assert.doesNotMatch(helper.stdout, STARTED);
  assert.equal((await fetch(`${BUNDLED}/api/version`)).status, 200);
});

test('the user\'s runtime wins over the bundled one; a fixed stand-in is used without probing', async (t) => {
  const theirs = await startModelRuntime({ port: 11434, models: [{ name: 'theirs:1b' }] });
  const fixed = await startModelRuntime({ models: [{ name: 'fixed:1b' }] });
  t.after(async () => { await theirs.close(); await fixed.close(); });
  const install = bundledInstall();
  const list = async (env) => {
    const helper = await startHelper({ binary: install.binary, env: { ...install.env, ...env } });
    try {
      await helper.pair();
      const res = await helper.request('GET', '/v1/models');
      return { kind: res.json.runtime.kind, names: res.json.installed.map((m) => m.name), stdout: helper.stdout };
    } finally { await helper.stop(); }
  };
  // The user's runtime on its usual port.
  let seen = await list({});
  assert.deepEqual([seen.kind, seen.names], ['yours', ['theirs:1b']]);
  // A fixed stand-in: one version request (the list's own), no probes.
  seen = await list({ QUOR_OLLAMA: fixed.url });
  assert.deepEqual([seen.kind, seen.names], ['stand-in', ['fixed:1b']]);
  assert.equal(fixed.requestsTo('/api/version').length, 1);
  // Addresses that are not plainly this machine's loopback address are ignored (the kind
  // still says a stand-in was named).
  const port = new URL(fixed.url).port;
  for (const address of [`http://localhost:${port}`, `http://127.0.0.1:1@127.0.0.1:${port}`, `http://127.0.0.1:${port}?x`]) {
    seen = await list({ QUOR_OLLAMA: address });
    assert.deepEqual([seen.kind, seen.names], ['stand-in', ['theirs:1b']], address);
  }
  seen = await list({ QUOR_OLLAMA_THEIRS: `http://127.0.0.1:1@127.0.0.1:${port}` });
  assert.deepEqual([seen.kind, seen.names], ['yours', ['theirs:1b']]);
  assert.equal(fixed.requestsTo('/api/version').length, 1);
  assert.doesNotMatch(seen.stdout, STARTED);
});

test('a bundled runtime that ends at once costs the full wait, and the next request starts it again', { timeout: 60000 }, async (t) => {
  const { helper } = await startBundled(t, { runs: false });
  const started = performance.now();
  const res = await helper.request('GET', '/v1/models');
  // 75 tries, each after a refused probe a pause of 200 ms: at least 15 s.
  const took = performance.now() - started;
  assert.ok(took >= 15000, `took ${Math.round(took)} ms`);
  assert.deepEqual([res.json.runtime.ok, res.json.runtime.kind], [false, 'bundled-idle']);
  assert.equal(helper.stdout.match(STARTED).length, 1);
  // The next request finds the child ended and starts a new one (no need to wait it out).
  const again = helper.request('GET', '/v1/models').catch(() => {});
  await waitUntil(() => helper.stdout.match(STARTED).length === 2, 5000);
  void again;
});
