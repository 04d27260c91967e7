// The desktop shell: wallpaper, menu bar, menus and right-click menus, the dock with
// its pins, magnification and previews, the launcher, the desktop icons, the system
// widget, and the small line chart OS.spark. Mounted once by the start-up script;
// from then on it redraws itself from the page's events.
(function () {
  'use strict';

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

  // ---- opening apps -----------------------------------------------------------

  // A short line above the dock, for an action that could not be done.
  function notice(text) {
    if (!root) return;
    const note = h('div.shell-note', { role: 'status', text });
    root.appendChild(note);
    setTimeout(() => note.remove(), NOTE_FOR);
  }

  // Apps of later releases may be missing: the action then says so and does nothing.
  function openApp(id, opts) {
    if (!OS.app(id)) {
      notice(t('cmd.noApp', { name: id }));
      return null;
    }
    try {
      return OS.wm.open(id, opts);
    } catch (err) {
      notice(OS.appTitle(OS.app(id)) + ': ' + message(err));
      return null;
    }
  }

  function openTerminal() {
    return openApp('terminal');
  }

  function live(appId) {
    return OS.wm.byApp(appId).filter((w) => !w.closing);
  }

  function recordOf(winEl) {
    return OS.wm.list().find((w) => w.el === winEl) || null;
  }

  // Brings every window of an app forward in its old stacking order.
  function bringForward(wins) {
    const order = wins.slice().sort((a, b) => (a.z || 0) - (b.z || 0));
    for (const w of order) OS.wm.restore(w, true);
    OS.wm.focus(order[order.length - 1]);
  }

  // ---- menus ------------------------------------------------------------------

  let menu = null; // { el, owner }

  function closeMenu() {
    if (!menu) return;
    const m = menu;
    menu = null;
    m.el.remove();
    if (m.owner) {
      m.owner.classList.remove('is-open');
      m.owner.setAttribute('aria-expanded', 'false');
    }
  }

  function menuItem(item) {
    if (item === '-') return h('div.menu-sep', { role: 'separator' });
    if (item.head !== undefined) return h('div.menu-head', { text: item.head });
    const checkable = item.check !== undefined;
    const btn = h('button.menu-item', {
      type: 'button',
      role: checkable ? 'menuitemcheckbox' : 'menuitem',
      'aria-checked': checkable ? String(!!item.check) : null,
      disabled: !!item.disabled,
      on: {
        click() {
          closeMenu();
          if (item.run) item.run();
        },
      },
    }, [
      h('span.menu-check', { text: checkable && item.check ? '✓' : '' }),
      h('span.menu-label', { text: item.label }),
      item.kbd ? h('kbd.menu-kbd', { text: item.kbd }) : null,
    ]);
    return btn;
  }

  // owner: the button that opened it (none at the pointer); align: 'right' to line up
  // with the owner's right side; point: {x, y} of a right-click.
  function openMenu(owner, items, align, point) {
    if (owner && menu && menu.owner === owner) {
      closeMenu();
      return;
    }
    closeMenu();
    if (owner) {
      owner.classList.add('is-open');
      owner.setAttribute('aria-expanded', 'true');
    }
    const list = typeof items === 'function' ? items() : items;
    const box = h('div.menu.pop', { role: 'menu' }, (list || []).map(menuItem));
    root.appendChild(box);
    menu = { el: box, owner: owner || null };
    const size = box.getBoundingClientRect();
    const mw = size.width;
    const mh = size.height;
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    let left;
    let top;
    if (point) {
      left = point.x;
      top = Math.min(point.y, vh - mh - EDGE);
    } else {
      const r = owner.getBoundingClientRect();
      left = align === 'right' ? r.right - mw : r.left;
      top = r.bottom + 4;
    }
    left = Math.max(EDGE, Math.min(vw - mw - EDGE, left));
    top = Math.max(EDGE, top);
    box.style.left = left + 'px';
    box.style.top = top + 'px';
    const first = box.querySelector('.menu-item:not(:disabled)');
    if (first) first.focus({ preventScroll: true });
  }

  function onMenuKey(e) {
    if (!menu) return;
    if (e.key === 'Escape') {
      const owner = menu.owner;
      e.preventDefault();
      e.stopPropagation();
      closeMenu();
      if (owner) owner.focus({ preventScroll: true });
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...menu.el.querySelectorAll('.menu-item:not(:disabled)')];
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    let next;
    if (e.key === 'ArrowDown') next = at === -1 ? 0 : (at + 1) % items.length;
    else next = at === -1 ? items.length - 1 : (at - 1 + items.length) % items.length;
    items[next].focus({ preventScroll: true });
  }

  function contextMenu(e, items) {
    e.preventDefault();
    e.stopPropagation();
    openMenu(null, items, null, { x: e.clientX, y: e.clientY });
  }

  function themeItems() {
    return OS.themes.map((th) => ({
      label: OS.themeName(th),
      check: th.id === OS.state.theme,
      run: () => OS.set('theme', th.id),
    }));
  }

  function widgetItem() {
    const on = OS.state.widget !== false;
    return { label: t('menu.widget'), check: on, run: () => OS.set('widget', !on) };
  }

  function selectAll() {
    const w = OS.wm.active();
    if (!w) return;
    const range = document.createRange();
    range.selectNodeContents(w.body);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function windowActions(w) {
    const none = !w;
    return [
      { label: t('menu.minimize'), disabled: none, run: () => OS.wm.minimize(w) },
      { label: t(w && w.state === 'max' ? 'menu.restore' : 'menu.maximize'), disabled: none, run: () => OS.wm.toggleMax(w) },
      { label: t('menu.snapLeft'), kbd: 'Alt+[', disabled: none, run: () => OS.wm.snap(w, 'left') },
      { label: t('menu.snapRight'), kbd: 'Alt+]', disabled: none, run: () => OS.wm.snap(w, 'right') },
      { label: t('menu.shade'), disabled: none, run: () => OS.wm.shade(w) },
    ];
  }

  const MENUS = {
    skull: () => [
      { label: t('menu.about'), run: () => openApp('about') },
      { label: t('menu.settings'), run: () => openApp('settings') },
      '-',
      { label: t('menu.reboot'), run: () => OS.reboot() },
      { label: t('menu.shutdown'), run: () => OS.shutdown() },
    ],
    file: () => [
      { label: t('menu.newTerminal'), kbd: 'Ctrl+Alt+T', run: openTerminal },
      '-',
      { label: t('menu.closeWindow'), disabled: !OS.wm.active(), run: () => OS.wm.close(OS.wm.active()) },
      { label: t('menu.closeAll'), disabled: OS.wm.list().length === 0, run: () => OS.wm.closeAll() },
    ],
    edit: () => [
      { label: t('menu.copy'), kbd: 'Ctrl+C', run: () => document.execCommand('copy') },
      { label: t('menu.selectAll'), kbd: 'Ctrl+A', run: selectAll },
    ],
    view: () => [
      { head: t('menu.theme') },
      ...themeItems(),
      '-',
      widgetItem(),
      { label: t('menu.blur'), check: OS.state.blur !== false, run: () => OS.set('blur', OS.state.blur === false) },
      { label: t('menu.console'), kbd: 'Ctrl+`', run: () => { if (OS.console) OS.console.toggle(); } },
    ],
    window: () => {
      const active = OS.wm.active();
      const wins = OS.wm.list().filter((w) => !w.closing);
      const items = windowActions(active);
      items.push('-');
      if (!wins.length) items.push({ label: t('menu.noWindows'), disabled: true });
      for (const w of wins) {
        items.push({
          label: OS.appTitle(w.app),
          check: w === active,
          run: () => { OS.wm.restore(w, true); OS.wm.focus(w); },
        });
      }
      return items;
    },
    theme: themeItems,
    desktop: () => [
      { label: t('menu.newTerminal'), kbd: 'Ctrl+Alt+T', run: openTerminal },
      { label: t('ctx.files'), run: () => openApp('files') },
      { label: t('launcher.open'), kbd: 'Ctrl+Space', run: toggleLauncher },
      '-',
      { head: t('menu.theme') },
      ...themeItems(),
      widgetItem(),
      { label: t('ctx.tidy'), run: resetIcons },
      '-',
      { label: t('menu.settings'), run: () => openApp('settings') },
      { label: t('menu.about'), run: () => openApp('about') },
    ],
  };

  function appMenu(app) {
    const wins = live(app.id);
    const items = [];
    if (app.single && wins.length) {
      items.push({ label: t('ctx.show'), run: () => { OS.wm.restore(wins[0], true); OS.wm.focus(wins[0]); } });
    } else {
      items.push({ label: t(wins.length ? 'ctx.newWindow' : 'ctx.open'), run: () => openApp(app.id) });
    }
    if (wins.length) {
      items.push({ label: t('ctx.minimizeAll'), run: () => wins.forEach((w) => OS.wm.minimize(w)) });
      items.push({ label: t(wins.length > 1 ? 'ctx.closeAll' : 'ctx.close'), run: () => wins.forEach((w) => OS.wm.close(w)) });
    }
    items.push('-');
    const pinned = isPinned(app);
    items.push({ label: t(pinned ? 'ctx.unpin' : 'ctx.pin'), run: () => setPinned(app, !pinned) });
    return items;
  }

  function windowMenu(w) {
    return windowActions(w).concat(['-', { label: t('ctx.close'), run: () => OS.wm.close(w) }]);
  }

  // The page's right-click, first match wins.
  function onContextMenu(e) {
    const target = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
    if (!target) return;
    if (target.closest(TYPED_TEXT)) return;
    const sel = window.getSelection();
    if (sel && String(sel).trim() !== '') return;
    const holder = target.closest('.dock-item[data-app], .desk-icon[data-app]');
    const app = holder ? OS.app(holder.getAttribute('data-app')) : null;
    if (app) return contextMenu(e, () => appMenu(app));
    if (target.closest('.dock-launch')) {
      return contextMenu(e, () => [{ label: t('launcher.open'), run: toggleLauncher }]);
    }
    const winEl = target.closest('.win');
    if (winEl) {
      const w = target.closest('.win-bar') ? recordOf(winEl) : null;
      if (w) return contextMenu(e, () => windowMenu(w));
      e.preventDefault();
      return;
    }
    if (target === document.body || target.closest('.desk, #desk')) return contextMenu(e, MENUS.desktop);
    e.preventDefault();
  }

  // ---- menu bar ---------------------------------------------------------------

  function barButton(spec, props, kids) {
    return h(spec, Object.assign({ type: 'button', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, props), kids);
  }

  function buildBar() {
    const b = {};
    b.skull = barButton('button.bar-skull', { html: OS.skull(), on: { click: () => openMenu(b.skull, MENUS.skull) } });
    b.app = h('strong.bar-app');
    b.menus = ['file', 'edit', 'view', 'window'].map((id) => {
      const btn = barButton('button.bar-menu', { 'data-menu': id, on: { click: () => openMenu(btn, MENUS[id]) } });
      return btn;
    });
    b.pillText = h('span.bar-pill-text');
    b.pill = h('button.bar-pill', { type: 'button', on: { click: () => openApp('monitor') } }, [h('i.dot'), b.pillText]);
    b.themeName = h('span.bar-theme-name');
    b.theme = barButton('button.bar-theme', { on: { click: () => openMenu(b.theme, MENUS.theme, 'right') } }, [
      h('span.bar-theme-ic', { html: OS.icons.palette }),
      b.themeName,
    ]);
    b.langs = h('div.bar-lang', { role: 'group' });
    b.clock = h('time.bar-clock');
    b.el = h('nav.bar#bar', [
      h('div.bar-left', [b.skull, b.app].concat(b.menus)),
      h('div.bar-right', [b.pill, b.theme, b.langs, b.clock]),
    ]);
    return b;
  }

  function drawClock() {
    if (!el.bar) return;
    const now = new Date();
    const locale = OS.state.lang === 'es' ? 'es-ES' : 'en-US';
    el.bar.clock.textContent = now.toLocaleString(locale, { weekday: 'short', hour: '2-digit', minute: '2-digit' });
    el.bar.clock.setAttribute('datetime', now.toISOString());
  }

  function insideIsolated() {
    return !!(OS.isolated && typeof OS.isolated.inside === 'function' && OS.isolated.inside());
  }

  function drawBar() {
    const b = el.bar;
    const active = OS.wm.active();
    b.app.textContent = active ? OS.appTitle(active.app) : t('desk.name');
    b.skull.setAttribute('aria-label', t('menu.about'));
    for (const btn of b.menus) btn.textContent = t('menu.' + btn.getAttribute('data-menu'));
    const host = OS.host;
    const iso = insideIsolated();
    b.pill.classList.toggle('is-iso', iso);
    if (iso) {
      b.pillText.textContent = t('pill.iso', { host: host.machine });
      b.pill.title = t('pill.isoTitle');
    } else if (host.real) {
      b.pillText.textContent = t('pill.real', { host: host.machine });
      b.pill.title = t('pill.realTitle');
    } else {
      b.pillText.textContent = t('pill.text', { n: host.hosts().length });
      b.pill.title = t('pill.title');
    }
    b.themeName.textContent = OS.themeName(OS.theme(OS.state.theme));
    b.theme.title = t('menu.theme');
    b.langs.setAttribute('aria-label', t('lang.label'));
    b.langs.textContent = '';
    for (const lang of OS.langs) {
      b.langs.appendChild(h('button', {
        type: 'button',
        'data-lang': lang.id,
        'aria-pressed': String(lang.id === OS.state.lang),
        text: lang.id.toUpperCase(),
        on: { click: () => OS.set('lang', lang.id) },
      }));
    }
    drawClock();
  }

  // ---- dock -------------------------------------------------------------------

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

  // ---- launcher ---------------------------------------------------------------

  const L = { open: false, entries: [], sel: -1, hideTimer: 0 };

  const launcherIo = {
    kind: 'launcher',
    print(text, cls) {
      L.out.appendChild(h('span.' + (cls || 'out'), { text: String(text) }));
      L.out.appendChild(h('br'));
      L.out.hidden = false;
    },
    clear() {
      L.out.textContent = '';
      L.out.hidden = true;
    },
  };

  function buildLauncher() {
    L.search = h('input.launch-search', {
      type: 'search',
      autocomplete: 'off',
      spellcheck: false,
      on: { input: drawList, keydown: onSearchKey },
    });
    L.head = h('div.launch-head');
    L.grid = h('div.launch-grid');
    L.runHead = h('div.launch-head');
    L.run = h('input.launch-run', {
      type: 'text',
      autocomplete: 'off',
      spellcheck: false,
      on: { keydown: onRunKey },
    });
    L.out = h('pre.launch-out', { hidden: true });
    L.powerHead = h('div.launch-head');
    L.rebootLabel = h('span');
    L.shutdownLabel = h('span');
    L.el = h('div.launcher.pop#launcher', {
      role: 'dialog',
      hidden: true,
      on: { keydown: onLauncherKey },
    }, [
      h('div.launch-top', [h('span.launch-skull', { html: OS.skull() }), L.search]),
      L.head,
      L.grid,
      L.runHead,
      h('label.launch-runline', [h('span.ps', PROMPT), L.run]),
      L.out,
      h('div.launch-foot', [
        L.powerHead,
        h('div.launch-powers', [
          h('button.launch-power', { type: 'button', on: { click: () => OS.reboot() } }, [h('span.launch-power-ic', { html: OS.icons.reboot }), L.rebootLabel]),
          h('button.launch-power', { type: 'button', on: { click: () => OS.shutdown() } }, [h('span.launch-power-ic', { html: OS.icons.power }), L.shutdownLabel]),
        ]),
      ]),
    ]);
    return L.el;
  }

  function launcherWords() {
    L.search.placeholder = t('launcher.search');
    L.search.setAttribute('aria-label', t('launcher.search'));
    L.runHead.textContent = t('launcher.run');
    L.run.setAttribute('aria-label', t('launcher.run'));
    L.powerHead.textContent = t('launcher.power');
    L.rebootLabel.textContent = t('menu.reboot');
    L.shutdownLabel.textContent = t('menu.shutdown');
    L.el.setAttribute('aria-label', t('launcher.open'));
  }

  function showLauncher() {
    if (L.open) return;
    closeMenu();
    launcherWords();
    drawList();
    L.out.hidden = true;
    clearTimeout(L.hideTimer);
    L.open = true;
    L.el.hidden = false;
    el.dock.launch.setAttribute('aria-expanded', 'true');
    requestAnimationFrame(() => {
      if (!L.open) return;
      L.el.classList.add('is-open');
      L.search.focus({ preventScroll: true });
    });
  }

  function hideLauncher() {
    if (!L.open) return;
    L.open = false;
    L.el.classList.remove('is-open');
    el.dock.launch.setAttribute('aria-expanded', 'false');
    L.search.value = '';
    clearTimeout(L.hideTimer);
    const hide = () => { if (!L.open) L.el.hidden = true; };
    if (motion()) L.hideTimer = setTimeout(hide, LAUNCHER_HIDE_AFTER);
    else hide();
  }

  function toggleLauncher() {
    if (L.open) hideLauncher();
    else showLauncher();
  }

  function onLauncherKey(e) {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    hideLauncher();
    el.dock.launch.focus({ preventScroll: true });
  }

  function actionList() {
    const other = OS.state.lang === 'es' ? OS.langs[0] : OS.langs[1];
    return [
      { label: t('menu.newTerminal'), run: openTerminal },
      { label: t('menu.settings'), run: () => openApp('settings') },
      { label: t('launcher.setup'), run: () => openApp('setup') },
      { label: t('menu.widget'), run: () => OS.set('widget', OS.state.widget === false) },
      { label: t('menu.console'), run: () => { if (OS.console) OS.console.toggle(); } },
      { label: t('menu.closeAll'), run: () => OS.wm.closeAll() },
      { label: other.name, run: () => OS.set('lang', other.id) },
    ].concat(OS.themes.map((th) => ({
      label: t('menu.theme') + ': ' + OS.themeName(th),
      run: () => OS.set('theme', th.id),
    })));
  }

  // A folder opens in a new Files window; a file goes to the newest Workbench.
  function openPath(file) {
    if (file.dir) {
      const w = openApp('files');
      if (w && w.ctl && typeof w.ctl.go === 'function') w.ctl.go(file.path);
      return;
    }
    const benches = live('workbench');
    const w = benches.length ? benches[benches.length - 1] : openApp('workbench');
    if (!w) return;
    OS.wm.restore(w, true);
    OS.wm.focus(w);
    if (w.ctl && typeof w.ctl.openFile === 'function') w.ctl.openFile(file.path);
  }

  function askChat(words) {
    const chats = live('chat');
    const w = chats.length ? chats[0] : openApp('chat');
    if (!w) return;
    OS.wm.restore(w, true);
    OS.wm.focus(w);
    if (w.ctl && typeof w.ctl.ask === 'function') w.ctl.ask(words);
  }

  function row(icon, label, kind, run, keepOpen) {
    return h('button.launch-row', {
      type: 'button',
      on: {
        click() {
          if (!keepOpen) hideLauncher();
          run();
        },
      },
    }, [
      h('span.launch-row-ic', { html: icon || '' }),
      h('span.launch-row-label', { text: label }),
      h('span.launch-row-kind', { text: kind }),
    ]);
  }

  function drawList() {
    const raw = L.search.value.trim();
    const q = raw.toLowerCase();
    const hit = (text) => String(text).toLowerCase().includes(q);
    L.head.textContent = t(q ? 'launcher.results' : 'launcher.apps');
    L.grid.classList.toggle('is-list', !!q);
    L.grid.textContent = '';
    const entries = [];
    if (!q) {
      for (const app of OS.apps()) {
        entries.push(h('button.launch-app', {
          type: 'button',
          on: { click: () => { hideLauncher(); openApp(app.id); } },
        }, [h('span.tile', { html: app.icon || '' }), h('span.launch-name', { text: OS.appTitle(app) })]));
      }
    } else {
      for (const app of OS.apps()) {
        if (hit(OS.appTitle(app)) || hit(app.id) || (Array.isArray(app.aliases) && app.aliases.some(hit))) {
          entries.push(row(app.icon, OS.appTitle(app), t('launcher.kindApp'), () => openApp(app.id)));
        }
      }
      for (const act of actionList().filter((a) => hit(a.label)).slice(0, MAX_ACTIONS)) {
        entries.push(row('', act.label, t('launcher.kindAction'), act.run));
      }
      loadFiles();
      for (const file of homeFiles.list.filter((f) => hit(f.name)).slice(0, MAX_FILES)) {
        entries.push(row('', file.path, t(file.dir ? 'launcher.kindFolder' : 'launcher.kindFile'), () => openPath(file)));
      }
      const chat = OS.app('chat');
      if (chat) entries.push(row(chat.icon, t('launcher.ask', { q: raw }), t('launcher.kindAsk'), () => askChat(raw)));
      entries.push(row('', raw, t('launcher.kindRun'), () => runInPrompt(raw), true));
    }
    for (const entry of entries) L.grid.appendChild(entry);
    L.entries = entries;
    select(q && entries.length ? 0 : -1);
  }

  function select(i) {
    L.sel = i;
    L.entries.forEach((entry, k) => entry.classList.toggle('is-sel', k === i));
    if (i >= 0 && L.entries[i]) L.entries[i].scrollIntoView({ block: 'nearest' });
  }

  function onSearchKey(e) {
    const n = L.entries.length;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!n) return;
      if (L.sel < 0) select(0);
      else select(clamp(L.sel + (e.key === 'ArrowDown' ? 1 : -1), 0, n - 1));
    } else if (e.key === 'Enter') {
      if (e.isComposing) return;
      e.preventDefault();
      const entry = L.entries[L.sel] || L.entries[0];
      if (entry) entry.click();
    }
  }

  function runPrompt() {
    const line = L.run.value;
    launcherIo.clear();
    L.run.value = '';
    OS.run(line, launcherIo);
  }

  function runInPrompt(words) {
    L.run.value = words;
    runPrompt();
  }

  function onRunKey(e) {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    runPrompt();
  }

  // Home file names for the search: loaded from the paired helper when first asked,
  // and dropped when that pairing ends, since a home the page can no longer reach
  // must not be offered.
  const homeFiles = { list: [], state: 'none', host: null, gen: 0 };

  function loadFiles() {
    const host = OS.host;
    if (homeFiles.state !== 'none' || !host || !host.real || typeof host.list !== 'function') return;
    homeFiles.state = 'loading';
    homeFiles.host = host;
    const gen = homeFiles.gen;
    const current = () => gen === homeFiles.gen && OS.host === host;
    const jobs = HOME_FOLDERS.map((folder) => Promise.resolve()
      .then(() => host.list(folder))
      .then((reply) => {
        if (!current()) return;
        const items = reply && Array.isArray(reply.items) ? reply.items : [];
        for (const item of items) {
          if (item.hidden) continue;
          homeFiles.list.push({ name: item.name, path: reply.path + '/' + item.name, dir: !!item.dir });
        }
        if (L.open && L.search.value.trim()) drawList();
      }, () => {}));
    Promise.all(jobs).then(() => { if (gen === homeFiles.gen) homeFiles.state = 'loaded'; });
  }

  // Another "host" from the same paired helper keeps the names; anything else drops
  // them, and answers still on their way are ignored.
  function forgetFilesOf(host) {
    if (host && host.real && homeFiles.host === host) return;
    homeFiles.gen += 1;
    homeFiles.list = [];
    homeFiles.state = 'none';
    homeFiles.host = null;
  }

  // ---- desktop icons ----------------------------------------------------------

  let selectedIcon = null;

  function iconPlaces() {
    const places = OS.store.get('icons', {});
    return places && typeof places === 'object' && !Array.isArray(places) ? places : {};
  }

  function validPlace(p) {
    return p && typeof p === 'object' && Number.isFinite(p.x) && Number.isFinite(p.y);
  }

  function moveIcon(icon, p) {
    icon.style.transform = 'translate(' + p.x + 'px, ' + p.y + 'px)';
  }

  // Nearest multiple of the grid that still lies inside [0, max].
  function toGrid(v, max) {
    let r = Math.round(v / GRID) * GRID;
    if (r > max) r -= GRID;
    return Math.max(0, r);
  }

  function startIconDrag(icon, app, start, e) {
    if (e.button !== 0) return;
    selectedIcon = app.id;
    for (const other of el.icons.querySelectorAll('.desk-icon')) other.classList.toggle('is-sel', other === icon);
    const sx = e.clientX;
    const sy = e.clientY;
    const id = e.pointerId;
    const maxX = () => Math.max(0, el.icons.clientWidth - ICON_BOX);
    const maxY = () => Math.max(0, el.icons.clientHeight - ICON_BOX);
    let begun = false;
    let at = start;
    const onMove = (ev) => {
      if (ev.pointerId !== id) return;
      const dx = ev.clientX - sx;
      const dy = ev.clientY - sy;
      if (!begun && Math.abs(dx) + Math.abs(dy) < ICON_DRAG) return;
      begun = true;
      at = { x: clamp(start.x + dx, 0, maxX()), y: clamp(start.y + dy, 0, maxY()) };
      moveIcon(icon, at);
    };
    const onEnd = (ev) => {
      if (ev.pointerId !== id) return;
      icon.removeEventListener('pointermove', onMove);
      icon.removeEventListener('pointerup', onEnd);
      icon.removeEventListener('pointercancel', onEnd);
      if (!begun) return;
      const place = { x: toGrid(at.x, maxX()), y: toGrid(at.y, maxY()) };
      moveIcon(icon, place);
      const places = iconPlaces();
      places[app.id] = place;
      OS.store.set('icons', places);
    };
    icon.addEventListener('pointermove', onMove);
    icon.addEventListener('pointerup', onEnd);
    icon.addEventListener('pointercancel', onEnd);
    try {
      icon.setPointerCapture(id);
    } catch (err) {
      // The pointer is already gone: nothing to follow.
    }
  }

  function drawIcons() {
    const layer = el.icons;
    const places = iconPlaces();
    layer.textContent = '';
    OS.apps().forEach((app, i) => {
      const stored = places[app.id];
      const place = validPlace(stored) ? { x: stored.x, y: stored.y } : { x: 20, y: 20 + i * ICON_STEP };
      const icon = h('button.desk-icon', {
        type: 'button',
        'data-app': app.id,
        on: {
          dblclick: () => openApp(app.id),
          keydown(e) {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            openApp(app.id);
          },
          pointerdown(e) {
            const now = validPlace(iconPlaces()[app.id]) ? iconPlaces()[app.id] : place;
            startIconDrag(icon, app, { x: now.x, y: now.y }, e);
          },
        },
      }, [h('span.tile', { html: app.icon || '' }), h('span.desk-label', { text: OS.appTitle(app) })]);
      if (selectedIcon === app.id) icon.classList.add('is-sel');
      moveIcon(icon, place);
      layer.appendChild(icon);
    });
  }

  function resetIcons() {
    OS.store.set('icons', {});
    if (el.icons) drawIcons();
  }

  // ---- system widget ----------------------------------------------------------

  const W = {};

  function buildWidget() {
    const stat = (key) => {
      const label = h('span.wg-label');
      const value = h('b.wg-value');
      W[key + 'Label'] = label;
      W[key] = value;
      return h('div.wg-stat', [label, value]);
    };
    W.title = h('strong');
    W.badge = h('em.wg-demo');
    W.hide = h('button.wg-hide', { type: 'button', text: '×', on: { click: () => OS.set('widget', false) } });
    W.bar = h('header.wg-bar', { on: { pointerdown: startWidgetDrag } }, [h('span.wg-skull', { html: OS.skull() }), W.title, W.badge, W.hide]);
    W.spark = h('canvas.wg-spark', { width: 260, height: 54 });
    W.threatLabel = h('span');
    W.threat = h('span.wg-tv');
    W.meter = h('i');
    W.head = h('div.wg-head');
    W.commits = h('ul.wg-commits');
    W.el = h('aside.widget.pop#widget', { hidden: true }, [
      W.bar,
      h('div.wg-row', [stat('cpu'), stat('ram')]),
      W.spark,
      h('div.wg-threat', [h('div.wg-tl', [W.threatLabel, W.threat]), h('div.wg-meter', [W.meter])]),
      W.head,
      W.commits,
    ]);
    return W.el;
  }

  function widgetShown() {
    return OS.state.widget !== false;
  }

  function drawWidget() {
    W.el.hidden = !widgetShown();
    if (W.el.hidden) return;
    const host = OS.host;
    W.el.classList.toggle('is-real', !!host.real);
    W.title.textContent = t('widget.title');
    W.badge.textContent = t(host.real ? 'widget.live' : 'widget.demo');
    W.hide.setAttribute('aria-label', t('widget.hide'));
    W.hide.title = t('widget.hide');
    W.cpuLabel.textContent = t('widget.cpu');
    W.ramLabel.textContent = t('widget.ram');
    W.threatLabel.textContent = t('widget.threat');
    W.head.textContent = t('widget.commits') + ' · ~/bench/corvane-os';
    W.commits.textContent = '';
    const log = host.gitLog();
    for (const [hash, text] of (Array.isArray(log) ? log : []).slice(0, 3)) {
      W.commits.appendChild(h('li', [h('code', { text: hash }), ' ', text]));
    }
    placeWidget();
    drawFigures(host.stats());
  }

  function drawFigures(stats) {
    if (!W.el || W.el.hidden || !stats) return;
    const threat = Number(stats.threat) || 0;
    W.cpu.textContent = Math.round(stats.cpu) + '%';
    W.ram.textContent = Math.round(stats.ram) + '%';
    W.threat.textContent = Math.round(threat) + ' / 100';
    W.meter.style.transform = 'scaleX(' + clamp(threat / 100, 0, 1) + ')';
    spark(W.spark, [stats.cpuHist || [], stats.ramHist || []]);
  }

  function widgetBounds() {
    const bar = cssPx('--bar-h', 32);
    const dock = cssPx('--dock-h', 92);
    const w = W.el.offsetWidth || WIDGET_W;
    const hgt = W.el.offsetHeight || WIDGET_H;
    const left0 = window.innerWidth - 20 - w;
    const top0 = bar + 20;
    return {
      minX: -left0,
      maxX: 20,
      minY: -(top0 - bar),
      maxY: Math.max(0, window.innerHeight - dock - top0 - hgt),
    };
  }

  function clampOffset(p) {
    const b = widgetBounds();
    return { x: clamp(p.x, b.minX, b.maxX), y: clamp(p.y, b.minY, b.maxY) };
  }

  function applyOffset(p) {
    W.el.style.transform = p ? 'translate(' + p.x + 'px, ' + p.y + 'px)' : '';
  }

  function storedOffset() {
    const p = OS.store.get('widgetPos', null);
    return validPlace(p) ? { x: p.x, y: p.y } : null;
  }

  function placeWidget() {
    if (!W.el) return;
    const p = storedOffset();
    applyOffset(p ? clampOffset(p) : null);
  }

  function startWidgetDrag(e) {
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    const start = clampOffset(storedOffset() || { x: 0, y: 0 });
    const sx = e.clientX;
    const sy = e.clientY;
    const id = e.pointerId;
    let at = start;
    const onMove = (ev) => {
      if (ev.pointerId !== id) return;
      at = clampOffset({ x: start.x + ev.clientX - sx, y: start.y + ev.clientY - sy });
      applyOffset(at);
    };
    const onEnd = (ev) => {
      if (ev.pointerId !== id) return;
      W.bar.removeEventListener('pointermove', onMove);
      W.bar.removeEventListener('pointerup', onEnd);
      W.bar.removeEventListener('pointercancel', onEnd);
      OS.store.set('widgetPos', at);
    };
    W.bar.addEventListener('pointermove', onMove);
    W.bar.addEventListener('pointerup', onEnd);
    W.bar.addEventListener('pointercancel', onEnd);
    try {
      W.bar.setPointerCapture(id);
    } catch (err) {
      // The pointer is already gone.
    }
  }

  // ---- line chart -------------------------------------------------------------

  function themeColour(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // Series of values from 0 to 100 as lines; {grid: true} adds three guide lines.
  function spark(canvas, series, options) {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const w = canvas.clientWidth || canvas.width / ratio;
    const hgt = canvas.clientHeight || canvas.height / ratio;
    if (!w || !hgt) return;
    const bw = Math.round(w * ratio);
    if (canvas.width !== bw) {
      canvas.width = bw;
      canvas.height = Math.round(hgt * ratio);
    }
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(canvas.width / w, 0, 0, canvas.height / hgt, 0, 0);
    ctx.clearRect(0, 0, w, hgt);
    if (options && options.grid) {
      ctx.strokeStyle = themeColour('--line');
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 1; i <= 3; i++) {
        const y = Math.floor(hgt * i / 4) + 0.5;
        ctx.moveTo(0, y);
        ctx.lineTo(w, y);
      }
      ctx.stroke();
    }
    const colours = [themeColour('--accent'), themeColour('--accent-2')];
    (series || []).forEach((values, k) => {
      if (!Array.isArray(values) || values.length < 2) return;
      const n = values.length;
      const colour = colours[k % 2];
      ctx.beginPath();
      values.forEach((v, i) => {
        const x = i / (n - 1) * w;
        const y = hgt - 2 - (Number(v) || 0) / 100 * (hgt - 4);
        if (i) ctx.lineTo(x, y);
        else ctx.moveTo(x, y);
      });
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.6;
      ctx.stroke();
      if (k === 0) {
        ctx.lineTo(w, hgt);
        ctx.lineTo(0, hgt);
        ctx.closePath();
        ctx.globalAlpha = 0.12;
        ctx.fillStyle = colour;
        ctx.fill();
        ctx.globalAlpha = 1;
      }
    });
  }

  // ---- mounting and redrawing -------------------------------------------------

  function buildWall() {
    return h('div.wall', { 'aria-hidden': 'true' }, [
      h('div.wall-grid'),
      h('div.wall-sun'),
      h('div.wall-floor'),
      h('div.wall-skull', { html: OS.skull() }),
      h('div.wall-mark', [
        h('span.u', 'cor'),
        h('span.at', '@'),
        h('span.v', 'vane'),
        h('span.p', ':~#'),
        h('span.cursor'),
      ]),
    ]);
  }

  function drawChrome() {
    drawBar();
    drawDock();
  }

  function render() {
    if (!root) return;
    document.documentElement.lang = OS.state.lang;
    drawBar();
    drawDock();
    drawIcons();
    drawWidget();
    if (L.open) {
      launcherWords();
      drawList();
    }
  }

  function onState(change) {
    const key = change && change.key;
    if (key === 'theme') OS.applyTheme(change.value);
    else if (key === 'blur') document.documentElement.classList.toggle('no-blur', change.value === false);
    else if (key === 'motion') document.documentElement.classList.toggle('no-motion', change.value === false);
    render();
  }

  function onHost(host) {
    forgetFilesOf(host);
    render();
  }

  function onPress(e) {
    const target = e.target;
    if (menu && !menu.el.contains(target) && !(menu.owner && menu.owner.contains(target))) closeMenu();
    if (L.open && !L.el.contains(target) && !el.dock.launch.contains(target)) hideLauncher();
  }

  // Ctrl+Space for the launcher, before any field can take the space.
  function onLauncherShortcut(e) {
    if (!e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.code !== 'Space' && e.key !== ' ') return;
    e.preventDefault();
    toggleLauncher();
  }

  function onTerminalShortcut(e) {
    if (!e.ctrlKey || !e.altKey || e.code !== 'KeyT') return;
    e.preventDefault();
    openTerminal();
  }

  function mount(rootEl) {
    if (root) return;
    root = rootEl;
    const wins = h('div.wins#wins');
    el.icons = h('div.desk-icons');
    el.desk = h('main.desk#desk', [buildWall(), el.icons, wins, buildWidget()]);
    el.bar = buildBar();
    el.dock = buildDock();
    root.appendChild(el.desk);
    root.appendChild(el.bar.el);
    root.appendChild(el.dock.el);
    root.appendChild(buildLauncher());
    OS.wm.mount(wins);

    OS.on('windows', drawChrome);
    OS.on('focus', drawChrome);
    OS.on('host', onHost);
    OS.on('state', onState);
    OS.on('tick', (stats) => { if (widgetShown()) drawFigures(stats); });
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('keydown', onMenuKey, true);
    document.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('keydown', onTerminalShortcut, true);
    window.addEventListener('keydown', onLauncherShortcut, true);
    window.addEventListener('resize', placeWidget);
    setInterval(drawClock, CLOCK_EVERY);
    render();
  }

  OS.shell = { mount, render, resetIcons, closeMenu, hideLauncher, placeWidget };
  OS.contextMenu = contextMenu;
  OS.isPinned = isPinned;
  OS.setPinned = setPinned;
  OS.spark = spark;
})();
