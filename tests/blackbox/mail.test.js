'use strict';
// Mail against real servers: Dovecot for IMAP and an aiosmtpd server for SMTP, both on
// free loopback ports with their own configuration.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper } = require('../lib/helper');
const { startDovecot, startSmtp, startSilent, startScriptedImap, startPeers, freePort } = require('../peers/mail');
const { startKeyring } = require('../peers/keyring');
const { plain, RICH, HTML_ONLY, PARTS } = require('../peers/mail_fixtures');

let helper;
let dovecot;
let smtp;
let silent;
let keyring;
let slowAdd;  // the 25-second sign-in limit, running while the other tests do
let acct;     // the account of alice on Dovecot

const PASSWORD = 'alice "secret\\';

function accountBody(extra = {}) {
  return {
    name: 'Alice Example', email: 'alice@example.com', user: 'alice', password: PASSWORD,
    imap_host: '127.0.0.1', imap_port: dovecot.port, imap_security: 'none',
    smtp_host: '127.0.0.1', smtp_port: smtp.port, smtp_security: 'none', provider: 'other', ...extra,
  };
}

const get = (target) => helper.request('GET', target);
const post = (target, json) => helper.request('POST', target, { json });
const q = (o) => new URLSearchParams(o).toString();
const accountsFile = () => path.join(helper.home, '.config', 'quor-helper', 'mail', 'accounts.json');

before(async () => {
  const { peers, failure } = await startPeers([
    startDovecot({ users: { alice: PASSWORD, 'alice@example.com': 'by address' }, tls: true }), startSmtp(), startSilent(),
    startKeyring()]);
  [dovecot, smtp, silent, keyring] = peers;
  if (failure) throw failure;
  helper = await startHelper({ env: keyring.env });
  await helper.pair();
  const started = performance.now();
  slowAdd = post('/v1/mail/accounts', accountBody({ imap_port: silent.port })).then((r) => ({ ...r, took: performance.now() - started }));
});

after(async () => {
  await helper?.stop();
  await Promise.all([dovecot?.remove(), smtp?.stop(), silent?.stop(), keyring?.stop()]);
});

test('adding an account checks the servers, the address and the password first', async () => {
  const cases = [
    [{ imap_host: 'a'.repeat(254) }, 'check the server names'],
    [{ imap_host: '' }, 'check the server names'],
    [{ imap_host: ' 127.0.0.1' }, 'check the server names'],
    [{ imap_host: 'mail_host', email: 'nobody' }, 'check the server names'],
    [{ smtp_host: 'smtp/x' }, 'check the server names'],
    [{ smtp_host: 'córreo.es' }, 'check the server names'],
    [{ email: 'no-at-sign' }, 'an address and a password are needed'],
    [{ password: '' }, 'an address and a password are needed'],
    [{ imap_security: 'TLS' }, 'IMAP needs TLS (port 993)'],
    [{ imap_security: 'starttls' }, 'IMAP needs TLS (port 993)'],
    [{ imap_host: '127.0.0.2' }, 'a plain connection is only allowed to this machine'],
    [{ password: 'wrong' }, /^sign-in refused: no response: /],
    [{ password: 'bad\nline' }, "sign-in refused: validate: invalid character in input: '\\n'"],
  ];
  for (const [change, words] of cases) {
    const r = await post('/v1/mail/accounts', accountBody(change));
    assert.equal(r.status, 400, JSON.stringify(change));
    if (words instanceof RegExp) assert.match(r.json.error, words);
    else assert.equal(r.json.error, words, JSON.stringify(change));
  }
  const closed = await freePort();
  const r = await post('/v1/mail/accounts', accountBody({ imap_port: closed }));
  assert.equal(r.json.error, "can't reach 127.0.0.1: Connection refused");
  // TLS checked against the public roots: a self-signed server is refused.
  const tls = await post('/v1/mail/accounts', accountBody({ imap_host: 'localhost', imap_port: dovecot.tlsPort, imap_security: 'tls' }));
  assert.equal(tls.status, 400);
  assert.match(tls.json.error, /^secure connection failed: certificate verify failed: self[- ]signed certificate/);
  assert.equal(fs.existsSync(accountsFile()), false, 'nothing stored after failures');
  const body = await post('/v1/mail/accounts', { email: 'x@y' });
  assert.ok(body.status >= 400 && body.status < 500);
});

test('an added account is listed without its password, which never reaches a file', async () => {
  const r = await post('/v1/mail/accounts', accountBody({ name: `  ${'ñ'.repeat(70)} `, imap_host: 'LOCALHOST', user: ' \t', password: 'by address', provider: null }));
  assert.equal(r.status, 200, r.text);
  assert.match(r.json.account.id, /^[0-9a-f]{12}$/);
  assert.equal(r.json.account.name, 'ñ'.repeat(60));
  assert.equal(r.json.account.user, 'alice@example.com');
  assert.equal(r.json.account.provider, 'other');
  assert.equal(r.json.account.imapHost, 'localhost');
  await post('/v1/mail/accounts/remove', { id: r.json.account.id });

  const added = await post('/v1/mail/accounts', accountBody());
  assert.equal(added.status, 200, added.text);
  acct = added.json.account.id;
  assert.deepEqual(Object.keys(added.json.account), ['email', 'id', 'imapHost', 'imapPort', 'imapSecurity', 'name',
    'provider', 'smtpHost', 'smtpPort', 'smtpSecurity', 'user']);
  await helper.waitFor(/Added a mail account \(127\.0\.0\.1\)\./);

  const listed = await get('/v1/mail/accounts');
  assert.deepEqual(listed.json.accounts.map((a) => a.id), [acct]);
  const text = fs.readFileSync(accountsFile(), 'utf8');
  assert.equal(fs.statSync(accountsFile()).mode & 0o777, 0o600);
  assert.equal(JSON.parse(text)[0].password, '');
  assert.match(text, /^\[\n  \{\n    "id": "[0-9a-f]{12}",\n    "name": "Alice Example",\n    "email"/);
  assert.ok(!text.endsWith('\n'));
  for (const out of [text, listed.text, added.text, helper.stdout, helper.stderr]) assert.ok(!out.includes('secret'));
  assert.equal(await keyring.lookup({ kind: 'mail', account: acct }), PASSWORD);
});

test('a password left in an older accounts.json works and moves to the keyring at the next change', async () => {
  const list = JSON.parse(fs.readFileSync(accountsFile(), 'utf8'));
  list.push({ ...list[0], id: 'a1b2c3d4e5f6', password: PASSWORD });
  fs.writeFileSync(accountsFile(), JSON.stringify(list));
  const before = await get(`/v1/mail/folders?${q({ acct: 'a1b2c3d4e5f6' })}`);
  assert.equal(before.status, 200, before.text);
  await post('/v1/mail/accounts/remove', { id: 'nothing-here' });
  const after = JSON.parse(fs.readFileSync(accountsFile(), 'utf8'));
  assert.deepEqual(after.map((a) => a.password), ['', '']);
  assert.equal(await keyring.lookup({ kind: 'mail', account: 'a1b2c3d4e5f6' }), PASSWORD);
  assert.equal((await get(`/v1/mail/folders?${q({ acct: 'a1b2c3d4e5f6' })}`)).status, 200);
  await post('/v1/mail/accounts/remove', { id: 'a1b2c3d4e5f6' });
  assert.equal(await keyring.lookup({ kind: 'mail', account: 'a1b2c3d4e5f6' }), undefined);
});

test('without a secret store an account is refused rather than kept in the clear', async () => {
  const lone = await startHelper();  // its session bus leads nowhere
  try {
    await lone.pair();
    const r = await lone.request('POST', '/v1/mail/accounts', { json: accountBody() });
    assert.equal(r.status, 500);
    assert.match(r.json.error, /^can't keep the password: no secret store/);
    assert.equal(fs.existsSync(path.join(lone.home, '.config', 'quor-helper', 'mail', 'accounts.json')), false);
    // An unreadable list is never overwritten.
    const file = path.join(lone.home, '.config', 'quor-helper', 'mail', 'accounts.json');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '[{"id": broken');
    const removed = await lone.request('POST', '/v1/mail/accounts/remove', { json: { id: 'x' } });
    assert.equal(removed.status, 500);
    assert.equal(fs.readFileSync(file, 'utf8'), '[{"id": broken');
    assert.deepEqual((await lone.request('GET', '/v1/mail/accounts')).json, { accounts: [] });
  } finally {
    await lone.stop();
  }
});

test('folders come with their roles, by attribute or by name', async () => {
  for (const f of ['Papelera', 'Archive/Spam', 'INBOX.Sent', 'Sent Messages Old']) await dovecot.create('alice', f);
  const r = await get(`/v1/mail/folders?${q({ acct })}`);
  assert.equal(r.status, 200, r.text);
  const roles = Object.fromEntries(r.json.folders.map((f) => [f.name, f.role]));
  assert.deepEqual(roles, {
    INBOX: 'inbox', Drafts: 'drafts', Sent: 'sent', Trash: 'trash', Junk: 'junk', Papelera: 'trash',
    'Archive/Spam': 'junk', 'INBOX.Sent': '', 'Sent Messages Old': '',
  });
  assert.equal(r.json.offline, undefined);
  const missing = await get(`/v1/mail/folders?${q({ acct: acct.toUpperCase() })}`);
  assert.deepEqual([missing.status, missing.json], [404, { error: 'no such account' }]);
});

test('the list has the newest messages first and never marks one read', async () => {
  await dovecot.append('alice', 'INBOX', [
    plain({ subject: 'first', from: 'Ana Ruiz <ana@example.com>', date: 'Mon, 02 Mar 2026 10:00:00 +0100' }),
    plain({ subject: '=?UTF-8?B?w7FhbmE=?=', from: 'Friends: bo@example.com, cy@example.com;' }),
    'Subject: no sender or date\n\nbody\n',
  ]);
  await dovecot.append('alice', 'INBOX', [RICH, HTML_ONLY]);
  await dovecot.append('alice', 'INBOX', [plain({ subject: 'flagged and read' })], '\\Seen \\Flagged');
  const r = await get(`/v1/mail/list?${q({ acct })}`);
  assert.equal(r.status, 200, r.text);
  assert.equal(r.json.folder, 'INBOX');
  assert.equal(r.json.total, 6);
  assert.deepEqual(r.json.items.map((i) => i.uid), [6, 5, 4, 3, 2, 1]);
  const [six, , , three, two, one] = r.json.items;
  assert.deepEqual(one, { date: 1772442000, flagged: false, from: { email: 'ana@example.com', name: 'Ana Ruiz' },
    seen: false, size: one.size, subject: 'first', uid: 1 });
  assert.ok(one.size > 100);
  assert.equal(two.subject, 'ñana');
  assert.deepEqual(two.from, { email: 'bo@example.com', name: '' });
  assert.deepEqual([three.from, three.date, three.subject], [{ email: '', name: '' }, 0, 'no sender or date']);
  assert.deepEqual([six.seen, six.flagged], [true, true]);

  const one2 = await get(`/v1/mail/list?${q({ acct, limit: 0 })}`);
  assert.deepEqual(one2.json.items.map((i) => i.uid), [6]);
  const flags = await dovecot.flags('alice', 'INBOX');
  assert.ok(!flags['1'].includes('\\Seen'), 'listing left it unread');
  const empty = await get(`/v1/mail/list?${q({ acct, folder: 'Drafts' })}`);
  assert.deepEqual(empty.json, { folder: 'Drafts', items: [], total: 0 });
  const none = await get(`/v1/mail/list?${q({ acct, folder: 'Nope' })}`);
  assert.equal(none.status, 502);
  assert.match(none.json.error, /^can't open Nope: no response: /);
  for (const bad of ['uid=x', 'limit=-1', 'folder=INBOX']) {
    const refused = await get(`/v1/mail/list?${bad}${bad.startsWith('folder') ? '' : `&acct=${acct}`}`);
    assert.equal(refused.status, 400, bad);
  }
});

test('messages with huge subjects are listed from the first 64 KiB of their header fields', async () => {
  await dovecot.create('alice', 'Huge');
  // 11 MiB each, folded into lines of a thousand bytes.
  const subject = Array.from({ length: (11 << 20) / 1000 }, () => 'x'.repeat(997)).join('\n ');
  await dovecot.append('alice', 'Huge', Array.from({ length: 7 }, () => plain({ subject })));
  const r = await get(`/v1/mail/list?${q({ acct, folder: 'Huge' })}`);
  assert.equal(r.status, 200, r.text);
  assert.equal(r.json.offline, undefined);
  assert.equal(r.json.items.length, 7);
  for (const item of r.json.items) {
    assert.equal(item.from.email, 'ana@example.com');
    assert.ok(/^[x ]+$/.test(item.subject) && item.subject.length > 60000 && item.subject.length < 65536, `${item.subject.length}`);
  }
});

test('subjects cut at 64 KiB inside a character or an encoded word list whole up to the cut', async () => {
  await dovecot.create('alice', 'Cut');
  // A cut lands inside a character or a word of each kind for at least two of the three
  // lengths of what comes before; lines are folded as senders fold them.
  const folded = (pieces, per) => Array.from({ length: Math.ceil(pieces.length / per) }, (_, i) => pieces.slice(i * per, (i + 1) * per).join('')).join('\n ');
  const raw = folded(Array(40000).fill('€'), 300);
  const words = folded(Array(6000).fill('=?utf-8?b?4oKs4oKs?= '), 40);
  await dovecot.append('alice', 'Cut', ['', 'a', 'aa'].flatMap((before) => [plain({ subject: before + raw }), plain({ subject: before + words })]));
  const r = await get(`/v1/mail/list?${q({ acct, folder: 'Cut' })}`);
  assert.equal(r.status, 200, r.text);
  assert.equal(r.json.items.length, 6);
  for (const { subject } of r.json.items) {
    assert.ok(/^a*(€| )+$/u.test(subject) && subject.length > 5000, `${subject.length}: …${subject.slice(-40)}`);
  }
});

test('a list takes only the messages asked for from a server that floods it with responses', async () => {
  const fetchOf = (seq, uid) => `* ${seq} FETCH (UID ${uid})\r\n`;
  const answers = [fetchOf(3, 13).repeat(100000), fetchOf(9, 99).repeat(100000)];
  const listed = await withScripted((tag, command) => {
    if (/^EXAMINE/i.test(command)) return `* 5 EXISTS\r\n${tag} OK done\r\n`;
    if (!/^FETCH 1:5 /i.test(command)) return null;
    return [1, 2, 3, 4, 5].map((seq) => fetchOf(seq, 10 + seq)).join('') + answers.shift() + `${tag} OK done\r\n`;
  }, async (id) => [await get(`/v1/mail/list?${q({ acct: id, limit: 5 })}`), await get(`/v1/mail/list?${q({ acct: id })}`)]);
  // A hundred thousand more for a message asked for, then as many for one that was not.
  for (const r of listed) {
    assert.equal(r.status, 200, r.text.slice(0, 200));
    assert.equal(r.json.items.length, 5);
    assert.deepEqual(r.json.items.map((item) => item.uid), [15, 14, 13, 12, 11]);
  }
});

test('a message opens with its text, HTML and attachments, and is then read', async () => {
  const r = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 4 })}`);
  assert.equal(r.status, 200, r.text);
  const m = r.json;
  assert.deepEqual(m.from, [{ email: 'jane@example.com', name: 'Doe, Jane' }]);
  assert.deepEqual(m.to, [{ email: 'bob@example.com', name: '' }, { email: 'carl@example.com', name: 'Carl' }]);
  assert.deepEqual(m.cc, [{ email: 'dora@example.com', name: '' }]);
  assert.equal(m.subject, 'Report ñana');
  assert.equal(m.date, 1772548200);
  assert.equal(m.messageId, 'rich-1@example.com');
  assert.equal(m.text.trim(), 'The plain version.');
  assert.match(m.html, /<p>The <b>HTML<\/b> version.<\/p>/);
  assert.deepEqual(m.attachments, [
    { i: 0, name: 'résumé"\\\t.pdf', size: 13, type: 'application/pdf' },
    { i: 1, name: 'attachment', size: 1536, type: 'application/octet-stream' },
  ]);
  assert.ok((await dovecot.flags('alice', 'INBOX'))['4'].includes('\\Seen'));

  const html = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 5 })}`);
  assert.equal(html.json.text, 'One\nTwo\nThree & four\n');
  assert.match(html.json.html, /^<html>/);
  const gone = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 99 })}`);
  assert.deepEqual([gone.status, gone.json.error], [502, 'that message is gone']);
  const half = await get(`/v1/mail/message?${q({ acct: 'nobody' })}`);
  assert.deepEqual([half.status, half.json.error], [404, 'no such account']);
  const noUid = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX' })}`);
  assert.deepEqual([noUid.status, noUid.json.error], [400, 'folder and uid']);
});

// Answers use(acct) for an account on a scripted server that answers each command with
// answer(tag, command), or OK when that gives nothing.
async function withScripted(answer, use) {
  const imap = await startScriptedImap(answer);
  let id;
  try {
    const added = await post('/v1/mail/accounts', accountBody({ imap_port: imap.port }));
    assert.equal(added.status, 200, added.text);
    id = added.json.account.id;
    return await use(id);
  } finally {
    if (id) await post('/v1/mail/accounts/remove', { id });
    await imap.stop();
  }
}

// Views message 7, `views` times, through an account on a scripted server whose answer to
// its fetch is fetched(tag) and to a STORE stored(tag) (OK when that gives nothing);
// answers the last view's reply, with the commands the server was sent for the views.
async function viewFromScripted(fetched, { stored = () => null, views = 1 } = {}) {
  const commands = [];
  return withScripted((tag, command) => {
    commands.push(command);
    if (/^UID FETCH 7 /i.test(command)) return fetched(tag);
    return /^UID STORE /i.test(command) ? stored(tag) : null;
  }, async (id) => {
    commands.length = 0;
    let r;
    for (let i = 0; i < views; ++i) r = await get(`/v1/mail/message?${q({ acct: id, folder: 'INBOX', uid: 7 })}`);
    return { ...r, commands };
  });
}

test('a message whose new flags come after it, in a response of their own, still opens', async () => {
  const message = plain({ subject: 'Split answer' }).replace(/\n/g, '\r\n');
  // Some servers report the \Seen that reading set as a FETCH response of its own.
  const r = await viewFromScripted((tag) => `* 1 FETCH (UID 7 BODY[] {${Buffer.byteLength(message)}}\r\n${message})\r\n` +
    `* 1 FETCH (UID 7 FLAGS (\\Seen))\r\n${tag} OK done\r\n`);
  assert.deepEqual([r.status, r.json.subject], [200, 'Split answer'], r.text);
});

test('an IMAP answer past the reader limits gets a parse error, and the helper keeps none of it', async () => {
  const r = await viewFromScripted((tag) => `* 1 FETCH (UID 7 X ${'x'.repeat(5 << 20)})\r\n${tag} OK done\r\n`);
  assert.deepEqual([r.status, r.json], [502, { error: 'parse: a line of more than 4194304 bytes' }]);
});

test('a flood of empty responses fails with a parse error within a bounded memory', async () => {
  const start = helper.memory({ resetPeak: true });
  const r = await viewFromScripted((tag) => `${'*\r\n'.repeat((8 << 20) / 3)}${tag} OK done\r\n`);
  assert.equal(r.status, 502);
  assert.match(r.json.error, /^parse: /);
  // 8 MiB of "*" lines once cost some 300 MiB; the answer's bound itself is 68 MiB.
  const end = helper.memory();
  assert.ok(end.peak < start.rss + 160, `peak ${end.peak} MiB from ${start.rss}`);
});

test('a message past the size bound is refused in plain words and left unread', async () => {
  const r = await viewFromScripted(() => '* 1 FETCH (UID 7 BODY[] {104857600}\r\n');
  assert.deepEqual([r.status, r.json], [502, { error: 'that message is too large to open here' }]);
  assert.ok(r.commands.includes('UID FETCH 7 (UID BODY.PEEK[])'), r.commands.join('\n'));
  assert.ok(!r.commands.some((c) => /STORE/i.test(c)), r.commands.join('\n'));
});

test('a message whose read mark the server refused is shown, and read and marked again at its next view', async () => {
  const message = plain({ subject: 'Mark me' }).replace(/\n/g, '\r\n');
  let refusals = 1;
  const r = await viewFromScripted((tag) => `* 1 FETCH (UID 7 BODY[] {${Buffer.byteLength(message)}}\r\n${message})\r\n${tag} OK done\r\n`,
    { stored: (tag) => (refusals-- > 0 ? `${tag} NO not now\r\n` : null), views: 3 });
  assert.deepEqual([r.status, r.json.subject], [200, 'Mark me'], r.text);
  // Kept in the cache only once marked: the third view asks the server nothing.
  const read = 'UID FETCH 7 (UID BODY.PEEK[])';
  const mark = 'UID STORE 7 +FLAGS.SILENT (\\Seen)';
  assert.deepEqual(r.commands.filter((c) => /^UID /.test(c)), [read, mark, read, mark]);
});

test('attachments download with a clean name and leave the message unread', async () => {
  // Message 5 was read above; put a fresh copy of the rich one in and fetch from it unseen.
  await dovecot.append('alice', 'INBOX', [RICH]);
  const a = await get(`/v1/mail/attachment?${q({ acct, folder: 'INBOX', uid: 7, i: 0 })}`);
  assert.equal(a.status, 200);
  assert.equal(a.headers['content-type'], 'application/octet-stream');
  assert.equal(a.headers['content-disposition'], 'attachment; filename="rsum.pdf"');
  assert.equal(a.body.toString(), '%PDF-1.4 fake');
  const b = await get(`/v1/mail/attachment?${q({ acct, folder: 'INBOX', uid: 7, i: 1 })}`);
  assert.equal(b.headers['content-disposition'], 'attachment; filename="attachment"');
  assert.equal(b.body.length, 1536);
  const none = await get(`/v1/mail/attachment?${q({ acct, folder: 'INBOX', uid: 7, i: 2 })}`);
  assert.deepEqual([none.status, none.json.error], [404, 'no such attachment']);
  const missing = await get(`/v1/mail/attachment?${q({ acct, folder: 'INBOX', uid: 7 })}`);
  assert.deepEqual([missing.status, missing.json.error], [400, 'folder, uid and i']);
  assert.ok(!(await dovecot.flags('alice', 'INBOX'))['7'].includes('\\Seen'));
  // It is in the cache now: viewing it answers from there and does not mark it read.
  const view = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 7 })}`);
  assert.equal(view.status, 200);
  assert.ok(!(await dovecot.flags('alice', 'INBOX'))['7'].includes('\\Seen'));
});

test('every part that is not the shown text is an attachment, downloaded by the same number', async () => {
  await dovecot.create('alice', 'Parts');
  await dovecot.append('alice', 'Parts', [PARTS]);
  const m = await get(`/v1/mail/message?${q({ acct, folder: 'Parts', uid: 1 })}`);
  assert.equal(m.status, 200, m.text);
  assert.equal(m.json.text, 'One');
  assert.deepEqual(m.json.attachments, [
    { i: 0, name: 'attachment', size: 3, type: 'text/plain' },
    { i: 1, name: 'five.bin', size: 5, type: 'application/octet-stream' },
  ]);
  for (const [i, bytes] of [[0, Buffer.from('Two')], [1, Buffer.from([1, 2, 3, 4, 5])]]) {
    const a = await get(`/v1/mail/attachment?${q({ acct, folder: 'Parts', uid: 1, i })}`);
    assert.equal(a.status, 200);
    assert.deepEqual(a.body, bytes);
  }
});

test('flags are set and cleared on the server, as another client sees them', async () => {
  const on = await post('/v1/mail/flag', { acct, folder: 'INBOX', uid: 1, flagged: true, seen: true });
  assert.deepEqual([on.status, on.json], [200, { ok: true }]);
  let flags = (await dovecot.flags('alice', 'INBOX'))['1'];
  assert.ok(flags.includes('\\Flagged') && flags.includes('\\Seen'));
  const off = await post('/v1/mail/flag', { acct, folder: 'INBOX', uid: 1, seen: false, flagged: null });
  assert.equal(off.status, 200);
  flags = (await dovecot.flags('alice', 'INBOX'))['1'];
  assert.ok(flags.includes('\\Flagged') && !flags.includes('\\Seen'));
  const nothing = await post('/v1/mail/flag', { acct, folder: 'INBOX', uid: 1 });
  assert.deepEqual(nothing.json, { ok: true });
  const noFolder = await post('/v1/mail/flag', { acct, folder: 'Nope', uid: 1, seen: true });
  assert.equal(noFolder.status, 502);
  assert.match(noFolder.json.error, /^no response: /);
  const wrongType = await post('/v1/mail/flag', { acct, folder: 'INBOX', uid: -1 });
  assert.equal(wrongType.status >= 400 && wrongType.status < 500, true);
});

test('sending hands the message to SMTP and files the same bytes in Sent', async () => {
  const r = await post('/v1/mail/send', {
    acct, to: '"Doe, Jane" <jane@example.com>; Doe, John <john@example.com>,', cc: 'carl@example.com',
    subject: 'Re: plans\r\nBcc: evil@example.com', text: 'See you.\nBye', in_reply_to: 'rich-1@example.com',
  });
  assert.deepEqual([r.status, r.json], [200, { savedToSent: true, sent: true }], r.text);
  await helper.waitFor(/Sent a message from a mail account\./);
  const [got] = smtp.received();
  assert.equal(got.mail_from, 'alice@example.com');
  assert.deepEqual(got.rcpt_tos, ['jane@example.com', 'john@example.com', 'carl@example.com']);
  const head = got.data.split('\r\n\r\n')[0];
  assert.match(head, /^From: Alice Example <alice@example.com>\r\n/);
  assert.match(head, /\r\nIn-Reply-To: <rich-1@example.com>\r\nReferences: <rich-1@example.com>\r\n/);
  assert.match(head, /\r\nContent-Type: text\/plain; charset=utf-8(\r\n|$)/);
  assert.ok(!/^Bcc:/m.test(head), 'no header from the subject');
  assert.match(got.data, /\r\n\r\nSee you\.\r\nBye/);

  const sent = await dovecot.flags('alice', 'Sent');
  const uids = Object.keys(sent);
  assert.equal(uids.length, 1);
  assert.ok(sent[uids[0]].includes('\\Seen'));
  const copy = await dovecot.fetch('alice', 'Sent', uids[0]);
  assert.equal(copy.body, got.data);
});

test('sending refuses bad addresses and insecure servers before anything is sent', async () => {
  const cases = [
    [{ to: ' ,; ' }, 400, 'who is it to?'],
    [{ to: 'bob' }, 400, 'check the To addresses'],
    [{ to: 'bob, alice@example.com' }, 400, 'check the To addresses'],
    [{ to: 'ok@example.com', cc: 'fine@example.com, broken' }, 400, 'check the Cc addresses'],
    [{ acct: 'nobody', to: 'bob' }, 404, 'no such account'],
  ];
  for (const [change, status, words] of cases) {
    const r = await post('/v1/mail/send', { acct, to: 'x@example.com', subject: '', text: '', ...change });
    assert.deepEqual([r.status, r.json.error], [status, words], JSON.stringify(change));
  }
  assert.equal(smtp.received().length, 1);
});

test('subjects and names of any length and script read back from the Sent copy as they were sent', async () => {
  const cases = [
    ['Hola, ¿qué tal?', 'José Álvarez'],
    ['Привет, это очень длинная тема письма, которая никак не помещается в одно закодированное слово', 'Сергей Петрович Иванов-Смирнов'],
    ['長い件名はいくつかの符号化された単語に分けて書かれますが、読むときには一つの文に戻ります', '山田 太郎'],
    ['Ελληνικά and English, with an emoji 🎉 at each end of a long line of text 🎉', 'Zoë 🎉 Ångström'],
    ['Ñ', 'Ñ'],
  ];
  for (const [subject, name] of cases) {
    const r = await post('/v1/mail/send', { acct, to: `${name} <x@example.com>`, subject, text: 'hi' });
    assert.deepEqual(r.json, { savedToSent: true, sent: true });
    const listed = await get(`/v1/mail/list?${q({ acct, folder: 'Sent', limit: 1 })}`);
    assert.equal(listed.json.items[0].subject, subject);
    const m = await get(`/v1/mail/message?${q({ acct, folder: 'Sent', uid: listed.json.items[0].uid })}`);
    assert.deepEqual([m.json.subject, m.json.to], [subject, [{ email: 'x@example.com', name }]]);
  }
});

test('an IMAP failure after sending still reports the message as sent', async () => {
  // An account whose SMTP server works and whose IMAP password is refused by then.
  const other = await startDovecot({ users: { bob: 'bob pw' }, specialUse: false });
  try {
    const added = await post('/v1/mail/accounts', accountBody({ user: 'bob', password: 'bob pw', imap_port: other.port, name: 'B <"x">' }));
    const id = added.json.account.id;
    // No Sent folder there: one is made, and the next send finds it by name.
    for (let i = 0; i < 2; i++) {
      const r = await post('/v1/mail/send', { acct: id, to: 'x@example.com', subject: `n${i}`, text: 'hi' });
      assert.deepEqual(r.json, { savedToSent: true, sent: true });
    }
    assert.equal(Object.keys(await other.flags('bob', 'Sent')).length, 2);
    assert.match(smtp.received().at(-1).data, /^From: B x <alice@example.com>\r\n/);
    await other.stop();
    const r = await post('/v1/mail/send', { acct: id, to: 'x@example.com', subject: 'n', text: 'hi' });
    assert.deepEqual(r.json, { savedToSent: false, sent: true });
    await post('/v1/mail/accounts/remove', { id });
  } finally {
    await other.remove();
  }
});

test('a server that never answers runs into the 25-second limit', async () => {
  const r = await slowAdd;
  assert.deepEqual([r.status, r.json], [400, { error: "the mail server didn't answer in time" }]);
  assert.ok(r.took >= 25000 && r.took < 40000, `took ${Math.round(r.took)} ms`);
});

test('with the server gone, the kept copies answer with the offline mark', async () => {
  const cacheDir = path.join(helper.home, '.config', 'quor-helper', 'mail', 'cache', acct);
  for (const f of fs.readdirSync(cacheDir)) {
    assert.match(f, /^[0-9a-f]{32}\.json$/);
    assert.equal(fs.statSync(path.join(cacheDir, f)).mode & 0o777, 0o600);
  }
  assert.equal(fs.statSync(cacheDir).mode & 0o777, 0o700);
  await dovecot.stop();
  try {
    const folders = await get(`/v1/mail/folders?${q({ acct })}`);
    assert.equal(folders.status, 200);
    assert.match(folders.json.offline, /^can't reach 127\.0\.0\.1: /);
    assert.ok(folders.json.folders.length > 5);
    const list = await get(`/v1/mail/list?${q({ acct })}`);
    assert.equal(list.status, 200);
    // The last listing of INBOX asked for one message.
    assert.deepEqual(list.json.items.map((i) => i.uid), [6]);
    assert.ok(list.json.offline);
    const never = await get(`/v1/mail/list?${q({ acct, folder: 'Trash' })}`);
    assert.equal(never.status, 502);
    const kept = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 4 })}`);
    assert.equal(kept.json.subject, 'Report ñana');
    const notKept = await get(`/v1/mail/message?${q({ acct, folder: 'INBOX', uid: 2 })}`);
    assert.equal(notKept.status, 502);
  } finally {
    await dovecot.start();
  }
});

test('removing an account forgets it and its cache', async () => {
  const cacheDir = path.join(helper.home, '.config', 'quor-helper', 'mail', 'cache', acct);
  for (const id of ['', '../x', 'nothere']) {
    const r = await post('/v1/mail/accounts/remove', { id });
    assert.deepEqual(r.json, { removed: true });
  }
  assert.ok(fs.existsSync(cacheDir));
  const r = await post('/v1/mail/accounts/remove', { id: acct });
  assert.deepEqual([r.status, r.json], [200, { removed: true }]);
  assert.equal(fs.existsSync(cacheDir), false);
  assert.deepEqual((await get('/v1/mail/accounts')).json, { accounts: [] });
  assert.equal(fs.readFileSync(accountsFile(), 'utf8'), '[]');
});
