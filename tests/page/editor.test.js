'use strict';
// The desktop's code editor and its colouring, on the browser-only build: colouring per
// language with markup in the input kept as text, the language of a file name, the
// editing keys, find, undo in one step, one draw per frame, and the plain big file.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser');
const { withDesk } = require('../lib/desk');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const FRAME = 17;

// An editor in a fixed box of its own, as window.ed; window.changes counts onChange.
function mount(s, { text = '', lang = 'text' } = {}) {
  return s.evaluate(([text, lang]) => {
    const box = document.body.appendChild(OS.h('div#edbox', { style: { position: 'fixed', left: '0', top: '0', width: '640px', height: '400px', zIndex: '9000' } }));
    window.changes = 0;
    window.saved = null;
    window.ed = OS.editor(box, { text, lang, onChange: () => { window.changes++; }, onSave: (t) => { window.saved = t; } });
    window.ed.focus();
  }, [text, lang]);
}

const state = (s) => s.evaluate(() => {
  const ta = window.ed.textarea;
  return { text: ta.value, sel: [ta.selectionStart, ta.selectionEnd] };
});

test('colouring: each language over a table of snippets, markup in the input coming out as text', () => withDesk(browser, {}, async (s) => {
  const cases = [
    ['js', 'const foo = bar(1) // x',
      '<i class="t-k">const</i> foo <i class="t-o">=</i> <i class="t-f">bar</i><i class="t-o">(</i><i class="t-n">1</i><i class="t-o">)</i> <i class="t-c">// x</i>'],
    ['js', 'Foo FOO `a${b}` "s\\"" 0x1F',
      '<i class="t-t">Foo</i> FOO <i class="t-s">`a${b}`</i> <i class="t-s">"s\\""</i> <i class="t-n">0x1F</i>'],
    ['js', 'go() /* open\nstill',
      '<i class="t-f">go</i><i class="t-o">(</i><i class="t-o">)</i> <i class="t-c">/* open\nstill</i>'],
    ['ts', 'let x: Type = null;',
      '<i class="t-k">let</i> x<i class="t-o">:</i> <i class="t-t">Type</i> <i class="t-o">=</i> <i class="t-l">null</i><i class="t-o">;</i>'],
    ['py', 'def run:\n  r"""doc\nmore',
      '<i class="t-k">def</i> <i class="t-f">run</i><i class="t-o">:</i>\n  <i class="t-s">r"""doc\nmore</i>'],
    ['py', '@dec.x # c\nNone',
      '<i class="t-m">@dec.x</i> <i class="t-c"># c</i>\n<i class="t-l">None</i>'],
    ['rust', "println!(r#\"a\"#, b'x') #[derive(D)] 'a",
      '<i class="t-f">println!</i><i class="t-o">(</i><i class="t-s">r#"a"#</i><i class="t-o">,</i> <i class="t-s">b\'x\'</i><i class="t-o">)</i> <i class="t-m">#[derive(D)]</i> <i class="t-m">\'a</i>'],
    ['php', '<?php $n = "x"; # c',
      '<i class="t-k">&lt;?php</i> <i class="t-v">$n</i> <i class="t-o">=</i> <i class="t-s">"x"</i><i class="t-o">;</i> <i class="t-c"># c</i>'],
    ['sh', 'echo $HOME ${X} $1; fi',
      'echo <i class="t-v">$HOME</i> <i class="t-v">${X}</i> <i class="t-v">$1</i><i class="t-o">;</i> <i class="t-k">fi</i>'],
    ['css', '.a { color: #fff; margin: -1.5rem; } @media',
      '<i class="t-f">.a</i> <i class="t-o">{</i> <i class="t-p">color</i><i class="t-o">:</i> <i class="t-n">#fff</i><i class="t-o">;</i> <i class="t-p">margin</i><i class="t-o">:</i> <i class="t-n">-1.5rem</i><i class="t-o">;</i> <i class="t-o">}</i> <i class="t-k">@media</i>'],
    ['json', '{"k": [-2.5e3, true, "v"]}',
      '<i class="t-o">{</i><i class="t-p">"k"</i><i class="t-o">:</i> <i class="t-o">[</i><i class="t-n">-2.5e3</i><i class="t-o">,</i> <i class="t-l">true</i><i class="t-o">,</i> <i class="t-s">"v"</i><i class="t-o">]</i><i class="t-o">}</i>'],
    ['html', '<a href="x">&amp; 3 if</a>',
      '<i class="t-k">&lt;a</i> <i class="t-p">href</i><i class="t-o">=</i><i class="t-s">"x"</i><i class="t-k">&gt;</i><i class="t-n">&amp;amp;</i> <i class="t-o">3</i> if<i class="t-k">&lt;/a</i><i class="t-k">&gt;</i>'],
    ['md', '# T\n- **b** `c` <x>\n> q',
      '<i class="t-k"># T</i>\n<i class="t-n">- </i><i class="t-f">**b**</i> <i class="t-s">`c`</i> <i class="t-o">&lt;</i>x<i class="t-o">&gt;</i>\n<i class="t-c">&gt; q</i>'],
    ['text', '<b onclick="x">&</b>', '&lt;b onclick="x"&gt;&amp;&lt;/b&gt;'],
    ['nope', '<i>', '&lt;i&gt;'],
  ];
  const got = await s.evaluate((list) => list.map(([lang, text]) => OS.editor.highlight(text, lang)), cases);
  cases.forEach(([lang, text, want], i) => assert.equal(got[i], want, `${lang}: ${text}`));

  // Past the limit nothing is coloured, and still nothing becomes markup.
  const big = await s.evaluate(() => {
    const over = 'const <b> = 1;\n'.repeat(Math.ceil(409601 / 15)).slice(0, 409601);
    const at = 'const x = 1;\n'.repeat(31507).slice(0, 409600);
    return { over: OS.editor.highlight(over, 'js').includes('<'), at: OS.editor.highlight(at, 'js').includes('<i class="t-k">') };
  });
  assert.deepEqual(big, { over: false, at: true });
}));

test('the language of a file name, and its display name', () => withDesk(browser, {}, async (s) => {
  const names = ['Makefile', '.bashrc', 'config.yaml', 'notes', 'a/b.TSX', 'x.mjs', 'lib.rs', 'page.svg', 'README.markdown', 'a.b.json', 'odd.xyz'];
  const got = await s.evaluate((list) => ({
    langs: list.map((n) => OS.editor.langFor(n)),
    names: ['js', 'ts', 'rust', 'md', 'text', 'zz'].map((id) => OS.editor.langName(id)),
  }), names);
  assert.deepEqual(got.langs, ['sh', 'sh', 'sh', 'text', 'ts', 'js', 'rust', 'html', 'md', 'json', 'text']);
  assert.deepEqual(got.names, ['JavaScript', 'TypeScript', 'Rust', 'Markdown', 'Text', 'zz']);
}));

test('the editing keys', () => withDesk(browser, {}, async (s) => {
  // [what, text, lang, selection, key, text after, selection after]
  const cases = [
    ['Tab indents the non-empty lines of a block', 'a\n\nc\nd', 'js', [0, 4], 'Tab', '    a\n\n    c\nd', [0, 12]],
    ['a block ending just after a line break stops on the line before', 'a\nb\n', 'js', [0, 4], 'Tab', '    a\n    b\n', [0, 11]],
    ['Tab without a line break inserts four spaces', 'ab', 'js', [1, 1], 'Tab', 'a    b', [5, 5]],
    ['Shift+Tab takes off a tab or up to four spaces', '\tx\n      y', 'js', [0, 9], 'Shift+Tab', 'x\n  y', [0, 5]],
    ['Enter keeps the indent and adds one after a colon', '  if x:  ', 'py', [9, 9], 'Enter', '  if x:  \n      ', [16, 16]],
    ['Enter after an opening bracket', 'f(', 'js', [2, 2], 'Enter', 'f(\n    ', [7, 7]],
    ['Enter in the middle of a plain line', '  ab', 'js', [3, 3], 'Enter', '  a\n  b', [6, 6]],
    ['comment toggles Python lines on', 'x = 1  # note\n\n  y', 'py', [0, 18], 'Control+/', '# x = 1  # note\n\n  # y', [0, 22]],
    ['and off again, the second # kept', '# x = 1  # note\n\n  # y', 'py', [0, 22], 'Control+/', 'x = 1  # note\n\n  y', [0, 18]],
    ['a mixed block is commented, not uncommented', '// a\nb', 'js', [0, 6], 'Control+/', '// // a\n// b', [0, 12]],
    ['CSS comments wrap each line', 'a { b: c }', 'css', [0, 0], 'Control+/', '/* a { b: c } */', [0, 16]],
    ['and unwrap', '/* a { b: c } */', 'css', [3, 3], 'Control+/', 'a { b: c }', [0, 10]],
    ['HTML comments', '  <p>x</p>', 'html', [4, 4], 'Control+/', '  <!-- <p>x</p> -->', [0, 19]],
    ['no marker, nothing happens', 'plain', 'text', [2, 2], 'Control+/', 'plain', [2, 2]],
    ['Markdown has no marker', '# head', 'md', [2, 2], 'Control+/', '# head', [2, 2]],
  ];
  await mount(s);
  for (const [what, text, lang, sel, key, after, selAfter] of cases) {
    await s.evaluate(([text, lang, sel]) => {
      window.ed.set(text, lang);
      window.ed.textarea.setSelectionRange(sel[0], sel[1]);
      window.ed.focus();
    }, [text, lang, sel]);
    await s.page.keyboard.press(key);
    assert.deepEqual(await state(s), { text: after, sel: selAfter }, what);
  }
}));

test('an indent of a block is one step of undo, and typing follows it', () => withDesk(browser, {}, async (s) => {
  await mount(s, { text: 'one\ntwo\nthree', lang: 'js' });
  await s.evaluate(() => window.ed.textarea.setSelectionRange(0, 13));
  await s.page.keyboard.press('Tab');
  assert.equal((await state(s)).text, '    one\n    two\n    three');
  await s.page.keyboard.press('Control+z');
  assert.equal((await state(s)).text, 'one\ntwo\nthree');
  await s.page.keyboard.press('Control+Shift+z');
  assert.equal((await state(s)).text, '    one\n    two\n    three');
  assert.ok(await s.evaluate(() => window.changes) >= 3, 'every change reaches onChange');
  await s.page.keyboard.press('Control+s');
  assert.equal(await s.evaluate(() => window.saved), '    one\n    two\n    three');
}));

test('find counts overlapping matches, walks them both ways and wraps', () => withDesk(browser, {}, async (s) => {
  await mount(s, { text: 'aaaa\nxAAx\n' });
  const look = () => s.evaluate(() => ({
    info: document.querySelector('.ed-find-info').textContent,
    sel: [window.ed.textarea.selectionStart, window.ed.textarea.selectionEnd],
    open: !document.querySelector('.ed-find').hidden,
    focus: document.activeElement.className,
  }));
  await s.evaluate(() => window.ed.textarea.setSelectionRange(0, 0));
  await s.page.keyboard.press('Control+f');
  assert.deepEqual(await look(), { info: '', sel: [0, 0], open: true, focus: 'ed-find-in' });
  await s.page.keyboard.type('aa');
  assert.deepEqual(await look(), { info: '4 matches', sel: [0, 2], open: true, focus: 'ed-find-in' });
  const steps = [['Enter', [2, 4]], ['Enter', [6, 8]], ['Enter', [0, 2]], ['Shift+Enter', [6, 8]], ['Shift+Enter', [2, 4]]];
  for (const [key, sel] of steps) {
    await s.page.keyboard.press(key);
    assert.deepEqual((await look()).sel, sel, key);
  }
  await s.page.keyboard.press('Backspace');
  await s.page.keyboard.press('Backspace');
  await s.page.keyboard.type('zz');
  assert.equal((await look()).info, 'no match');
  await s.page.keyboard.press('Escape');
  // Backspacing to "a" found the "a" at the selection's start; "zz" then moved nothing.
  assert.deepEqual(await look(), { info: 'no match', sel: [2, 3], open: false, focus: 'ed-ta' });

  // A selection on one line becomes the query, selected, ready to be typed over.
  await s.evaluate(() => window.ed.textarea.setSelectionRange(6, 8));
  await s.evaluate(() => window.ed.find());
  assert.deepEqual(await s.evaluate(() => {
    const box = document.querySelector('.ed-find-in');
    return [box.value, box.selectionStart, box.selectionEnd];
  }), ['AA', 0, 2]);
  assert.equal((await look()).info, '4 matches');
}));

test('at most one draw per frame, however fast the input', () => withDesk(browser, {}, async (s) => {
  await mount(s, { text: '', lang: 'js' });
  await s.clock.runFor(FRAME);
  await s.evaluate(() => {
    const hl = document.querySelector('.ed-hl');
    const own = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
    window.draws = 0;
    Object.defineProperty(hl, 'innerHTML', { get: own.get, set(v) { window.draws++; own.set.call(this, v); }, configurable: true });
  });
  await s.page.keyboard.type('let a');
  assert.equal(await s.evaluate(() => window.draws), 0, 'nothing drawn before the frame');
  await s.clock.runFor(FRAME);
  assert.equal(await s.evaluate(() => window.draws), 1);
  assert.match(await s.evaluate(() => document.querySelector('.ed-hl').innerHTML), /<i class="t-k">let<\/i> a/);
  await s.clock.runFor(FRAME * 3);
  assert.equal(await s.evaluate(() => window.draws), 1, 'no draw without a change');
}));

test('lang recolours at the next frame; set with a language switches both at once', () => withDesk(browser, {}, async (s) => {
  await mount(s, { text: 'def f(): pass', lang: 'text' });
  const layer = () => s.evaluate(() => document.querySelector('.ed-hl').innerHTML);
  assert.equal(await layer(), 'def f(): pass');
  assert.equal(await s.evaluate(() => window.ed.lang('py')), 'py');
  assert.equal(await layer(), 'def f(): pass', 'not before the frame');
  await s.clock.runFor(FRAME);
  assert.match(await layer(), /^<i class="t-k">def<\/i> <i class="t-f">f<\/i>/);
  await s.evaluate(() => window.ed.set('let x', 'js'));
  assert.equal(await layer(), '<i class="t-k">let</i> x');
  assert.equal(await s.evaluate(() => window.ed.lang('klingon')), 'text', 'an unknown language is plain text');
}));

test('a 500,000-character file is drawn plain, with every line numbered', () => withDesk(browser, {}, async (s) => {
  const got = await s.evaluate(() => {
    const text = 'const value = 12345; // a line of code\n'.repeat(12821).slice(0, 500000);
    const box = document.body.appendChild(OS.h('div', { style: { position: 'fixed', inset: '0', zIndex: '9000' } }));
    const ed = OS.editor(box, { text, lang: 'js' });
    const gutter = box.querySelector('.ed-gutter').textContent.split('\n');
    const hl = box.querySelector('.ed-hl');
    return {
      coloured: hl.querySelectorAll('i').length,
      drawn: hl.textContent.length > 0 && text.startsWith(hl.textContent),
      lines: gutter.length,
      last: gutter[gutter.length - 1],
      expected: text.split('\n').length,
      ta: box.querySelector('.ed-ta').offsetHeight >= text.split('\n').length * 20,
      value: ed.value() === text,
    };
  });
  assert.deepEqual(got, { coloured: 0, drawn: true, lines: got.expected, last: String(got.expected), expected: 12821, ta: true, value: true });
}));

test('a big coloured file: edits far apart recolour exactly as a fresh colouring would, scrolling draws what comes into sight', () => withDesk(browser, {}, async (s) => {
  await s.evaluate(() => {
    const unit = 'function f(a) { return "s" + 1; } // c\n';
    window.big = unit.repeat(9000); // 9,000 lines, under the colouring limit
    const box = document.body.appendChild(OS.h('div#edbox', { style: { position: 'fixed', left: '0', top: '0', width: '640px', height: '400px', zIndex: '9000' } }));
    window.ed = OS.editor(box, { text: window.big, lang: 'js' });
  });
  // The layer against a fresh colouring of the same lines.
  const agrees = () => s.evaluate(() => {
    const hl = document.querySelector('#edbox .ed-hl');
    const text = window.ed.value();
    const shift = Number((/translateY\((\d+)px\)/.exec(hl.style.transform) || [0, 0])[1]) / 20;
    const lines = text.split('\n');
    const fresh = document.createElement('pre');
    fresh.innerHTML = OS.editor.highlight(text, 'js');
    const full = fresh.innerHTML;
    // The fresh markup of the whole text holds the layer's lines as one piece.
    return { shift, inFull: full.includes(hl.innerHTML), starts: lines.slice(shift).join('\n').startsWith(hl.textContent) };
  });
  assert.deepEqual(await agrees(), { shift: 0, inFull: true, starts: true });
  const edit = async (at, insert) => {
    await s.evaluate(([at, insert]) => {
      const ta = window.ed.textarea;
      ta.setSelectionRange(at, at);
      ta.focus({ preventScroll: true });
      document.execCommand('insertText', false, insert);
    }, [at, insert]);
    await s.clock.runFor(FRAME);
  };
  await edit(0, '/* open ');        // a comment that now runs to the end of the text
  assert.equal(await s.evaluate(() => document.querySelectorAll('#edbox .ed-hl i:not(.t-c)').length), 0, 'all comment from there on');
  await edit(8, '*/ ');             // and closed again
  assert.deepEqual(await agrees(), { shift: 0, inFull: true, starts: true });
  await s.evaluate(() => { document.querySelector('#edbox .ed-scroll').scrollTop = 20 * 6000; });
  await s.evaluate(() => document.querySelector('#edbox .ed-scroll').dispatchEvent(new Event('scroll')));
  await s.clock.runFor(FRAME);
  const far = await agrees();
  assert.ok(far.shift > 5000 && far.inFull && far.starts, JSON.stringify(far));
  await edit(await s.evaluate(() => window.big.length - 5), 'x("');
  const end = await agrees();
  assert.ok(end.inFull && end.starts, 'an edit at the end, while the start is out of sight');
}));

test('read-only: typing and the edit keys change nothing', () => withDesk(browser, {}, async (s) => {
  await mount(s, { text: 'a\nb', lang: 'py' });
  await s.evaluate(() => {
    window.ed.readOnly(true);
    window.ed.textarea.setSelectionRange(0, 3);
    window.ed.focus();
  });
  for (const key of ['Tab', 'Enter', 'Control+/', 'x']) await s.page.keyboard.press(key);
  assert.equal((await state(s)).text, 'a\nb');
  await s.evaluate(() => window.ed.destroy());
  assert.equal(await s.evaluate(() => document.querySelectorAll('#edbox .ed').length), 0);
}));
