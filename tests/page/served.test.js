'use strict';
// The desktop as the helper serves it, and the browser-only build opened from disk:
// both load with no request beyond their own origin, their fonts and their flag.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { startHelper, ROOT } = require('../lib/helper');
const { launch, BROWSER_DOC } = require('../lib/browser');

const VERSION = fs.readFileSync(path.join(ROOT, 'VERSION'), 'utf8').trim();

let helper;
let browser;
before(async () => { [helper, browser] = await Promise.all([startHelper(), launch()]); });
after(() => Promise.all([helper.stop(), browser.close()]));

// Loads every face and answers [family, weight, status] for each.
function loadFonts() {
  return document.fonts.ready.then(async () => {
    await Promise.all(['700 20px "Big Shoulders"', '800 20px "Big Shoulders"', '900 20px "Big Shoulders"',
      '100 20px "Geist Mono"', '900 20px "Geist Mono"', '400 20px "Instrument Sans"', '700 20px "Instrument Sans"']
      .map((f) => document.fonts.load(f)));
    return [...document.fonts].map((f) => [f.family.replace(/"/g, ''), f.weight, f.status]);
  });
}

const FACES = [
  ['Big Shoulders', '700', 'loaded'],
  ['Big Shoulders', '800', 'loaded'],
  ['Big Shoulders', '900', 'loaded'],
  ['Geist Mono', '100 900', 'loaded'],
  ['Instrument Sans', '400 700', 'loaded'],
];

test('the served page loads its fonts and core with no request beyond its own origin', async () => {
  const s = await browser.openHelper(helper);
  const got = await s.evaluate(() => ({
    target: window.QUOR_TARGET,
    version: OS.version,
    name: OS.name,
    stage: OS.stage,
    host: OS.host ? OS.host.id : null,
    terminal: typeof Terminal,
    fit: typeof FitAddon.FitAddon,
    theme: document.documentElement.dataset.theme,
  }));
  const hello = await helper.request('GET', '/v1/hello');
  assert.equal(hello.json.version, got.version, 'the page and the helper report one version');
  assert.deepEqual(got, { target: 'helper', version: VERSION, name: 'Corvane OS', stage: 'W3', host: 'sample', terminal: 'function', fit: 'function', theme: 'corvane' });
  assert.deepEqual(await s.evaluate(loadFonts), FACES);
  // Something drawn in each family really uses it: its width differs from the fallback's.
  const widths = await s.evaluate(() => ['Big Shoulders', 'Geist Mono', 'Instrument Sans'].map((family) => {
    const probe = (f) => { const el = OS.h('span', { style: { font: `700 40px ${f}`, position: 'absolute' } }, 'Corvane OS 0.14'); document.body.append(el); const w = el.getBoundingClientRect().width; el.remove(); return w; };
    return probe(`"${family}", serif`) !== probe('serif');
  }));
  assert.deepEqual(widths, [true, true, true]);
  assert.ok(s.requests.length >= 1);
  for (const url of s.requests) assert.ok(url.startsWith(`${helper.url}/`) || /^(data|blob):/.test(url), `request to ${url}`);
  await s.close();
});

test('the browser-only build opens from disk without the flag, on its own file only', async () => {
  const s = await browser.openFile();
  const got = await s.evaluate(() => ({ target: window.QUOR_TARGET, version: OS.version, scheme: location.protocol }));
  assert.deepEqual(got, { target: undefined, version: VERSION, scheme: 'file:' });
  assert.deepEqual(await s.evaluate(loadFonts), FACES);
  const own = pathToFileURL(BROWSER_DOC).href;
  for (const url of s.requests) assert.ok(url === own || /^(data|blob):/.test(url), `request to ${url}`);
  await s.close();
});

test('a page test fails on a content security policy violation', async () => {
  const s = await browser.openHelper(helper);
  await s.evaluate(() => {
    const img = document.createElement('img');
    img.src = 'http://127.0.0.1:9/x.png';
    document.body.append(img);
    return new Promise((r) => { img.onerror = r; });
  });
  await assert.rejects(() => s.close(), /CSP violation: img-src/);
});
