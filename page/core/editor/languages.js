// The languages the editor colours: per language id its display name, comment marker,
// token rules (tried in order at each position) and word lists; and which language a
// file name gets.

// Past this many UTF-16 units a text is drawn plain: colouring rebuilds the whole layer
// on every change, and a file this big would make typing lag.
const COLOUR_LIMIT = 400 * 1024;

// Written apart so that this script never holds the sequence that opens an HTML comment,
// which would change where the document's script element ends.
const HTML_OPEN = '<' + '!--';

// Token shapes several languages share. Every pattern is sticky: it matches only at the
// position it is given.
const DQ_STRING = /"(?:[^"\\\n]|\\[^\n])*"?/y;
const SQ_STRING = /'(?:[^'\\\n]|\\[^\n])*'?/y;
const NUMBER = /(?:0x[0-9a-fA-F_]+|0b[01_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?)[A-Za-z]*/y;
const SLASH_LINE = /\/\/[^\n]*/y;
const HASH_LINE = /#[^\n]*/y;
const C_BLOCK = /\/\*[\s\S]*?(?:\*\/|$)/y;

function words(list) {
  return new Set(list.split(' '));
}

const NONE = new Set();

// rules: [pattern, token class letter, only at the start of a line]
const JS = {
  name: 'JavaScript',
  comment: '//',
  rules: [
    [SLASH_LINE, 'c'],
    [C_BLOCK, 'c'],
    [/`(?:[^`\\]|\\[\s\S])*`?/y, 's'],
    [DQ_STRING, 's'],
    [SQ_STRING, 's'],
    [NUMBER, 'n'],
  ],
  keywords: words('break case catch class const continue debugger default delete do else export extends finally for ' +
    'from function if import in instanceof let new of return static super switch this throw try typeof var void while ' +
    'with yield async await as interface type enum implements private public protected readonly declare namespace ' +
    'abstract keyof'),
  literals: words('true false null undefined NaN Infinity'),
};

const PY_PREFIX = '[rbuRBUfF]{0,2}';

const LANGS = {
  js: JS,
  ts: Object.assign({}, JS, { name: 'TypeScript' }),
  py: {
    name: 'Python',
    comment: '#',
    rules: [
      [HASH_LINE, 'c'],
      [new RegExp(PY_PREFIX + `(?:"""[\\s\\S]*?(?:"""|$)|'''[\\s\\S]*?(?:'''|$))`, 'y'), 's'],
      [new RegExp(PY_PREFIX + DQ_STRING.source, 'y'), 's'],
      [new RegExp(PY_PREFIX + SQ_STRING.source, 'y'), 's'],
      [/@[\w.]+/y, 'm'],
      [NUMBER, 'n'],
    ],
    keywords: words('and as assert async await break class continue def del elif else except finally for from global ' +
      'if import in is lambda nonlocal not or pass raise return try while with yield match case self'),
    literals: words('True False None'),
  },
  rust: {
    name: 'Rust',
    comment: '//',
    rules: [
      [SLASH_LINE, 'c'],
      [C_BLOCK, 'c'],
      [/b?r#*"[^"]*(?:"#*)?/y, 's'],
      [/b?"(?:[^"\\]|\\[\s\S])*"?/y, 's'],
      [/b?'(?:[^'\\\n]|\\[^\n])'/y, 's'],
      [/'[a-z_]\w*/y, 'm'],
      [/[a-z_]\w*!/y, 'f'],
      [/#!?\[[^\]\n]*\]/y, 'm'],
      [NUMBER, 'n'],
    ],
    keywords: words('as async await break const continue crate dyn else enum extern fn for if impl in let loop match ' +
      'mod move mut pub ref return self Self static struct super trait type unsafe use where while'),
    literals: words('true false Some None Ok Err'),
  },
  php: {
    name: 'PHP',
    comment: '//',
    rules: [
      [/<\?php|<\?=|\?>/y, 'k'],
      [/(?:\/\/|#)[^\n]*/y, 'c'],
      [C_BLOCK, 'c'],
      [DQ_STRING, 's'],
      [SQ_STRING, 's'],
      [/\$[A-Za-z_][A-Za-z0-9_]*/y, 'v'],
      [NUMBER, 'n'],
    ],
    keywords: words('abstract and array as break callable case catch class clone const continue declare default do ' +
      'echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends final finally fn for ' +
      'foreach function global goto if implements include include_once instanceof insteadof interface isset list ' +
      'match namespace new or print private protected public readonly require require_once return static switch ' +
      'throw trait try unset use var while yield'),
    literals: words('true false null TRUE FALSE NULL'),
  },
  sh: {
    name: 'Shell',
    comment: '#',
    rules: [
      [HASH_LINE, 'c'],
      [DQ_STRING, 's'],
      [SQ_STRING, 's'],
      // A name runs to its end ($HOME whole); the special parameters are one character.
      [/\$\{[^}\n]*\}|\$(?:\w+|[@*#?$!-])/y, 'v'],
      [NUMBER, 'n'],
    ],
    keywords: words('if then else elif fi for while until do done case esac in function return local export readonly ' +
      'set unset shift exit break continue select time'),
    literals: words('true false'),
  },
  css: {
    name: 'CSS',
    comment: '/*',
    rules: [
      [C_BLOCK, 'c'],
      [DQ_STRING, 's'],
      [SQ_STRING, 's'],
      [/#[0-9a-fA-F]{3,8}\b/y, 'n'],
      [/@[\w-]+/y, 'k'],
      [/[\w-]+(?=\s*:(?!:))/y, 'p'],
      [/-?\d*\.?\d+(?:px|em|rem|%|vh|vw|s|ms|deg|fr|ch)?/y, 'n'],
      [/[.#][\w-]+/y, 'f'],
    ],
    keywords: words('important inherit initial unset none auto'),
    literals: NONE,
  },
  json: {
    name: 'JSON',
    comment: '',
    rules: [
      [/"(?:[^"\\\n]|\\[^\n])*"(?=\s*:)/y, 'p'],
      [DQ_STRING, 's'],
      [/-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y, 'n'],
    ],
    keywords: NONE,
    literals: words('true false null'),
  },
  html: {
    name: 'HTML',
    comment: HTML_OPEN,
    plainWords: true,
    rules: [
      [new RegExp(HTML_OPEN + '[\\s\\S]*?(?:-->|$)', 'y'), 'c'],
      [/<\/?[\w-]+/y, 'k'],
      [/\/?>/y, 'k'],
      [/[\w:-]+(?==)/y, 'p'],
      [DQ_STRING, 's'],
      [SQ_STRING, 's'],
      [/&[\w#]+;/y, 'n'],
    ],
    keywords: NONE,
    literals: NONE,
  },
  md: {
    name: 'Markdown',
    comment: '',
    plainWords: true,
    rules: [
      [/#{1,6}[^\n]*/y, 'k', true],
      [/```[\s\S]*?(?:```|$)/y, 's'],
      [/`[^`\n]*`/y, 's'],
      [/\*\*[^*\n]+\*\*|__[^_\n]+__/y, 'f'],
      [/\[[^\]\n]*\]\([^)\n]*\)/y, 'v'],
      [/[ \t]*(?:[-*+]|\d+\.)\s/y, 'n', true],
      [/>[^\n]*/y, 'c', true],
    ],
    keywords: NONE,
    literals: NONE,
  },
};

const NAMES = { text: 'Text' };

const BY_EXTENSION = {
  js: 'js', mjs: 'js', cjs: 'js', jsx: 'js',
  ts: 'ts', tsx: 'ts',
  py: 'py',
  rs: 'rust',
  php: 'php',
  sh: 'sh', bash: 'sh', zsh: 'sh',
  css: 'css',
  json: 'json',
  html: 'html', htm: 'html', xml: 'html', svg: 'html',
  md: 'md', markdown: 'md',
  toml: 'sh', yml: 'sh', yaml: 'sh',
};

function own(table, key) {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

function language(id) {
  return own(LANGS, id) || null;
}

function langFor(path) {
  const name = String(path === undefined || path === null ? '' : path).split('/').pop().toLowerCase();
  if (name === 'makefile' || name === 'dockerfile' || name.startsWith('.')) return 'sh';
  const dot = name.lastIndexOf('.');
  if (dot === -1) return 'text';
  return own(BY_EXTENSION, name.slice(dot + 1)) || 'text';
}

function langName(id) {
  const lang = language(id);
  if (lang) return lang.name;
  return own(NAMES, id) || id;
}

// The comment marker of a language ("" for none).
function commentMarker(id) {
  const lang = language(id);
  return lang ? lang.comment : '';
}
