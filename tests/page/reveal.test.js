'use strict';
// OS.reveal, the one rule for text a person approves, over the whole of Unicode: what
// may hide (control, format, separator, private-use, unassigned and default-ignorable
// characters, variation selectors, a second mark stacked on a character) always comes
// out as a mark that names it, and whatever it draws as itself draws ink in the card's
// font, looked at on a canvas plane by plane.
const { execFileSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { openDesk, withDesk, until } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// Drawing a character the first time costs the browser a font look-up, so the code points
// are shared out among this many pages, which work side by side.
const PAGES = 4;
const CHUNK = 0x4000;

// The planes some font here draws in: the system's (fontconfig's) and the page's own
// (Latin, in the first plane).
function planesInUse() {
  const planes = new Set([0]);
  const charsets = execFileSync('fc-list', ['--format', '%{charset}\n'], { encoding: 'utf8' });
  for (const range of charsets.split(/\s+/).filter(Boolean)) {
    const [from, to = from] = range.split('-').map((hex) => parseInt(hex, 16));
    for (let plane = from >> 16; plane <= to >> 16; plane++) planes.add(plane);
  }
  return [...planes].sort((a, b) => a - b);
}

// Runs fn on fresh desktops side by side, each with its share of the planes' code points
// as [from, to) runs; answers what each run gave, in order.
async function overPlanes(planes, fn) {
  const runs = planes.flatMap((p) => Array.from({ length: 0x10000 / CHUNK }, (_, i) => [p * 0x10000 + i * CHUNK, p * 0x10000 + (i + 1) * CHUNK]));
  const pages = await Promise.all(Array.from({ length: PAGES }, () => openDesk(browser, {})));
  try {
    const share = Math.ceil(runs.length / PAGES);
    const answers = await Promise.all(pages.map((s, k) => s.evaluate(fn, runs.slice(k * share, (k + 1) * share))));
    return answers.flat();
  } finally {
    for (const s of pages) await s.close();
  }
}

test('every character of the classes that can hide becomes a mark that names it, in every plane', async () => {
  const all = Array.from({ length: 17 }, (_, p) => p);
  const got = await overPlanes(all, (runs) => runs.map(([from, to]) => {
    const HIDES = /^[\p{Cc}\p{Cf}\p{Z}\p{Co}\p{Cn}\p{Cs}\p{Default_Ignorable_Code_Point}\p{Variation_Selector}]$/u;
    const COMBINING = /^\p{M}$/u;
    if (OS.reveal('a\u0301').join() !== 'a\u0301') return 'one combining mark does not ride on a letter';
    const cases = [];
    let text = '';
    for (let code = from; code < to; code++) {
      const c = String.fromCodePoint(code);
      if (c === '\n' || c === ' ') continue;
      // After a letter, where a combining character would ride on it.
      if (HIDES.test(c)) {
        text += 'x' + c;
        cases.push(code);
      }
      // The second mark on one letter.
      if (COMBINING.test(c)) {
        text += 'a\u0301' + c;
        cases.push(code);
      }
    }
    const marks = [];
    let plain = '';
    for (const node of OS.reveal(text)) {
      if (typeof node === 'string') plain += node;
      else marks.push(node.textContent);
    }
    const hex = (code) => 'U+' + code.toString(16).toUpperCase().padStart(4, '0');
    const named = (code, mark) => (code < 0x20 || code === 0x7F ? /^[A-Z]{2,3}[0-9]?$/.test(mark) : mark === hex(code));
    const wrong = cases.findIndex((code, i) => !named(code, marks[i]));
    if (wrong >= 0) return `${hex(cases[wrong])} shown as ${JSON.stringify(marks[wrong])}`;
    if (marks.length !== cases.length) return `${marks.length} marks for ${cases.length} characters`;
    plain = plain.replace(/x|a\u0301/g, '');
    if (plain) return 'drawn as themselves: ' + [...plain].slice(0, 20).map((c) => hex(c.codePointAt(0))).join(' ');
    return null;
  }));
  assert.deepEqual(got.filter(Boolean), []);
});

test("every character drawn as itself draws ink of its own in the card's font", async () => {
  const planes = planesInUse();
  const got = await overPlanes(planes, async (runs) => {
    await document.fonts.ready;
    const card = document.body.appendChild(OS.h('pre.as-code.rv-text', 'x'));
    const style = getComputedStyle(card);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    card.remove();
    const ctx = OS.h('canvas', { width: 64, height: 40 }).getContext('2d', { willReadFrequently: true });
    ctx.font = font;
    const drawing = (c) => {
      ctx.clearRect(0, 0, 64, 40);
      ctx.fillText(c, 20, 26);
      return ctx.getImageData(0, 0, 64, 40).data.filter((v, i) => i % 4 === 3);
    };
    // What the font draws for a glyph it lacks (a noncharacter no font maps) says
    // nothing about which character it stands for.
    const missing = drawing('\u{10FFFF}');
    const ink = (c) => {
      const alpha = drawing(c);
      return alpha.some((v) => v > 0) && alpha.some((v, i) => v !== missing[i]);
    };
    return runs.map(([from, to]) => {
      let text = '';
      for (let code = from; code < to; code++) text += 'x' + String.fromCodePoint(code);
      const drawn = [];
      for (const node of OS.reveal(text)) {
        if (typeof node === 'string') for (const c of node) if (c !== 'x' && c !== ' ' && c !== '\n') drawn.push(c);
      }
      return { drawn: drawn.length, blank: drawn.filter((c) => !ink(c)).map((c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase()) };
    });
  });
  const drawn = got.reduce((n, r) => n + r.drawn, 0);
  assert.ok(drawn > 1000, `letters and symbols are drawn as themselves (${drawn})`);
  assert.deepEqual(got.flatMap((r) => r.blank), [], `planes ${planes.join(', ')}: drawn as itself, yet no ink or only the missing glyph's`);
});

test('a line holding only spaces and marks is a blank line; runs of them become one counted mark', () => withDesk(browser, {}, async (s) => {
  const shown = (text) => s.evaluate((text) => OS.reveal(text).map((n) => (typeof n === 'string' ? n : `[${n.textContent}]`)).join(''), text);
  assert.equal(await shown('echo hi\n\u2800\n  \u200B\n\n\u2800\nrm -rf ~'), 'echo hi[5 line breaks + 2 spaces + 2 × U+2800 + 1 × U+200B]\nrm -rf ~');
  assert.equal(await shown('a\n\u2800\nb'), 'a\n[U+2800]\nb', 'one such line stays as it is');
  assert.equal(await shown('a' + '       \u2800'.repeat(3) + 'b'), 'a       [U+2800]       [U+2800]       [U+2800]b');
  // The edges: seven spaces stay, eight are a mark; one blank line stays, two are a mark.
  assert.equal(await shown('a' + ' '.repeat(7) + 'b' + ' '.repeat(8) + 'c'), 'a       b[8 spaces]c');
  assert.equal(await shown('a\n\nb\n\n\nc'), 'a\n\nb[3 line breaks]\nc');
  assert.deepEqual(await s.evaluate(() => ['x', 'x\ny'].map(OS.reveal.size)), ['1 character, 1 line', '3 characters, 2 lines']);
}));

test('what the canvas says is remembered only from a loaded font on a canvas that shows what was drawn', () => withDesk(browser, {}, async (s) => {
  const shown = () => s.evaluate(() => OS.reveal('café ok').map((n) => (typeof n === 'string' ? n : `[${n.textContent}]`)).join(''));
  await s.evaluate(() => {
    window.fontsCheck = document.fonts.check;
    window.readBack = CanvasRenderingContext2D.prototype.getImageData;
    document.fonts.check = () => false;
  });
  assert.equal(await shown(), 'café ok', 'while the font loads');
  // As a privacy setting may: what scripts read back is blank. Only ASCII is drawn then,
  // and é is asked again, not taken from the look before the font had loaded.
  await s.evaluate(() => {
    document.fonts.check = window.fontsCheck;
    CanvasRenderingContext2D.prototype.getImageData = function (x, y, w, h) { return new ImageData(w, h); };
  });
  assert.equal(await shown(), 'caf[U+00E9] ok');
  await s.evaluate(() => { CanvasRenderingContext2D.prototype.getImageData = window.readBack; });
  assert.equal(await shown(), 'café ok', 'a blank canvas is not believed for later');
}));

test('an approving button wakes a moment after it appears, once its box has been drawn and seen to its end', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    const box = (lines, hidden = true) => document.body.appendChild(OS.h('pre.as-code.rv-text', { hidden }, OS.reveal('x\n'.repeat(lines))));
    Object.assign(window, { short: box(2), long: box(100), shortYes: OS.h('button'), longYes: OS.h('button'), shownYes: OS.h('button') });
    OS.reveal.guard(window.shortYes, [window.short]);
    OS.reveal.guard(window.longYes, [window.long]);
    OS.reveal.guard(window.shownYes, [box(2, false)]);
  });
  const asleep = () => s.evaluate(() => [window.shortYes.disabled, window.longYes.disabled]);
  assert.deepEqual(await asleep(), [true, true]);
  await s.clock.runFor(399);
  assert.equal(await s.evaluate(() => window.shownYes.disabled), true, 'a box in view, 399 ms after it appeared');
  await s.clock.runFor(1);
  assert.equal(await s.evaluate(() => window.shownYes.disabled), false, 'at 400 ms');
  assert.deepEqual(await asleep(), [true, true], 'a box not drawn (its window rolled up) has not been seen');
  await s.evaluate(() => { window.short.hidden = false; window.long.hidden = false; });
  await until(s, () => !window.shortYes.disabled, undefined, { what: 'the short box seen' });
  assert.deepEqual(await asleep(), [false, true]);
  await s.evaluate(() => { window.long.scrollTop = window.long.scrollHeight; });
  await until(s, () => !window.longYes.disabled, undefined, { what: 'the long box seen to its end' });
}));

test('in every box to approve, a space where a line wraps keeps its room: "/ tmp" cannot wrap to look like "/tmp"', () => withDesk(browser, {}, async (s) => {
  const got = await s.evaluate(async () => {
    await document.fonts.ready;
    // Each box in the parent its app draws it in, whose width is set.
    const boxes = {
      card: OS.h('div', [OS.h('pre.as-code.rv-text')]),
      path: OS.h('div.as-card-q', [OS.h('code.as-card-path.rv-text')]),
      step: OS.h('div.as-step', [OS.h('code.rv-text')]),
      runBar: OS.h('div.term-ask', [OS.h('code.term-ask-line.rv-text')]),
      typeIt: OS.h('div.aip-acts', [OS.h('code.aip-cmd.rv-text')]),
    };
    const at = (node, i) => {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      return range.getBoundingClientRect();
    };
    const out = {};
    for (const [name, parent] of Object.entries(boxes)) {
      document.body.append(parent);
      parent.style.position = 'static';
      const box = parent.querySelector('.rv-text');
      // Room for twenty characters of its font.
      box.textContent = 'a'.repeat(20);
      const width = at(box.firstChild, 19).right - at(box.firstChild, 0).left;
      const style = getComputedStyle(box);
      const frame = style.display === 'inline' ? 0
        : box.offsetWidth - box.clientWidth + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
      parent.style.boxSizing = 'content-box';
      parent.style.padding = '0';
      parent.style.width = width + frame + 0.5 + 'px';
      box.textContent = '';
      box.append(...OS.reveal('a'.repeat(20) + ' tmp'));
      const a = at(box.firstChild, 0);
      const t = at(box.firstChild, 21);
      out[name] = t.top > a.top && t.left - a.left > width / 40;
      parent.remove();
    }
    return out;
  });
  assert.deepEqual(got, { card: true, path: true, step: true, runBar: true, typeIt: true }, 'true where " tmp" begins its line with the space');
}));

test('a box taller than the log around it is seen once every row of it has shown there, at its start and at its end', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    const lines = (n) => OS.reveal(Array.from({ length: n }, (_, i) => 'line ' + i).join('\n'));
    const log = (box) => {
      const el = document.body.appendChild(OS.h('div', [OS.h('p', { text: 'before' }), box, OS.h('p', { text: 'after' })]));
      Object.assign(el.style, { position: 'fixed', top: '0', left: '0', width: '300px', height: '100px', overflow: 'auto' });
      return el;
    };
    // One that fits itself, and one that scrolls itself too.
    const boxes = [OS.h('pre.as-code.rv-text', {}, lines(12)), OS.h('pre.as-code.rv-text', {}, lines(40))];
    Object.assign(window, { boxes, logs: boxes.map(log), yes: [OS.h('button'), OS.h('button')], scrolled: 0 });
    for (const el of [...window.logs, boxes[1]]) el.addEventListener('scroll', () => { window.scrolled++; });
    boxes.forEach((box, k) => OS.reveal.guard(window.yes[k], [box]));
  });
  let scrolled = 0;
  // Sets the scroll of the log (or the box) k, and waits for the page to have seen it.
  const scroll = async (k, to, what = 'logs') => {
    const moved = await s.evaluate(([k, to, what]) => {
      const el = window[what][k];
      const before = el.scrollTop;
      el.scrollTop = to === 'end' ? el.scrollHeight : to;
      return el.scrollTop !== before;
    }, [k, to, what]);
    if (moved) await until(s, (n) => window.scrolled >= n, ++scrolled, { what: `scroll ${scrolled} seen` });
  };
  // Scrolls the log k from its top to its end as a person does, a little at a time.
  const walk = async (k) => {
    const most = await s.evaluate((k) => window.logs[k].scrollHeight - window.logs[k].clientHeight, k);
    for (let y = 0; y < most; y += 40) await scroll(k, y);
    await scroll(k, 'end');
  };
  const asleep = () => s.evaluate(() => window.yes.map((b) => b.disabled));
  await s.clock.runFor(400);
  assert.deepEqual(await asleep(), [true, true], 'the logs show only the top of each box');
  await scroll(0, 'end');
  await scroll(1, 'end');
  assert.deepEqual(await asleep(), [true, true], 'a jump from the top of a box to its end leaves its middle unseen');
  await walk(0);
  await walk(1);
  assert.deepEqual(await asleep(), [false, true], 'every row of the box that fits itself has shown; the other has shown its start only');
  await scroll(1, 'end', 'boxes');
  assert.deepEqual(await asleep(), [false, true], 'scrolled to its end, it shows only its bottom rows through the log');
  await walk(1);
  assert.deepEqual(await asleep(), [false, false]);
}));
