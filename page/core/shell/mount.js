// Mounting the shell once, redrawing it from the page's events, and what it gives OS.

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

// Tab past the last control comes round to the first, and Shift+Tab past the first to
// the last: the focus stays on the desktop, which is all there is to reach, instead of
// leaving the page and resting on no control, with no ring to show where it is.
function onTabAtEdge(e) {
  OS.focus.cycle(e, document.body);
}

// The desktop's own controls (its icons, the widget's button) lie under the windows: one
// that a window, the launcher, the console or the dock covers is no Tab stop while it is
// covered, since the focus would rest where no one can see it. Worked out as Tab is
// pressed, from what lies on top at the middle of the icon's tile or of the button.
function skipCovered(e) {
  if (e.key !== 'Tab') return;
  const spots = [...el.icons.querySelectorAll('.desk-icon')].map((icon) => [icon, icon.querySelector('.tile')]);
  if (!W.el.hidden) spots.push([W.hide, W.hide]);
  for (const [control, spot] of spots) {
    const r = spot.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (top && control.contains(top)) control.removeAttribute('tabindex');
    else control.tabIndex = -1;
  }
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
  document.addEventListener('keydown', onTabAtEdge);
  window.addEventListener('keydown', skipCovered, true);
  window.addEventListener('keydown', onTerminalShortcut, true);
  window.addEventListener('keydown', onLauncherShortcut, true);
  window.addEventListener('resize', placeWidget);
  window.addEventListener('resize', placeIcons);
  setInterval(drawClock, CLOCK_EVERY);
  render();
}

OS.shell = { mount, render, resetIcons, closeMenu, hideLauncher, placeWidget };
OS.contextMenu = contextMenu;
OS.isPinned = isPinned;
OS.setPinned = setPinned;
OS.spark = spark;
