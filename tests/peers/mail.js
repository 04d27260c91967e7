'use strict';
// Real mail servers for tests, each started on a free loopback port with its own
// configuration in a temporary folder: Dovecot (IMAP, plain on 127.0.0.1 and, when asked,
// TLS with a certificate made for the test) and an aiosmtpd server that keeps what it gets.
const { spawn, execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { tempDir } = require('../lib/helper');

// Dovecot drops to this user for mailboxes: it refuses to keep mail as root.
const MAIL_UID = 65534;
const MAIL_GID = 65534;
const IMAP_TOOL = path.join(__dirname, 'imap_tool.py');
// Debian's Python, which has aiosmtpd (scripts/install.sh), whatever else is on PATH.
const PYTHON = '/usr/bin/python3';

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Dovecot can take several seconds to come up on a loaded machine.
function waitForPort(port, { timeout = 30000, proc } = {}) {
  const deadline = Date.now() + timeout;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      if (proc && proc.exitCode !== null) return reject(new Error(`server exited (${proc.exitCode})`));
      const c = net.connect(port, '127.0.0.1');
      c.once('connect', () => { c.destroy(); resolve(); });
      c.once('error', () => {
        if (Date.now() > deadline) reject(new Error(`nothing listens on ${port}`));
        else setTimeout(attempt, 30);
      });
    };
    attempt();
  });
}

// A certificate for "localhost" signed by nobody anyone trusts.
function selfSigned(dir) {
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
    '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  return { cert, key };
}

const MAILBOXES = `
  mailbox Drafts {
    special_use = \\Drafts
    auto = create
  }
  mailbox Sent {
    special_use = \\Sent
    auto = create
  }
  mailbox Trash {
    special_use = \\Trash
    auto = create
  }
  mailbox Junk {
    special_use = \\Junk
    auto = create
  }`;

class Dovecot {
  constructor(dir, port, tlsPort, users) {
    this.dir = dir;
    this.port = port;
    this.tlsPort = tlsPort;
    this.users = users;
  }

  async start() {
    this.proc = spawn('dovecot', ['-F', '-c', path.join(this.dir, 'dovecot.conf')], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    try {
      await waitForPort(this.port, { proc: this.proc });
      if (this.tlsPort) await waitForPort(this.tlsPort, { proc: this.proc });
    } catch (e) {
      const log = fs.existsSync(path.join(this.dir, 'dovecot.log')) ? fs.readFileSync(path.join(this.dir, 'dovecot.log'), 'utf8') : '';
      throw new Error(`${e.message}\n${this.stderr}\n${log}`);
    }
  }

  async stop() {
    if (this.proc && this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGTERM');
      // Its own processes follow the master out; one that hangs is not waited for forever.
      const proc = this.proc;
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
      await this.exited;
      clearTimeout(timer);
    }
    this.proc = null;
  }

  async remove() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }

  // Runs the Python client as user; answers its JSON.
  tool(user, ...args) {
    const password = this.users[user];
    return new Promise((resolve, reject) => {
      execFile(PYTHON, [IMAP_TOOL, String(this.port), user, password, ...args.map(String)], (error, stdout, stderr) => {
        if (error) return reject(new Error(`imap_tool ${args.join(' ')}: ${stderr || error.message}`));
        resolve(JSON.parse(stdout));
      });
    });
  }

  // Appends messages (texts or buffers) to a folder, in order.
  async append(user, folder, messages, flags = '') {
    const files = messages.map((m, i) => {
      const f = path.join(this.dir, `append-${Date.now()}-${i}.eml`);
      fs.writeFileSync(f, typeof m === 'string' ? m.replace(/\r?\n/g, '\r\n') : m);
      return f;
    });
    try {
      return await this.tool(user, 'append', folder, flags, ...files);
    } finally {
      for (const f of files) fs.rmSync(f, { force: true });
    }
  }

  flags(user, folder) { return this.tool(user, 'flags', folder); }
  fetch(user, folder, uid) { return this.tool(user, 'fetch', folder, uid); }
  create(user, folder) { return this.tool(user, 'create', folder); }
  folders(user) { return this.tool(user, 'folders'); }
}

// Starts Dovecot with users { name: password }. Options: tls (also listen with a
// self-signed certificate), specialUse (false: no special-use folders configured).
async function startDovecot({ users = { alice: 'alice secret' }, tls = false, specialUse = true } = {}) {
  const dir = tempDir('quor-dovecot-');
  fs.chmodSync(dir, 0o755);
  const port = await freePort();
  const tlsPort = tls ? await freePort() : 0;
  const homes = path.join(dir, 'home');
  fs.mkdirSync(homes, { mode: 0o755 });
  const lines = [];
  for (const [name, password] of Object.entries(users)) {
    const home = path.join(homes, name);
    fs.mkdirSync(home);
    fs.chownSync(home, MAIL_UID, MAIL_GID);
    lines.push(`${name}:{PLAIN}${password}:${MAIL_UID}:${MAIL_GID}::${home}::`);
  }
  fs.writeFileSync(path.join(dir, 'users'), lines.join('\n') + '\n', { mode: 0o644 });
  const certs = tls ? selfSigned(dir) : null;
  const conf = `
protocols = imap
listen = 127.0.0.1
base_dir = ${dir}/run
state_dir = ${dir}/state
log_path = ${dir}/dovecot.log
info_log_path = ${dir}/dovecot.log
default_login_user = dovenull
default_internal_user = dovecot
disable_plaintext_auth = no
auth_mechanisms = plain login
mail_location = maildir:~/Maildir:LAYOUT=fs
first_valid_uid = 1
ssl = ${tls ? 'yes' : 'no'}
${tls ? `ssl_cert = <${certs.cert}\nssl_key = <${certs.key}` : ''}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u ${dir}/users
}
userdb {
  driver = passwd-file
  args = username_format=%u ${dir}/users
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = ${port}
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = ${tlsPort}
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
namespace inbox {
  inbox = yes
  separator = /
${specialUse ? MAILBOXES : ''}
}
`;
  fs.writeFileSync(path.join(dir, 'dovecot.conf'), conf);
  const d = new Dovecot(dir, port, tlsPort, users);
  try {
    await d.start();
  } catch (e) {
    await d.remove();  // a Dovecot that never answered is not left running
    throw e;
  }
  return d;
}

// Starts the SMTP server; `received()` answers what it kept, oldest first.
async function startSmtp() {
  const dir = tempDir('quor-smtp-');
  const port = await freePort();
  const proc = spawn(PYTHON, [path.join(__dirname, 'smtp_sink.py'), String(port), dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => { if (String(d).includes('ready')) resolve(); });
    proc.on('exit', (code) => reject(new Error(`smtp server exited (${code}): ${err}`)));
  });
  return {
    port,
    received() {
      return fs.readdirSync(dir).filter((f) => f.endsWith('.json')).sort()
        .map((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')));
    },
    async stop() {
      proc.stdin.end();
      const timer = setTimeout(() => proc.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A TCP server on a free port that hands each connection to `talk` and, when stopped,
// drops every connection still open.
async function startHolding(talk) {
  const held = new Set();
  const server = net.createServer((c) => {
    held.add(c);
    c.on('error', () => {});
    c.on('close', () => held.delete(c));
    talk(c);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    async stop() {
      for (const c of held) c.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// A TCP server that takes connections and never says a word.
const startSilent = () => startHolding(() => {});

// An IMAP server that says exactly what a test scripts: it greets, then answers each
// command line with answer(tag, command), the whole text of its reply (untagged lines and
// the tagged end), or the plain "TAG OK done" when that gives nothing. For the shapes of
// reply that Dovecot never sends.
function startScriptedImap(answer) {
  return startHolding((c) => {
    c.write('* OK scripted IMAP ready\r\n');
    let pending = '';
    c.on('data', (d) => {
      pending += d.toString('latin1');
      for (let nl = pending.indexOf('\r\n'); nl >= 0; nl = pending.indexOf('\r\n')) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 2);
        const [tag, ...rest] = line.split(' ');
        const command = rest.join(' ');
        c.write(answer(tag, command) || `${tag} OK done\r\n`, 'latin1');
        if (/^LOGOUT/i.test(command)) c.end();
      }
    });
  });
}

// Starts peers together and answers what each start gave (undefined for one that
// failed), so that the caller can stop those that did start; then throws the first failure.
async function startPeers(starts) {
  const settled = await Promise.allSettled(starts);
  const peers = settled.map((r) => r.value);
  const failed = settled.find((r) => r.status === 'rejected');
  return { peers, failure: failed && failed.reason };
}

module.exports = { startDovecot, startSmtp, startSilent, startScriptedImap, startPeers, freePort };
