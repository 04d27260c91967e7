#!/usr/bin/env node
'use strict';
// Writes the desktop as one self-contained HTML document: the skeleton, one stylesheet
// with the fonts inside it, and every script inline, in the fixed order below.
//
//   node page/build/assemble.js [--out DIR]
//
// Two files land in DIR (default build/page):
//   corvane-os.html          the document quor-helper serves (with the build flag)
//   corvane-os-browser.html  the browser-only build (no flag; opens straight from disk)
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const PAGE = path.join(ROOT, 'page');
const MODULES = path.join(ROOT, 'node_modules');

const HELPER_FILE = 'corvane-os.html';
const BROWSER_FILE = 'corvane-os-browser.html';

// The one statement that makes the helper build. Only the helper host reads it.
const BUILD_FLAG = "window.QUOR_TARGET = 'helper';";

// The document's scripts, in the order they run. App modules register their apps as
// they run, so this order is also the order of the dock, the launcher and the desktop
// icons. Scripts not written yet wait here, commented out, in their place: uncomment
// the line when the file lands. Never replace this list with a directory listing.
const SCRIPTS = [
  'build-flag', //            1  window.QUOR_TARGET; left out of the browser-only build
  'vendor/xterm/xterm', //    2  the terminal emulator
  'vendor/xterm/addon-fit', // 3 its fit add-on
  'core/os', //               4  the global object OS
  'core/i18n', //             5  the word table and OS.t
  'core/reveal', //           6  lines to approve, every character shown
  'core/themes', //           7  the five themes
  'core/pixel', //            8  pixel icons, the skull, ready-made icons
  'core/host', //             9  the sample host
  'core/commands', //        10  the command table, OS.parse, OS.run
  'core/helperhost', //       11 OS.helper: pairing and the helper host
  'core/focus', //            12 Tab stops, Tab kept in a panel, focus after paint
  'core/wm', //               13 the window manager
  'core/shell', //            14 menu bar, dock, wallpaper, launcher, icons, widget
  'core/console', //          15 the drop-down console
  'core/boot', //             16 boot screen, reboot, power off
  'core/editor', //          17 the code editor and its colouring
  'core/ai', //               18 OS.ai and OS.aiPanel
  'core/isolated', //         19 OS.isolated, the Modes panel
  'apps/terminal', //        20
  'apps/files', //           21
  'apps/workbench', //       22
  'apps/settings', //        23
  'apps/monitor', //         24
  'apps/about', //           25
  'apps/assistant', //       26
  'apps/mail', //            27
  'apps/models', //          28
  'apps/chat', //            29
  'apps/setup', //           30
  'apps/audit', //           31
  'apps/tools', //           32
  'apps/products', //        33
  'core/desk', //            34 the desk bridge's page side, OS.toast
  'main', //                  35 start-up; runs last
];

// The stylesheet's sections, in order; each is page/styles/<name>.css unless named
// below. Sections not written yet wait here, commented out, in their place.
const STYLES = [
  'vendor/xterm', //          the terminal emulator's own stylesheet, licence first
  'fonts', //                 the three @font-face rules, fonts inline
  'base', //                  layout tokens and global rules
  'glass',
  'wallpaper',
  'desk-icons', //            desktop icons
  'bar', //                   tiles, menu bar, menus and popovers
  'windows',
  'dock',
  'launcher', //              launcher, widget
  'console',
  'boot', //                  boot and power off
  'buttons', //               buttons and toggles
  'terminal',
  'settings',
  'monitor', //              System Monitor
  'settings-helper', //      the helper pane of Settings
  'editor',
  'workbench',
  'files',
  'narrow', //                narrow screens
  'about',
  'toast', //                desktop messages
  'assistant', //             the Assistant, and the conversation pieces Chat shares
  'mail',
  'models',
  'tools', //                the owner's tools
  'aipanel', //               the AI answer panel
  'chat',
  'launcher-results',
  'setup',
  'audit',
  'modes', //                 the Modes panel, last
];

// A big script is written as several files that share its one closure: the slot's
// parts, page/<slot>/<part>.js in the order given here, are joined inside one
// strict-mode function. A slot not named here is the single file page/<slot>.js.
const PARTS = {
  'core/wm': ['windows', 'keyboard', 'gestures'],
  'core/shell': ['base', 'open', 'menus', 'menubar', 'dock', 'launcher', 'icons', 'widget', 'mount'],
  'core/editor': ['languages', 'highlight', 'editor', 'keys', 'find'],
  'apps/terminal': ['mount', 'sample', 'window'],
  'apps/workbench': ['layout', 'tree', 'tabs', 'ai', 'app'],
  'apps/mail': ['words', 'message', 'main', 'form', 'compose', 'register'],
  'apps/assistant': ['render', 'window'],
};

const VENDOR = {
  'vendor/xterm/xterm': '@xterm/xterm/lib/xterm.js',
  'vendor/xterm/addon-fit': '@xterm/addon-fit/lib/addon-fit.js',
};
const XTERM_CSS = '@xterm/xterm/css/xterm.css';
const XTERM_LICENSE = '@xterm/xterm/LICENSE';

// Big Shoulders has no variable face on the registry: the static Display faces 700, 800
// and 900 stand in under the family name the themes use.
const FONTS = [
  { family: 'Big Shoulders', weight: '700', file: '@fontsource/big-shoulders-display/files/big-shoulders-display-latin-700-normal.woff2' },
  { family: 'Big Shoulders', weight: '800', file: '@fontsource/big-shoulders-display/files/big-shoulders-display-latin-800-normal.woff2' },
  { family: 'Big Shoulders', weight: '900', file: '@fontsource/big-shoulders-display/files/big-shoulders-display-latin-900-normal.woff2' },
  { family: 'Geist Mono', weight: '100 900', file: '@fontsource-variable/geist-mono/files/geist-mono-latin-wght-normal.woff2' },
  { family: 'Instrument Sans', weight: '400 700', file: '@fontsource-variable/instrument-sans/files/instrument-sans-latin-wght-normal.woff2' },
];
const FONT_LICENSES = [
  ['Big Shoulders', '@fontsource/big-shoulders-display/LICENSE'],
  ['Geist Mono', '@fontsource-variable/geist-mono/LICENSE'],
  ['Instrument Sans', '@fontsource-variable/instrument-sans/LICENSE'],
];

const VERSION_MARK = '@QUOR_VERSION@';

// Sequences that would end an inline element before its text does. In a script, "<!--"
// can start the parser's escaped state, after which "<script" changes where it ends.
const ENDERS = {
  script: [/<\/script/i, /<!--/],
  style: [/<\/style/i],
};

class BuildError extends Error {}

function checkInline(kind, name, text) {
  for (const re of ENDERS[kind]) {
    const m = re.exec(text);
    if (m) {
      const line = text.slice(0, m.index).split('\n').length;
      throw new BuildError(`${name}:${line}: holds "${m[0]}", which would end its <${kind}> element early`);
    }
  }
  return text;
}

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new BuildError(`cannot read ${path.relative(ROOT, file) || file}: ${e.code || e.message}`);
  }
}

function version(root) {
  const v = read(path.join(root, 'VERSION')).trim();
  if (!/^\d+\.\d+\.\d+$/.test(v)) throw new BuildError(`VERSION holds "${v}", not a version`);
  return v;
}

function withoutSourceMap(text) {
  return text.replace(/\n\/\/# sourceMappingURL=\S*\s*$/, '\n');
}

function commentText(text) {
  if (text.includes('*/')) throw new BuildError('licence text holds "*/"');
  return text.trim();
}

// One closure around the slot's parts. Each part is checked on its own, so an error
// names the file and line a person edits.
function joinParts(root, name) {
  const pieces = PARTS[name].map((part) => {
    const file = `${name}/${part}.js`;
    const text = checkInline('script', file, read(path.join(root, 'page', file)));
    return `// ---- ${file}\n${text.trim()}\n`;
  });
  return `(function () {\n'use strict';\n\n${pieces.join('\n')}})();\n`;
}

// The scripts in document order: [{ name, text }]. Options: root, modules, target.
function scripts({ root = ROOT, modules = MODULES, target = 'helper' } = {}) {
  const out = [];
  for (const name of SCRIPTS) {
    if (name === 'build-flag') {
      if (target === 'helper') out.push({ name, text: BUILD_FLAG });
      continue;
    }
    let text;
    if (VENDOR[name]) {
      const license = commentText(read(path.join(modules, XTERM_LICENSE)));
      text = `/* xterm.js\n${license}\n*/\n` + withoutSourceMap(read(path.join(modules, VENDOR[name])));
    } else if (PARTS[name]) {
      out.push({ name, text: joinParts(root, name) });
      continue;
    } else {
      text = read(path.join(root, 'page', name + '.js'));
    }
    if (name === 'core/os') {
      if (text.split(VERSION_MARK).length !== 2) throw new BuildError(`core/os.js must hold ${VERSION_MARK} exactly once`);
      text = text.split(VERSION_MARK).join(version(root));
    }
    out.push({ name, text: checkInline('script', name + '.js', text) });
  }
  return out;
}

function fontFaces(modules) {
  const licenses = FONT_LICENSES.map(([family, file]) => {
    const text = read(path.join(modules, file));
    const at = text.indexOf('This Font Software is licensed');
    if (at < 0) throw new BuildError(`${file} is not the Open Font License`);
    return { family, owners: text.slice(0, at).trim(), terms: text.slice(at) };
  });
  const header = [
    'Fonts: Big Shoulders, Geist Mono and Instrument Sans (latin subsets, from Fontsource).',
    'Big Shoulders is the Big Shoulders Display family\'s static faces 700, 800 and 900,',
    'as no variable face of it is published.',
    '',
    ...licenses.map((l) => `${l.family}: ${l.owners.replace(/\s+/g, ' ')}`),
    '',
    licenses[0].terms,
  ].join('\n');
  const rules = FONTS.map((f) => {
    const data = fs.readFileSync(path.join(modules, f.file)).toString('base64');
    return `@font-face {\n  font-family: '${f.family}';\n  font-style: normal;\n  font-weight: ${f.weight};\n` +
      `  font-display: block;\n  src: url(data:font/woff2;base64,${data}) format('woff2');\n}`;
  });
  return `/* ${commentText(header)}\n*/\n` + rules.join('\n');
}

// The stylesheet's sections in order: [{ name, text }].
function styles({ root = ROOT, modules = MODULES } = {}) {
  return STYLES.map((name) => {
    let text;
    if (name === 'vendor/xterm') text = read(path.join(modules, XTERM_CSS));
    else if (name === 'fonts') text = fontFaces(modules);
    else text = read(path.join(root, 'page', 'styles', name + '.css'));
    return { name, text: checkInline('style', name + '.css', text.trim()) };
  });
}

// Splits a template at its one placeholder.
function fill(template, mark, value) {
  const parts = template.split(mark);
  if (parts.length !== 2) throw new BuildError(`skeleton.html must hold ${mark} exactly once`);
  return parts[0] + value + parts[1];
}

// The whole document as text. Options: root, modules, target ('helper' or 'browser').
function assemble(opts = {}) {
  const root = opts.root || ROOT;
  const modules = opts.modules || MODULES;
  let doc = read(path.join(root, 'page', 'skeleton.html'));
  const sheet = styles({ root, modules }).map((s) => s.text).join('\n\n');
  const tags = scripts({ root, modules, target: opts.target || 'helper' }).map((s) => `<script>${s.text}</script>`);
  doc = fill(doc, '@@STYLESHEET@@', sheet);
  doc = fill(doc, '@@SCRIPTS@@', tags.join('\n'));
  return doc;
}

// Whole or not at all: a reader never sees half a document.
function writeFile(file, text) {
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, file);
}

function main(argv) {
  let out = path.join(ROOT, 'build', 'page');
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out' && argv[i + 1]) out = path.resolve(argv[++i]);
    else throw new BuildError(`unknown argument ${argv[i]}; usage: assemble.js [--out DIR]`);
  }
  if (!fs.existsSync(MODULES)) throw new BuildError(`${MODULES} is missing: run make install`);
  const helper = assemble({ target: 'helper' });
  const browser = assemble({ target: 'browser' });
  fs.mkdirSync(out, { recursive: true });
  writeFile(path.join(out, HELPER_FILE), helper);
  writeFile(path.join(out, BROWSER_FILE), browser);
}

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    console.error(`assemble: ${e.message}`);
    process.exit(1);
  }
}

module.exports = { assemble, scripts, styles, checkInline, BuildError, SCRIPTS, STYLES, PARTS, BUILD_FLAG, HELPER_FILE, BROWSER_FILE, ROOT };
