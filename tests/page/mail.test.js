'use strict';
// The Mail app against the real helper, Dovecot and an SMTP server: adding an account
// through the form, reading (HTML in a frame that runs nothing and loads nothing), reply,
// reply to a sender named "Doe, Jane", forward, flags, writing, attachments, offline, and
// removing the account. Pictures of the reader and of compose go to tests/artifacts/.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper } = require('../lib/helper');
const { openDesk, until, expectRefusals } = require('../lib/desk');
const { standInApps } = require('../lib/apps');
const { startDovecot, startSmtp, startPeers } = require('../peers/mail');
const { startKeyring } = require('../peers/keyring');
const { plain, RICH } = require('../peers/mail_fixtures');

const OUT = path.join(__dirname, '..', 'artifacts');
const PASSWORD = 'page pw';
// The "outside" server of a tracking picture, on loopback so nothing leaves the machine:
// it counts every request that reaches it.
let tracker;
let trackerHits = 0;
let REMOTE;

// An HTML message that tries to run code and to load a picture from outside.
const trap = () => [
  'From: Tracker <track@example.com>', 'To: alice@example.com', 'Subject: Look inside',
  'Date: Wed, 04 Mar 2026 08:00:00 +0000', 'Content-Type: text/html; charset=utf-8', '',
  `<p>Hello <b>there</b></p><img src="${REMOTE}"><script>window.hit = 1;</script>`, '',
].join('\n');

let browser;
let helper;
let token;
let dovecot;
let smtp;
let keyring;

before(async () => {
  const { peers, failure } = await startPeers([launch(), startDovecot({ users: { alice: PASSWORD } }), startSmtp(), startKeyring()]);
  [browser, dovecot, smtp, keyring] = peers;
  if (failure) throw failure;
  tracker = http.createServer((req, res) => { trackerHits += 1; res.end(); });
  await new Promise((resolve) => tracker.listen(0, '127.0.0.1', resolve));
  REMOTE = `http://127.0.0.1:${tracker.address().port}/pixel.png`;
  helper = await startHelper({ env: keyring.env });
  token = await helper.pair();
  await dovecot.append('alice', 'INBOX', [
    plain({ subject: 'Plans', from: 'Bo <bo@example.com>', id: 'plans@example.com', body: 'Lunch?\nAt noon.' }),
    RICH,
    trap(),
  ]);
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  await browser?.close();
  await helper?.stop();
  await Promise.all([dovecot?.remove(), smtp?.stop(), keyring?.stop()]);
  tracker?.close();
});

const MAIL_APPS = ['mail', 'mail-message', 'mail-compose'];

// A picture for a person to look at, once the windows have finished opening (their
// animation frames run on the page's stopped clock).
async function shot(s, name) {
  await s.clock.runFor(500);
  await s.evaluate(() => document.fonts.ready);
  await s.page.screenshot({ path: path.join(OUT, name) });
}

// What a message's own code and pictures run into inside the frame is the frame doing its
// work, not a fault of the page: those console lines are not counted.
const FRAME_REFUSAL = (p) => p.includes("Blocked script execution in 'about:srcdoc'") || p.includes(`Loading the image '${REMOTE}'`);

async function mailDesk(fn) {
  const s = await openDesk(browser, {
    helper, apps: false, init: standInApps({ real: MAIL_APPS }), storage: { helperToken: token, booted: true },
  });
  const assertClean = s.assertClean.bind(s);
  s.assertClean = () => {
    s.problems = s.problems.filter((p) => !FRAME_REFUSAL(p));
    assertClean();
  };
  try {
    await s.evaluate(() => OS.wm.open('mail'));
    return await fn(s);
  } finally {
    await s.close();
  }
}

const text = (s, selector) => s.evaluate((sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent), selector);
const click = (s, selector, label) => s.evaluate(([sel, l]) => {
  const el = [...document.querySelectorAll(sel)].find((e) => l === undefined || e.textContent === l);
  if (!el) throw new Error(`nothing to click: ${sel} ${l}`);
  el.click();
}, [selector, label]);
const rows = (s) => until(s, () => {
  const r = [...document.querySelectorAll('.win[data-app="mail"] .ml-row')];
  return r.length ? r.map((e) => ({ uid: e.getAttribute('data-uid'), text: e.textContent, isNew: e.classList.contains('is-new') })) : null;
}, undefined, { what: 'the message list' });
const openRow = async (s, uid) => {
  await click(s, `.win[data-app="mail"] .ml-row[data-uid="${uid}"]`);
  await until(s, () => document.querySelector('.win[data-app="mail"] .ml-read .ml-subj'), undefined, { what: 'the message' });
};
const composeWin = (s) => until(s, () => {
  const w = [...document.querySelectorAll('.win[data-app="mail-compose"]')].pop();
  return w ? w.getAttribute('id') || true : null;
}, undefined, { what: 'a compose window' });
const draft = (s) => s.evaluate(() => {
  const w = [...document.querySelectorAll('.win[data-app="mail-compose"]')].pop();
  const [from, to, cc, subject] = [...w.querySelectorAll('.ml-in')];
  return { from: from.value, to: to.value, cc: cc.value, subject: subject.value, text: w.querySelector('.ml-body').value };
});
async function sendDraft(s, fill = {}, { keys = false } = {}) {
  await s.evaluate((f) => {
    const w = [...document.querySelectorAll('.win[data-app="mail-compose"]')].pop();
    const [, to, cc, subject] = [...w.querySelectorAll('.ml-in')];
    if (f.to !== undefined) to.value = f.to;
    if (f.cc !== undefined) cc.value = f.cc;
    if (f.subject !== undefined) subject.value = f.subject;
    if (f.text !== undefined) w.querySelector('.ml-body').value = f.text;
  }, fill);
  const before = smtp.received().length;
  if (keys) {
    await s.page.focus('.win[data-app="mail-compose"] .ml-body');
    await s.page.keyboard.press('Control+Enter');
  } else {
    await click(s, '.win[data-app="mail-compose"] .btn.is-primary');
  }
  await until(s, () => [...document.querySelectorAll('.win[data-app="mail-compose"] .ml-note')].some((n) => n.textContent === 'Sent.'),
    undefined, { what: 'Sent.', timeout: 30000 });
  await s.clock.runFor(700 + 140);  // the window closes 700 ms after "Sent.", then fades
  await until(s, () => !document.querySelector('.win[data-app="mail-compose"]'), undefined, { what: 'the window to close' });
  return smtp.received().slice(before);
}

test('an account is added through the form, after a wrong password is refused', () => mailDesk(async (s) => {
  expectRefusals(s, 400);
  await until(s, () => document.querySelector('.win[data-app="mail"] .ml-form'), undefined, { what: 'the form' });
  assert.deepEqual(await text(s, '.ml-side .ml-hint'), ['No accounts yet. Add yours: iCloud, Gmail, ours, or any mail with IMAP.']);
  assert.equal(await s.evaluate(() => document.querySelector('.ml-servers').hidden), true);
  // The web-mail block shows the helper's wraps only when it can open them.
  const wraps = (await helper.request('GET', '/v1/wrap/list')).json;
  if (wraps && wraps.available === true) {
    await until(s, () => document.querySelector('.ml-web .ml-acct-name'), undefined, { what: 'the web-mail block' });
    assert.deepEqual(await text(s, '.ml-web .ml-folder'), wraps.wraps.map((w) => w.title));
  } else {
    assert.equal(await s.evaluate(() => document.querySelector('.ml-web').children.length), 0);
  }
  await click(s, '.ml-prov', 'Other');
  assert.match((await text(s, '.ml-form > .ml-note'))[0], /help pages\. Proton: only with Proton Mail Bridge/);
  const fill = (values) => s.evaluate((v) => {
    const inputs = [...document.querySelectorAll('.ml-form .ml-in')];
    const [name, email, password, imapHost, imapPort, imapSec, smtpHost, smtpPort, smtpSec, user] = inputs;
    Object.assign(name, { value: v.name }); Object.assign(email, { value: v.email });
    password.value = v.password; user.value = v.user;
    imapHost.value = '127.0.0.1'; imapPort.value = String(v.imapPort); imapSec.value = 'none';
    smtpHost.value = '127.0.0.1'; smtpPort.value = String(v.smtpPort); smtpSec.value = 'none';
  }, values);
  const values = { name: 'Alice', email: 'alice@example.com', password: 'wrong', user: 'alice', imapPort: dovecot.port, smtpPort: smtp.port };
  await fill(values);
  await click(s, '.ml-form .btn.is-primary');
  await until(s, () => document.querySelector('.ml-form .ml-note.err'), undefined, { what: 'the refusal' });
  assert.match((await text(s, '.ml-form .ml-note.err'))[0], /^sign-in refused: no response: /);
  await fill({ ...values, password: PASSWORD });
  await click(s, '.ml-form .btn.is-primary');
  const list = await rows(s);
  assert.deepEqual(list.map((r) => r.uid), ['3', '2', '1']);
  assert.ok(list.every((r) => r.isNew));
  assert.match(list[0].text, /^TrackerMar 4Look inside$/);
  await until(s, () => document.querySelectorAll('.ml-folder').length >= 5, undefined, { what: 'the folders' });
  assert.deepEqual((await text(s, '.ml-folder')).slice(0, 5), ['Inbox', 'Drafts', 'Sent', 'Junk', 'Trash']);
  assert.deepEqual(await text(s, '.ml-folder.is-on'), ['Inbox']);
  assert.equal(await s.evaluate(() => document.querySelector('.ml-form')), null);
}));

test('HTML mail shows in a frame that runs no script and loads nothing from outside', () => mailDesk(async (s) => {
  await rows(s);
  await openRow(s, 3);
  const frame = await s.evaluate(() => {
    const f = document.querySelector('.ml-read iframe.ml-html');
    return { sandbox: f.getAttribute('sandbox'), policy: f.getAttribute('referrerpolicy'), doc: f.getAttribute('srcdoc') };
  });
  assert.equal(frame.sandbox, '');
  assert.equal(frame.policy, 'no-referrer');
  assert.ok(frame.doc.startsWith(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:">`));
  const inner = await (await s.page.$('.ml-read iframe.ml-html')).contentFrame();
  await inner.waitForSelector('b', { state: 'attached' });
  assert.equal(await inner.evaluate(() => window.hit), undefined, 'the message script never ran');
  assert.equal(await inner.evaluate(() => document.querySelector('b').textContent), 'there');
  assert.equal(trackerHits, 0, 'no request reached the picture\'s server');
  assert.deepEqual(await text(s, '.ml-read .ml-note'), ['Formatted mail is shown without outside pictures or scripts.']);
  await shot(s, 'mail-reader.png');
}));

test('reading marks read; Mark unread and Flag change the server, as another client sees', () => mailDesk(async (s) => {
  await rows(s);
  await openRow(s, 1);
  assert.deepEqual(await text(s, '.ml-read .ml-meta'), ['From Bo <bo@example.com>', 'To alice@example.com', (await text(s, '.ml-date'))[0]]);
  assert.equal((await text(s, '.ml-read .ml-text'))[0], 'Lunch?\nAt noon.\n');
  assert.ok((await dovecot.flags('alice', 'INBOX'))['1'].includes('\\Seen'));
  await click(s, '.ml-read .ml-acts .btn', 'Mark unread');
  await until(s, () => document.querySelector('.ml-row[data-uid="1"]').classList.contains('is-new'), undefined, { what: 'unread' });
  assert.ok(!(await dovecot.flags('alice', 'INBOX'))['1'].includes('\\Seen'));
  await click(s, '.ml-read .ml-acts .btn', 'Flag');
  await until(s, () => [...document.querySelectorAll('.ml-read .ml-acts .btn')].some((b) => b.textContent === 'Unflag'), undefined, { what: 'Unflag' });
  assert.ok((await dovecot.flags('alice', 'INBOX'))['1'].includes('\\Flagged'));
  await click(s, '.ml-bar .btn', 'Refresh');
  await until(s, () => (document.querySelector('.ml-row[data-uid="1"] .ml-row-from') || {}).textContent === '⚑ Bo', undefined, { what: 'the flag mark' });
}));

test('reply and reply all answer "Doe, Jane", and the copy lands in Sent', () => mailDesk(async (s) => {
  await rows(s);
  await openRow(s, 2);
  await click(s, '.ml-read .ml-acts .btn', 'Reply all');
  await composeWin(s);
  const d = await draft(s);
  assert.equal(d.to, 'Doe, Jane <jane@example.com>');
  assert.equal(d.cc, 'bob@example.com, Carl <carl@example.com>, dora@example.com');
  assert.equal(d.subject, 'Re: Report ñana');
  assert.match(d.text, /^\n\nOn .*, Doe, Jane wrote:\n> The plain version\./);
  await shot(s, 'mail-compose.png');
  const [got] = await sendDraft(s, { text: 'Yes.' + d.text });
  assert.deepEqual(got.rcpt_tos, ['jane@example.com', 'bob@example.com', 'carl@example.com', 'dora@example.com']);
  assert.match(got.data, /\r\nIn-Reply-To: <rich-1@example.com>\r\n/);
  const sent = await dovecot.flags('alice', 'Sent');
  assert.equal(Object.keys(sent).length, 1);
}));

test('forward carries the text, Write sends a new message, Control+Enter sends', () => mailDesk(async (s) => {
  await rows(s);
  await openRow(s, 1);
  await click(s, '.ml-read .ml-acts .btn', 'Forward');
  await composeWin(s);
  const d = await draft(s);
  assert.deepEqual([d.subject, d.to], ['Fwd: Plans', '']);
  assert.equal(d.text, '\n\n---------- Forwarded ----------\nFrom: Bo <bo@example.com>\nSubject: Plans\n\nLunch?\nAt noon.\n');
  const [fwd] = await sendDraft(s, { to: 'carl@example.com' }, { keys: true });
  assert.deepEqual(fwd.rcpt_tos, ['carl@example.com']);

  await click(s, '.ml-bar .btn', 'Write');
  await composeWin(s);
  assert.deepEqual(await text(s, '.win[data-app="mail-compose"] .win-title'), ['(no subject)']);
  const [fresh] = await sendDraft(s, { to: 'dora@example.com', subject: 'Hello', text: 'New one.' });
  assert.match(fresh.data, /\r\nSubject: Hello\r\n/);
  assert.equal(Object.keys(await dovecot.flags('alice', 'Sent')).length, 3);
}));

test('reply all reaches senders whose names hold quotes, angle brackets, or an address and a comma', () => mailDesk(async (s) => {
  await dovecot.append('alice', 'Junk', [plain({
    subject: 'Names', from: '"Jane \\"JJ\\" Doe <ops>" <jj@example.com>', to: '"Smith, ann@corp.example" <ann@example.com>',
  })]);
  await rows(s);
  await click(s, '.ml-folder', 'Junk');
  await until(s, () => document.querySelector('.win[data-app="mail"] .ml-row'), undefined, { what: 'the Junk list' });
  await openRow(s, 1);
  await click(s, '.ml-read .ml-acts .btn', 'Reply all');
  await composeWin(s);
  const [got] = await sendDraft(s);
  assert.deepEqual(got.rcpt_tos, ['jj@example.com', 'ann@example.com']);
  assert.match(got.data, /\r\nTo: "Jane \\"JJ\\" Doe <ops>" <jj@example\.com>\r\n/);
}));

test('a folder named in IMAP\'s modified UTF-7 reads decoded, sorts by that name and opens by the server\'s', async () => {
  await dovecot.create('alice', 'A&APE-o');
  await dovecot.create('alice', '&ANE-u');
  await dovecot.append('alice', 'A&APE-o', [plain({ subject: 'Accented folder' })]);
  await mailDesk(async (s) => {
    await rows(s);
    await until(s, () => [...document.querySelectorAll('.ml-folder')].some((b) => b.textContent === 'Año'), undefined, { what: 'the folder Año' });
    const folders = await text(s, '.ml-acct:not(.ml-web) .ml-folder');
    assert.ok(!folders.includes('A&APE-o'));
    // "&ANE-u" comes before "A&APE-o", but Año before Ñu.
    assert.deepEqual(folders.slice(5), ['Año', 'Ñu']);
    await click(s, '.ml-folder', 'Año');
    await until(s, () => (document.querySelector('.win[data-app="mail"] .ml-row .ml-row-subj') || {}).textContent === 'Accented folder',
      undefined, { what: 'the folder\'s list' });
  });
});

test('a message too large to open says so in the page\'s language', () => mailDesk(async (s) => {
  await s.page.route('**/v1/mail/message?**', (route) => route.fulfill({
    status: 502, contentType: 'application/json', body: '{"error":"that message is too large to open here"}' }));
  expectRefusals(s, 502);
  await rows(s);
  const refusal = async () => {
    await click(s, '.win[data-app="mail"] .ml-row[data-uid="1"]');
    await until(s, () => document.querySelector('.win[data-app="mail"] .ml-read .ml-hint.err'), undefined, { what: 'the refusal' });
    return (await text(s, '.win[data-app="mail"] .ml-read .ml-hint.err'))[0];
  };
  assert.equal(await refusal(), 'That message is too large to open here.');
  await s.evaluate(() => OS.set('lang', 'es'));
  assert.equal(await refusal(), 'Ese mensaje es demasiado grande para abrirlo aquí.');
  await s.evaluate(() => OS.wm.open('mail-message', { acct: 'x', folder: 'INBOX', uid: 1 }));
  await until(s, () => document.querySelector('.win[data-app="mail-message"] .ml-hint.err'), undefined, { what: 'the window\'s refusal' });
  assert.deepEqual(await text(s, '.win[data-app="mail-message"] .ml-hint.err'), ['Ese mensaje es demasiado grande para abrirlo aquí.']);
}));

test('attachments download under their names; a failed download is shown, not saved', () => mailDesk(async (s) => {
  await rows(s);
  await openRow(s, 2);
  assert.deepEqual(await text(s, '.ml-atts .btn'), ['résumé"\\\t.pdf · 1 KB', 'attachment · 2 KB']);
  const [download] = await Promise.all([s.page.waitForEvent('download'), click(s, '.ml-atts .btn', 'attachment · 2 KB')]);
  assert.equal(download.suggestedFilename(), 'attachment');
  assert.equal(fs.readFileSync(await download.path()).length, 1536);
  await s.page.route('**/v1/mail/attachment?**', (route) => route.fulfill({ status: 502, contentType: 'application/json', body: '{"error":"not there"}' }));
  expectRefusals(s, 502);
  let downloads = 0;
  s.page.on('download', () => { downloads += 1; });
  await click(s, '.ml-atts .btn', 'attachment · 2 KB');
  await until(s, () => (document.querySelector('.ml-atts .ml-note.err') || {}).textContent, undefined, { what: 'the error' });
  assert.deepEqual(await text(s, '.ml-atts .ml-note.err'), ['attachment: not there']);
  assert.equal(downloads, 0);
}));

test('with the server gone, the list shows the copy on this machine with the offline mark', () => mailDesk(async (s) => {
  await rows(s);
  assert.equal(await s.evaluate(() => document.querySelector('.ml-banner').hidden), true);
  await dovecot.stop();
  try {
    await click(s, '.ml-bar .btn', 'Refresh');
    await until(s, () => !document.querySelector('.ml-banner').hidden, undefined, { what: 'the offline line' });
    assert.deepEqual(await text(s, '.ml-banner'), ['Offline: showing the copy on this machine.']);
    assert.equal((await rows(s)).length, 3);
  } finally {
    await dovecot.start();
  }
  await click(s, '.ml-bar .btn', 'Refresh');
  await until(s, () => document.querySelector('.ml-banner').hidden, undefined, { what: 'the line to go' });
}));

test('removing the account empties the sidebar and brings the form back', () => mailDesk(async (s) => {
  await rows(s);
  await click(s, '.ml-bar .btn', 'Add account');
  await click(s, '.ml-remove .btn', 'Remove');
  await until(s, () => document.querySelector('.ml-side .ml-hint') && document.querySelector('.ml-form') && !document.querySelector('.ml-remove'),
    undefined, { what: 'no accounts' });
  assert.deepEqual((await helper.request('GET', '/v1/mail/accounts')).json, { accounts: [] });
}));

test('without the helper the sidebar says what Mail needs and the tool bar asks for nothing', async () => {
  const s = await openDesk(browser, { apps: false, init: standInApps({ real: MAIL_APPS }) });
  try {
    await s.evaluate(() => OS.wm.open('mail'));
    for (const label of ['Write', 'Refresh', 'Add account']) await click(s, '.ml-bar .btn', label);
    assert.deepEqual(await text(s, '.ml-side .ml-hint'), [
      'Mail works with the Corvane OS app on your computer (the helper). Get it on https://corvane.example/downloads/corvane-os.php.']);
    assert.equal(await s.evaluate(() => document.querySelector('.ml-read').textContent), '');
    assert.ok(!s.requests.some((u) => u.includes('/v1/')), 'nothing was asked of a helper');
    await s.evaluate(() => OS.set('lang', 'es'));
    assert.deepEqual(await text(s, '.ml-bar .btn'), ['Redactar', 'Actualizar', 'Añadir cuenta']);
    assert.match((await text(s, '.ml-side .ml-hint'))[0], /^El correo funciona con la app Corvane OS/);
  } finally {
    await s.close();
  }
});
