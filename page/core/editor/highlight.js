// Colouring: one left-to-right pass over the text with anchored matches, cutting it into
// tokens, each plain or of one token class. As markup, every coloured token is an
// <i class="t-?">, and every piece of the text, coloured or not, is escaped first, so
// text never becomes markup.
//
// The editor keeps the tokens of its text and, after an edit, walks again only from a
// little before the change until the walk meets the old tokens again (see retokenize).

const IDENTIFIER = /[\p{L}_$][\p{L}\p{Nd}_$]*/uy;
const WHITE = /\s+/y;
const BEFORE_NAME = new Set(['fn', 'def', 'function']);
const TYPE_NAME = /^[A-Z][a-z]/;

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };

function escapeText(text) {
  return text.replace(/[&<>]/g, (c) => ESCAPES[c]);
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

// Tokens as three parallel lists: where each starts, its class ('' for plain), and
// whether it is an anchor: a rule's match or one character of punctuation, which neither
// depends on the word before it nor passes one on, so a walk can start or stop there.
function noTokens() {
  return { start: [], cls: [], anchor: [] };
}

// Walks the text from `at` (a token start) to its end, adding each token to `out`.
// Before each anchor, stop(at) may end the walk there; the position is returned.
function walk(text, lang, at, out, stop) {
  const n = text.length;
  let previous = '';
  const add = (start, cls, anchor) => {
    out.start.push(start);
    out.cls.push(cls);
    out.anchor.push(anchor);
  };
  while (at < n) {
    const hit = ruleAt(lang, text, at);
    if (hit) {
      if (stop && stop(at)) return at;
      add(at, hit[1], 1);
      at += hit[0].length;
      previous = '';
      continue;
    }
    const word = matchAt(IDENTIFIER, text, at);
    if (word) {
      add(at, wordClass(lang, word, text[at + word.length], previous), 0);
      at += word.length;
      previous = word;
      continue;
    }
    const blank = matchAt(WHITE, text, at);
    if (blank) {
      add(at, '', 0);
      at += blank.length;
      continue;
    }
    // Anything else, a digit where no rule takes it included, is one character of
    // punctuation (a whole code point, so a pair of surrogates is never split).
    if (stop && stop(at)) return at;
    add(at, 'o', 1);
    at += text.codePointAt(at) > 0xFFFF ? 2 : 1;
    previous = '';
  }
  return n;
}

// The tokens of a whole text, or null when it is not coloured at all.
function tokenize(text, id) {
  const lang = language(id);
  if (!lang || text.length > COLOUR_LIMIT) return null;
  const out = noTokens();
  walk(text, lang, 0, out, null);
  return out;
}

// First index whose value is greater than x, in an ascending list.
function upperBound(list, x) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// list with [from, to) replaced by items; in place unless items are too many to pass as
// arguments at once.
function replaceRange(list, from, to, items) {
  if (items.length > 10000) return list.slice(0, from).concat(items, list.slice(to));
  list.splice(from, to - from, ...items);
  return list;
}

// The tokens of `text`, made from those of `old` (changed in place): the walk starts at the last anchor before
// the line above the first change and stops at the first anchor past the change that the
// old walk also had (same text from there on, so the same tokens follow).
function retokenize(tokens, old, text, id) {
  const lang = language(id);
  if (!lang || text.length > COLOUR_LIMIT) return null;
  if (!tokens || old === null || old.length > COLOUR_LIMIT) return tokenize(text, id);
  const shorter = Math.min(old.length, text.length);
  let same = 0;
  while (same < shorter && old.charCodeAt(same) === text.charCodeAt(same)) same++;
  let tail = 0;
  while (tail < shorter - same && old.charCodeAt(old.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  const delta = text.length - old.length;

  // From the line above the change: a rule that looks ahead past a line end (a CSS
  // property's colon on the next line) sees the change too.
  let lineAbove = text.lastIndexOf('\n', same - 1);
  lineAbove = lineAbove <= 0 ? 0 : text.lastIndexOf('\n', lineAbove - 1) + 1;
  let k = upperBound(tokens.start, lineAbove) - 1;
  while (k > 0 && !tokens.anchor[k]) k--;
  if (k < 0) k = 0;
  const from = k === 0 ? 0 : tokens.start[k];

  // Past the change and one more character, so a rule that needs a line start sees the
  // same character before it.
  const settled = text.length - tail;
  const fresh = noTokens();
  let rejoin = -1;
  walk(text, lang, from, fresh, (at) => {
    if (at <= settled) return false;
    const i = upperBound(tokens.start, at - delta) - 1;
    if (i < 0 || tokens.start[i] !== at - delta || !tokens.anchor[i]) return false;
    rejoin = i;
    return true;
  });

  // In place: the tokens from k to the rejoin point give way to the fresh ones, and those
  // after them move by the change in length.
  const upTo = rejoin >= 0 ? rejoin : tokens.start.length;
  for (const key of ['start', 'cls', 'anchor']) tokens[key] = replaceRange(tokens[key], k, upTo, fresh[key]);
  if (delta) {
    for (let i = k + fresh.start.length; i < tokens.start.length; i++) tokens.start[i] += delta;
  }
  return tokens;
}

// Markup for the part [from, to) of a text with its tokens (null: plain).
function markup(text, tokens, from, to) {
  if (!tokens) return escapeText(text.slice(from, to));
  const out = [];
  const starts = tokens.start;
  let plainFrom = from;
  for (let i = Math.max(0, upperBound(starts, from) - 1); i < starts.length && starts[i] < to; i++) {
    const cls = tokens.cls[i];
    if (!cls) continue;
    const start = Math.max(starts[i], from);
    const end = Math.min(i + 1 < starts.length ? starts[i + 1] : text.length, to);
    if (start > plainFrom) out.push(escapeText(text.slice(plainFrom, start)));
    out.push('<i class="t-' + cls + '">' + escapeText(text.slice(start, end)) + '</i>');
    plainFrom = end;
  }
  if (to > plainFrom) out.push(escapeText(text.slice(plainFrom, to)));
  return out.join('');
}

function highlight(input, id) {
  const text = String(input === undefined || input === null ? '' : input);
  return markup(text, tokenize(text, id), 0, text.length);
}
