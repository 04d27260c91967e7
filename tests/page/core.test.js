'use strict';
// The core object in a real browser: storage, the DOM builder, events, the app
// registry and the word lookup. Runs against the browser-only build opened from disk.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withoutApps } = require('../lib/apps');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const withPage = (fn, opts) => browser.withFile(fn, opts);

test('OS.h builds elements from a spec, props and kids', () => withPage(async (s) => {
  const cases = await s.evaluate(() => {
    const show = (el) => ({
      tag: el.tagName.toLowerCase(),
      cls: el.className,
      id: el.id,
      html: el.innerHTML,
      kids: [...el.childNodes].map((n) => n.nodeType === 3 ? `#text:${n.data}` : n.tagName.toLowerCase()),
    });
    let clicks = 0;
    const btn = OS.h('button', { on: { click: () => { clicks++; } } });
    btn.click();
    const input = (props) => OS.h('input', props);
    return {
      tagged: show(OS.h('p.err', 'x')),
      bare: show(OS.h('.a.b#one#two')),
      upper: show(OS.h('SPAN.k')),
      malformed: [show(OS.h('p..x')), show(OS.h('p x')), show(OS.h('p.a b')), show(OS.h('9p')), show(OS.h(null))],
      kids: show(OS.h('div', ['a', 1, null, false, undefined])),
      nodeKid: show(OS.h('ul', OS.h('li', 'one'))),
      numberKid: show(OS.h('b', 7)),
      textKid: show(OS.h('b', {}, '<i>not markup</i>')),
      textProp: show(OS.h('b', { text: '<i>x</i>' })),
      htmlProp: show(OS.h('b', { html: '<i>x</i>' })),
      clicks,
      disabledFalse: input({ disabled: false }).disabled,
      disabledTrue: input({ disabled: true }).disabled,
      spellcheck: input({ spellcheck: false }).spellcheck,
      checkbox: (() => { const el = input({ type: 'checkbox', checked: true }); return [el.type, el.checked]; })(),
      skipped: (() => { const el = OS.h('div', { title: null, lang: undefined, 'data-x': false, 'aria-label': false }); return el.getAttributeNames(); })(),
      attrs: (() => { const el = OS.h('div', { 'data-n': 3, 'aria-hidden': true, title: 'a"b' }); return el.getAttributeNames().map((n) => [n, el.getAttribute(n)]); })(),
      // A text value never becomes a property, so markup in it stays an attribute.
      innerText: (() => { const el = OS.h('div', { innerHTML: '<b>x</b>' }); return [el.children.length, el.getAttribute('innerHTML')]; })(),
      styleObject: OS.h('div', { style: { color: 'red', marginTop: '3px' } }).getAttribute('style'),
      styleText: OS.h('div', { style: 'color: blue' }).getAttribute('style'),
      propsAsKids: show(OS.h('p', ['a', OS.h('b', 'c')])),
      tabIndex: OS.h('div', { tabIndex: 0 }).getAttribute('tabindex'),
    };
  });
  assert.deepEqual(cases.tagged, { tag: 'p', cls: 'err', id: '', html: 'x', kids: ['#text:x'] });
  assert.deepEqual(cases.bare, { tag: 'div', cls: 'a b', id: 'two', html: '', kids: [] });
  assert.deepEqual([cases.upper.tag, cases.upper.cls], ['span', 'k']);
  for (const m of cases.malformed) assert.deepEqual([m.tag, m.cls, m.id], ['div', '', '']);
  assert.deepEqual(cases.kids.kids, ['#text:a', '#text:1']);
  assert.deepEqual(cases.nodeKid.kids, ['li']);
  assert.deepEqual(cases.numberKid.kids, ['#text:7']);
  assert.deepEqual(cases.textKid.kids, ['#text:<i>not markup</i>']);
  assert.equal(cases.textProp.html, '&lt;i&gt;x&lt;/i&gt;');
  assert.equal(cases.htmlProp.html, '<i>x</i>');
  assert.equal(cases.clicks, 1);
  assert.equal(cases.disabledFalse, false);
  assert.equal(cases.disabledTrue, true);
  assert.equal(cases.spellcheck, false);
  assert.deepEqual(cases.checkbox, ['checkbox', true]);
  assert.deepEqual(cases.skipped, []);
  assert.deepEqual(cases.attrs, [['data-n', '3'], ['aria-hidden', ''], ['title', 'a"b']]);
  assert.deepEqual(cases.innerText, [0, '<b>x</b>']);
  assert.equal(cases.styleObject, 'color: red; margin-top: 3px;');
  assert.equal(cases.styleText, 'color: blue');
  assert.deepEqual(cases.propsAsKids.kids, ['#text:a', 'b']);
  assert.equal(cases.tabIndex, '0');
}));

test('OS.esc replaces the five markup characters', () => withPage(async (s) => {
  assert.equal(await s.evaluate(() => OS.esc(`<a href="x">Tom & Jerry's</a>`)),
    '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
  assert.equal(await s.evaluate(() => OS.esc(42)), '42');
}));

test('OS.store reads JSON under the quor. prefix and falls back on anything else', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    localStorage.setItem('quor.bad', '{not json');
    localStorage.setItem('quor.nul', 'null');
    localStorage.setItem('quor.zero', '0');
    localStorage.setItem('plain', '"no prefix"');
    OS.store.set('obj', { a: [1, 'two'] });
    const refused = Storage.prototype.setItem;
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    let threw = false;
    try { OS.store.set('lost', 1); } catch (e) { threw = true; }
    Storage.prototype.setItem = refused;
    const read = Storage.prototype.getItem;
    Storage.prototype.getItem = () => { throw new DOMException('denied', 'SecurityError'); };
    const unreadable = OS.store.get('obj', 'fallback');
    Storage.prototype.getItem = read;
    return {
      absent: OS.store.get('absent', 'fb'),
      bad: OS.store.get('bad', 'fb'),
      nul: OS.store.get('nul', 'fb'),
      zero: OS.store.get('zero', 'fb'),
      plain: OS.store.get('plain', 'fb'),
      raw: localStorage.getItem('quor.obj'),
      obj: OS.store.get('obj', null),
      lost: localStorage.getItem('quor.lost'),
      threw,
      unreadable,
    };
  });
  assert.deepEqual(got, {
    absent: 'fb', bad: 'fb', nul: null, zero: 0, plain: 'fb',
    raw: '{"a":[1,"two"]}', obj: { a: [1, 'two'] }, lost: null, threw: false, unreadable: 'fallback',
  });
}));

test('settings come from the store at load; OS.set stores and announces them in order', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const heard = [];
    OS.on('state', (d) => heard.push(['state', d.key, d.value]));
    OS.on('state:motion', (v) => heard.push(['state:motion', v]));
    OS.set('motion', false);
    return { initial: null, state: { ...OS.state }, stored: localStorage.getItem('quor.motion'), heard };
  });
  assert.deepEqual(got.state, { theme: 'bone', lang: 'es', blur: false, motion: false, widget: true, bootEveryStart: true });
  assert.equal(got.stored, 'false');
  assert.deepEqual(got.heard, [['state', 'motion', false], ['state:motion', false]]);
}, { storage: { theme: 'bone', lang: 'es', blur: false } }));

test('the event bus: copies its list per emit, stops at a throwing listener', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const log = [];
    OS.emit('nobody', 1);
    const late = (d) => log.push('late ' + d);
    const first = (d) => { log.push('first ' + d); OS.on('e', late); };
    OS.on('e', first);
    OS.emit('e', 1);            // late was added during this emit: not called yet
    OS.off('e', first);
    OS.emit('e', 2);            // late only
    const twice = () => log.push('twice');
    OS.on('t', twice); OS.on('t', twice);
    OS.emit('t');
    OS.off('t', twice);
    OS.emit('t');               // both entries removed
    OS.on('x', () => { throw new Error('boom'); });
    OS.on('x', () => log.push('after boom'));
    let caught = null;
    try { OS.emit('x'); } catch (e) { caught = e.message; }
    return { log, caught };
  });
  assert.deepEqual(got.log, ['first 1', 'late 2', 'twice', 'twice']);
  assert.equal(got.caught, 'boom');
}));

test('the app registry: defaults, errors, hidden apps and findApp', () => browser.withFile(async (s) => {
  const got = await s.evaluate(() => {
    const open = () => null;
    const term = OS.registerApp({ id: 'terminal', title: { en: 'Terminal', es: 'Terminal' }, aliases: ['term', 'shell'], open });
    OS.registerApp({ id: 'files', title: { en: 'Files', es: 'Archivos' }, open, category: 'system', size: { w: 1 } });
    OS.registerApp({ id: 'workbench', title: { en: 'Workbench' }, open });
    OS.registerApp({ id: 'monitor', title: { en: 'System Monitor', es: 'Monitor del sistema' }, open });
    OS.registerApp({ id: 'mail', title: 'Mail', open });
    OS.registerApp({ id: 'mail-message', title: 'Message', hidden: true, open });
    const errors = [];
    for (const def of [undefined, { open }, { id: 'x' }, { id: 'x', open: 'no' }, { id: 'terminal', open }]) {
      try { OS.registerApp(def); } catch (e) { errors.push(e.message); }
    }
    const find = (n) => { const a = OS.findApp(n); return a ? a.id : null; };
    const en = {
      term: find('term'), exact: find('  TERMINAL '), title: find('system monitor'), prefix: find('work'),
      shared: find('m'), sharedMail: find('mail'), hidden: find('mail-message'), hiddenPrefix: find('mail-m'),
      none: find('nope'), empty: find('   '), nothing: find(undefined), spanish: find('archivos'),
    };
    OS.state.lang = 'es';
    const es = { spanish: find('archivos'), monitor: find('monitor del'), title: OS.appTitle(OS.app('workbench')) };
    OS.state.lang = 'en';
    return {
      same: term === OS.app('terminal'),
      defaults: [term.category, JSON.stringify(term.size), OS.app('files').category, OS.app('files').size.w],
      visible: OS.apps().map((a) => a.id),
      all: OS.apps(true).map((a) => a.id),
      missing: OS.app('nope'),
      titles: [OS.appTitle(null), OS.appTitle(OS.app('mail')), OS.appTitle(OS.app('files'))],
      errors, en, es,
      laterHidden: (() => { OS.app('mail').hidden = true; return OS.apps().map((a) => a.id); })(),
    };
  });
  assert.equal(got.same, true);
  assert.deepEqual(got.defaults, ['apps', '{}', 'system', 1]);
  assert.deepEqual(got.visible, ['terminal', 'files', 'workbench', 'monitor', 'mail']);
  assert.deepEqual(got.all, ['terminal', 'files', 'workbench', 'monitor', 'mail', 'mail-message']);
  assert.equal(got.missing, null);
  assert.deepEqual(got.titles, ['', 'Mail', 'Files']);
  assert.deepEqual(got.errors, [
    'registerApp needs an id and open()', 'registerApp needs an id and open()',
    'registerApp needs an id and open()', 'registerApp needs an id and open()',
    'App already registered: terminal',
  ]);
  assert.deepEqual(got.en, {
    term: 'terminal', exact: 'terminal', title: 'monitor', prefix: 'workbench',
    shared: null, sharedMail: 'mail', hidden: 'mail-message', hiddenPrefix: 'mail-message',
    none: null, empty: null, nothing: null, spanish: null,
  });
  assert.deepEqual(got.es, { spanish: 'files', monitor: 'monitor', title: 'Workbench' });
  assert.deepEqual(got.laterHidden, ['terminal', 'files', 'workbench', 'monitor']);
}, { init: withoutApps() }));

test('OS.t looks words up in the current language and fills placeholders', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const run = (lang, key, values) => { OS.state.lang = lang; return OS.t(key, values); };
    return [
      run('en', 'cmd.opening', { app: 'Files' }),
      run('es', 'cmd.opening', { app: 'Files' }),
      run('en', 'nope.none'),
      run('es', 'nope.none'),
      run('en', 'launcher.ask'),
      run('en', 'launcher.ask', { other: 1 }),
      run('en', 'boot.cpu', { cores: 8, mem: '16 GB' }),
      run('fr', 'win.close'),
      run('en', 'cmd.opening', { app: '$& and $1 and $$' }),
      run('en', 'cmd.opening', { app: '{app}' }),
      run('en', '__proto__'),
      run('en', 'toString'),
      run('en', 'ai.q.explain'),
    ];
  });
  assert.deepEqual(got, [
    'opening Files',
    'abriendo Files',
    'nope.none',
    'nope.none',
    'Ask: {q}',
    'Ask: {q}',
    'Browser reports 8 cores, 16 GB memory',
    'Close',
    'opening $& and $1 and $$',
    'opening {app}',
    '__proto__',
    'toString',
    'Explain what this code does, briefly.',
  ]);
}));

test("a module's own small table: the current language, a missing key as itself, only the first placeholder filled", () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const t = OS.ownWords({ twice: ['{n} of {n}, $1', '{n} de {n}, $1'], __x: ['x', 'x'] });
    const run = (lang, key, values) => { OS.state.lang = lang; return t(key, values); };
    return [run('en', 'twice', { n: '$&' }), run('es', 'twice', { n: 2 }), run('fr', 'twice'), run('en', 'nope'), run('en', 'toString')];
  });
  assert.deepEqual(got, ['$& of {n}, $1', '2 de {n}, $1', '{n} of {n}, $1', 'nope', 'toString']);
}));

test('the word table: every entry has both languages and the same placeholders in each', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const bad = [];
    const names = (text) => (text.match(/\{[A-Za-z0-9_]+\}/g) || []).sort().join();
    for (const [key, pair] of Object.entries(OS.words)) {
      if (!/^[a-z]+\.[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*)?$/.test(key)) bad.push(`${key}: key`);
      if (!Array.isArray(pair) || pair.length !== 2 || !pair.every((x) => typeof x === 'string' && x)) bad.push(`${key}: pair`);
      else if (names(pair[0]) !== names(pair[1])) bad.push(`${key}: placeholders`);
    }
    return { bad, langs: OS.langs, placeholders: [...new Set(Object.values(OS.words).flatMap((p) => p[0].match(/\{[a-z]+\}/g) || []))].sort() };
  });
  assert.deepEqual(got.bad, []);
  assert.deepEqual(got.langs, [{ id: 'en', name: 'English' }, { id: 'es', name: 'Español' }]);
  const allowed = ['app', 'cmd', 'col', 'cores', 'ends', 'host', 'line', 'list', 'mem', 'n', 'name', 'os', 'path', 'q', 'shell'];
  for (const p of got.placeholders) assert.ok(allowed.includes(p.slice(1, -1)), p);
}));
