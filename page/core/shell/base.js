// The desktop shell: wallpaper, menu bar, menus and right-click menus, the dock with
// its pins, magnification and previews, the launcher, the desktop icons, the system
// widget, and the small line chart OS.spark. Mounted once by the start-up script;
// from then on it redraws itself from the page's events.
//
// Its parts (page/core/shell/, joined in order into one closure by the assembler) share
// what this first part holds: the shell's root and elements and small helpers; each
// part keeps its own constants.
const t = (key, values) => OS.t(key, values);
const h = (spec, props, kids) => OS.h(spec, props, kids);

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

// Redraws what container holds; a control of it that had the keyboard hands it to the
// control drawn in its place, so a press that redraws the dock or the icons (a window
// minimised, a theme chosen) does not drop the keyboard onto the page.
function keepingFocus(container, draw) {
  const had = container.contains(document.activeElement) ? document.activeElement : null;
  draw();
  if (had && !had.isConnected) OS.focus.put(OS.focus.same(had, container));
}
