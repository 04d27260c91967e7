// The desktop shell: wallpaper, menu bar, menus and right-click menus, the dock with
// its pins, magnification and previews, the launcher, the desktop icons, the system
// widget, and the small line chart OS.spark. Mounted once by the start-up script;
// from then on it redraws itself from the page's events.
//
// Its parts (page/core/shell/, joined in order into one closure by the assembler) share
// what this first part holds: the constants, the shell's root and elements, and small
// helpers.
const t = (key, values) => OS.t(key, values);
const h = (spec, props, kids) => OS.h(spec, props, kids);

const PROMPT = 'cor@vane:~#';
const EDGE = 6; // menus keep this far inside the viewport
const NOTE_FOR = 4000;
const CLOCK_EVERY = 10000;
const MAGNIFY_REACH = 120;
const MAGNIFY_GAIN = 0.42;
const MAGNIFY_LIFT = 22;
const PEEK_W = 168;
const PEEKS = 3;
const PEEK_DROP = ['is-min', 'is-active', 'is-opening', 'is-closing', 'is-moving', 'is-shaded'];
const LAUNCHER_HIDE_AFTER = 160;
const MAX_ACTIONS = 5;
const MAX_FILES = 6;
const HOME_FOLDERS = ['~', '~/Desktop', '~/Documents', '~/Downloads', '~/Projects', '~/projects'];
const ICON_STEP = 104;
const ICON_BOX = 96;
const ICON_DRAG = 4;
const GRID = 8;
const WIDGET_W = 288;
const WIDGET_H = 300;
// Where a right-click keeps the browser's own menu (cut, copy, paste).
const TYPED_TEXT = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], .xterm, .cm-editor, .ed';

let root = null;
const el = {};

function cssPx(name, fallback) {
  const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(v) ? v : fallback;
}

function clamp(v, lo, hi) {
  return Math.max(lo, Math.min(hi, v));
}

function motion() {
  return OS.state.motion !== false;
}

function message(err) {
  return err && err.message !== undefined ? err.message : String(err);
}
