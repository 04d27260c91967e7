// A line that is about to be typed or run, shown so that every character a person
// approves is visible: control characters by name, characters that take no room or look
// like a plain space by their code, and long runs of blanks as one mark with their count,
// so that padding cannot push the end of a command out of sight or make one line look
// like two.
(function () {
  'use strict';

  // The names of the control characters, by code (DEL last).
  const CONTROL_NAMES = ['NUL', 'SOH', 'STX', 'ETX', 'EOT', 'ENQ', 'ACK', 'BEL', 'BS', 'TAB', 'LF', 'VT', 'FF', 'CR', 'SO', 'SI',
    'DLE', 'DC1', 'DC2', 'DC3', 'DC4', 'NAK', 'SYN', 'ETB', 'CAN', 'EM', 'SUB', 'ESC', 'FS', 'GS', 'RS', 'US', 'DEL'];
  // Characters a reader cannot tell apart from a space or from nothing: the 8-bit
  // controls, format characters (zero widths, direction overrides), line and paragraph
  // separators, the other spaces and the blank fillers.
  const HIDDEN = /[\p{Cf}\p{Zl}\p{Zp}\u0080-\u009F\u00A0\u034F\u115F\u1160\u1680\u2000-\u200A\u202F\u205F\u3000\u3164\uFFA0]/u;
  // Spaces in a row from this many on become one mark.
  const SPACE_RUN = 8;
  // A line feed followed by two or more lines holding nothing but spaces: blank lines
  // that could push what follows below the box's edge.
  const BLANK_LINES = /\n(?: *\n){2,}/y;
  const SPACES = / +/y;

  function count(n) {
    return n.toLocaleString(OS.state.lang === 'es' ? 'es-ES' : 'en-US');
  }

  function mark(text) {
    return OS.h('span.rv-mark', { text });
  }

  // The text as nodes for OS.h: plain strings, and marks (span.rv-mark) in place of what
  // would not show. Line feeds stay line breaks; a run of blank lines becomes a mark and
  // one line break.
  function reveal(text) {
    const s = String(text);
    const out = [];
    let plain = '';
    const flush = () => {
      if (plain) out.push(plain);
      plain = '';
    };
    for (let i = 0; i < s.length;) {
      BLANK_LINES.lastIndex = i;
      const blank = BLANK_LINES.exec(s);
      if (blank) {
        const breaks = blank[0].split('\n').length - 1;
        const spaces = blank[0].length - breaks;
        const words = [OS.t('reveal.breaks', { n: count(breaks) })];
        if (spaces) words.push(OS.t('reveal.spaces', { n: count(spaces) }));
        flush();
        out.push(mark(words.join(' + ')), '\n');
        i += blank[0].length;
        continue;
      }
      SPACES.lastIndex = i;
      const run = SPACES.exec(s);
      if (run && run[0].length >= SPACE_RUN) {
        flush();
        out.push(mark(OS.t('reveal.spaces', { n: count(run[0].length) })));
        i += run[0].length;
        continue;
      }
      const c = String.fromCodePoint(s.codePointAt(i));
      const code = c.codePointAt(0);
      i += c.length;
      if (code < 0x20 && c !== '\n') {
        flush();
        out.push(mark(CONTROL_NAMES[code]));
      } else if (code === 0x7F) {
        flush();
        out.push(mark(CONTROL_NAMES[32]));
      } else if (HIDDEN.test(c)) {
        flush();
        out.push(mark('U+' + code.toString(16).toUpperCase().padStart(4, '0')));
      } else {
        plain += c;
      }
    }
    flush();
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

  reveal.size = size;
  reveal.count = count;
  OS.reveal = reveal;
})();
