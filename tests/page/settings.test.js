'use strict';
// Settings: looks, language and the desktop's switches applied at once; the helper pane
// against the real helper (pairing by a typed code, the paired machine's facts, unpairing,
// quitting); the hosted-model key against a real GNOME Keyring; coding-agent keys made,
// counted, revoked and used at /mcp.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withHelper, request, VERSION } = require('../lib/helper');
const { withDesk, openDesk, until, expectRefusals } = require('../lib/desk');
const { startKeyring } = require('../peers/keyring');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const APPS = { real: ['settings'] };
const NO_BOOT = { booted: true, bootEveryStart: false };

// The desktop the helper serves, Settings real and every other app standing in.
async function withHelperDesk(helper, hash, fn) {
  const s = await openDesk(browser, { helper, hash, apps: APPS, storage: NO_BOOT });
  try {
    await until(s, () => OS.helper.ready.then(() => true), undefined, { what: 'OS.helper.ready' });
    return await fn(s);
  } finally {
    await s.close();
  }
}

// Opens Settings (or brings it forward) on a pane.
const openOn = (s, pane) => s.evaluate((id) => {
  const w = OS.wm.open('settings');
  if (id) w.ctl.show(id);
}, pane);

// What the window shows: its tabs, the current one, and the pane's texts.
const look = (s) => s.evaluate(() => {
  const body = OS.wm.byApp('settings')[0].body;
  const texts = (sel) => [...body.querySelectorAll(sel)].map((e) => e.textContent);
  return {
    tabs: texts('.set-tab'),
    tabIds: [...body.querySelectorAll('.set-tab')].map((e) => e.dataset.pane),
    current: body.querySelector('.set-tab.is-on').dataset.pane,
    currentMarked: body.querySelector('.set-tab[aria-current="page"]').dataset.pane,
    heads: texts('.set-h'),
    notes: texts('.set-note:not(.err)'),
    errs: texts('.set-note.err').filter(Boolean),
    facts: Object.fromEntries([...body.querySelectorAll('.set-facts dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
    rows: texts('.set-row > span:first-child'),
    buttons: texts('.set-main button.btn'),
  };
});

const click = (s, selector) => s.page.click(`section.win[data-app="settings"] ${selector}`);

test('looks, language and the desktop switches apply at once; a redraw keeps the pane and its scroll', () => withDesk(browser, { apps: APPS }, async (s) => {
  await openOn(s);
  let got = await look(s);
  // The browser-only build has no Helper tab; nothing paired, so no Modes.
  assert.deepEqual(got.tabIds, ['appearance', 'language', 'desktop', 'about']);
  assert.deepEqual(got.tabs, ['Appearance', 'Language', 'Desktop', 'About']);
  assert.equal(got.current, 'appearance');
  assert.equal(got.currentMarked, 'appearance');
  assert.deepEqual(got.heads, ['Theme', 'Effects']);

  await click(s, '.theme-card[data-theme="sunset"]');
  const theme = () => s.evaluate(() => ({
    state: OS.state.theme,
    stored: OS.store.get('theme'),
    root: document.documentElement.dataset.theme,
    ticked: [...document.querySelectorAll('.theme-card[aria-checked="true"]')].map((c) => c.dataset.theme),
    on: [...document.querySelectorAll('.theme-card.is-on')].map((c) => c.dataset.theme),
  }));
  assert.deepEqual(await theme(), { state: 'sunset', stored: 'sunset', root: 'sunset', ticked: ['sunset'], on: ['sunset'] });

  // A theme chosen elsewhere (the View menu) redraws the cards with it ticked, at the
  // same scroll place. The previews keep their own theme's colours whatever is current.
  const scrolled = await s.evaluate(() => {
    const w = OS.wm.byApp('settings')[0];
    OS.wm.setTitle(w, 'x'); // any window event: the pane must not redraw for it
    const main = w.body.querySelector('.set-main');
    main.style.height = '120px';
    main.scrollTop = 60;
    OS.set('theme', 'bone');
    const bone = OS.theme('bone').vars['--bg'];
    const preview = document.querySelector('.theme-card[data-theme="corvane"] .tp');
    return { top: main.scrollTop, corvaneBg: preview.style.getPropertyValue('--bg'), bone };
  });
  assert.equal(scrolled.top, 60);
  assert.equal(scrolled.corvaneBg, '#050706');
  assert.deepEqual((await theme()).ticked, ['bone']);

  // The effects switches.
  await click(s, '.set-toggle:nth-of-type(1) input');
  assert.deepEqual(await s.evaluate(() => [OS.state.blur, document.documentElement.classList.contains('no-blur')]), [false, true]);

  // Language: Spanish everywhere at once, tabs and window title included.
  await click(s, '.set-tab[data-pane="language"]');
  got = await look(s);
  assert.equal(got.current, 'language');
  assert.equal(await s.evaluate(() => document.querySelector('.set-main').scrollTop), 0, 'another pane starts at its top');
  await click(s, '.lang-opt[data-lang="es"]');
  got = await look(s);
  assert.deepEqual(got.tabs, ['Apariencia', 'Idioma', 'Escritorio', 'Acerca de']);
  assert.deepEqual(got.notes, ['Los menús, las apps y la consola cambian al momento.']);
  assert.equal(await s.evaluate(() => OS.wm.byApp('settings')[0].el.querySelector('.win-title').textContent), 'x');
  assert.deepEqual(await s.evaluate(() => [...document.querySelectorAll('.lang-opt')].map((b) => [b.textContent, b.getAttribute('aria-checked')])),
    [['ENEnglish', 'false'], ['ESEspañol', 'true']]);
  await click(s, '.lang-opt[data-lang="en"]');

  // Desktop: the widget goes at once; Reset forgets every moved icon.
  await click(s, '.set-tab[data-pane="desktop"]');
  await s.evaluate(() => OS.store.set('icons', { settings: { x: 400, y: 400 } }));
  await click(s, '.set-toggle:nth-of-type(1) input');
  await click(s, '.set-row .btn');
  assert.deepEqual(await s.evaluate(() => ({
    widget: OS.state.widget,
    hidden: document.querySelector('.widget').hidden,
    icons: OS.store.get('icons'),
    boot: document.querySelectorAll('.set-toggle input')[1].checked,
  })), { widget: false, hidden: true, icons: {}, boot: true });

  // About: the version and the sample host.
  await click(s, '.set-tab[data-pane="about"]');
  got = await look(s);
  assert.deepEqual(got.facts, {
    Version: `${VERSION} · web preview`,
    Host: 'Web, sample data (no access to this machine)',
    Fonts: 'Big Shoulders · Geist Mono · Instrument Sans',
  });

  // show(): an unknown pane changes nothing; this build's helper pane says how to pair
  // and has no form, as it has no pairing calls.
  await s.evaluate(() => OS.wm.byApp('settings')[0].ctl.show('nope'));
  assert.equal((await look(s)).current, 'about');
  await s.evaluate(() => OS.wm.byApp('settings')[0].ctl.show('helper'));
  assert.equal(await s.evaluate(() => document.querySelector('.set-main .set-h').textContent), 'Helper');
  assert.equal(await s.evaluate(() => document.querySelector('.set-code')), null);

  // One window: opening again brings it forward with its pane unchanged.
  await openOn(s);
  assert.equal(await s.evaluate(() => OS.wm.byApp('settings').length), 1);
  assert.equal(await s.evaluate(() => document.querySelector('.set-main .set-h').textContent), 'Helper');
}));

test('the helper pane pairs by a typed code, shows the machine as text, and unpairs', () => withHelper({
  env: { USER: '<img src=x onerror="window.hit=1">' },
}, async (helper) => withHelperDesk(helper, 'boot=0', async (s) => {
  const code = await helper.code();
  await openOn(s);
  assert.deepEqual((await look(s)).tabIds, ['appearance', 'language', 'desktop', 'helper', 'about']);
  await click(s, '.set-tab[data-pane="helper"]');
  let got = await look(s);
  assert.deepEqual(got.heads, ['Helper']);
  assert.equal(await s.evaluate(() => {
    const f = document.querySelector('.set-code');
    return [f.placeholder, f.maxLength, f.autocomplete, f.spellcheck, f.getAttribute('aria-label')].join('|');
  }), 'BCDFGHJK|8|off|false|Pairing code');

  // A wrong code: the helper's words under the field, in the error colour; the field
  // keeps what was typed.
  expectRefusals(s, 403);
  const wrong = code === 'ZZZZZZZZ' ? 'XXXXXXXX' : 'ZZZZZZZZ';
  await s.page.fill('.set-code', wrong);
  await s.page.press('.set-code', 'Enter');
  await until(s, () => document.querySelector('.set-note.err').textContent, undefined, { what: 'the error line' });
  got = await look(s);
  assert.deepEqual(got.errs, ['wrong code']);
  assert.equal(await s.evaluate(() => document.querySelector('.set-code').value), wrong);
  const colours = await s.evaluate(() => {
    const p = OS.h('p', { style: { color: 'var(--bad)' } });
    document.body.appendChild(p);
    const bad = getComputedStyle(p).color;
    p.remove();
    return [getComputedStyle(document.querySelector('.set-note.err')).color, bad];
  });
  assert.equal(colours[0], colours[1]);

  // The right code (typed in lower case; the field shows capitals).
  await s.page.fill('.set-code', code.toLowerCase());
  await click(s, '.set-pair .btn');
  await until(s, () => document.querySelector('.set-facts'), undefined, { what: 'the paired pane' });
  got = await look(s);
  const who = (await helper.request('GET', '/v1/whoami', { token: await s.evaluate(() => OS.store.get('helperToken')) })).json;
  assert.deepEqual(got.facts, {
    Machine: `<img src=x onerror="window.hit=1">@${who.host}`,
    System: `linux · ${who.arch}`,
    'Home folder': who.home,
    Version: `quor-helper ${VERSION}`,
  });
  assert.equal(await s.evaluate(() => document.querySelector('.set-main img')), null, 'helper text goes in as text');
  assert.deepEqual(got.rows.slice(-2), ['Forget this browser on the helper', 'Stop the helper on this machine']);
  assert.equal(got.notes[0], 'This browser is paired with the helper on this machine: real files, a real terminal and real numbers.');

  // Paired on this machine's own desktop: the Modes tab with the modes panel.
  assert.deepEqual(got.tabIds, ['appearance', 'language', 'desktop', 'helper', 'modes', 'about']);
  await click(s, '.set-tab[data-pane="modes"]');
  assert.deepEqual((await look(s)).heads, ['Modes']);
  assert.equal(await s.evaluate(() => document.querySelectorAll('.set-main > .iso').length), 1);
  await click(s, '.set-tab[data-pane="helper"]');

  // Unpair: back to the form and the sample host; the helper forgot the token.
  const token = await s.evaluate(() => OS.store.get('helperToken'));
  await s.page.click('.set-row:has-text("Forget this browser") .btn');
  await until(s, () => document.querySelector('.set-code') && OS.host.id === 'sample', undefined, { what: 'unpairing' });
  assert.equal((await helper.request('GET', '/v1/whoami', { token })).status, 401);
  got = await look(s);
  assert.deepEqual(got.errs, []);
  assert.equal(got.tabIds.includes('modes'), false);
})));

test('Quit stops the helper and leaves the stopped notice', () => withHelper({}, async (helper) => {
  const code = await helper.code();
  const s = await openDesk(browser, { helper, hash: `pair=${code}&boot=0`, apps: APPS, storage: NO_BOOT });
  try {
    await until(s, () => OS.helper.paired && OS.helper.info, undefined, { what: 'pairing' });
    await openOn(s, 'helper');
    await s.page.click('.set-row:has-text("Stop the helper") .btn');
    await until(s, () => document.querySelector('.off-title'), undefined, { what: 'the stopped notice' });
    assert.equal(await s.evaluate(() => document.querySelector('.off-title').textContent), 'The helper has stopped');
    assert.equal((await helper.exited).code, 0);
    assert.match(helper.stdout, /Quit from the desktop\./);
  } finally {
    await s.close();
  }
}));

const HOSTED_KEY = 'sk-ant-' + 'a1B2-c3_D4'.repeat(5) + 'XyZ9';

test('the hosted key is stored in the keyring, shown by its end only, and cleared', async () => {
  const keyring = await startKeyring();
  try {
    await withHelper({ env: keyring.env }, async (helper) => withHelperDesk(helper, `pair=${await helper.code()}&boot=0`, async (s) => {
      await openOn(s, 'helper');
      await until(s, () => document.querySelector('.set-key'), undefined, { what: 'the key field' });
      assert.deepEqual(await s.evaluate(() => {
        const f = document.querySelector('.set-key');
        return [f.type, f.autocomplete, f.spellcheck, f.getAttribute('aria-label'), f.placeholder];
      }), ['password', 'off', false, 'Anthropic API key', 'sk-ant-…']);

      // A refused key: the helper's words in the box, nothing stored.
      expectRefusals(s, 400);
      await s.page.fill('.set-key', 'sk-nope');
      await s.page.press('.set-key', 'Enter');
      await until(s, () => document.querySelector('.set-claude .set-note.err').textContent, undefined, { what: 'the refusal' });
      assert.match(await s.evaluate(() => document.querySelector('.set-claude .set-note.err').textContent), /doesn't look like an Anthropic API key/);

      await s.page.fill('.set-key', HOSTED_KEY + '\n');
      await s.page.click('.set-claude .set-pair .btn');
      await until(s, () => /ending/.test(document.querySelector('.set-claude').textContent), undefined, { what: 'the stored key' });
      const box = await s.evaluate(() => document.querySelector('.set-claude').textContent);
      assert.match(box, /A key is saved \(ending XyZ9\)\./);
      assert.equal(box.includes(HOSTED_KEY.slice(0, 12)), false);
      // In the keyring, trimmed, and not in the fallback file.
      assert.equal(await keyring.lookup({ kind: 'anthropic-api-key' }), HOSTED_KEY);
      const file = path.join(helper.home, '.config', 'quor-helper', 'ai.json');
      assert.equal(fs.existsSync(file) && fs.readFileSync(file, 'utf8').includes('XyZ9'), false);
      // Nothing of the key in the page's storage.
      assert.equal(await s.evaluate((k) => Object.values(localStorage).some((v) => v.includes(k.slice(7))), HOSTED_KEY), false);

      await s.page.click('.set-claude .set-row .btn');
      await until(s, () => document.querySelector('.set-key'), undefined, { what: 'the field again' });
      const token = await s.evaluate(() => OS.store.get('helperToken'));
      assert.equal((await helper.request('GET', '/v1/ai/key', { token })).json.set, false);
      assert.equal(await keyring.lookup({ kind: 'anthropic-api-key' }), undefined);
    }));
  } finally {
    await keyring.stop();
  }
});

test('coding-agent keys are made, counted, shown once, work at /mcp and are revoked', () => withHelper({}, async (helper) => withHelperDesk(helper, `pair=${await helper.code()}&boot=0`, async (s) => {
  await openOn(s, 'helper');
  const box = () => s.evaluate(() => {
    const b = document.querySelector('.set-cc');
    return {
      text: b.querySelector('.set-row > span').textContent,
      buttons: [...b.querySelectorAll('.btn')].map((x) => x.textContent),
      cmd: b.querySelector('.set-cmd') ? b.querySelector('.set-cmd').textContent : null,
    };
  });
  await until(s, () => document.querySelector('.set-cc').querySelector('.set-row'), undefined, { what: 'the key box' });
  assert.deepEqual(await box(), { text: 'No Claude Code key yet.', buttons: ['Make a key'], cmd: null });

  const make = async (n) => {
    await s.page.click('.set-cc .btn:has-text("Make a key")');
    await until(s, (k) => document.querySelector('.set-cc').textContent.includes(`in use: ${k}`), n, { what: `${n} keys` });
    return box();
  };
  let got = await make(1);
  const m = /^claude mcp add --transport http --scope user corvane-os (http:\/\/127\.0\.0\.1:\d+\/mcp) --header "Authorization: Bearer (quor_[0-9a-f]{64})"$/.exec(got.cmd);
  assert.ok(m, got.cmd);
  assert.equal(m[1], `${helper.url}/mcp`);
  assert.deepEqual(got.buttons, ['Make a key', 'Revoke all', 'Copy']);
  const first = m[2];
  const mcp = (key) => request(helper.port, 'POST', '/mcp', {
    headers: { Authorization: `Bearer ${key}`, Accept: 'application/json, text/event-stream' },
    json: { jsonrpc: '2.0', id: 1, method: 'tools/list' },
  });
  assert.equal((await mcp(first)).status, 200);
  // Copy: to the clipboard where the page may write there, else the command is selected.
  await s.page.click('.set-cc .btn:has-text("Copy")');
  await until(s, () => [...document.querySelectorAll('.set-cc .btn')].pop().textContent === 'Copied' ||
    String(getSelection()) === document.querySelector('.set-cc .set-cmd').textContent, undefined, { what: 'the copy' });

  // A second key; a redraw (a language switch) hides the command for good, the count stays.
  got = await make(2);
  assert.notEqual(got.cmd, null);
  assert.equal(got.cmd.includes(first), false);
  await s.evaluate(() => OS.set('lang', 'es'));
  await until(s, () => document.querySelector('.set-cc').textContent.includes('en uso: 2'), undefined, { what: 'the Spanish box' });
  got = await box();
  assert.equal(got.cmd, null);
  assert.deepEqual(got.buttons, ['Crear una clave', 'Revocar todas']);
  await s.evaluate(() => OS.set('lang', 'en'));

  await until(s, () => document.querySelector('.set-cc').textContent.includes('in use: 2'), undefined, { what: 'the box in English' });
  await s.page.click('.set-cc .btn:has-text("Revoke all")');
  await until(s, () => document.querySelector('.set-cc').textContent.includes('No Claude Code key yet.'), undefined, { what: 'revoking' });
  assert.deepEqual((await box()).buttons, ['Make a key']);
  assert.equal((await mcp(first)).status, 401);
})));
