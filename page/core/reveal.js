// Text a person approves before it runs or is written (a Terminal line, a file's text, a
// path), shown so that every character of it is seen, in the order it is typed.
//
// The rule is an allow-list: a character is drawn as itself only when it visibly takes
// its own room. That is a letter, number, punctuation mark or symbol that draws ink of
// its own in the boxes' font (one combining mark may ride on it), the ASCII space and
// the line feed. Everything else becomes a small named mark: control characters by name,
// the rest by code (format characters, other spaces, private-use, unassigned and
// default-ignorable characters, variation selectors, letters and symbols that draw
// nothing or only the font's box for a missing glyph, a second mark stacked on one
// character). Long runs of spaces and of blank lines become one counted mark, so that
// padding cannot push the end of a text out of sight.
//
// OS.reveal.guard keeps the button that approves asleep until the whole text has been in
// view, and for a moment after it appears.
(function () {
  'use strict';

  // The names of the control characters, by code (DEL last).
  const CONTROL_NAMES = ['NUL', 'SOH', 'STX', 'ETX', 'EOT', 'ENQ', 'ACK', 'BEL', 'BS', 'TAB', 'LF', 'VT', 'FF', 'CR', 'SO', 'SI',
    'DLE', 'DC1', 'DC2', 'DC3', 'DC4', 'NAK', 'SYN', 'ETB', 'CAN', 'EM', 'SUB', 'ESC', 'FS', 'GS', 'RS', 'US', 'DEL'];
  // What may be drawn as itself, if it draws ink.
  const BASE = /^[\p{L}\p{N}\p{P}\p{S}]$/u;
  const COMBINING = /^\p{M}$/u;
  // Meant to draw nothing wherever it is (variation selectors among them), whatever a
  // font happens to put there.
  const IGNORABLE = /^\p{Default_Ignorable_Code_Point}$/u;
  // When the canvas cannot be trusted, only these are taken as drawn.
  const ASCII_INK = /^[!-~]$/;
  // Spaces in a row from this many on become one mark.
  const SPACE_RUN = 8;
  // Blank lines in a row (after a line feed) from this many on become one mark.
  const BLANK_RUN = 2;

  function count(n) {
    return n.toLocaleString(OS.state.lang === 'es' ? 'es-ES' : 'en-US');
  }

  function mark(text) {
    return OS.h('span.rv-mark', { text });
  }

  function name(c) {
    const code = c.codePointAt(0);
    if (code < 0x20) return CONTROL_NAMES[code];
    if (code === 0x7F) return CONTROL_NAMES[32];
    return 'U+' + code.toString(16).toUpperCase().padStart(4, '0');
  }

  // ---- ink: what the boxes' font really draws, looked at once on a canvas ----

  // Each character is drawn alone in a cell of its own (clipped, so a wide glyph cannot
  // lend ink to its neighbour), many cells to a canvas, and read back in one go.
  const CELL = { px: 24, w: 72, h: 48, x: 24, y: 34, cols: 32, rows: 8 };
  // A noncharacter no font maps: what the font draws for a glyph it does not have.
  const MISSING = '\u{10FFFF}';
  // An anti-aliased edge is not ink; a glyph's stroke is.
  const INK_ALPHA = 64;
  const known = new Map(); // font → Map(character → drawn)
  let ctx = null;

  function boxFont() {
    const family = getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim();
    return CELL.px + 'px ' + (family || 'monospace');
  }

  // Draws chars in cells on the canvas; answers a function giving the alpha of cell k.
  function draw(chars, font) {
    if (!ctx) ctx = OS.h('canvas', { width: CELL.w * CELL.cols, height: CELL.h * CELL.rows }).getContext('2d', { willReadFrequently: true });
    ctx.clearRect(0, 0, CELL.w * CELL.cols, CELL.h * CELL.rows);
    ctx.font = font;
    ctx.fillStyle = '#000';
    chars.forEach((c, k) => {
      const x = (k % CELL.cols) * CELL.w;
      const y = Math.floor(k / CELL.cols) * CELL.h;
      ctx.save();
      ctx.beginPath();
      ctx.rect(x, y, CELL.w, CELL.h);
      ctx.clip();
      ctx.fillText(c, x + CELL.x, y + CELL.y);
      ctx.restore();
    });
    const width = CELL.w * CELL.cols;
    const data = ctx.getImageData(0, 0, width, CELL.h * Math.ceil(chars.length / CELL.cols)).data;
    // The alpha of cell k, row by row.
    return (k) => {
      const alpha = new Uint8Array(CELL.w * CELL.h);
      const x0 = (k % CELL.cols) * CELL.w;
      const y0 = Math.floor(k / CELL.cols) * CELL.h;
      let n = 0;
      for (let y = y0; y < y0 + CELL.h; y++) {
        for (let i = (y * width + x0) * 4 + 3, end = i + CELL.w * 4; i < end; i += 4) alpha[n++] = data[i];
      }
      return alpha;
    };
  }

  function inked(alpha) {
    for (const a of alpha) if (a >= INK_ALPHA) return true;
    return false;
  }

  function same(a, b) {
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // What chars draw, as a map, and whether the canvas told the truth. One that shows ink
  // for a space, or none (or the missing box) for a letter, does not (a privacy setting
  // can blank or blur what scripts read back): then only printable ASCII counts as drawn.
  function look(chars, font) {
    const probe = draw([MISSING, ' ', 'M'], font);
    const missing = probe(0);
    const truthful = !inked(probe(1)) && inked(probe(2)) && !same(probe(2), missing);
    const answers = new Map();
    const batch = CELL.cols * CELL.rows;
    for (let i = 0; i < chars.length; i += batch) {
      const part = chars.slice(i, i + batch);
      const cell = truthful ? draw(part, font) : null;
      part.forEach((c, k) => {
        if (!truthful) return answers.set(c, ASCII_INK.test(c));
        const alpha = cell(k);
        return answers.set(c, inked(alpha) && !same(alpha, missing));
      });
    }
    return { answers, truthful };
  }

  // Whether each character of s is drawn as itself where it may be: the question for
  // every character the text holds, asked of the canvas at once. Answers are remembered
  // only from a loaded font on a truthful canvas; others serve this text alone.
  function drawnIn(s) {
    const font = boxFont();
    if (!known.has(font)) known.set(font, new Map());
    const kept = known.get(font);
    const fresh = new Set();
    for (const c of s) {
      if (!kept.has(c) && !IGNORABLE.test(c) && (BASE.test(c) || COMBINING.test(c))) fresh.add(c);
    }
    if (!fresh.size) return (c) => kept.get(c) === true;
    const loaded = !document.fonts || document.fonts.check(font);
    if (!loaded) document.fonts.load(font).catch(() => {});
    const { answers, truthful } = look([...fresh], font);
    if (loaded && truthful) for (const [c, drawn] of answers) kept.set(c, drawn);
    return (c) => (answers.has(c) ? answers.get(c) : kept.get(c) === true);
  }

  // ---- the text as nodes ----

  // From the line feed at i: the lines after it that hold nothing drawn as itself (only
  // spaces and what becomes marks), each ended by a line feed. Answers where such a run
  // ends and what it held, or null when it is shorter than BLANK_RUN lines.
  function blankLines(s, i, drawn) {
    let end = i + 1;
    let lines = 0;
    let spaces = 0;
    const hidden = new Map(); // mark name → count, in the order first met
    for (let at = end; at < s.length;) {
      let j = at;
      let lineSpaces = 0;
      const lineHidden = [];
      let blank = true;
      while (j < s.length && s[j] !== '\n') {
        const c = String.fromCodePoint(s.codePointAt(j));
        if (c === ' ') lineSpaces++;
        else if (drawn(c) && !COMBINING.test(c)) { blank = false; break; }
        else lineHidden.push(name(c));
        j += c.length;
      }
      if (!blank || j >= s.length) break;
      lines++;
      spaces += lineSpaces;
      for (const n of lineHidden) hidden.set(n, (hidden.get(n) || 0) + 1);
      at = end = j + 1;
    }
    return lines >= BLANK_RUN ? { end, breaks: lines + 1, spaces, hidden } : null;
  }

  // The text as nodes for OS.h: plain strings, and marks (span.rv-mark) in place of what
  // would not show. Line feeds stay line breaks; a run of blank lines becomes a mark and
  // one line break.
  function reveal(text) {
    const s = String(text);
    const drawn = drawnIn(s);
    const out = [];
    let plain = '';
    const put = (node) => {
      if (plain) out.push(plain);
      plain = '';
      out.push(node);
    };
    let carrier = false; // the last character was drawn as itself and carries no mark yet
    for (let i = 0; i < s.length;) {
      const c = String.fromCodePoint(s.codePointAt(i));
      if (c === '\n') {
        const run = blankLines(s, i, drawn);
        if (run) {
          const words = [OS.t('reveal.breaks', { n: count(run.breaks) })];
          if (run.spaces) words.push(OS.t('reveal.spaces', { n: count(run.spaces) }));
          for (const [what, n] of run.hidden) words.push(count(n) + ' × ' + what);
          put(mark(words.join(' + ')));
        }
        plain += '\n';
        i = run ? run.end : i + 1;
        carrier = false;
        continue;
      }
      if (c === ' ') {
        let j = i;
        while (s[j] === ' ') j++;
        if (j - i >= SPACE_RUN) put(mark(OS.t('reveal.spaces', { n: count(j - i) })));
        else plain += s.slice(i, j);
        i = j;
        carrier = false;
        continue;
      }
      i += c.length;
      const combining = COMBINING.test(c);
      if (drawn(c) && (!combining || carrier)) {
        plain += c;
        carrier = !combining;
      } else {
        put(mark(name(c)));
        carrier = false;
      }
    }
    if (plain) out.push(plain);
    return out;
  }

  // How long the text is: its characters and its lines, in words.
  function size(text) {
    const s = String(text);
    const chars = Array.from(s).length;
    const lines = s.split('\n').length;
    return OS.t(chars === 1 ? 'reveal.char' : 'reveal.chars', { n: count(chars) }) + ', ' +
      OS.t(lines === 1 ? 'reveal.line' : 'reveal.lines', { n: count(lines) });
  }

  // ---- the button that approves ----

  // A new question waits this long before its button wakes, so that the second click of
  // a double click meant for the last one cannot answer it.
  const ARM_AFTER = 400; // ms

  // Rounding in the layout: an edge this near counts as shown.
  const SLACK = 1; // px

  // Where el shows through the boxes that scroll around it (the log of a window, an
  // answer panel): its rectangle, and the top and bottom of the part of it inside every
  // such box. Each such box is handed to watch, as its scrolling or a change of its size
  // shows more of el.
  function inView(el, watch) {
    const whole = el.getBoundingClientRect();
    let { top, bottom } = whole;
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (!/auto|scroll/.test(style.overflowX + style.overflowY)) continue;
      watch(up);
      const y = up.getBoundingClientRect().top + up.clientTop;
      top = Math.max(top, y);
      bottom = Math.min(bottom, y + up.clientHeight);
    }
    return { whole, top, bottom };
  }

  // Adds the rows from..to (px from a box's top edge) to pieces, the rows shown so far,
  // kept merged and in order.
  function add(pieces, from, to) {
    const all = [...pieces, [from, to]].sort((a, b) => a[0] - b[0]);
    pieces.length = 0;
    for (const [a, b] of all) {
      const last = pieces[pieces.length - 1];
      if (last && a <= last[1] + SLACK) last[1] = Math.max(last[1], b);
      else pieces.push([a, b]);
    }
  }

  function covers(pieces, height) {
    return pieces.length > 0 && pieces[0][0] <= SLACK && pieces[0][1] >= height - SLACK;
  }

  // Notes in state what of box has been in view: every row of it while it was scrolled
  // to its start, and every row while scrolled to its end (the two are one when it
  // fits). So a box taller than the log around it is seen once the log has shown all of
  // it, however the person scrolled. A box drawn anew at another height starts over; one
  // not drawn (in a rolled-up window) has no height, and is not seen.
  function glance(box, state, watch) {
    if (box.clientHeight === 0) return;
    // One the person must scroll takes the focus from Tab, so the keys can scroll it: not
    // every engine gives a scrolling box the focus on its own (WebKit, in the app's window).
    // As a stop of its own it needs a name that says what it is.
    if (box.scrollHeight > box.clientHeight + SLACK && !box.hasAttribute('tabindex')) {
      box.tabIndex = 0;
      box.setAttribute('role', 'region');
      box.setAttribute('aria-label', OS.t('reveal.box'));
    }
    const { whole, top, bottom } = inView(box, watch);
    if (whole.height !== state.height) Object.assign(state, { height: whole.height, start: [], end: [] });
    if (bottom <= top) return;
    if (box.scrollTop <= SLACK) add(state.start, top - whole.top, bottom - whole.top);
    if (Math.ceil(box.scrollTop) + box.clientHeight >= box.scrollHeight - SLACK) add(state.end, top - whole.top, bottom - whole.top);
  }

  // Keeps button disabled until each of boxes has been in view from its start to its end
  // (it fits, or the person scrolled it there, and whatever scrolls around it showed it)
  // and ARM_AFTER has passed. Answers { note, stop }: the note (span.rv-wait) says why it
  // waits, for the caller to place beside the button; stop() ends the watch, leaving the
  // button as it is, for a question answered otherwise. Boxes taken out of the page end
  // it too.
  function guard(button, boxes) {
    const note = OS.h('span.rv-wait', { hidden: true });
    const seen = new Map(boxes.map((box) => [box, { height: 0, start: [], end: [] }]));
    const scrollers = new Set();
    let early = true;
    let placed = false;
    let over = false;
    const watcher = new ResizeObserver(update);
    const timer = setTimeout(() => {
      early = false;
      update();
    }, ARM_AFTER);
    const watch = (scroller) => {
      if (over || scrollers.has(scroller)) return;
      scrollers.add(scroller);
      scroller.addEventListener('scroll', update, { passive: true });
      watcher.observe(scroller);
    };

    function update() {
      if (over) return;
      const here = boxes.some((box) => box.isConnected);
      if (placed && !here) return stop();
      placed = here;
      for (const [box, state] of seen) glance(box, state, watch);
      const whole = [...seen.values()].every((state) => covers(state.start, state.height) && covers(state.end, state.height));
      const why = early ? 'reveal.moment' : whole ? '' : 'reveal.readAll';
      button.disabled = !!why;
      note.textContent = why ? OS.t(why) : '';
      note.hidden = !why;
      if (!why) stop();
    }

    function stop() {
      over = true;
      clearTimeout(timer);
      watcher.disconnect();
      for (const box of [...boxes, ...scrollers]) box.removeEventListener('scroll', update);
      note.textContent = '';
      note.hidden = true;
    }

    for (const box of boxes) {
      box.addEventListener('scroll', update, { passive: true });
      watcher.observe(box);
    }
    update();
    return { note, stop };
  }

  reveal.size = size;
  reveal.guard = guard;
  OS.reveal = reveal;
})();
