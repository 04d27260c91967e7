'use strict';
// Starts the real quor-helper on a free port with a temporary HOME, and talks to it.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.QUOR_HELPER_BIN || path.join(ROOT, 'build', 'quor-helper');
// The version the build stamps into the helper and the page.
const VERSION = fs.readFileSync(path.join(ROOT, 'VERSION'), 'utf8').trim();
// The same helper with its clock moved by the test (Helper.moveClock), for long waits.
const CLOCK_BINARY = path.join(ROOT, 'build', 'fixtures', 'helper_clock');

// A new folder in the temporary folder. Every one is removed when the test process ends,
// so a machine that runs the tests often does not gather them.
const temporary = [];
process.on('exit', () => {
  for (const dir of temporary) try { fs.rmSync(dir, { recursive: true, force: true }); } catch { /* kept */ }
});
function tempDir(prefix = 'quor-test-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporary.push(dir);
  return dir;
}

// A folder holding a fake xdg-open that records each address it is given, one per line.
function fakeOpener(dir) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'opened.log');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`, { mode: 0o755 });
  return { bin, log, opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}

// A session bus address where nothing listens: the secret store is absent at once.
// Every helper under test gets it unless handed another bus (tests/peers/keyring.js), so
// no test ever reads or writes the secret store of the person running the tests.
const NO_STORE_ENV = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quor-no-bus' };

// The environment of a helper under test: no display, so browser mode unless asked.
function helperEnv(home, extra = {}) {
  const env = { ...process.env, HOME: home, QUOR_HELPER_PORT: '0', ...NO_STORE_ENV };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_CONFIG_HOME;
  delete env.QUOR_VSOCK_PORT;
  delete env.QUOR_HOST_MODELS;
  delete env.QUOR_PAIR_FROM_KERNEL;
  // Model runtimes: only what a test names.
  delete env.QUOR_OLLAMA;
  delete env.QUOR_OLLAMA_THEIRS;
  delete env.OLLAMA_MODELS;
  return { ...env, ...extra };
}

class Helper {
  constructor(proc, home, opener) {
    this.proc = proc;
    this.home = home;
    this.opener = opener;
    this.stdout = '';
    this.stderr = '';
    this.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    proc.stdout.on('data', (d) => { this.stdout += d; });
    proc.stderr.on('data', (d) => { this.stderr += d; });
  }

  get url() { return `http://127.0.0.1:${this.port}`; }
  get origin() { return this.url; }

  // Waits until standard output (or error) matches; answers the match.
  async waitFor(pattern, { stream = 'stdout', timeout = 10000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const m = this[stream].match(pattern);
      if (m) return m;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${pattern}; ${stream} was:\n${this[stream]}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  // The pairing code printed at start.
  async code() {
    return (await this.waitFor(/type the code ([A-Z]{8})/))[1];
  }

  // Pairs with the printed code and answers the token.
  async pair() {
    const code = await this.code();
    const res = await this.request('POST', '/v1/pair', { json: { code } });
    if (res.status !== 200) throw new Error(`pairing failed: ${res.status} ${res.text}`);
    this.token = res.json.token;
    return this.token;
  }

  request(method, target, opts = {}) {
    return request(this.port, method, target, { token: this.token, ...opts });
  }

  // Moves the clock of a helper started from CLOCK_BINARY on by that many seconds.
  async moveClock(seconds) {
    const seen = (this.stdout.match(new RegExp(`^moved ${seconds}$`, 'gm')) || []).length;
    this.proc.stdin.write(`+${seconds}\n`);
    await waitUntil(() => (this.stdout.match(new RegExp(`^moved ${seconds}$`, 'gm')) || []).length > seen, 10000);
  }

  // Resident and peak memory in MiB; resetPeak starts the peak again from what is resident.
  memory({ resetPeak = false } = {}) {
    if (resetPeak) fs.writeFileSync(`/proc/${this.proc.pid}/clear_refs`, '5');
    const status = fs.readFileSync(`/proc/${this.proc.pid}/status`, 'utf8');
    const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
    return { rss: kib('VmRSS') / 1024, peak: kib('VmHWM') / 1024 };
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL');
    await this.exited;
  }
}

// Starts a helper. Options: args, env (added), home (made when absent), wait (for the banner).
// wrap: a command line to run the helper under (the helper's path and args are appended).
// binary: another copy of the program to start (see besideFakeWrap in fakes.js).
async function startHelper({ args = ['--no-open'], env = {}, home, wait = true, wrap, binary = BINARY } = {}) {
  const dir = tempDir();
  home = home || path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const opener = fakeOpener(dir);
  const fullEnv = helperEnv(home, { PATH: `${opener.bin}:${process.env.PATH}`, ...env });
  for (const [k, v] of Object.entries(fullEnv)) if (v === undefined) delete fullEnv[k];
  const command = wrap ? [...wrap, binary, ...args] : [binary, ...args];
  const proc = spawn(command[0], command.slice(1), { env: fullEnv, stdio: [binary === CLOCK_BINARY ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
  const helper = new Helper(proc, home, opener);
  helper.dir = dir;
  if (wait) {
    const m = await Promise.race([
      helper.waitFor(/on http:\/\/127\.0\.0\.1:(\d+)\//),
      helper.exited.then((e) => { throw new Error(`helper exited (${e.code}) before its banner:\n${helper.stderr}`); }),
    ]);
    helper.port = Number(m[1]);
  }
  return helper;
}

// Runs fn with a started helper (options as startHelper's) and stops the helper after.
async function withHelper(opts, fn) {
  const helper = await startHelper(opts);
  try {
    return await fn(helper);
  } finally {
    await helper.stop();
  }
}

// Starts the HTTP layer's fixture server (one route per reply kind) with its arguments;
// answers { proc, port, stop }.
async function startFixture(args = []) {
  const proc = spawn(path.join(ROOT, 'build', 'fixtures', 'http_fixture'), args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (\d+)/);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`fixture exited ${code}`)));
  });
  return { proc, port, stop: () => proc.kill() };
}

// Runs the helper to its end; answers { code, stdout, stderr }. cwd: where it runs.
function runHelper(args, { env = {}, home, cwd } = {}) {
  const dir = tempDir();
  home = home || path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const fullEnv = helperEnv(home, env);
  for (const [k, v] of Object.entries(fullEnv)) if (v === undefined) delete fullEnv[k];
  const proc = spawn(BINARY, args, { env: fullEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => { stdout += d; });
  proc.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve) => proc.on('exit', (code) => resolve({ code, stdout, stderr, home })));
}

// One HTTP request with full control of the headers. Options: headers (object or list of
// [name, value] pairs; Host is added unless given or host: null), json, body, token, and
// parse: false to leave a reply's JSON unparsed (for replies of hundreds of megabytes).
function request(port, method, target, { headers = {}, json, body, token, host, parse = true } = {}) {
  const list = Array.isArray(headers) ? [...headers] : Object.entries(headers);
  const has = (n) => list.some(([k]) => k.toLowerCase() === n);
  if (host !== null && !has('host')) list.unshift(['Host', host || `127.0.0.1:${port}`]);
  if (token && !has('authorization')) list.push(['Authorization', `Bearer ${token}`]);
  if (json !== undefined) {
    body = JSON.stringify(json);
    if (!has('content-type')) list.push(['Content-Type', 'application/json']);
  }
  if (body !== undefined && !has('content-length') && !has('transfer-encoding')) list.push(['Content-Length', String(Buffer.byteLength(body))]);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, setHost: false, headers: list.flat(), agent: false });
    req.on('error', reject);
    req.on('response', (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        // The text is made when first asked for: a reply too large for one string can
        // still be measured by its body.
        let text;
        const out = { status: res.statusCode, headers: res.headers, rawHeaders: pairs(res.rawHeaders), body: buf, get text() { return (text ??= buf.toString('utf8')); } };
        try { out.json = parse ? JSON.parse(out.text) : undefined; } catch { out.json = undefined; }
        resolve(out);
      });
    });
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function pairs(raw) {
  const out = [];
  for (let i = 0; i < raw.length; i += 2) out.push([raw[i].toLowerCase(), raw[i + 1]]);
  return out;
}

const SECURITY_HEADERS = [
  ['cache-control', 'no-store'],
  ['x-content-type-options', 'nosniff'],
  ['x-frame-options', 'DENY'],
  ['referrer-policy', 'no-referrer'],
  ['cross-origin-resource-policy', 'same-origin'],
];

// The five security headers in order, once each, as a list (empty when none are there).
function securityHeaders(res) {
  const names = SECURITY_HEADERS.map(([n]) => n);
  return res.rawHeaders.filter(([n]) => names.includes(n));
}

// Polls until check() holds; a time-out names the check.
async function waitUntil(check, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${check}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

module.exports = { CLOCK_BINARY, NO_STORE_ENV, waitUntil, startHelper, withHelper, startFixture, runHelper, request, tempDir, fakeOpener, helperEnv, SECURITY_HEADERS, securityHeaders, BINARY, ROOT, VERSION };
