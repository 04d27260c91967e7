'use strict';
// Secret stores for tests: a real GNOME Keyring on a private session bus, unlocked with a
// test password; a bus address that leads nowhere; and a bus that accepts connections
// and never answers. Helpers under test get one of them through `env`.
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { tempDir, ROOT, NO_STORE_ENV } = require('../lib/helper');

const FIXTURE = path.join(ROOT, 'build', 'fixtures', 'keyring_fixture');

// Runs the module's command-line fixture against a bus; answers { outcome, secret }.
function fixture(env, args, input = '') {
  return new Promise((resolve, reject) => {
    const child = execFile(FIXTURE, args, { env: { ...process.env, ...env } }, (error, stdout, stderr) => {
      if (error) return reject(new Error(`keyring_fixture ${args.join(' ')}: ${error.message}\n${stderr}`));
      const [outcome, secret] = stdout.replace(/\n$/, '').split('\n');
      resolve({ outcome, secret });
    });
    // A call that takes no secret may end before its input is written.
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

const pairs = (attributes) => Object.entries(attributes).map(([k, v]) => `${k}=${v}`);

class Keyring {
  constructor(proc, address, dir) {
    this.proc = proc;
    this.address = address;
    this.dir = dir;
    this.env = { DBUS_SESSION_BUS_ADDRESS: address };
    this.exited = new Promise((resolve) => proc.on('exit', resolve));
  }

  // What the store holds under these attributes (the secret, or undefined).
  async lookup(attributes) {
    const r = await fixture(this.env, ['lookup', ...pairs(attributes)]);
    if (r.outcome !== 'done') throw new Error(`keyring lookup: ${r.outcome}`);
    return r.secret;
  }

  async store(label, attributes, secret) {
    const r = await fixture(this.env, ['store', label, ...pairs(attributes)], secret);
    if (r.outcome !== 'done') throw new Error(`keyring store: ${r.outcome}`);
  }

  // Ends the keyring and its bus: closing the rig's standard input is its signal.
  async stop() {
    this.proc.stdin.end();
    await this.exited;
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Starts gnome-keyring-daemon under dbus-run-session with its own HOME and runtime folder.
async function startKeyring({ password = 'test keyring password' } = {}) {
  const dir = tempDir('quor-keyring-');
  const home = path.join(dir, 'home');
  const run = path.join(dir, 'run');
  fs.mkdirSync(home);
  fs.mkdirSync(run, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_RUNTIME_DIR: run,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    KEYRING_PASSWORD: password,
  };
  const proc = spawn('dbus-run-session', ['--', 'sh', path.join(__dirname, 'keyring.sh')], {
    env,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  proc.stdin.on('error', () => {});
  let out = '';
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  const address = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n');
      if (line.length > 1) resolve(line[0].trim());
    });
    proc.on('exit', (code) => reject(new Error(`keyring rig exited (${code}):\n${err}`)));
  });
  return new Keyring(proc, address, dir);
}

// A session bus that takes the connection and then says nothing, as a hung bus or store
// would: every call waits out the module's time limit.
async function startSilentBus() {
  const dir = tempDir('quor-silent-bus-');
  const socket = path.join(dir, 'bus');
  const held = new Set();
  const server = net.createServer((c) => {
    held.add(c);
    c.on('error', () => {});
    c.on('close', () => held.delete(c));
  });
  await new Promise((resolve) => server.listen(socket, resolve));
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${socket}` },
    async stop() {
      for (const c of held) c.destroy();
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startKeyring, startSilentBus, fixture, NO_STORE_ENV };
