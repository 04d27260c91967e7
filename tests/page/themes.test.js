'use strict';
// Themes, pixel icons and the layout tokens, in a real browser.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');

const TOKENS = ['--bg', '--text', '--muted', '--line', '--accent', '--accent-2', '--on-accent', '--win', '--win-2',
  '--bar', '--title', '--title-active', '--dock', '--pop', '--tile', '--radius', '--radius-sm', '--blur',
  '--shadow-win', '--shadow-active', '--shadow-pop', '--ok', '--warn', '--bad', '--font-ui', '--font-display',
  '--font-mono', '--title-font'];

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const withPage = (fn, opts) => browser.withFile(fn, opts);

test('every theme sets all 28 tokens, and switching leaves nothing of the last one', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    const root = document.documentElement;
    const read = (names) => Object.fromEntries(names.map((n) => [n, root.style.getPropertyValue(n)]));
    const out = {};
    // Every order of switching ends on each theme once, from each other theme.
    for (const from of OS.themes) {
      for (const to of OS.themes) {
        OS.applyTheme(from.id);
        const t = OS.applyTheme(to.id);
        const now = read(Object.keys(to.vars));
        const wrong = Object.keys(to.vars).filter((n) => now[n] !== to.vars[n]);
        out[`${from.id}>${to.id}`] = { same: t === to, wrong, theme: root.dataset.theme, scheme: root.style.colorScheme };
      }
    }
    return {
      ids: OS.themes.map((t) => t.id),
      names: OS.themes.map((t) => Object.keys(t.vars)),
      out,
      inline: root.style.length,
      body: getComputedStyle(document.body).backgroundColor,
    };
  });
  assert.deepEqual(got.ids, ['corvane', 'sunset', 'phosphor', 'bone', 'gloss']);
  for (const names of got.names) assert.deepEqual([...names].sort(), [...TOKENS].sort());
  for (const [pair, r] of Object.entries(got.out)) {
    const to = pair.split('>')[1];
    assert.deepEqual(r, { same: true, wrong: [], theme: to, scheme: to === 'bone' ? 'light' : 'dark' }, pair);
  }
  assert.equal(got.inline, 29); // the 28 tokens and color-scheme
  assert.equal(got.body, 'rgb(6, 19, 31)'); // gloss, the last applied, reaches the stylesheet
}));

test('an unknown theme falls back to corvane; names follow the language', () => withPage(async (s) => {
  const got = await s.evaluate(() => {
    OS.applyTheme('bone');
    const t = OS.applyTheme('no-such');
    const root = document.documentElement;
    const names = [];
    for (const lang of ['en', 'es', 'de']) {
      OS.state.lang = lang;
      names.push(OS.themeName(OS.theme('phosphor')));
    }
    return {
      id: t.id, theme: root.dataset.theme, bg: root.style.getPropertyValue('--bg'), scheme: root.style.colorScheme,
      names, none: OS.themeName(null), lookup: [OS.theme('gloss').id, OS.theme('Gloss'), OS.theme(undefined)],
    };
  });
  assert.deepEqual(got, {
    id: 'corvane', theme: 'corvane', bg: '#050706', scheme: 'dark',
    names: ['Phosphor', 'Fósforo', 'Phosphor'], none: '', lookup: ['gloss', null, null],
  });
}));

test('start-up applies the stored theme', () => withPage(async (s) => {
  const got = await s.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.style.getPropertyValue('--text')]);
  assert.deepEqual(got, ['phosphor', '#5CFF9D']);
}, { storage: { theme: 'phosphor' } }));

test('the dock is 84px high at 760px wide and 92px at 761px', async () => {
  for (const [width, dock] of [[760, '84px'], [761, '92px']]) {
    await withPage(async (s) => {
      const got = await s.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--dock-h').trim());
      assert.equal(got, dock, `at ${width}px`);
    }, { viewport: { width, height: 700 } });
  }
});

test('OS.pix writes one path per colour key from runs of pixels', () => withPage(async (s) => {
  const got = await s.evaluate(() => [
    OS.pix(['#.##']),
    OS.pix(['o#', '#x', '>', '..'], 'Mixed'),
    OS.pix(['...', '.']),
    OS.pix(['#'], '<b class="x">Tom & Jerry\'s</b>'),
    OS.pix(['# #'], ''),
  ]);
  assert.deepEqual(got, [
    '<svg viewBox="0 0 4 1" shape-rendering="crispEdges" aria-hidden="true" focusable="false"><path fill="var(--ic1, currentColor)" d="M0 0h1v1h-1zM2 0h2v1h-2z"/></svg>',
    '<svg viewBox="0 0 2 4" shape-rendering="crispEdges" role="img" aria-label="Mixed" focusable="false">' +
      '<path fill="var(--ic2, var(--accent))" d="M0 0h1v1h-1z"/>' +
      '<path fill="var(--ic1, currentColor)" d="M1 0h1v1h-1zM0 1h1v1h-1z"/>' +
      '<path fill="var(--ic3, var(--accent-2))" d="M1 1h1v1h-1z"/>' +
      '<path fill="currentColor" d="M0 2h1v1h-1z"/></svg>',
    '<svg viewBox="0 0 3 2" shape-rendering="crispEdges" aria-hidden="true" focusable="false"></svg>',
    '<svg viewBox="0 0 1 1" shape-rendering="crispEdges" role="img" aria-label="&lt;b class=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/b&gt;" focusable="false"><path fill="var(--ic1, currentColor)" d="M0 0h1v1h-1z"/></svg>',
    '<svg viewBox="0 0 3 1" shape-rendering="crispEdges" aria-hidden="true" focusable="false"><path fill="var(--ic1, currentColor)" d="M0 0h1v1h-1zM2 0h1v1h-1z"/></svg>',
  ]);
}));

// Redraws an SVG's paths as rows of the given characters, one per fill.
function redraw(svg, keyOf) {
  const box = /viewBox="0 0 (\d+) (\d+)"/.exec(svg);
  const w = Number(box[1]);
  const h = Number(box[2]);
  const grid = Array.from({ length: h }, () => Array(w).fill('.'));
  for (const m of svg.matchAll(/<path ([^>]*)\/>/g)) {
    const key = keyOf(m[1]);
    const d = /d="([^"]*)"/.exec(m[1])[1];
    for (const r of d.matchAll(/M(\d+) (\d+)h(\d+)v1h-(\d+)z/g)) {
      assert.equal(r[3], r[4]);
      for (let i = 0; i < Number(r[3]); i++) {
        const row = grid[Number(r[2])];
        assert.equal(row[Number(r[1]) + i], '.', 'pixel drawn twice');
        row[Number(r[1]) + i] = key;
      }
    }
  }
  return grid.map((r) => r.join(''));
}

test('the skull and the ready-made icons cover exactly the pixels of their drawings', () => withPage(async (s) => {
  const got = await s.evaluate(() => ({ skull: OS.skull(), extra: OS.skull('wall-x'), icons: OS.icons }));
  assert.match(got.skull, /^<svg class="skull" viewBox="0 0 14 15" shape-rendering="crispEdges" aria-hidden="true" focusable="false">/);
  assert.match(got.extra, /^<svg class="skull wall-x" /);
  assert.match(got.skull, /<path class="skull-bone" fill="var\(--skull-bone, currentColor\)" d="[^"]+"\/><path class="skull-eye" fill="var\(--skull-eye, var\(--accent\)\)" d="[^"]+"\/><\/svg>$/);
  const part = (attrs) => (attrs.includes('skull-bone') ? '#' : 'o');
  assert.deepEqual(redraw(got.skull, part), [
    '...########...',
    '.############.',
    '##############',
    '##############',
    '#o...####....#',
    '#.o..####....#',
    '#..o.####....#',
    '#.o..####....#',
    '#o...####oooo#',
    '######..######',
    '.#####..#####.',
    '..##########..',
    '..#.#.##.#.#..',
    '..#.#.##.#.#..',
    '..#........#..',
  ]);
  assert.equal(got.icons.about, got.skull);
  const key = (attrs) => ({ 'var(--ic1, currentColor)': '#', 'var(--ic2, var(--accent))': 'o', 'var(--ic3, var(--accent-2))': 'x' })[/fill="([^"]*)"/.exec(attrs)[1]];
  assert.deepEqual(redraw(got.icons.monitor, key), ['#.........oo', '#.........oo', '#......oo.oo', '#......oo.oo', '#...oo.oo.oo', '#...oo.oo.oo', '#.x.oo.oo.oo', '############']);
  assert.deepEqual(redraw(got.icons.palette, key), ['..######..', '.#......#.', '#.oo..xx.#', '#.oo..xx.#', '#......###', '#.##..#...', '.#....#...', '..####....']);
  assert.deepEqual(Object.keys(got.icons).sort(), ['about', 'monitor', 'palette', 'power', 'reboot', 'settings', 'terminal']);
  for (const name of ['terminal', 'settings', 'power', 'reboot']) assert.match(got.icons[name], /aria-hidden="true"/);
}));
