'use strict';
// The security audit against the real helper, with fake system programs first (and alone)
// on PATH and a fixture home: each finding, each failure of a program (missing, past its
// limit, garbage), and the key and credential checks.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHelper, tempDir, waitUntil } = require('../lib/helper');
const { fakePrograms, says, hangs, garbage, byArgs, gone } = require('../lib/fakes');

// Starts a paired helper whose only programs are the given fakes; answers it with its fakes.
async function helperWith(programs, { home, wrap } = {}) {
  const bin = fakePrograms(tempDir(), programs);
  const helper = await startHelper({ env: { PATH: bin.path }, home, wrap });
  await helper.pair();
  helper.fakes = bin;
  return helper;
}

async function audit(programs, options) {
  const helper = await helperWith(programs, options);
  try {
    const res = await helper.request('POST', '/v1/audit');
    assert.equal(res.status, 200, res.text);
    return { res, helper, findings: res.json.findings, ids: res.json.findings.map((f) => `${f.id}:${f.status}`) };
  } finally {
    await helper.stop();
  }
}

const ANSWERING = {
  systemctl: byArgs({ 'is-active ufw': says('inactive\n', { code: 3 }), 'is-active firewalld': says('active\n') }),
  lsblk: says('disk\npart\ncrypt\nlvm\n'),
  'dpkg-query': says('install ok installed'),
  ss: says([
    'LISTEN 0 511 *:8080 *:*',
    'LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:(("sshd",pid=700,fd=3))',
    'LISTEN 0 128 [::]:22 [::]:* users:(("sshd",pid=700,fd=4))',
    'LISTEN 0 4096 [::]:443 [::]:* users:(("nginx",pid=9,fd=6))',
    'LISTEN 0 4096 127.0.0.53%lo:53 0.0.0.0:* users:(("systemd-resolve",pid=5,fd=14))',
    '',
  ].join('\n')),
};

describe('audit', { concurrency: true }, () => {
  test('without a token it answers 401 and runs nothing', async () => {
    const helper = await helperWith(ANSWERING);
    try {
      const res = await helper.request('POST', '/v1/audit', { token: null });
      assert.equal(res.status, 401);
      assert.deepEqual(res.json, { error: 'not paired' });
      assert.deepEqual(helper.fakes.calls(), []);
    } finally {
      await helper.stop();
    }
  });

  test('answering programs give every system finding, in order, with the exact arguments', async () => {
    const helper = await helperWith(ANSWERING);
    try {
      const res = await helper.request('POST', '/v1/audit', { body: 'ignored', headers: { 'Content-Type': 'text/plain' } });
      assert.equal(res.status, 200);
      assert.match(res.text, /^\{"findings":\[\{"data":\{"port":\d+\},"id":"helper","status":"ok"\},/);
      assert.match(res.text, /\],"os":"linux","when":\d+\}$/);
      assert.ok(Math.abs(res.json.when - Date.now() / 1000) < 120);
      assert.deepEqual(res.json.findings, [
        { data: { port: helper.port }, id: 'helper', status: 'ok' },
        { data: { which: 'firewalld' }, id: 'firewall', status: 'ok' },
        { data: {}, id: 'disk', status: 'ok' },
        { data: {}, id: 'autoupdate', status: 'ok' },
        { data: {}, id: 'ssh', status: 'warn' },
        {
          data: { ports: [
            { addr: '0.0.0.0', port: 22, program: 'sshd' },
            { addr: '::', port: 443, program: 'nginx' },
            { addr: '0.0.0.0', port: 8080, program: '' },
          ] },
          id: 'open',
          status: 'warn',
        },
        { data: { none: true }, id: 'sshkeys', status: 'ok' },
        { data: { files: [] }, id: 'secretperms', status: 'ok' },
      ]);
      assert.match(res.text, /\{"addr":"0\.0\.0\.0","port":22,"program":"sshd"\}/);
      // Arguments arrive as written, "${Status}" unexpanded; nftables is never asked.
      assert.deepEqual(helper.fakes.calls().sort(), [
        'dpkg-query -W -f=${Status} unattended-upgrades',
        'lsblk -rno TYPE',
        'ss -Hltnp',
        'systemctl is-active firewalld',
        'systemctl is-active ufw',
      ]);
    } finally {
      await helper.stop();
    }
  });

  test('with no system programs at all the checks say they could not tell', async () => {
    const { ids, findings } = await audit({});
    assert.deepEqual(ids, ['helper:ok', 'firewall:unknown', 'disk:unknown', 'open:unknown', 'sshkeys:ok', 'secretperms:ok']);
    assert.deepEqual(findings[3].data, {});
  });

  test('programs that answer badly: errors on standard error, blank or garbage output', async () => {
    const cases = [
      [
        'nothing active, plain answers on standard error, a table of errors',
        {
          systemctl: byArgs({ '--version': says('', { err: 'systemd 252\n', code: 1 }) }, says('inactive\n', { code: 3 })),
          lsblk: says('disk\npart\n'),
          'dpkg-query': says('', { err: 'dpkg-query: no packages found matching unattended-upgrades\n', code: 1 }),
          ss: says('', { err: 'Cannot open netlink socket: Protocol not supported\n', code: 1 }),
        },
        ['helper:ok', 'firewall:warn', 'disk:warn', 'autoupdate:warn', 'open:ok', 'sshkeys:ok', 'secretperms:ok'],
      ],
      [
        'blank standard output falls back to standard error; garbage counts as empty',
        {
          systemctl: says('   \n'),
          lsblk: says(' \n', { err: 'lsblk: failed to access sysfs\n' }),
          'dpkg-query': garbage(),
          ss: garbage(),
        },
        // systemctl said something (an empty text): warn. dpkg-query's empty text is not
        // "installed". ss's empty table holds nobody.
        ['helper:ok', 'firewall:warn', 'disk:warn', 'autoupdate:warn', 'open:ok', 'sshkeys:ok', 'secretperms:ok'],
      ],
      [
        'garbage from lsblk and a failing status that still prints',
        { systemctl: says('active\n', { code: 1 }), lsblk: garbage(), 'dpkg-query': says('deinstall ok config-files', { code: 0 }) },
        ['helper:ok', 'firewall:ok', 'disk:unknown', 'autoupdate:warn', 'open:unknown', 'sshkeys:ok', 'secretperms:ok'],
      ],
    ];
    for (const [what, programs, want] of cases) {
      const { ids } = await audit(programs);
      assert.deepEqual(ids, want, what);
    }
  });

  test('programs past their limits are killed and count as missing, and the checks run side by side', async () => {
    const programs = { systemctl: hangs(), lsblk: hangs(), 'dpkg-query': hangs(), ss: hangs() };
    const helper = await helperWith(programs);
    try {
      const started = Date.now();
      const res = await helper.request('POST', '/v1/audit');
      const took = Date.now() - started;
      assert.deepEqual(res.json.findings.map((f) => `${f.id}:${f.status}`),
        ['helper:ok', 'firewall:unknown', 'disk:unknown', 'open:unknown', 'sshkeys:ok', 'secretperms:ok']);
      // Four systemctl runs of 5 s each are the longest chain; never cut short. One after
      // another the checks would take 55 s (20 + 10 + 10 + 15).
      assert.ok(took >= 20000 && took < 37500, `took ${took} ms`);
      const pids = helper.fakes.pids();
      assert.equal(pids.length, 7);  // 4 systemctl, lsblk, dpkg-query, ss
      await waitUntil(() => pids.every(gone));
    } finally {
      await helper.stop();
    }
  });

  test('a pending restart comes before the automatic updates', async (t) => {
    // A private mount of /run makes the restart flag for this helper alone.
    const wrap = ['/usr/bin/unshare', '-m', '/bin/sh', '-c', '/usr/bin/mount -t tmpfs none /run && : > /run/reboot-required && exec "$0" "$@"'];
    try {
      execFileSync(wrap[0], [...wrap.slice(1), '/bin/true']);
    } catch {
      t.skip('no private mounts here');
      return;
    }
    const { ids } = await audit({ 'dpkg-query': says('install ok installed') }, { wrap });
    assert.deepEqual(ids.slice(0, 5), ['helper:ok', 'firewall:unknown', 'disk:unknown', 'reboot:warn', 'autoupdate:ok']);
  });

  test('keys and credential files of a fixture home', async () => {
    const home = path.join(tempDir(), 'home');
    const ssh = path.join(home, '.ssh');
    fs.mkdirSync(ssh, { recursive: true });
    const put = (file, text, mode = 0o600) => {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text);
      fs.chmodSync(file, mode);
    };
    put(path.join(ssh, 'id_nopass'), opensshKey('none'));
    put(path.join(ssh, 'id_guarded'), opensshKey('aes256-ctr'), 0o644);
    put(path.join(ssh, 'id_pem'), pem('RSA PRIVATE KEY'), 0o400);
    put(path.join(ssh, 'id_pem_guarded'), pem('ENCRYPTED PRIVATE KEY'));
    put(path.join(ssh, 'id_cut'), opensshKey('none').replace(/\n[A-Za-z0-9+/=]+\n/, '\nb3Blbn\n'));
    put(path.join(ssh, 'id_ed25519.pub'), 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI me@host\n', 0o644);
    put(path.join(ssh, 'known_hosts'), 'host ssh-ed25519 AAAA\n', 0o644);
    put(path.join(ssh, 'config'), 'Host *\n', 0o644);
    // Exactly at the size limit is read; one byte more is passed over.
    const key = pem('OPENSSH-LESS PRIVATE KEY');
    put(path.join(ssh, 'id_exact'), key + '#'.repeat(65536 - key.length));
    put(path.join(ssh, 'id_over'), key + '#'.repeat(65537 - key.length));
    put(path.join(home, 'elsewhere', 'key'), pem('EC PRIVATE KEY'));
    fs.symlinkSync(path.join(home, 'elsewhere', 'key'), path.join(ssh, 'linked'));
    fs.mkdirSync(path.join(ssh, 'old'));
    put(path.join(ssh, 'old', 'id_rsa'), pem('RSA PRIVATE KEY'), 0o644);
    // A FIFO named like a key must not hold the audit.
    execFileSync('mkfifo', [path.join(ssh, 'id_fifo')]);
    fs.writeFileSync(Buffer.concat([Buffer.from(`${ssh}/id_`), Buffer.from([0xff])]), pem('DSA PRIVATE KEY'), { mode: 0o600 });
    fs.chmodSync(ssh, 0o775);

    put(path.join(home, '.netrc'), 'machine x login y password z\n', 0o644);
    put(path.join(home, '.git-credentials'), 'https://u:t@example.com\n', 0o640);
    put(path.join(home, '.aws', 'credentials'), '[default]\n', 0o600);
    fs.mkdirSync(path.join(home, '.pgpass'));
    fs.chmodSync(path.join(home, '.pgpass'), 0o755);

    const { findings } = await audit({}, { home });
    const byId = Object.fromEntries(findings.map((f) => [f.id, f]));
    assert.deepEqual(findings.map((f) => f.id).slice(-5), ['sshkeys', 'sshperms', 'sshdir', 'secretperms', 'gitcreds']);
    assert.equal(byId.sshkeys.status, 'warn');
    assert.equal(byId.sshkeys.data.count, 7);
    assert.deepEqual(byId.sshkeys.data.nopass.sort(),
      ['~/.ssh/id_exact', '~/.ssh/id_nopass', '~/.ssh/id_pem', '~/.ssh/id_\ufffd', '~/.ssh/linked']);
    assert.deepEqual(byId.sshperms, { data: { files: ['~/.ssh/id_guarded'] }, id: 'sshperms', status: 'bad' });
    assert.deepEqual(byId.sshdir, { data: {}, id: 'sshdir', status: 'warn' });
    assert.deepEqual(byId.secretperms, { data: { files: ['~/.netrc', '~/.git-credentials'] }, id: 'secretperms', status: 'bad' });
    assert.deepEqual(byId.gitcreds, { data: {}, id: 'gitcreds', status: 'warn' });
  });

  test('a home with public keys only, a private .ssh and credentials kept private', async () => {
    const home = path.join(tempDir(), 'home');
    fs.mkdirSync(path.join(home, '.ssh'), { recursive: true, mode: 0o755 });
    fs.chmodSync(path.join(home, '.ssh'), 0o755);
    fs.writeFileSync(path.join(home, '.ssh', 'id_ed25519.pub'), 'ssh-ed25519 AAAA me@host\n');
    fs.writeFileSync(path.join(home, '.git-credentials'), 'https://u:t@example.com\n', { mode: 0o600 });
    const { findings } = await audit({}, { home });
    assert.deepEqual(findings.slice(-3), [
      { data: { count: 0, nopass: [] }, id: 'sshkeys', status: 'ok' },
      { data: { files: [] }, id: 'secretperms', status: 'ok' },
      { data: {}, id: 'gitcreds', status: 'warn' },
    ]);
  });
});

// An OpenSSH private-key file whose body names the given cipher.
function opensshKey(cipher) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(cipher.length);
  const body = Buffer.concat([Buffer.from('openssh-key-v1\0'), len, Buffer.from(cipher), Buffer.from('\0\0\0\x04none\0\0\0\0\0\0\0\x01')]);
  return `-----BEGIN OPENSSH PRIVATE KEY-----\n${body.toString('base64')}\n-----END OPENSSH PRIVATE KEY-----\n`;
}

function pem(kind) {
  return `-----BEGIN ${kind}-----\nMIIEowIBAAKCAQEA\n-----END ${kind}-----\n`;
}
