// The window manager: one flat list of windows, their stacking order and focus,
// minimising, maximising, snapping to halves, rolling up, dragging and resizing.
// A window's place is a translate transform and its size its width and height, so a
// drag never triggers layout.
//
// Its parts (page/core/wm/, joined in order into one closure by the assembler): this one
// holds the list, the states and OS.wm; keyboard.js where the focus goes as windows come
// and go; gestures.js dragging and resizing.

const EDGES = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];
const DEFAULT_W = 640;
const DEFAULT_H = 420;
const MIN_W = 300;
const MIN_H = 180;
const CLOSE_AFTER = 140;
const MOVING_FOR = 200;
const DRAG_START = 3;
const SHADED_H = 40;
const PHONE_W = 760;

const wins = [];
const movingTimers = new Map();
let top = 10;
let counter = 0;
let layer = null;

function cssPx(name, fallback) {
  const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(v) ? v : fallback;
}

// Between the menu bar and the dock; read anew each time, since the dock is shorter
// on narrow screens.
function area() {
  const bar = cssPx('--bar-h', 32);
  const dock = cssPx('--dock-h', 92);
  return { x: 0, y: bar, w: window.innerWidth, h: Math.max(160, window.innerHeight - dock - bar) };
}

function clamp(v, lo, hi) {
  return Math.max(lo, Math.min(hi, v));
}

function rectOf(win) {
  return { x: win.x, y: win.y, w: win.w, h: win.h };
}

function setRect(win, r) {
  win.x = r.x;
  win.y = r.y;
  win.w = r.w;
  win.h = r.h;
}

function keepInside(win) {
  const a = area();
  win.w = Math.min(win.w, a.w);
  win.h = Math.min(win.h, a.h);
  win.x = clamp(win.x, a.x, a.x + a.w - win.w);
  win.y = clamp(win.y, a.y, a.y + a.h - (win.shaded ? SHADED_H : win.h));
}

function place(win) {
  const s = win.el.style;
  s.transform = 'translate(' + Math.round(win.x) + 'px, ' + Math.round(win.y) + 'px)';
  s.width = Math.round(win.w) + 'px';
  s.height = win.shaded ? '' : Math.round(win.h) + 'px';
  if (win.z !== undefined) s.zIndex = String(win.z);
}

function label(el, key) {
  const text = OS.t(key);
  el.title = text;
  el.setAttribute('aria-label', text);
}

function drawBar(win) {
  const title = win.title !== undefined ? win.title : OS.appTitle(win.app);
  win.titleEl.textContent = title;
  win.el.setAttribute('aria-label', title);
  label(win.btnMin, 'win.min');
  label(win.btnMax, win.state === 'max' ? 'win.restore' : 'win.max');
  label(win.btnClose, 'win.close');
}

// A short glide for maximise and snap; drags stay unanimated.
function glide(win) {
  win.el.classList.add('is-moving');
  clearTimeout(movingTimers.get(win));
  movingTimers.set(win, setTimeout(() => {
    movingTimers.delete(win);
    win.el.classList.remove('is-moving');
  }, MOVING_FOR));
}

function emitWindows() {
  OS.emit('windows');
}

// Stacking and the active class, without announcing it.
function raise(win) {
  if (win.z !== top) {
    top += 1;
    win.z = top;
    win.el.style.zIndex = String(top);
  }
  for (const w of wins) w.el.classList.toggle('is-active', w === win);
}

function focus(win) {
  if (!win) return;
  raise(win);
  OS.emit('focus', win);
}

// A closing window is on its way out and no longer counts as the front one.
function active() {
  let best = null;
  for (const w of wins) {
    if (w.state === 'min' || w.closing) continue;
    if (!best || (w.z || 0) > (best.z || 0)) best = w;
  }
  return best;
}

function list() {
  return wins.slice();
}

function byApp(id) {
  return wins.filter((w) => w.app.id === id);
}

function remove(win) {
  const i = wins.indexOf(win);
  if (i !== -1) wins.splice(i, 1);
  win.el.remove();
  clearTimeout(movingTimers.get(win));
  movingTimers.delete(win);
}

function close(win) {
  if (!win || win.closing) return;
  win.closing = true;
  try {
    if (win.ctl && typeof win.ctl.close === 'function') win.ctl.close();
  } catch (e) {
    // The window goes anyway.
  }
  OS.focus.later(() => giveKeyboardBack(win));
  win.el.classList.add('is-closing');
  setTimeout(() => {
    remove(win);
    const next = active();
    if (next) focus(next);
    emitWindows();
  }, OS.state.motion === false ? 0 : CLOSE_AFTER);
}

function closeAll() {
  for (const w of wins.slice()) close(w);
}

function minimize(win) {
  if (!win || win.state === 'min') return;
  win.prevState = win.state;
  win.state = 'min';
  win.el.classList.add('is-min');
  const next = active();
  if (next) raise(next);
  else for (const w of wins) w.el.classList.remove('is-active');
  // The keyboard goes on to the window now in front; with none left, out of this one.
  if (next) handOver(next);
  else OS.focus.later(() => giveKeyboardBack(win));
  emitWindows();
  OS.emit('focus', next || null);
}

// Fits a maximised or snapped window to the area as it is now.
function fit(win) {
  const a = area();
  if (win.state === 'max') {
    setRect(win, a);
  } else if (win.state === 'snap') {
    const half = Math.floor(a.w / 2);
    const right = win.x > a.x;
    setRect(win, { x: right ? a.x + half : a.x, y: a.y, w: half, h: a.h });
  } else {
    keepInside(win);
  }
}

function unmax(win) {
  setRect(win, win.prev || { x: win.x, y: win.y, w: DEFAULT_W, h: DEFAULT_H });
  win.state = 'normal';
}

function unminimize(win) {
  win.state = win.prevState || 'normal';
  win.el.classList.remove('is-min');
  // The area may have changed while it was away.
  fit(win);
  place(win);
}

function restore(win, quiet) {
  if (!win) return;
  if (win.state === 'min') {
    unminimize(win);
  } else if (!quiet && win.state === 'max') {
    unmax(win);
    win.el.classList.remove('is-max');
    glide(win);
    place(win);
    drawBar(win);
  }
  focus(win);
  handOver(win);
  emitWindows();
}

function toggleMax(win) {
  if (!win) return;
  // From the dock's hidden state a maximise brings the window back first.
  if (win.state === 'min') unminimize(win);
  if (win.state === 'max' || win.state === 'snap') {
    unmax(win);
  } else {
    win.prev = rectOf(win);
    setRect(win, area());
    win.state = 'max';
  }
  win.shaded = false;
  win.el.classList.remove('is-shaded');
  win.el.classList.toggle('is-max', win.state === 'max');
  glide(win);
  place(win);
  drawBar(win);
  emitWindows();
}

function snap(win, side) {
  if (!win || win.state === 'min') return;
  if (win.state === 'normal') win.prev = rectOf(win);
  const a = area();
  const half = Math.floor(a.w / 2);
  setRect(win, { x: side === 'right' ? a.x + half : a.x, y: a.y, w: half, h: a.h });
  win.state = 'snap';
  win.shaded = false;
  win.el.classList.remove('is-max', 'is-shaded');
  glide(win);
  place(win);
  drawBar(win);
  focus(win);
  emitWindows();
}

function shade(win) {
  if (!win || win.state === 'max') return;
  win.shaded = !win.shaded;
  win.el.classList.toggle('is-shaded', win.shaded);
  place(win);
}

function setTitle(win, text) {
  if (!win) return;
  win.title = text === undefined || text === null ? undefined : String(text);
  drawBar(win);
  emitWindows();
}

function refreshAll() {
  for (const w of wins) {
    drawBar(w);
    if (w.ctl && typeof w.ctl.refresh === 'function') w.ctl.refresh();
  }
}

function callResize(win) {
  if (win.ctl && typeof win.ctl.resize === 'function') win.ctl.resize();
}

function titleButton(cls, act) {
  return OS.h('button.win-btn.' + cls, {
    type: 'button',
    on: {
      click(e) {
        e.stopPropagation();
        act();
      },
      dblclick(e) {
        e.stopPropagation();
      },
    },
  }, [OS.h('i')]);
}

function build(win) {
  const app = win.app;
  win.titleEl = OS.h('span.win-title');
  win.btnMin = titleButton('win-min', () => minimize(win));
  win.btnMax = titleButton('win-max', () => toggleMax(win));
  win.btnClose = titleButton('win-close', () => close(win));
  win.bar = OS.h('header.win-bar', {
    on: {
      pointerdown: (e) => startDrag(win, e),
      dblclick(e) {
        if (!e.target.closest('.win-btn')) shade(win);
      },
    },
  }, [
    OS.h('span.win-ic', { html: app.icon || '' }),
    win.titleEl,
    OS.h('div.win-btns', [win.btnMin, win.btnMax, win.btnClose]),
  ]);
  win.body = OS.h('div.win-body');
  const handles = EDGES.map((edge) => {
    const handle = OS.h('div.win-rz.rz-' + edge, { 'data-edge': edge });
    handle.addEventListener('pointerdown', (e) => startResize(win, handle, e));
    return handle;
  });
  win.el = OS.h('section.win', {
    role: 'dialog',
    'data-app': app.id,
    tabindex: '-1',
    'aria-label': '',
  }, [win.bar, win.body].concat(handles));
  // Any press inside a window brings it forward first, title-bar buttons included.
  win.el.addEventListener('pointerdown', () => focus(win), true);
  followFocus(win);
}

function open(id, options) {
  const opts = options || {};
  const app = OS.app(id);
  if (!app) return null;
  if (!layer) throw new Error('OS.wm.open needs a mounted window layer');
  if (app.single) {
    const existing = byApp(app.id).find((w) => !w.closing);
    if (existing) {
      restore(existing, true);
      return existing;
    }
  }
  const returnFocus = document.activeElement === document.body ? null : document.activeElement;
  const a = area();
  const size = app.size || {};
  const n = wins.length;
  const win = {
    id: 'w' + (++counter),
    app,
    state: 'normal',
    shaded: false,
    x: 96 + (n % 7) * 28,
    y: a.y + 36 + (n % 7) * 26,
    w: Math.min(size.w || DEFAULT_W, a.w - 40),
    h: Math.min(size.h || DEFAULT_H, a.h - 40),
    minW: size.minW || MIN_W,
    minH: size.minH || MIN_H,
    opts,
    ctl: {},
    closing: false,
    returnFocus,
  };
  const rect = opts.rect || (typeof app.place === 'function' ? app.place(a) : null);
  if (rect) {
    win.x = rect.x;
    win.y = rect.y;
    if (rect.w) win.w = rect.w;
    if (rect.h) win.h = rect.h;
  }
  build(win);
  if (window.innerWidth <= PHONE_W && !opts.rect) {
    win.prev = { x: 0, y: a.y, w: Math.min(win.w, a.w), h: Math.min(win.h, a.h) };
    setRect(win, a);
    win.state = 'max';
    win.el.classList.add('is-max');
  }
  keepInside(win);
  place(win);
  drawBar(win);
  layer.appendChild(win.el);
  wins.push(win);
  try {
    win.ctl = app.open(win) || {};
  } catch (err) {
    // No half-built window stays behind: the app's failure is the caller's to see.
    win.closing = true;
    remove(win);
    emitWindows();
    throw err;
  }
  focus(win);
  handOver(win);
  win.el.classList.add('is-opening');
  requestAnimationFrame(() => requestAnimationFrame(() => win.el.classList.remove('is-opening')));
  emitWindows();
  return win;
}

function mount(el) {
  layer = el;
}

function onViewportResize() {
  for (const w of wins) {
    if (w.state === 'max' || w.state === 'snap') fit(w);
    else keepInside(w);
    place(w);
    callResize(w);
  }
}

// Alt+[ and Alt+] snap the front window; Mac layouts type “ and ‘ for them.
function onKey(e) {
  if (!e.altKey || e.ctrlKey || e.metaKey) return;
  let side = null;
  if (e.code === 'BracketLeft' || (!e.code && e.key === '[') || e.key === '“') side = 'left';
  else if (e.code === 'BracketRight' || (!e.code && e.key === ']') || e.key === '‘') side = 'right';
  if (!side) return;
  const win = active();
  if (!win) return;
  e.preventDefault();
  snap(win, side);
}

window.addEventListener('resize', onViewportResize);
document.addEventListener('keydown', onKey);
OS.on('state:lang', refreshAll);

OS.wm = {
  mount,
  open,
  focus,
  close,
  minimize,
  restore,
  toggleMax,
  snap,
  shade,
  closeAll,
  refreshAll,
  setTitle,
  list,
  active,
  byApp,
};
