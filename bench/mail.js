'use strict';
// Mail against a real Dovecot with a 10,000-message INBOX: the newest 50 listed and one
// message opened, from the server and from the offline cache, next to Python's imaplib
// doing the same FETCH over its own connection; and the memory the helper takes to open
// one large message, as a multiple of its size.
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../tests/lib/helper');
const { startDovecot } = require('../tests/peers/mail');
const { startKeyring } = require('../tests/peers/keyring');
const { RICH, plain } = require('../tests/peers/mail_fixtures');

const MESSAGES = Number(process.env.MESSAGES || 10000);
const ROUNDS = Number(process.env.ROUNDS || 20);
const LARGE_MIB = Number(process.env.LARGE_MIB || 47);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Fills the Maildir directly before Dovecot first looks at it: far quicker than APPEND.
function fill(dovecot) {
  const box = path.join(dovecot.dir, 'home', 'bench', 'Maildir');
  for (const sub of ['cur', 'new', 'tmp']) fs.mkdirSync(path.join(box, sub), { recursive: true });
  const cur = path.join(box, 'cur');
  for (let i = 1; i <= MESSAGES; i++) {
    const text = i % 10 === 0 ? RICH : plain({ subject: `Message ${i}`, body: `Body of message ${i}.\n`.repeat(20) });
    fs.writeFileSync(path.join(cur, `${1700000000 + i}.M${i}P1.bench:2,${i % 3 ? 'S' : ''}`), text.replace(/\n/g, '\r\n'));
  }
  execFileSync('chown', ['-R', '65534:65534', path.join(dovecot.dir, 'home', 'bench')]);
}

// A short text and a picture, LARGE_MIB MiB in all once encoded.
function large() {
  const head = ['From: a@example.com', 'To: bench@example.com', 'Subject: Large', 'Content-Type: multipart/mixed; boundary="b"',
    '', '--b', 'Content-Type: text/plain', '', 'See the picture.', '--b', 'Content-Type: image/jpeg; name="big.jpg"',
    'Content-Transfer-Encoding: base64', '', ''].join('\r\n');
  const picture = crypto.randomBytes(Math.floor((LARGE_MIB * 1048576 * 3) / 4 * (76 / 78)));
  return Buffer.concat([Buffer.from(head), Buffer.from(picture.toString('base64').replace(/.{76}/g, '$&\r\n')), Buffer.from('\r\n--b--\r\n')]);
}

// How many times the message's size the helper's peak grew by while opening it.
async function heldWhileOpening(helper, target, size) {
  const before = helper.memory({ resetPeak: true });
  const res = await helper.request('GET', target);
  if (res.status !== 200) throw new Error(`open failed: ${res.text.slice(0, 200)}`);
  return (helper.memory().peak - before.rss) / (size / 1048576);
}

async function timed(fn) {
  const t = performance.now();
  await fn();
  return performance.now() - t;
}

(async () => {
  const dovecot = await startDovecot({ users: { bench: 'bench pw' } });
  await dovecot.stop();
  fill(dovecot);
  await dovecot.start();
  const keyring = await startKeyring();  // where the helper keeps the account's password
  const helper = await startHelper({ env: keyring.env });
  try {
    await helper.pair();
    const added = await helper.request('POST', '/v1/mail/accounts', { json: {
      name: 'Bench', email: 'bench@example.com', user: 'bench', password: 'bench pw', imap_host: '127.0.0.1',
      imap_port: dovecot.port, imap_security: 'none', smtp_host: '127.0.0.1', smtp_port: 25, smtp_security: 'none',
      provider: 'other' } });
    const acct = added.json.account.id;
    const listPath = `/v1/mail/list?acct=${acct}&limit=50`;
    const first = await helper.request('GET', listPath);  // Dovecot indexes the folder once here
    if (first.status !== 200 || first.json.total !== MESSAGES) throw new Error(`list failed: ${first.text}`);
    const uids = Array.from({ length: ROUNDS }, (_, i) => MESSAGES - 100 - i * 10);  // each a RICH message

    const list = [];
    const open = [];
    for (let r = 0; r < ROUNDS; r++) list.push(await timed(() => helper.request('GET', listPath)));
    for (const uid of uids) open.push(await timed(() => helper.request('GET', `/v1/mail/attachment?acct=${acct}&folder=INBOX&uid=${uid}&i=0`)));

    const py = JSON.parse(execFileSync('/usr/bin/python3', [path.join(__dirname, '..', 'tests', 'peers', 'imap_bench.py'),
      String(dovecot.port), 'bench', 'bench pw', 'INBOX', String(ROUNDS), ...uids.map(String)]));

    const message = large();
    await dovecot.append('bench', 'INBOX', [message]);
    const openLarge = `/v1/mail/message?acct=${acct}&folder=INBOX&uid=${MESSAGES + 1}`;
    const largeFromServer = await heldWhileOpening(helper, openLarge, message.length);

    await dovecot.stop();  // from here on only the cache answers
    const listCached = [];
    const openCached = [];
    for (let r = 0; r < ROUNDS; r++) {
      listCached.push(await timed(async () => {
        const res = await helper.request('GET', listPath);
        if (!res.json.offline) throw new Error('expected the offline copy');
      }));
    }
    for (const uid of uids) openCached.push(await timed(() => helper.request('GET', `/v1/mail/message?acct=${acct}&folder=INBOX&uid=${uid}`)));
    const largeFromCache = await heldWhileOpening(helper, openLarge, message.length);

    const f = (ms) => `${ms.toFixed(2)} ms`;
    const rows = [
      ['list newest 50', median(list), median(py.list), median(listCached)],
      ['open one message', median(open), median(py.open), median(openCached)],
    ];
    console.log(`mail: ${MESSAGES}-message INBOX on Dovecot, median of ${ROUNDS} (imaplib = Python's client, same FETCH)`);
    for (const [what, server, ref, cache] of rows) {
      console.log(`  ${what.padEnd(17)} helper ${f(server)}, imaplib ${f(ref)}: ${(server / ref).toFixed(2)}x imaplib's time` +
        `; from the cache ${f(cache)}: ${(ref / cache).toFixed(1)}x faster than imaplib`);
    }
    // What it keeps of a message is the message and its hex text in the cache: three times its size.
    console.log(`  open a ${(message.length / 1048576).toFixed(0)} MiB message: the helper's peak grew by ` +
      `${largeFromServer.toFixed(1)}x its size from the server, ${largeFromCache.toFixed(1)}x from the cache`);
  } finally {
    await helper.stop();
    await dovecot.remove();
    await keyring.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
