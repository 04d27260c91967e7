// OS.editor: a real textarea does all typing, selection, input methods, clipboard and
// undo; under it a <pre> draws the same text in colour. Both share font, size and line
// height, the textarea's text is transparent but its caret is not, and the textarea
// grows to fit its text so that one outer box scrolls every layer together.

const LINE_H = 20; // px; the stylesheet's line height for gutter, layer and textarea
const PAD_TOP = 8; // px above the first line
const INDENT = '    ';
const NAV_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', 'Enter']);

function lineCount(text) {
  let n = 1;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function lineNumbers(count) {
  const list = new Array(count);
  for (let i = 0; i < count; i++) list[i] = i + 1;
  return list.join('\n');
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
    drawn: null, // the text the layer shows
    lines: 0,
    frame: 0,
    charW: 0,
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

  ed.watch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => schedule(ed)) : null;
  if (ed.watch) ed.watch.observe(ed.scroll);
  draw(ed);

  return {
    value: () => ta.value,
    set(text, lang) {
      if (lang !== undefined) ed.lang = knownLang(lang);
      ta.value = String(text === undefined || text === null ? '' : text);
      ta.setSelectionRange(0, 0);
      ed.scroll.scrollTop = 0;
      ed.scroll.scrollLeft = 0;
      ed.drawn = null;
      cancelFrame(ed);
      draw(ed);
      caret(ed);
    },
    lang(id) {
      if (id !== undefined) {
        ed.lang = knownLang(id);
        ed.drawn = null;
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

function draw(ed) {
  ed.frame = 0;
  const text = ed.ta.value;
  if (text !== ed.drawn) {
    // The extra line break gives an empty last line its height.
    ed.hl.innerHTML = highlight(text, ed.lang) + '\n';
    ed.drawn = text;
    const count = lineCount(text);
    if (count !== ed.lines || !ed.gutter.firstChild) {
      ed.gutter.textContent = lineNumbers(count);
      ed.lines = count;
    }
  }
  fitTextarea(ed);
  moveBand(ed);
}

// The textarea as large as its text or the box, whichever is larger, so it never
// scrolls on its own. The coloured layer and the gutter keep the box's scroll extent
// while the textarea is measured at zero size.
function fitTextarea(ed) {
  const ta = ed.ta;
  ta.style.height = '0px';
  ta.style.width = '0px';
  const height = Math.max(ed.scroll.clientHeight, ta.scrollHeight);
  const width = Math.max(ed.scroll.clientWidth - ed.gutter.offsetWidth, ta.scrollWidth);
  ta.style.height = height + 'px';
  ta.style.width = width + 'px';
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
