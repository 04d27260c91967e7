// Colouring: one left-to-right pass over the text with anchored matches, giving markup
// in which every run of a token class is an <i class="t-?">. Every piece of the text,
// coloured or not, is escaped before it is wrapped, so text never becomes markup.

const IDENTIFIER = /[\p{L}_$][\p{L}\p{Nd}_$]*/uy;
const WHITE = /\s+/y;
const BEFORE_NAME = new Set(['fn', 'def', 'function']);
const TYPE_NAME = /^[A-Z][a-z]/;

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };

function escapeText(text) {
  return text.replace(/[&<>]/g, (c) => ESCAPES[c]);
}

function token(cls, text) {
  return '<i class="t-' + cls + '">' + escapeText(text) + '</i>';
}

// The first rule that matches at least one character at `at`, as [text, class].
function ruleAt(lang, text, at) {
  const lineStart = at === 0 || text.charCodeAt(at - 1) === 10;
  for (const [pattern, cls, atLineStart] of lang.rules) {
    if (atLineStart && !lineStart) continue;
    pattern.lastIndex = at;
    const m = pattern.exec(text);
    if (m && m[0].length) return [m[0], cls];
  }
  return null;
}

function matchAt(pattern, text, at) {
  pattern.lastIndex = at;
  const m = pattern.exec(text);
  return m ? m[0] : '';
}

function wordClass(lang, word, next, previous) {
  if (lang.plainWords) return '';
  if (lang.keywords.has(word)) return 'k';
  if (lang.literals.has(word)) return 'l';
  if (next === '(' || BEFORE_NAME.has(previous)) return 'f';
  if (TYPE_NAME.test(word)) return 't';
  return '';
}

function highlight(input, id) {
  const text = String(input === undefined || input === null ? '' : input);
  const lang = language(id);
  if (!lang || text.length > COLOUR_LIMIT) return escapeText(text);
  const out = [];
  const n = text.length;
  let at = 0;
  let plainFrom = 0; // where the uncoloured run waiting to be written starts
  let previous = '';
  const colour = (cls, piece) => {
    if (at > plainFrom) out.push(escapeText(text.slice(plainFrom, at)));
    out.push(token(cls, piece));
    at += piece.length;
    plainFrom = at;
  };
  while (at < n) {
    const hit = ruleAt(lang, text, at);
    if (hit) {
      colour(hit[1], hit[0]);
      previous = '';
      continue;
    }
    const word = matchAt(IDENTIFIER, text, at);
    if (word) {
      const cls = wordClass(lang, word, text[at + word.length], previous);
      if (cls) colour(cls, word);
      else at += word.length;
      previous = word;
      continue;
    }
    const blank = matchAt(WHITE, text, at);
    if (blank) {
      at += blank.length;
      continue;
    }
    // Anything else, a digit where no rule takes it included, is one character of
    // punctuation (a whole code point, so a pair of surrogates is never split).
    const code = text.codePointAt(at);
    colour('o', String.fromCodePoint(code));
    previous = '';
  }
  if (n > plainFrom) out.push(escapeText(text.slice(plainFrom)));
  return out.join('');
}
