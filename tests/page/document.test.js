'use strict';
// The one document: what the assembler writes, and what the helper answers at /.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHelper, SECURITY_HEADERS, ROOT } = require('../lib/helper');
const { HELPER_DOC, BROWSER_DOC } = require('../lib/browser');
const build = require('../../page/build/assemble');

const POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; " +
  "font-src data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
const HEAD_POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; " +
  "font-src data:; connect-src 'self'; media-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

// The inline scripts of a document, in order.
function scriptTexts(doc) {
  return [...doc.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

let helper;
before(async () => { helper = await startHelper(); });
after(() => helper.stop());

test('GET / answers the built document byte for byte with exactly its headers', async () => {
  const res = await helper.request('GET', '/');
  assert.equal(res.status, 200);
  assert.ok(res.body.equals(fs.readFileSync(HELPER_DOC)), 'served bytes differ from build/page/corvane-os.html');
  const headers = res.rawHeaders.filter(([n]) => !['connection', 'content-length', 'date'].includes(n));
  assert.deepEqual(headers, [
    ['content-type', 'text/html; charset=utf-8'],
    ['content-security-policy', POLICY],
    ...SECURITY_HEADERS,
  ]);
  assert.equal(Buffer.byteLength(res.headers['content-security-policy']), 191);
  assert.equal(res.headers['content-length'], String(res.body.length));
});

test('GET / needs no token, but the guard still refuses a wrong host or a foreign origin', async () => {
  const head = await helper.request('HEAD', '/');
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  const host = await helper.request('GET', '/', { host: 'evil.example:80' });
  assert.equal(host.status, 421);
  const origin = await helper.request('GET', '/', { headers: { Origin: 'http://evil.example' } });
  assert.equal(origin.status, 403);
  assert.ok(!origin.text.includes('<!doctype'));
});

test('the build output is what the assembler makes from the sources now', () => {
  assert.equal(fs.readFileSync(HELPER_DOC, 'utf8'), build.assemble({ target: 'helper' }));
  assert.equal(fs.readFileSync(BROWSER_DOC, 'utf8'), build.assemble({ target: 'browser' }));
});

test('the scripts run in the fixed order, the build flag first and only in the helper build', () => {
  const doc = fs.readFileSync(HELPER_DOC, 'utf8');
  const expected = build.scripts({ target: 'helper' });
  assert.deepEqual(expected.map((s) => s.name).slice(0, 7),
    ['build-flag', 'vendor/xterm/xterm', 'vendor/xterm/addon-fit', 'core/os', 'core/i18n', 'core/reveal', 'core/themes']);
  assert.equal(expected[expected.length - 1].name, 'main');
  const found = scriptTexts(doc);
  assert.equal(found.length, expected.length);
  found.forEach((text, i) => assert.ok(text === expected[i].text, `script ${i + 1} is not ${expected[i].name}`));
  assert.equal(found[0], "window.QUOR_TARGET = 'helper';");

  const browserDoc = fs.readFileSync(BROWSER_DOC, 'utf8');
  assert.deepEqual(scriptTexts(browserDoc), found.slice(1));
  assert.equal(browserDoc, doc.replace("<script>window.QUOR_TARGET = 'helper';</script>\n", ''));
});

test('the skeleton: root attributes, head in order, one style, the root element', () => {
  const doc = fs.readFileSync(HELPER_DOC, 'utf8');
  assert.ok(doc.startsWith('<!doctype html>\n<html lang="en" data-theme="corvane">\n<head>\n<meta charset="utf-8">'));
  const head = doc.slice(0, doc.indexOf('<style>'));
  const order = ['<meta charset="utf-8">', '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="color-scheme" content="dark light">', '<title>Corvane OS</title>',
    `<meta http-equiv="Content-Security-Policy" content="${HEAD_POLICY}">`];
  let at = -1;
  for (const piece of order) {
    const next = head.indexOf(piece);
    assert.ok(next > at, `${piece} missing or out of order`);
    at = next;
  }
  assert.equal(doc.split('<style>').length, 2);
  assert.ok(/<body>\n<div id="os"><\/div>\n<script>/.test(doc));
  const version = fs.readFileSync(path.join(ROOT, 'VERSION'), 'utf8').trim();
  assert.ok(doc.includes(`version: '${version}'`));
  assert.ok(!doc.includes('@QUOR_VERSION@'));
});

test('the stylesheet keeps the licences: xterm first, then the fonts with the Open Font License', () => {
  const doc = fs.readFileSync(HELPER_DOC, 'utf8');
  const sheet = doc.slice(doc.indexOf('<style>'), doc.indexOf('</style>'));
  const xterm = sheet.indexOf('Copyright (c) 2014 The xterm.js authors');
  const ofl = sheet.indexOf('SIL OPEN FONT LICENSE Version 1.1');
  const face = sheet.indexOf('@font-face');
  assert.ok(xterm > 0 && xterm < ofl && ofl < face);
  for (const family of ['Big Shoulders', 'Geist Mono', 'Instrument Sans']) {
    assert.ok(sheet.includes(`font-family: '${family}';`), family);
  }
  assert.equal((sheet.match(/font-display: block;/g) || []).length, 5);
  assert.ok(!/url\((?!data:)/.test(sheet), 'a url() that is not a data address');
});

test('a source that would end its element early is refused', () => {
  const cases = [
    ['script', 'let a = "</script>";', /holds "<\/script"/],
    ['script', 'let a = "</SCRIPT >";', /holds "<\/SCRIPT"/],
    ['script', 'x = 1;\n// <!-- old\n', /a\.js:2: holds "<!--"/],
    ['style', 'a::after { content: "</style>"; }', /holds "<\/style"/],
    ['style', 'a::after { content: "</STYLE"; }', /holds "<\/STYLE"/],
  ];
  for (const [kind, text, message] of cases) {
    assert.throws(() => build.checkInline(kind, kind === 'script' ? 'a.js' : 'a.css', text), message, text);
  }
  // Harmless where it cannot end the element.
  assert.doesNotThrow(() => build.checkInline('style', 'a.css', '/* <!-- */ a { b: c }'));
  assert.doesNotThrow(() => build.checkInline('script', 'a.js', 'let s = "</style>";'));
});

test('the assembler refuses a page source holding </script and writes nothing', (t) => {
  const tmp = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'quor-page-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  fs.cpSync(path.join(ROOT, 'page'), path.join(tmp, 'page'), { recursive: true });
  fs.copyFileSync(path.join(ROOT, 'VERSION'), path.join(tmp, 'VERSION'));
  assert.doesNotThrow(() => build.assemble({ root: tmp }));
  fs.appendFileSync(path.join(tmp, 'page', 'core', 'themes.js'), '\n// see </script> in the docs\n');
  assert.throws(() => build.assemble({ root: tmp }), (e) => e instanceof build.BuildError && /core\/themes\.js:\d+: holds "<\/script"/.test(e.message));

  const { spawnSync } = require('node:child_process');
  const out = path.join(tmp, 'out');
  fs.cpSync(path.join(ROOT, 'page', 'build'), path.join(tmp, 'page', 'build'), { recursive: true });
  fs.symlinkSync(path.join(ROOT, 'node_modules'), path.join(tmp, 'node_modules'));
  const run = spawnSync(process.execPath, [path.join(tmp, 'page', 'build', 'assemble.js'), '--out', out], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^assemble: core\/themes\.js:\d+: holds "<\/script"/);
  assert.ok(!fs.existsSync(out));
});
