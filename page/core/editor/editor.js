// OS.editor: a real textarea does all typing, selection, input methods, clipboard and
// undo; under it a <pre> draws the same text in colour. Both share font, size and line
// height, the textarea's text is transparent but its caret is not, and the textarea is
// as large as its text so that one outer box scrolls every layer together.
//
// What keeps a big file quick: the colouring is kept as tokens and walked again only
// around a change (retokenize), the coloured layer holds only the lines in sight and a
// margin around them, and the textarea's size is worked out from the lines rather than
// measured, which would make the browser lay the whole text out once more.

const LINE_H = 20; // px; the stylesheet's line height for gutter, layer and textarea
const PAD_TOP = 8; // px above the first line
const PAD_SIDES = 32; // px, the layer's and the textarea's left and right padding
const MARGIN = 40; // lines drawn in colour above and below the ones in sight
const TAB = 4;
const INDENT = '    ';
const NAV_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', 'Enter']);
const WIDE = /[\t\u0080-\uffff]/;

function lineCount(text) {
  let n = 1;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function lineStarts(text) {
  const starts = [0];
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

function lineNumbers(count) {
  const list = new Array(count);
  for (let i = 0; i < count; i++) list[i] = i + 1;
  return list.join('\n');
}

// Columns a line takes: tabs to the next stop, and every character past ASCII counted
// as two, so the answer is never short of what the font draws.
function columns(text, from, to) {
  let col = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 9) col = (Math.floor(col / TAB) + 1) * TAB;
    else col += c < 0x80 ? 1 : 2;
  }
  return col;
}

function widestLine(text, starts) {
  const wide = WIDE.test(text);
  let widest = 0;
  for (let i = 0; i < starts.length; i++) {
    const end = i + 1 < starts.length ? starts[i + 1] - 1 : text.length;
    const length = end - starts[i];
    if (!wide) widest = Math.max(widest, length);
    else if (length * TAB > widest) widest = Math.max(widest, columns(text, starts[i], end));
  }
  return widest;
}

function knownLang(id) {
  return language(id) ? id : 'text';
}

function editor(container, options) {
  const opts = options || {};
  const h = OS.h;
  const ed = {
    opts,
    lang: knownLang(opts.lang),
    drawn: null, // the text the layer and the sizes were made for
    tokens: null,
    starts: [0],
    widest: 0, // columns of the widest line
    lines: 0,
    digits: 0,
    frame: 0,
    charW: 0,
    gutterW: 0,
    top: 0, // the box's scroll position, as its scroll events said
    boxW: 0,
    boxH: 0,
    taW: -1,
    taH: -1,
    painted: [-1, -1],
  };

  ed.ta = h('textarea.ed-ta', {
    spellcheck: false,
    autocapitalize: 'off',
    autocomplete: 'off',
    autocorrect: 'off',
    wrap: 'off',
    'aria-label': opts.label || 'Editor',
  });
  ed.hl = h('pre.ed-hl', { 'aria-hidden': 'true' });
  ed.band = h('div.ed-line', { 'aria-hidden': 'true' });
  ed.gutter = h('div.ed-gutter', { 'aria-hidden': 'true' });
  ed.stack = h('div.ed-stack', [ed.band, ed.hl, ed.ta]);
  ed.scroll = h('div.ed-scroll', [ed.gutter, ed.stack]);
  buildFind(ed);
  ed.root = h('div.ed', [ed.findBar, ed.scroll]);
  OS.focus.tabOut(ed.root);
  ed.ta.value = typeof opts.text === 'string' ? opts.text : '';
  container.appendChild(ed.root);

  const ta = ed.ta;
  ta.addEventListener('input', () => {
    schedule(ed);
    if (opts.onChange) opts.onChange(ta.value);
  });
  ta.addEventListener('keydown', (e) => onEditorKey(ed, e));
  ta.addEventListener('keyup', (e) => {
    caret(ed);
    if (NAV_KEYS.has(e.key)) reveal(ed);
  });
  for (const ev of ['click', 'select', 'focus']) ta.addEventListener(ev, () => caret(ed));
  ed.scroll.addEventListener('scroll', () => {
    ed.top = ed.scroll.scrollTop;
    if (!inSight(ed)) schedule(ed);
  });

  measureBox(ed);
  ed.watch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
    measureBox(ed);
    schedule(ed);
  }) : null;
  if (ed.watch) ed.watch.observe(ed.scroll);
  // The first measure may have used a fallback font.
  if (document.fonts && document.fonts.ready) {
    document.fonts.ready.then(() => {
      ed.charW = 0;
      schedule(ed);
    });
  }
  draw(ed);

  return {
    value: () => ta.value,
    set(text, lang) {
      if (lang !== undefined) ed.lang = knownLang(lang);
      ta.value = String(text === undefined || text === null ? '' : text);
      ta.setSelectionRange(0, 0);
      ed.scroll.scrollTop = 0;
      ed.scroll.scrollLeft = 0;
      ed.top = 0;
      ed.drawn = null;
      ed.tokens = null;
      cancelFrame(ed);
      draw(ed);
      caret(ed);
    },
    lang(id) {
      if (id !== undefined) {
        ed.lang = knownLang(id);
        ed.drawn = null;
        ed.tokens = null;
        schedule(ed);
      }
      return ed.lang;
    },
    focus() {
      ta.focus({ preventScroll: true });
    },
    find: () => openFind(ed),
    readOnly(flag) {
      ta.readOnly = !!flag;
    },
    destroy() {
      if (ed.watch) ed.watch.disconnect();
      cancelFrame(ed);
      ed.root.remove();
    },
    textarea: ta,
  };
}

// However fast the input comes, one draw per animation frame.
function schedule(ed) {
  if (!ed.frame) ed.frame = requestAnimationFrame(() => draw(ed));
}

function cancelFrame(ed) {
  if (ed.frame) cancelAnimationFrame(ed.frame);
  ed.frame = 0;
}

function measureBox(ed) {
  ed.boxW = ed.scroll.clientWidth;
  ed.boxH = ed.scroll.clientHeight;
}

function draw(ed) {
  ed.frame = 0;
  // Read now, not kept from the last scroll event: typing can move the box (to show the
  // caret) after that event and before this frame.
  ed.top = ed.scroll.scrollTop;
  const text = ed.ta.value;
  const changed = text !== ed.drawn;
  if (changed) {
    ed.tokens = retokenize(ed.tokens, ed.drawn, text, ed.lang);
    ed.drawn = text;
    ed.starts = lineStarts(text);
    ed.widest = widestLine(text, ed.starts);
    const count = ed.starts.length;
    if (count !== ed.lines || !ed.gutter.firstChild) {
      ed.gutter.textContent = lineNumbers(count);
      ed.lines = count;
      if (String(count).length !== ed.digits) {
        ed.digits = String(count).length;
        ed.gutterW = 0;
      }
    }
  }
  fitTextarea(ed);
  if (changed || !inSight(ed)) paint(ed);
  moveBand(ed);
}

// The lines in sight, by number from 0.
function sightLines(ed) {
  const last = ed.starts.length - 1;
  const first = Math.min(last, Math.max(0, Math.floor((ed.top - PAD_TOP) / LINE_H)));
  return [first, Math.min(last, Math.max(first, Math.ceil((ed.top + ed.boxH) / LINE_H)))];
}

function inSight(ed) {
  const [first, last] = sightLines(ed);
  return first >= ed.painted[0] && last <= ed.painted[1];
}

// The coloured layer holds the lines in sight and a margin, moved down to their place.
function paint(ed) {
  const [seenFirst, seenLast] = sightLines(ed);
  const last = ed.starts.length - 1;
  const first = Math.max(0, seenFirst - MARGIN);
  const end = Math.min(last, seenLast + MARGIN);
  const from = ed.starts[first];
  const to = end < last ? ed.starts[end + 1] : ed.drawn.length;
  ed.hl.innerHTML = markup(ed.drawn, ed.tokens, from, to);
  ed.hl.style.transform = first ? 'translateY(' + first * LINE_H + 'px)' : '';
  ed.painted = [first, end];
}

function charWidth(ed) {
  if (!ed.charW) {
    const ctx = document.createElement('canvas').getContext('2d');
    if (ctx) {
      ctx.font = getComputedStyle(ed.ta).font;
      ed.charW = ctx.measureText('0').width || 8;
    } else {
      ed.charW = 8;
    }
  }
  return ed.charW;
}

// The textarea as large as its text or the box, whichever is larger, so it never
// scrolls on its own; the text's size comes from its lines and the font's width.
function fitTextarea(ed) {
  if (!ed.gutterW) ed.gutterW = ed.gutter.offsetWidth;
  const height = Math.max(ed.boxH, ed.starts.length * LINE_H + 2 * PAD_TOP);
  const width = Math.max(ed.boxW - ed.gutterW, Math.ceil(ed.widest * charWidth(ed)) + PAD_SIDES + 2);
  if (height !== ed.taH) {
    ed.ta.style.height = height + 'px';
    ed.taH = height;
  }
  if (width !== ed.taW) {
    ed.ta.style.width = width + 'px';
    ed.taW = width;
  }
}

function caretOffset(ta) {
  return ta.selectionDirection === 'backward' ? ta.selectionStart : ta.selectionEnd;
}

function caretPlace(ed) {
  const ta = ed.ta;
  const at = caretOffset(ta);
  const before = ta.value.slice(0, at);
  return { line: lineCount(before), col: at - (before.lastIndexOf('\n') + 1) + 1 };
}

function moveBand(ed) {
  const { line } = caretPlace(ed);
  ed.band.style.transform = 'translateY(' + (line - 1) * LINE_H + 'px)';
  return line;
}

function caret(ed) {
  moveBand(ed);
  if (ed.opts.onCursor) {
    const place = caretPlace(ed);
    ed.opts.onCursor(place.line, place.col);
  }
}

// Scrolls the box so that the caret's line is in sight, with some room around it.
function reveal(ed) {
  const box = ed.scroll;
  const { line, col } = caretPlace(ed);
  const top = (line - 1) * LINE_H + PAD_TOP;
  if (top < box.scrollTop) box.scrollTop = top - 40;
  else if (top + 40 > box.scrollTop + box.clientHeight) box.scrollTop = top + 60 - box.clientHeight;
  // Sideways too, for a match far along a long line.
  const gutter = ed.gutter.offsetWidth;
  const left = 16 + (col - 1) * charWidth(ed);
  const seen = box.clientWidth - gutter;
  if (left < box.scrollLeft + 16) box.scrollLeft = Math.max(0, left - 40);
  else if (left + 40 > box.scrollLeft + seen) box.scrollLeft = left + 60 - seen;
}

editor.highlight = highlight;
editor.langFor = langFor;
editor.langName = langName;
OS.editor = editor;
