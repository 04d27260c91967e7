// Menus: the one open menu (bar, dock, icon, title bar or right-click), its keys, the
// page's right-click rules and the items of every menu the shell shows.

const EDGE = 6; // menus keep this far inside the viewport
// Where a right-click keeps the browser's own menu (cut, copy, paste).
const TYPED_TEXT = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], .xterm, .cm-editor, .ed';

let menu = null; // { el, owner, back }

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
        // The keyboard goes back where the menu was opened from (its owner) before the
        // item acts, so an item that opens or brings forward a window can take it on, and
        // one that only changes a setting leaves it there.
        const back = menu && menu.el.contains(document.activeElement) ? menu.back : null;
        closeMenu();
        if (back) OS.focus.put(back);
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
  // A menu at the pointer gives the keyboard back to what had it (the menu key on a
  // desktop icon opens one there).
  const had = document.activeElement && document.activeElement !== document.body ? document.activeElement : null;
  menu = { el: box, owner: owner || null, back: owner || had };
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
    const back = menu.back;
    e.preventDefault();
    e.stopPropagation();
    closeMenu();
    OS.focus.put(back);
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
