// The dock: pins, the pinned and running apps, clicks, magnification and the window
// previews in each item's tip.

const MAGNIFY_REACH = 120;
const MAGNIFY_GAIN = 0.42;
const MAGNIFY_LIFT = 22;
const PEEK_W = 168;
const PEEKS = 3;
const PEEK_DROP = ['is-min', 'is-active', 'is-opening', 'is-closing', 'is-moving', 'is-shaded'];

function storedPins() {
  const pins = OS.store.get('dockPins', null);
  return Array.isArray(pins) ? pins : null;
}

function isPinned(app) {
  const pins = storedPins();
  return pins ? pins.includes(app.id) : !!app.pinned;
}

function setPinned(app, on) {
  const pins = (storedPins() || OS.apps().filter((a) => a.pinned).map((a) => a.id)).filter((id) => id !== app.id);
  if (on) pins.push(app.id);
  OS.store.set('dockPins', pins);
  if (el.dock) drawDock();
}

// Pinned apps in registration order, then the apps of open windows in window order.
function dockApps() {
  const shown = OS.apps().filter(isPinned);
  for (const w of OS.wm.list()) {
    if (!w.closing && !w.app.hidden && !shown.includes(w.app)) shown.push(w.app);
  }
  return shown;
}

function buildDock() {
  const d = {};
  d.launch = h('button.dock-launch', {
    type: 'button',
    'aria-haspopup': 'dialog',
    'aria-expanded': 'false',
    on: { click: toggleLauncher },
  }, [h('span.launch-plate', [h('b', 'C'), h('b', 'V')])]);
  d.apps = h('div.dock-apps');
  d.el = h('nav.dock#dock', {
    on: { pointermove: magnify, pointerleave: unmagnify },
  }, [d.launch, h('span.dock-sep'), d.apps]);
  return d;
}

function dockClick(app) {
  const wins = live(app.id);
  if (!wins.length) {
    openApp(app.id);
    return;
  }
  const active = OS.wm.active();
  if (active && active.app === app && wins.every((w) => w.state !== 'min')) {
    for (const w of wins) OS.wm.minimize(w);
    return;
  }
  bringForward(wins);
}

function drawDock() {
  const d = el.dock;
  const label = t('launcher.open');
  d.launch.setAttribute('aria-label', label);
  d.launch.title = label;
  keepingFocus(d.apps, () => drawDockApps(d));
}

function drawDockApps(d) {
  const active = OS.wm.active();
  d.apps.textContent = '';
  for (const app of dockApps()) {
    const wins = live(app.id);
    const title = OS.appTitle(app);
    const tip = h('span.dock-tip', [h('span.dock-name', { text: title })]);
    const item = h('button.dock-item', {
      type: 'button',
      'data-app': app.id,
      'aria-label': title,
      on: {
        click: () => dockClick(app),
        pointerenter: () => showPeeks(app, tip),
        focus: () => showPeeks(app, tip),
      },
    }, [
      h('span.tile', { html: app.icon || '' }),
      tip,
      wins.length ? h('i.dock-dot' + (wins.every((w) => w.state === 'min') ? '.is-min' : '')) : null,
    ]);
    if (active && active.app === app) item.classList.add('is-front');
    d.apps.appendChild(item);
  }
}

// App items only: the launch button keeps its own hover rule, and a magnified plate
// would reach into the launcher it opens.
function magnify(e) {
  if (!motion()) return;
  for (const item of el.dock.el.querySelectorAll('.dock-item')) {
    const r = item.getBoundingClientRect();
    const d = Math.abs(e.clientX - (r.left + r.width / 2));
    const s = 1 + Math.max(0, 1 - d / MAGNIFY_REACH) * MAGNIFY_GAIN;
    item.style.transform = 'translateY(' + (-(s - 1) * MAGNIFY_LIFT) + 'px) scale(' + s + ')';
    // The tip and its previews keep their own size above a magnified item.
    item.style.setProperty('--mag', String(s));
  }
}

function unmagnify() {
  for (const item of el.dock.el.querySelectorAll('.dock-item')) {
    item.style.transform = '';
    item.style.removeProperty('--mag');
  }
}

// A still copy of a window for the dock's tip. The copy carries no ids and its radio
// buttons no group names: a copied checked radio in the real window's group would
// uncheck the real one, and a copied id would shadow the real element.
function peek(w) {
  const scale = PEEK_W / w.w;
  const copy = w.el.cloneNode(true);
  copy.removeAttribute('id');
  for (const n of copy.querySelectorAll('[id]')) n.removeAttribute('id');
  for (const n of copy.querySelectorAll('input[type="radio" i][name]')) n.removeAttribute('name');
  copy.classList.remove(...PEEK_DROP);
  copy.setAttribute('aria-hidden', 'true');
  copy.inert = true;
  copy.style.transform = 'scale(' + scale + ')';
  copy.style.width = Math.round(w.w) + 'px';
  copy.style.height = Math.round(w.h) + 'px';
  copy.style.zIndex = '';
  const from = w.el.querySelectorAll('canvas');
  const to = copy.querySelectorAll('canvas');
  from.forEach((c, i) => {
    if (!c.width || !c.height || !to[i]) return;
    try {
      to[i].getContext('2d').drawImage(c, 0, 0);
    } catch (e) {
      // A canvas the page may not read back stays blank in the copy.
    }
  });
  return h('div.peek' + (w.state === 'min' ? '.is-min' : ''), {
    style: { width: PEEK_W + 'px', height: Math.round(w.h * scale) + 'px' },
  }, [copy]);
}

function showPeeks(app, tip) {
  const old = tip.querySelector('.peeks');
  if (old) old.remove();
  const wins = live(app.id).slice(0, PEEKS);
  if (!wins.length) return;
  tip.insertBefore(h('div.peeks', wins.map(peek)), tip.firstChild);
}
