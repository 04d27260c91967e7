'use strict';
// The Audit window against the real helper (fake system programs, a fixture home) and
// against crafted replies: worst first, the summary, texts and fixes in both languages,
// outside text shown as text, failures, and the facts an AI explanation is given.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { startHelper, tempDir } = require('../lib/helper');
const { openDesk, until } = require('../lib/desk');
const { fakePrograms, says } = require('../lib/fakes');

const OUT = path.join(__dirname, '..', 'artifacts');
const APPS = { real: ['audit'] };
const STORAGE = { booted: true, bootEveryStart: false };

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// A paired desktop whose helper sees: no firewall service manager, a plain disk, automatic
// updates, sshd and one more program listening, a loose .netrc, and a key named with markup.
async function auditDesk({ lang } = {}) {
  const dir = tempDir();
  const bin = fakePrograms(dir, {
    lsblk: says('disk\npart\n'),
    'dpkg-query': says('install ok installed'),
    ss: says('LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:(("sshd",pid=1,fd=3))\n' +
      'LISTEN 0 5 [::]:8080 [::]:* users:(("<img src=x onerror=alert(1)>",pid=2,fd=4))\n'),
  });
  const home = path.join(dir, 'home');
  fs.mkdirSync(path.join(home, '.ssh'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(home, '.netrc'), 'machine x\n', { mode: 0o644 });
  fs.writeFileSync(path.join(home, '.ssh', '<b>id'), '-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n', { mode: 0o600 });
  const helper = await startHelper({ home, env: { PATH: bin.path } });
  const s = await openDesk(browser, { helper, apps: APPS, storage: { ...STORAGE, ...(lang ? { lang } : {}) } });
  await until(s, () => OS.helper.ready.then(() => true), undefined, { what: 'OS.helper.ready' });
  return { helper, s, code: await helper.code() };
}

const look = (s) => s.evaluate(() => {
  const body = OS.wm.byApp('audit')[0].body;
  const text = (el) => (el ? el.textContent : null);
  return {
    sum: text(body.querySelector('.au-sum')),
    sumClass: body.querySelector('.au-sum') ? body.querySelector('.au-sum').className : null,
    list: [...body.querySelector('.au-list').children].map((el) => el.tagName === 'P' ? { note: el.textContent, cls: el.className } : {
      cls: el.className,
      open: el.open,
      title: text(el.querySelector('summary b')),
      state: text(el.querySelector('.au-state')),
      text: text(el.querySelector(':scope > p:not(.au-fix)')),
      details: [...el.querySelectorAll('.au-detail code')].map((c) => c.textContent),
      fix: text(el.querySelector('.au-fix')),
      markup: el.querySelectorAll('.au-detail img, .au-detail b').length,
    }),
    run: text(body.querySelector('.au-acts .btn.is-primary')),
    runDisabled: body.querySelector('.au-acts .btn.is-primary').disabled,
    explainShown: !body.querySelectorAll('.au-acts .btn')[1].hidden,
  };
});

const drawn = (s) => until(s, () => {
  const w = OS.wm.byApp('audit')[0];
  return w && w.body.querySelector('.au-sum') !== null;
}, undefined, { what: 'the findings', timeout: 15000 });

test('a paired desktop checks at once and draws the findings worst first, outside text as text', async () => {
  const { helper, s, code } = await auditDesk();
  try {
    await s.evaluate((c) => OS.helper.pair(c), code);
    await s.evaluate(() => OS.wm.open('audit'));
    await drawn(s);
    const got = await look(s);
    assert.equal(got.sum, '1 to fix, 4 to look at, 2 OK.');
    assert.equal(got.sumClass, 'au-sum is-bad');
    assert.deepEqual(got.list.map((i) => [i.title, i.state, i.open]), [
      ['Saved passwords and tokens', 'Fix this', true],
      ['Disk encryption', 'Look at this', true],
      ['Remote login (SSH) is on', 'Look at this', true],
      ['Programs open to your network', 'Look at this', true],
      ['SSH keys', 'Look at this', true],
      ['Firewall', "Couldn't check", false],
      ['Corvane OS itself', 'OK', false],
      ['Automatic security updates', 'OK', false],
    ]);
    const byTitle = Object.fromEntries(got.list.map((i) => [i.title, i]));
    assert.deepEqual(byTitle['Programs open to your network'].details, ['22 · sshd (0.0.0.0)', '8080 · <img src=x onerror=alert(1)> (::)']);
    assert.equal(byTitle['Programs open to your network'].markup, 0);
    assert.deepEqual(byTitle['SSH keys'].details, ['~/.ssh/<b>id']);
    assert.equal(byTitle['SSH keys'].markup, 0);
    assert.deepEqual(byTitle['Saved passwords and tokens'].details, ['~/.netrc']);
    assert.equal(byTitle['Saved passwords and tokens'].fix, 'What to do: chmod 600 each file listed.');
    assert.equal(byTitle.Firewall.text, "This system didn't say (it may need administrator rights). Check it by hand if it matters to you.");
    assert.equal(byTitle.Firewall.fix, 'What to do: In a terminal: sudo ufw enable (Ubuntu). It keeps your current connections.');
    assert.equal(byTitle['Corvane OS itself'].text, 'Answers only on this computer, and only to the window or browser you paired.');
    assert.equal(byTitle['Corvane OS itself'].fix, null);
    assert.equal(byTitle['Corvane OS itself'].cls, 'au-item is-ok');
    assert.equal(got.run, 'Check again');
    // Problems and a paired helper: a model can explain them.
    assert.equal(got.explainShown, true);

    // The window's opening step waits for animation frames, which run on the page's clock.
    await s.clock.runFor(100);
    await s.evaluate(() => document.fonts.ready);
    fs.mkdirSync(OUT, { recursive: true });
    await s.page.screenshot({ path: path.join(OUT, 'audit.png') });

    // Spanish: the window manager's refresh runs the check again in the new words.
    await s.evaluate(() => OS.set('lang', 'es'));
    await until(s, () => document.querySelector('.au-sum') && document.querySelector('.au-sum').textContent.includes('para arreglar'),
      undefined, { what: 'the Spanish findings', timeout: 15000 });
    const es = await look(s);
    assert.equal(es.sum, '1 para arreglar, 4 para revisar, 2 bien.');
    assert.equal(es.list[0].title, 'Contraseñas y tokens guardados');
    assert.equal(es.list[0].fix, 'Qué hacer: chmod 600 a cada archivo de la lista.');
    assert.equal(es.run, 'Revisar otra vez');
  } finally {
    await s.close();
    await helper.stop();
  }
});

test('unpaired it shows a note; pairing later does not start the check, the button does', async () => {
  const { helper, s, code } = await auditDesk();
  try {
    await s.evaluate(() => OS.wm.open('audit'));
    const note = { note: 'Audit works with the Corvane OS app on your computer.', cls: 'au-intro' };
    assert.deepEqual((await look(s)).list, [note]);
    await s.evaluate((c) => OS.helper.pair(c), code);
    assert.deepEqual((await look(s)).list, []);
    assert.equal(s.requests.filter((u) => u.endsWith('/v1/audit')).length, 0);
    // While the check runs the button is disabled and the list says so.
    const during = await s.evaluate(() => {
      document.querySelector('.au-acts .btn.is-primary').click();
      const b = document.querySelector('.au-acts .btn.is-primary');
      return { disabled: b.disabled, list: document.querySelector('.au-list').textContent, wait: !!document.querySelector('.au-list .as-wait') };
    });
    assert.deepEqual(during, { disabled: true, list: 'Checking…', wait: true });
    await drawn(s);
    assert.equal((await look(s)).runDisabled, false);
  } finally {
    await s.close();
    await helper.stop();
  }
});

// Crafted replies in place of the helper's, for what a real machine will not show.
async function withReply(reply, fn) {
  const { helper, s, code } = await auditDesk();
  try {
    await s.page.route('**/v1/audit', (route) => route.fulfill(reply));
    await s.evaluate((c) => OS.helper.pair(c), code);
    await fn(s);
  } finally {
    await s.close();
    await helper.stop();
  }
}
const json = (body, status = 200) => ({ status, contentType: 'application/json', body: JSON.stringify(body) });
const F = (id, status, data = {}) => ({ data, id, status });

test('ordering, counting, unknown ids and the fixes of other systems', async () => {
  const cases = [
    [{ os: 'linux', findings: [F('helper', 'ok', { port: 1 }), F('gitcreds', 'bad'), F('firewall', 'unknown'), F('reboot', 'warn')] },
      '1 to fix, 1 to look at, 1 OK.', 'au-sum is-bad', ['Git passwords in plain text', 'Updates waiting for a restart', 'Firewall', 'Corvane OS itself'], false],
    [{ os: 'linux', findings: [F('helper', 'ok'), F('disk', 'unknown'), F('open', 'ok', { ports: [] }), F('sip', 'gone'), F('newer-check', 'bad')] },
      '0 to fix, 0 to look at, 2 OK.', 'au-sum is-ok', ['Disk encryption', 'Corvane OS itself', 'Programs open to your network'], false],
    [{ os: 'mac', findings: [F('gatekeeper', 'warn'), F('sip', 'ok')] },
      '0 to fix, 1 to look at, 1 OK.', 'au-sum is-warn', ['Gatekeeper', 'System Integrity Protection'], true],
  ];
  for (const [reply, sum, sumClass, titles, mac] of cases) {
    await withReply(json(reply), async (s) => {
      await s.evaluate(() => OS.wm.open('audit'));
      await drawn(s);
      const got = await look(s);
      assert.equal(got.sum, sum);
      assert.equal(got.sumClass, sumClass);
      assert.deepEqual(got.list.map((i) => i.title), titles);
      assert.equal(got.explainShown, sumClass !== 'au-sum is-ok');
      if (mac) assert.equal(got.list[0].fix, 'What to do: In a terminal: sudo spctl --master-enable');
      if (!mac) {
        const reboot = got.list.find((i) => i.title === 'Updates waiting for a restart');
        if (reboot) assert.equal(reboot.fix, 'What to do: Restart when it suits you.');
      }
    });
  }
});

test('a failed check shows its words and keeps the last findings for Explain', async () => {
  let answer = json({ os: 'linux', findings: [F('ssh', 'warn'), F('open', 'warn', { ports: [{ addr: '0.0.0.0', port: 22, program: 'sshd' }] })] });
  const { helper, s, code } = await auditDesk();
  s.expectRefusals(500);
  try {
    await s.page.route('**/v1/audit', (route) => route.fulfill(answer));
    // The AI helpers as the page will have them: the question asked is recorded.
    await s.evaluate(() => {
      window.asked = [];
      OS.ai = { ready: () => true, quick: (system, question, cb) => { window.asked.push([system, question]); cb('Part'); return Promise.resolve('Part and whole'); } };
      OS.aiPanel = (holder, { title }) => {
        const el = OS.h('div.fake-panel', title);
        holder.appendChild(el);
        return { text: (t) => { el.dataset.text = t; }, done: (t) => { el.dataset.done = t; }, error: (t) => { el.dataset.error = t; } };
      };
    });
    await s.evaluate((c) => OS.helper.pair(c), code);
    await s.evaluate(() => OS.wm.open('audit'));
    await drawn(s);
    const failures = [
      [json({ error: 'the check broke' }, 500), 'the check broke'],
      [{ status: 500, contentType: 'text/plain', body: 'oops' }, 'HTTP 500'],
    ];
    for (const [reply, words] of failures) {
      answer = reply;
      await s.page.click('.au-acts .btn.is-primary');
      await until(s, () => document.querySelector('.au-list .err'), undefined, { what: 'the failure' });
      const got = await look(s);
      assert.deepEqual(got.list, [{ note: words, cls: 'au-intro err' }]);
      assert.equal(got.sum, null);
      assert.equal(got.runDisabled, false);
    }
    await s.page.click('.au-acts .btn:not(.is-primary)');
    await until(s, () => document.querySelector('.fake-panel[data-done]'), undefined, { what: 'the answer' });
    const asked = await s.evaluate(() => window.asked);
    assert.equal(asked.length, 1);
    assert.match(asked[0][0], /^You explain a computer security check/);
    assert.equal(asked[0][1], 'Computer: linux\nFindings:\n' +
      '- Remote login (SSH) is on (warn): Other machines can try to sign in to this one. Fine if you use it; if not, turn it off. Fix: In a terminal: sudo systemctl disable --now ssh\n' +
      "- Programs open to your network (warn): These listen for connections from other machines, not only this one. Each should be something you use. [port 22 sshd] Fix: Quit or turn off what you don't recognise; keep the firewall on for the rest.");
    assert.deepEqual(await s.evaluate(() => ({ ...document.querySelector('.fake-panel').dataset })), { text: 'Part', done: 'Part and whole' });
    // In Spanish the facts stay English and the instructions ask for Spanish.
    await s.evaluate(() => { OS.state.lang = 'es'; });
    await s.page.click('.au-acts .btn:not(.is-primary)');
    const [system, question] = (await s.evaluate(() => window.asked))[1];
    assert.match(system, /Responde en español\.$/);
    assert.equal(question, asked[0][1]);
  } finally {
    await s.close();
    await helper.stop();
  }
});
